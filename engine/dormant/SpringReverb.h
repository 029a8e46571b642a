#pragma once

#include "engine/basics/DspBasics.h"
#include "engine/basics/WetCut.h"
#include "engine/dormant/ReverbBlocks.h"

#include <array>
#include <cstdint>
#include <vector>

namespace karsvel
{
// The spring reverb of the sibling editions: six springs (three per channel), each with a pair of delay lines and a
// lane of two shared all-pass cascades, a long low-band one at a decimated rate whose coefficient is the spring's
// chirp and a short full-rate high-band one. The drip control moves the chirp and raises a high shelf.
// This edition prepares it, gives it targets and resets it; no audio runs through it yet.
class SpringReverb
{
public:
    struct Spring
    {
        StereoBiquad bandLimit[2]; // 4th-order Butterworth low-pass at 0.92 x the decimated Nyquist frequency
        StereoBiquad highSplit;    // Butterworth high-pass at the decimated Nyquist frequency
        StereoFirstOrder damping;  // bilinear one-pole low-pass at 5500 Hz
        reverb::Line lowLine;
        reverb::Line highLine;
        double delay = 0.0;         // samples
        double highDelay = 0.0;     // samples
        double lowTotalDelay = 0.0; // line plus all-pass cascade group delay, samples
        double highTotalDelay = 0.0;
        float feedback[2] = {0.0f, 0.0f}; // low-band and high-band loop gains
        double modulation[4] = {0.0, 0.0, 0.0, 0.0};
        double wobbleStep = 0.0; // phase step of a random 0.4-1.2 s wobble period
        float detune = 0.0f;
    };

    // Targets in physical units; the caller has limited them to their ranges.
    struct Targets
    {
        float decaySeconds = 2.0f;
        float inputDb = 0.0f;
        float outputDb = 0.0f;
        float tone = 0.5f;
        float drip = 0.0f;
        float preDelaySeconds = 0.0f;
        float lowCutHz = 20.0f;
        float highCutHz = 20000.0f;
    };

    SpringReverb();

    // Sizes, designs and clears everything for a sample rate.
    void prepare(double newSampleRate);

    // Moves the chirp coefficients, the drip shelf and the loop gains to a drip setting (0..1).
    void updateDrip(float drip) noexcept;

    // Takes new targets; with `snap` every smoother and filter settles on them at once.
    void setTargets(const Targets& targets, bool snap) noexcept;

    // Silences every buffer and filter and draws new wobble periods.
    void reset() noexcept;

    // The chirp coefficient of a low-band all-pass lane for a drip setting and a spring's detune.
    static float chirpFor(float drip, float detune) noexcept;

    // Group delay in samples of a first-order all-pass with coefficient a at angular frequency w.
    static double groupDelay(double a, double w) noexcept;

    // Frequency of the Butterworth split between the decimated low band and the full-rate high band.
    double splitFrequency() const noexcept;

    static constexpr int channels = 2;
    static constexpr int springsPerChannel = 3;
    static constexpr int lanes = 8;

    double sampleRate = 48000.0;
    std::array<std::array<Spring, springsPerChannel>, channels> springs;
    int lowStages = 70;
    int decimation = 1;
    int lowPhase = 0;
    float chirp[lanes] = {}; // low-band all-pass coefficient per lane 3 x channel + k; lanes 6, 7 undetuned
    std::vector<std::array<float, lanes>> lowStates;
    int highStages = 40;
    int highDecimation = 1;
    int highPhase = 0;
    float highCoefficient[lanes] = {};
    std::vector<std::array<float, lanes>> highStates;
    Lcg48 randomState;                            // 0x5b12 from construction, never re-seeded
    uint64_t randomDraws = 0;                     // draws of the processing path since the last reset
    float envelopeCoefficients[2] = {0.0f, 0.0f}; // attack 5 ms, release 400 ms
    StereoBiquad presence;                        // +2.5 dB peak at 2400 Hz
    StereoBiquad lowCut;                          // Butterworth high-pass at 150 Hz
    StereoFirstOrder dripShelf;                   // identity until the first drip update
    StereoBiquad toneFilter;
    WetCut cut;
    double maxExcursion = 0.0; // samples (0.12 ms)
    reverb::GainSmoother inputGain;
    reverb::GainSmoother outputGain;
    float decayCurrent = 2.0f, decayTarget = 2.0f;
    float toneCurrent = 0.5f, toneTarget = 0.5f, toneApplied = 0.5f;
    float dripCurrent = 0.0f, dripTarget = 0.0f;
    float dripAmount = 0.0f;
    bool restartFlag = true;
    int restartCount = 0;
    reverb::Line preDelay[2];
    reverb::LinearSmoother preDelaySamples;

private:
    void designTone() noexcept;
};
} // namespace karsvel
