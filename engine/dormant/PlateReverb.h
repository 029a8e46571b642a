#pragma once

#include "engine/basics/DspBasics.h"
#include "engine/basics/WetCut.h"
#include "engine/dormant/ReverbBlocks.h"

namespace karsvel
{
// The plate reverb of the sibling editions: a figure-of-eight tank reverb whose delays are given in samples at a
// reference rate of 29761 Hz and scaled to the host rate. Per channel a pre-delay and six input diffusers; two
// tanks, each with a modulated all-pass, two delays, a second all-pass, three dispersion all-passes and an onset
// all-pass. This edition prepares it, gives it targets and resets it; no audio runs through it yet.
class PlateReverb
{
public:
    using Targets = reverb::TankTargets;

    static constexpr double referenceRate = 29761.0;

    // Sizes, designs and clears everything for a sample rate.
    void prepare(double newSampleRate);

    // Takes new targets; with `snap` the decay gains and the tone filter follow at once.
    void setTargets(const Targets& targets, bool snap) noexcept;

    // Moves the diffusion gains to a density factor when it differs from the one applied.
    void applyDensity(float factor) noexcept;

    // Silences every buffer and filter and restarts the modulation.
    void reset() noexcept;

    // A reference delay at 29761 Hz scaled to this rate, rounded to the nearest sample.
    int scaled(int referenceSamples) const noexcept;

    double sampleRate = 48000.0;
    reverb::Line preDelay[2];
    reverb::AllPass diffusers[2][6];
    reverb::Line modulatedAllPass[2];
    reverb::Line tankDelay1[2];
    reverb::Line tankDelay2[2];
    reverb::AllPass tankAllPass[2];
    reverb::AllPass onsetAllPass[2];
    int modulatedDelay[2] = {1, 1};
    int tankDelay1Length[2] = {1, 1};
    int tankDelay2Length[2] = {1, 1};
    double lfoPhase[2] = {0.0, 0.0};
    uint32_t tankSide = 0;
    reverb::AllPass dispersion[2][3];
    double tankState[6] = {};
    double lfoSteps[2] = {0.0, 0.0};
    double modulationExcursion = 0.0; // samples (0.45 ms)
    double modulationDepth = 1.0;
    double modulationSpeed = 1.0;
    float densityApplied = 1.0f;
    float decayGain = 0.0f;
    float decayRatio = 0.0f;
    float dampingCoefficients[3] = {0.0f, 0.0f, 0.0f}; // 400 Hz, 14000 Hz, 5500 Hz
    double toneState = 0.0;
    StereoBiquad toneFilter;
    WetCut cut;
    reverb::GainSmoother inputGain;
    reverb::GainSmoother outputGain;
    reverb::LinearSmoother preDelaySamples;
    float decayCurrent = 2.0f, decayTarget = 2.0f;
    float toneCurrent = 0.5f, toneTarget = 0.5f;
    bool restartFlag = true;
    int restartCount = 0;

private:
    void designDecay() noexcept;
    void designTone() noexcept;
    void sizeAllPass(reverb::AllPass& allPass, int referenceSamples, float gain);
    void sizeLine(reverb::Line& line, int& length, int referenceSamples);
};
} // namespace karsvel
