#pragma once

namespace karsvel
{
// Placeholder until the section is built: it owns no state yet.
class SpringReverb
{
public:
    void reset() noexcept {}
};
} // namespace karsvel
