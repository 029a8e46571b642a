#pragma once

#include "engine/basics/DspBasics.h"

#include <cmath>

// The small per-block stages around the delay engine: input cleaning, the mix law and the output stage.
namespace karsvel::block
{
inline constexpr int subBlockSize = 32;

// Copies the samples as received into `dryCopy`, then replaces every infinite or NaN sample by 0 in place.
inline void copyAndClean(float* samples, float* dryCopy, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        dryCopy[i] = samples[i];
        if (!std::isfinite(samples[i]))
            samples[i] = 0.0f;
    }
}

// The dry gain of the mix law: full up to 50 % mix, then falling to 1 - on at 100 %.
inline float dryGain(float on, float mix) noexcept
{
    return mix > 0.5f ? 1.0f + on * (1.0f - 2.0f * mix) : 1.0f;
}

// The wet gain of the mix law: rising to full at 50 % mix, then full.
inline float wetGain(float mix) noexcept
{
    return mix >= 0.5f ? 1.0f : 2.0f * mix;
}

inline Ramp dryRamp(Ramp on, Ramp mix) noexcept
{
    return {dryGain(on.start, mix.start), dryGain(on.end, mix.end)};
}

inline Ramp wetRamp(Ramp mix) noexcept
{
    return {wetGain(mix.start), wetGain(mix.end)};
}

// The output stage of one sample: the processed sample y times the output gain, crossfaded by the active gain with
// the untouched input. A non-finite y is zeroed in place and reported through `nonFinite`.
inline float outputSample(float& y, float dry, float outputGain, float activeGain, bool& nonFinite) noexcept
{
    if (!std::isfinite(y))
    {
        y = 0.0f;
        nonFinite = true;
    }
    const float out = dry + activeGain * (y * outputGain - dry);
    return std::isfinite(out) ? out : 0.0f;
}
} // namespace karsvel::block
