#pragma once

#include "engine/DspBasics.h"

namespace karsvel
{
// Stand-in for the wet-path low-cut and high-cut pair until the real one lands: it keeps the corner targets, current
// corners and enable fades the target computation writes, and passes the signal through unchanged.
class WetCut
{
public:
    // Sets the rate, clears the filters and settles corners and fades on the targets.
    void prepare(double newSampleRate) noexcept;

    // The corners jump to their targets, the fades to match, and both filters are designed at once.
    void snapToTargets() noexcept;

    // Advances the glides and fades by numSamples samples.
    void update(int numSamples, bool snap) noexcept;

    // Zeroes the filter states and settles corners and fades on the targets.
    void reset() noexcept;

    // Filters one sample of channel ch.
    double process(double x, [[maybe_unused]] int channel) noexcept { return x; }

    double sampleRate = 48000.0;
    float lowTarget = 20.0f;
    float highTarget = 20000.0f;
    float low = 20.0f;
    float high = 20000.0f;
    float lowEnable = 0.0f;
    float highEnable = 0.0f;
    StereoBiquad highPass;
    StereoBiquad lowPass;
};
} // namespace karsvel
