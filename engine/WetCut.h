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

    // Advances the glides and fades by numSamples samples.
    void update(int numSamples, bool snap) noexcept;

    // Zeroes the filter states and settles corners and fades on the targets, without redesigning.
    void clear() noexcept;

    // Filters one sample of channel ch.
    float process(float x, [[maybe_unused]] int ch) noexcept { return x; }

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
