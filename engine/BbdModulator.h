#pragma once

namespace karsvel::modulation
{
// Placeholder until the section is built: it owns no state yet.
class BbdModulator
{
public:
    void reset() noexcept {}
};
} // namespace karsvel::modulation
