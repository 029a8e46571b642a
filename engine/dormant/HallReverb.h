#pragma once

#include "engine/basics/DspBasics.h"
#include "engine/basics/WetCut.h"
#include "engine/dormant/ReverbBlocks.h"

#include <array>
#include <cstdint>

namespace karsvel
{
// The hall reverb of the sibling editions: a pre-delay, early reflections from an image-source model of a fixed
// rectangular hall for two listener positions, two chains of input diffusers and a late network of 16 modulated
// delay lines with loop all-passes and three-band decay, followed by tone, equalisation and cut filters.
// This edition prepares it, gives it targets and resets it; no audio runs through it yet.
class HallReverb
{
public:
    using AllPass = reverb::AllPass;
    using Line = reverb::Line;

    // One early reflection: its delay in samples, its gain and its air-absorption group (0-3).
    struct Tap
    {
        int samples = 1;
        float gain = 0.0f;
        int group = 0;
    };

    // A mirror image of the source that qualifies as an early reflection: delay after the direct sound, gain.
    struct Image
    {
        double delayMs = 0.0;
        double gain = 0.0;
    };

    using Targets = reverb::TankTargets;

    static constexpr int lineCount = 16;
    static constexpr int tapCount = 32;

    // Sizes, designs and clears everything for a sample rate, early reflections included.
    void prepare(double newSampleRate);

    // Takes new targets; with `snap` the decay gains and the tone filter follow at once.
    void setTargets(const Targets& targets, bool snap) noexcept;

    // Moves the diffuser and loop all-pass gains to a density factor when it differs from the one applied.
    void applyDensity(float factor) noexcept;

    // Loop gains of the three bands and their level compensation from the current decay and tone.
    void updateDecayGains() noexcept;

    // Silences every buffer and filter and re-seeds the line modulation.
    void reset() noexcept;

    // The qualifying mirror images for a listener position (metres), sorted by delay.
    static std::vector<Image> imagesFor(const double (&listener)[3]);

    // Early-reflection taps for both listeners at the current rate.
    void buildEarlyReflections();

    double sampleRate = 48000.0;
    Line preDelay[2];
    Line early[2];
    Tap taps[2][tapCount];
    float airState[8] = {};
    float airCoefficients[4] = {};
    std::array<std::array<AllPass, 4>, 2> diffusers;
    std::array<Line, lineCount> lines;
    std::array<AllPass, lineCount> loopAllPasses;
    double lineDelays[lineCount] = {};
    float decayGains[3][lineCount] = {};
    double lineState[lineCount] = {};
    float dampingCoefficients[2] = {0.0f, 0.0f}; // 180 Hz and min(0.4 x rate, 3000) Hz
    double bandState[2] = {0.0, 0.0};
    float bandCompensation[2] = {1.0f, 1.0f};
    double linePhase[lineCount] = {};
    double linePoint[lineCount] = {};
    double lineRandom[lineCount] = {};
    double lineStep[lineCount] = {};
    uint64_t lineRandomState = 0;
    double modulationExcursion = 0.0; // samples (1 ms)
    double modulationDepth = 1.0;
    double modulationSpeed = 1.0;
    float densityApplied = 1.0f;
    StereoBiquad toneFilter;
    StereoBiquad bodyFilter;   // -2.8 dB dip at 280 Hz
    StereoBiquad lowPass[4];   // 8th-order Butterworth low-pass at 9800 Hz
    StereoFirstOrder airShelf; // -3.5 dB above 1400 Hz
    WetCut cut;
    reverb::GainSmoother inputGain;
    reverb::GainSmoother outputGain;
    reverb::LinearSmoother preDelaySamples;
    float decayCurrent = 2.0f, decayTarget = 2.0f;
    float toneCurrent = 0.5f, toneTarget = 0.5f;
    bool restartFlag = true;
    int restartCount = 0;

private:
    void designTone() noexcept;
};
} // namespace karsvel
