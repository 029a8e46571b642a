#pragma once

#include "engine/basics/DspBasics.h"

#include <array>
#include <cstdint>
#include <vector>

namespace karsvel::modulation
{
// The modulated short delay of the sibling editions' vibrato, chorus and flanger: a stereo delay buffer of up to
// 50 ms, five low-pass sections, envelope coefficients, fifteen smoothed controls and four random drift
// oscillators. This edition prepares and resets it; it gets no targets and no audio runs through it yet.
class BbdModulator
{
public:
    // A slow random oscillator: one random segment every 0.7 s between two points in -1..1.
    struct Drift
    {
        double sampleRate = 48000.0;
        double phase = 0.0;
        double history[8] = {};
        double step = 0.0;
        double segment = 0.0;
        double points[2] = {0.0, 0.0};
        double rate = 0.0;
        double glide = 0.0;
        float rateSource = 0.0f;
        uint32_t state = 0;
    };

    static constexpr int controlCount = 15;
    static constexpr int filterCount = 5;
    static constexpr int driftCount = 4;

    // Starting states of the four drift generators.
    static constexpr uint32_t driftSeeds[driftCount] = {0xa5471571u, 0x60f1e48bu, 0x14a653ceu, 0xc675466au};

    BbdModulator();

    // Sizes and designs everything for a sample rate and ends with a reset.
    void prepare(double newSampleRate);

    // Silences the buffer and filters, draws new drift points and settles the controls on their targets.
    void reset() noexcept;

    double sampleRate = 48000.0;
    std::array<StereoSmoother, controlCount> controls;
    double feedbackState = 0.0;
    double delaySampleRate = 48000.0;
    int bufferLength = 0;
    int writeIndex = 0;
    std::vector<float> buffers[2];
    StereoBiquad filters[filterCount];
    double filterHistory[20] = {};
    double envelopeCoefficients[2] = {0.0, 0.0}; // attack 10 ms, release 80 ms
    double smoothing = 0.0;                      // 12 ms
    Drift drifts[driftCount];
};
} // namespace karsvel::modulation
