#pragma once

#include "engine/basics/DspBasics.h"
#include "engine/shell/Parameters.h" // clampValue
#include "engine/basics/WetCut.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// Pieces the reverbs share: delay buffers, all-pass records, their gain and ramp smoothers and a few filter designs
// beyond the Butterworth pair of DspBasics.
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

inline constexpr double pi = 3.14159265358979323846;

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

// Decibels to gain; -100 dB and below is silence.
inline float decibelsToGain(float db) noexcept
{
    return db <= -100.0f ? 0.0f : std::pow(10.0f, db * 0.05f);
}

// Smallest gain a multiplicative glide accepts: it cannot start from or head for zero, so silence is -100 dB.
inline constexpr float gainFloor = 1.0e-5f;

// Sets a smoother to a new value: jumps with `snap`, else starts a ramp (an unchanged target starts none).
template <typename Smoother>
void setSmoother(Smoother& smoother, float value, bool snap) noexcept
{
    if (snap)
        smoother.setCurrentAndTargetValue(value);
    else
        smoother.setTargetValue(value);
}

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

// Audio-cookbook low-pass with alpha = sin(w) / alphaDivisor (alphaDivisor = 2Q).
inline void setLowPass(StereoBiquad& f, double hz, double sampleRate, double alphaDivisor) noexcept
{
    const double w = twoPi * hz / sampleRate;
    const double cw = std::cos(w), alpha = std::sin(w) / alphaDivisor, a0 = 1.0 + alpha;
    f.b0 = f.b2 = (1.0 - cw) / 2.0 / a0;
    f.b1 = (1.0 - cw) / a0;
    f.a1 = -2.0 * cw / a0;
    f.a2 = (1.0 - alpha) / a0;
}

// Audio-cookbook high-pass with alpha = sin(w) / alphaDivisor.
inline void setHighPass(StereoBiquad& f, double hz, double sampleRate, double alphaDivisor) noexcept
{
    const double w = twoPi * hz / sampleRate;
    const double cw = std::cos(w), alpha = std::sin(w) / alphaDivisor, a0 = 1.0 + alpha;
    f.b0 = f.b2 = (1.0 + cw) / 2.0 / a0;
    f.b1 = -(1.0 + cw) / a0;
    f.a1 = -2.0 * cw / a0;
    f.a2 = (1.0 - alpha) / a0;
}

// Audio-cookbook band-pass with a constant 0 dB peak, alpha = sin(w) / alphaDivisor.
inline void setBandPass(StereoBiquad& f, double hz, double sampleRate, double alphaDivisor) noexcept
{
    const double w = twoPi * hz / sampleRate;
    const double cw = std::cos(w), alpha = std::sin(w) / alphaDivisor, a0 = 1.0 + alpha;
    f.b0 = alpha / a0;
    f.b1 = 0.0;
    f.b2 = -alpha / a0;
    f.a1 = -2.0 * cw / a0;
    f.a2 = (1.0 - alpha) / a0;
}

// Audio-cookbook peaking equaliser: alpha = sin(w) / alphaDivisor, A the square root of the peak gain.
inline void setPeaking(StereoBiquad& f, double hz, double sampleRate, double alphaDivisor, double A) noexcept
{
    const double w = twoPi * hz / sampleRate;
    const double cw = std::cos(w), alpha = std::sin(w) / alphaDivisor, a0 = 1.0 + alpha / A;
    f.b0 = (1.0 + alpha * A) / a0;
    f.b1 = f.a1 = -2.0 * cw / a0;
    f.b2 = (1.0 - alpha * A) / a0;
    f.a2 = (1.0 - alpha / A) / a0;
}

// Bilinear first-order high shelf: unity at DC, gain g at high frequencies, corner hz.
inline void setHighShelf(StereoFirstOrder& f, double hz, double sampleRate, double g) noexcept
{
    const double K = 2.0 * sampleRate;
    const double M = std::sqrt(g) * std::tan(pi * hz / sampleRate) * K;
    f.b0 = (M + K * g) / (K + M);
    f.b1 = (M - K * g) / (K + M);
    f.a1 = (M - K) / (K + M);
}

// One value of the 48-bit generator: bits 16-47 of the next state, scaled to [0, 1).
inline double nextUnit(Lcg48& generator) noexcept
{
    return double(generator.nextBits(32)) * (1.0 / 4294967296.0);
}

// Each reverb's wet-path cut is prepared and given targets through these two calls (its reset() clears it). They are
// written against the cut's full interface (prepare, snapToTargets and the corner targets) and fall back to doing
// nothing more than a reset while the cut is still the bare stand-in that offers only reset().
template <typename Cut>
void prepareCut(Cut& cut, double sampleRate) noexcept
{
    if constexpr (requires { cut.prepare(sampleRate); })
        cut.prepare(sampleRate);
    else
        cut.reset();
}

// Hands new corner targets (already limited by the caller) to a cut; with `snap` the corners and fades settle on
// them and both filters are designed at once.
template <typename Cut>
void setCutTargets(Cut& cut, float lowHz, float highHz, bool snap) noexcept
{
    if constexpr (requires {
                      cut.lowTarget = lowHz;
                      cut.highTarget = highHz;
                      cut.snapToTargets();
                  })
    {
        cut.lowTarget = lowHz;
        cut.highTarget = highHz;
        if (snap)
            cut.snapToTargets();
    }
    else
    {
        juce::ignoreUnused(cut, lowHz, highHz, snap);
    }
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
    setCutTargets(tank.cut, targets.lowCutHz, targets.highCutHz, snap);
    if (snap)
    {
        tank.decayCurrent = tank.decayTarget;
        tank.toneCurrent = tank.toneTarget;
    }
}
} // namespace karsvel::reverb
