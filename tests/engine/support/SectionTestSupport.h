#pragma once

#include "engine/basics/DspBasics.h"

#include <cmath>
#include <cstdint>

// Helpers for driving effect sections directly: impulse responses of their filters and reference generators
// written out independently of the engine's own.
namespace karsvel::test
{
// Magnitude at `hz` of a filter's response to a unit impulse, from the DFT of its first `length` output samples.
// The filter is copied and cleared first, so the section keeps its state. Every filter measured here has its poles
// well inside the unit circle, so the impulse response has died away long before 32768 samples: the truncation
// error is far below the tolerances used.
template <typename Filter>
double impulseMagnitude(Filter filter, double hz, double sampleRate, int length = 32768)
{
    filter.reset();
    const double w = twoPi * hz / sampleRate;
    double re = 0.0, im = 0.0;
    for (int k = 0; k < length; ++k)
    {
        const double y = filter.process(k == 0 ? 1.0 : 0.0, 0);
        re += y * std::cos(w * k);
        im -= y * std::sin(w * k);
    }
    return std::sqrt(re * re + im * im);
}

template <typename Filter>
double impulseDb(const Filter& filter, double hz, double sampleRate)
{
    return 20.0 * std::log10(impulseMagnitude(filter, hz, sampleRate));
}

// True when every pole of a biquad lies strictly inside the unit circle.
template <typename Biquad>
bool isStable(const Biquad& f)
{
    return std::abs(f.a2) < 1.0 && std::abs(f.a1) < 1.0 + f.a2;
}

// The 48-bit generator written out: state := state * 0x5DEECE66D + 11 (mod 2^48), value = bits 16-47 / 2^32.
struct ReferenceLcg
{
    uint64_t state;

    double next()
    {
        state = (state * 0x5DEECE66DULL + 11ULL) & ((uint64_t(1) << 48) - 1);
        return double(uint32_t(state >> 16)) / 4294967296.0;
    }
};

// The 32-bit xorshift written out (13, 17, 5); value = state * 2^-31 - 1 computed in float.
struct ReferenceXorshift
{
    uint32_t state;

    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return float(state) * 4.656612873077393e-10f - 1.0f;
    }
};
} // namespace karsvel::test
