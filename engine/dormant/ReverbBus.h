#pragma once

#include "engine/basics/DspBasics.h"
#include "engine/dormant/DriftGenerator.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace karsvel
{
// The sibling editions' reverb bus, where the spring, plate, hall and room meet: the on, type, mix and width gains,
// the bus level and band coefficients, three stereo smoothers, the random drift and the reverb ducking. This edition
// prepares it, gives it targets and advances its gains with the audio; no audio runs through it.
class ReverbBus
{
public:
    // The drift generator's state from construction, and the start every preparation restarts it from: the first two
    // draws from there are the prepared points 0.3534358739852905 and -0.6566964387893677, leaving 0x2bf15ee8.
    static constexpr uint32_t constructedDriftState = 0x9e3779b9u;
    static constexpr uint32_t preparedDriftSeed = 0xe914bc4cu;

    // Targets in engine units, worked out by the processor's target computation.
    struct Targets
    {
        float on = 0.0f;          // 0 or 1
        float plateWeight = 0.0f; // 1 for the reverb type in use, else 0
        float hallWeight = 0.0f;
        float roomWeight = 0.0f;
        float mix = 0.0f; // 0..1
        float duckDb = 0.0f;
        float width = 1.0f; // 0..1
    };

    // Everything but the six gains' ramp lengths, which the processor sets with its own smoothers: sample rate, bus
    // level, band and glide coefficients, the stereo smoothers, the drift from its fixed start and a silent state.
    void prepare(double sampleRate) noexcept;

    // Takes new targets; with `snap` the gains settle on them at once.
    void setTargets(const Targets& targets, bool snap) noexcept;

    // Advances the six gains by a sub-block of numSamples samples.
    void advance(int numSamples) noexcept;

    // After non-finite audio: prepared again at the same rate, except that the drift draws two new points from where
    // its generator stands instead of restarting.
    void reset() noexcept;

    juce::SmoothedValue<float> reverbOnGain;    // 20 ms
    juce::SmoothedValue<float> plateWeight;     // 20 ms
    juce::SmoothedValue<float> hallWeight;      // 20 ms
    juce::SmoothedValue<float> roomWeight;      // 20 ms
    juce::SmoothedValue<float> reverbMixGain;   // 30 ms
    juce::SmoothedValue<float> reverbWidthGain; // 30 ms
    double reverbBusSampleRate = 48000.0;
    double reverbBusLevel = 0.1;
    std::array<double, 4> reverbBusLevels{0.1, 0.1, 0.1, 0.1}; // the four further level values
    double reverbBusBandCoefficients[2] = {0.0, 0.0};          // one-pole corners 5500 Hz and 35 Hz
    std::array<StereoSmoother, 3> reverbBusSmoothers;          // 20 ms
    DriftGenerator reverbDrift{constructedDriftState};         // its sampleRate is the bus's rate again
    double reverbBusGlide = 0.0;                               // one-pole coefficient, 50 ms
    float reverbDuckEnvelope = 0.0f;
    float reverbDuckDb = 0.0f;

    // The bus's running state, silent after preparation and after a reset.
    struct Scratch
    {
        float level = 0.0f;
        std::array<double, 12> history{};
        double hold = 0.0;
        std::array<double, 8> filterStates{};
    } reverbBusScratch;

private:
    // The part of the preparation a reset repeats.
    void clearState() noexcept;
};
} // namespace karsvel
