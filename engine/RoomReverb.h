#pragma once

namespace karsvel
{
// Placeholder until the section is built: it owns no state yet.
class RoomReverb
{
public:
    void reset() noexcept {}
};
} // namespace karsvel
