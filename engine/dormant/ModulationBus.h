#pragma once

#include "engine/basics/DspBasics.h"
#include "engine/basics/WetCut.h"
#include "engine/dormant/BbdModulator.h"
#include "engine/dormant/DriftGenerator.h"
#include "engine/dormant/ReverbBlocks.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace karsvel::modulation
{
// The sibling editions' modulation bus around the three bucket-brigade modulators: a short modulation delay with its
// glide, the envelope coefficients, the random drift, the bus's smoothed controls and gains and its six cut-filter
// pairs. This edition only prepares it: it gets no targets, no audio and no reset.
class ModulationBus
{
public:
    // The drift generator's start for every preparation: its first two draws are the prepared points
    // 0.4369314908981323 and 0.23077595233917236, leaving 0x9d8a10ad.
    static constexpr uint32_t preparedDriftSeed = 0x2322a96cu;

    // Sizes and clears the bus for a sample rate; the modulators are prepared at their place among its members.
    void prepare(double sampleRate, std::array<BbdModulator, 3>& modulators);

    // A glided pair of values: current and target per channel.
    struct Glide
    {
        double current[2] = {0.0, 0.0};
        double target[2] = {0.0, 0.0};
    };

    double modSampleRate = 48000.0;
    double modDelaySampleRate = 48000.0;
    reverb::Line modDelayBuffer; // 12 ms and four samples
    Glide modDelayGlide;
    double modDelayPair[2] = {0.0, 1.3};                 // set to 0 and 1.3 at every preparation
    std::array<StereoSmoother, 3> modInputControls;      // 30 ms
    double modEnvelopeCoefficients[3] = {0.0, 0.0, 0.0}; // attack 4 ms, release 180 ms, and 8 ms
    DriftGenerator modDrift{preparedDriftSeed};          // its sampleRate is the bus's rate again
    double modGlide = 0.0;                               // one-pole coefficient, 50 ms
    std::array<StereoSmoother, 5> modVoiceControls;      // 30 ms
    std::array<juce::SmoothedValue<float>, 6> modGains;  // 30 ms
    std::array<StereoSmoother, 9> modOutputControls;     // 20 ms
    std::array<WetCut, 6> modCuts;

    // The bus's running state, silent after preparation.
    struct Scratch
    {
        std::array<double, 10> phases{};
        std::array<double, 8> filterStates{};
        std::array<double, 4> envelopes{};
        std::array<double, 6> history{};
        float level = 0.0f;
        uint16_t flags = 0;
    } modScratch;
};
} // namespace karsvel::modulation
