#pragma once

#include "engine/basics/DspBasics.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace karsvel
{
// The sibling editions' harmonic tremolo: a low/high band split at the crossover (two Butterworth sections per band),
// a phase that runs at the tremolo rate or locks to the host's note grid, and the smoothed depth, balance, drive and
// on gains. This edition prepares it, gives it targets and resets it; no audio runs through it.
class HarmonicTremolo
{
public:
    // Targets in engine units; the caller has limited them to their ranges.
    struct Targets
    {
        double rateHz = 0.5;        // 0.01..40
        float depth = 0.0f;         // 0..1
        float shape = 0.0f;         // 0..1
        float stereo = 0.0f;        // 0..1
        double crossoverHz = 900.0; // 200..2000
        float balance = 0.0f;       // -1..1
        float drive = 0.0f;         // 0..1
        float on = 0.0f;            // 0 or 1
        // Synced to a running transport: the phase locks to the note grid at this position, in cycles of the note.
        bool locksToGrid = false;
        double gridCycles = 0.0;
    };

    // The rate, the band split at the current crossover target (cleared), phase 0, the glide coefficient and the
    // depth, balance and drive smoothers (30 ms). The on gain's ramp is set by the processor with its own switches.
    void prepare(double sampleRate) noexcept;

    // Takes new targets; with `snap` the smoothers and the phase increment settle on them at once.
    void setTargets(const Targets& targets, bool snap) noexcept;

    // After non-finite audio: the band filters are cleared and the phase starts again from 0.
    void reset() noexcept;

    double tremoloSampleRate = 48000.0;
    double tremoloCrossoverTarget = 900.0;
    double tremoloCrossoverHz = 900.0;
    StereoBiquad tremoloLowPass[2];
    StereoBiquad tremoloHighPass[2];
    double tremoloPhase = 0.0;                // cycles, 0..1
    double tremoloGlide = 0.0;                // one-pole coefficient, 50 ms
    double tremoloPhaseIncrement = 0.0;       // cycles per sample
    double tremoloPhaseIncrementTarget = 0.0; // cycles per sample
    float tremoloShapeAmount = 0.0f;
    float tremoloStereoAmount = 0.0f;
    juce::SmoothedValue<float> tremoloDepthGain;   // 30 ms
    juce::SmoothedValue<float> tremoloBalanceGain; // 30 ms
    juce::SmoothedValue<float> tremoloDriveGain;   // 30 ms
    juce::SmoothedValue<float> tremoloOnGain;      // 20 ms
};
} // namespace karsvel
