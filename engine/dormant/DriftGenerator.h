#pragma once

#include "engine/basics/DspBasics.h"

#include <cstdint>

namespace karsvel
{
// The slow random drift of the sibling editions' reverb and modulation buses: one random segment every 0.7 s between
// two points in -1..1, drawn from a 32-bit xorshift generator. Nothing runs it in this edition; it is prepared and,
// on the reverb bus, given new points when the engine recovers from non-finite audio.
struct DriftGenerator
{
    explicit DriftGenerator(uint32_t initialState) noexcept : state(initialState) {}

    // Sample rate, segment step and phase; the rate from its source; the generator restarted from `seed`, whose first
    // two draws become the points. Every preparation at any rate therefore starts from the same points and state.
    void prepare(double newSampleRate, uint32_t seed) noexcept
    {
        sampleRate = newSampleRate;
        step = 1.0 / (0.7 * sampleRate);
        phase = 0.0;
        state = seed;
        drawPoints();
        rate = double(rateSource);
    }

    // Two new points, continuing from where the generator stands.
    void drawPoints() noexcept
    {
        Xorshift32 generator{state};
        points[0] = double(generator.next());
        points[1] = double(generator.next());
        state = generator.state;
    }

    double sampleRate = 48000.0;
    double step = 0.0;             // phase advance per sample: one segment every 0.7 s
    double phase = 0.0;            // 0..1 within the segment
    double points[2] = {0.0, 0.0}; // the segment's start and end
    uint32_t state;                // xorshift state after the last draw
    double rate = 0.0;             // the widened value of rateSource
    float rateSource = 0.0f;       // set only at construction
};
} // namespace karsvel
