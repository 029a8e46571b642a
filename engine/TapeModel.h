#pragma once

#include "engine/TapeHysteresis.h"

#include <vector>

namespace karsvel
{
// The tape model's parameter block, glided inside the model.
struct TapeModelParams
{
    double emphasisTau = 0.00007;
    double tapeLevelDb = 7.0;
    double bumpHz = 18.0;
    double bumpGainDb = 3.0;
    double bumpQ = 0.8;
    double subsonicHz = 7.0;
    double dipHz = 90.0;
    double dipGainDb = -1.0;
    double fallbackCutoffHz = 11500.0;
    double wowRate = 0.5;
    double dipQ = 1.4;
    double reversibility = 0.6;
    double shelfHz = 10000.0;
    double shelfGainDb = 0.0;
    double driveDb = 0.0;
    double wowDepth = 0.0;
    double modelMix = 1.0;
};

// Stand-in for the tape model (wow, flutter, saturation, tape tone) until the real one lands: it keeps the model's
// interface and its fixed 6 ms line delay, which the delay engine compensates, and otherwise passes the signal
// through unchanged at unity gain.
class TapeModel
{
public:
    // Sizes the model for twice the host rate.
    void prepare(double hostSampleRate);

    // Recomputes the designs from `params`.
    void designFilters() noexcept;

    // `params` jumps to `targetParams`, designed at once; nothing glides afterwards.
    void snapToTargets() noexcept;

    // Zeroes every state, the lines, the phases and the drift.
    void reset() noexcept;

    // Processes a block at the model's (oversampled) rate in place.
    void process(float* const* channels, int numChannels, int numSamples) noexcept;

    // Brings the model's small-signal gain back to about 1: 1 / max(levelSlope * drive * makeup, 0.1).
    double levelNormaliser() const noexcept;

    double sampleRate = 96000.0;
    TapeModelParams params, targetParams;
    bool paramsPending = false;
    TapeHysteresis hysteresis;

    // The small-signal gains levelNormaliser() undoes; unity here.
    double levelSlope = 1.0;
    float drive = 1.0f;
    float makeup = 1.0f;

    std::vector<float> wowLines[2];
    int wowWrite = 0;
    float wowBaseDelay = 0.0f;
};
} // namespace karsvel
