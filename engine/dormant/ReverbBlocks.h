#pragma once

#include "engine/basics/DspBasics.h"
#include "engine/basics/WetCut.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// Pieces the reverbs share: delay buffers, all-pass records, their gain and ramp smoothers and the targets the plate
// and the hall take alike.
namespace karsvel::reverb
{
// Targets of the two tank reverbs (plate and hall), in physical units.
struct TankTargets
{
    float decaySeconds = 2.0f;
    float inputDb = 0.0f;
    float outputDb = 0.0f;
    float preDelaySeconds = 0.0f;
    float tone = 0.5f;
    double modulationDepth = 1.0;
    double modulationSpeed = 1.0; // rate factor
    float density = 1.0f;         // diffusion factor F
    float lowCutHz = 20.0f;
    float highCutHz = 20000.0f;
};

// A delay buffer and its write position.
struct Line
{
    std::vector<float> buffer;
    uint32_t write = 0;

    void setSize(int samples)
    {
        buffer.assign(size_t(std::max(samples, 0)), 0.0f);
        write = 0;
    }

    void clear() noexcept
    {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        write = 0;
    }

    int size() const noexcept { return int(buffer.size()); }
};

// A Schroeder all-pass: a delay buffer with its write position, the delay in samples and the loop gain.
struct AllPass
{
    std::vector<float> buffer;
    uint32_t write = 0;
    int delay = 1;
    float gain = 0.0f;

    void setSize(int delaySamples, int bufferSamples)
    {
        delay = delaySamples;
        buffer.assign(size_t(std::max(bufferSamples, 0)), 0.0f);
        write = 0;
    }

    void clear() noexcept
    {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        write = 0;
    }
};

// The reverbs' decibel gains glide multiplicatively, their pre-delay and size settings linearly.
using GainSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative>;
using LinearSmoother = juce::SmoothedValue<float>;

// Smallest gain a multiplicative glide accepts: it cannot start from or head for zero, so silence is -100 dB.
inline constexpr float gainFloor = 1.0e-5f;

// Sets a decibel-driven gain smoother, kept above the floor so its multiplicative glide stays finite.
inline void setGainDb(GainSmoother& smoother, float db, bool snap) noexcept
{
    const float gain = std::isfinite(db) ? std::max(decibelsToGain(db), gainFloor) : 1.0f;
    setSmoother(smoother, gain, snap);
}

// The dwell's make-up level in dB for dwell d (0..1) and a reverb's slope s.
inline float dwellMakeUpDb(float d, float s) noexcept
{
    const float rest = 1.0f - d;
    const float over = std::max(d - 0.5f, 0.0f);
    return 3.0f * (1.0f - rest * rest * rest) - s * (d - 0.5f) - 2.625f + 22.0f * over * over;
}

// Nearest integer of a length in samples (halves away from zero).
inline int nearestInt(double x) noexcept
{
    return int(std::lround(x));
}

// The targets the plate and the hall take alike: decay, input and output gains, pre-delay, tone, modulation,
// density and cuts, the decay within the reverb's own limits. With `snap` the decay and tone sit on their targets at
// once; the reverb then redesigns its own filters.
template <typename Tank>
void setTankTargets(Tank& tank, const TankTargets& targets, float minDecaySeconds, float maxDecaySeconds,
                    bool snap) noexcept
{
    tank.decayTarget = clampValue(targets.decaySeconds, minDecaySeconds, maxDecaySeconds);
    setGainDb(tank.inputGain, targets.inputDb, snap);
    setGainDb(tank.outputGain, targets.outputDb, snap);
    setSmoother(tank.preDelaySamples, clampValue(targets.preDelaySeconds, 0.0f, 0.2f) * float(tank.sampleRate), snap);
    tank.toneTarget = clampValue(targets.tone, 0.0f, 1.0f);
    tank.modulationDepth = targets.modulationDepth;
    tank.modulationSpeed = targets.modulationSpeed;
    tank.applyDensity(targets.density);
    tank.cut.setTargets(targets.lowCutHz, targets.highCutHz, snap);
    if (snap)
    {
        tank.decayCurrent = tank.decayTarget;
        tank.toneCurrent = tank.toneTarget;
    }
}
} // namespace karsvel::reverb
