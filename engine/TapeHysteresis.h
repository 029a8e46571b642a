#pragma once

namespace karsvel
{
// Stand-in for the magnetisation stage of the tape model until the real one lands: it holds the stage's constants
// and per-channel state.
struct TapeHysteresis
{
    double saturation = 15.9;
    double pinning = 1.23;
    double reversibility = 0.6;
    double coupling = 0.0016;
    double sampleRate = 96000.0;
    double magnetisation[2] = {0.0, 0.0};
    double lastField[2] = {0.0, 0.0};

    void clear() noexcept
    {
        magnetisation[0] = magnetisation[1] = 0.0;
        lastField[0] = lastField[1] = 0.0;
    }
};
} // namespace karsvel
