#pragma once

namespace karsvel
{
// Placeholder until the section is built: it owns no state yet.
class TapeDelay
{
public:
    void reset() noexcept {}
};
} // namespace karsvel
