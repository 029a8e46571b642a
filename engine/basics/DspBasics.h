#pragma once

#include <cmath>
#include <cstdint>

// Small building blocks shared by every effect section: constants, limits, decibels, filters and their designs,
// smoothers, gain ramps and random generators.
namespace karsvel
{
inline constexpr double pi = 3.14159265358979323846;
inline constexpr double twoPi = 6.283185307179586476925286766559;

// Limits v to [lo, hi]; a NaN lands on lo, so a broken value never becomes a table index or reaches the audio.
template <typename T>
constexpr T clampValue(T v, T lo, T hi) noexcept
{
    return v >= lo ? (v <= hi ? v : hi) : lo;
}

// Decibels to gain; -100 dB and below is silence.
inline float decibelsToGain(float dB) noexcept
{
    return dB <= -100.0f ? 0.0f : std::pow(10.0f, dB / 20.0f);
}

// One-pole smoothing coefficient for a time constant in seconds.
inline double onePoleForTime(double tauSeconds, double sampleRate) noexcept
{
    return 1.0 - std::exp(-1.0 / (tauSeconds * sampleRate));
}

// One-pole smoothing coefficient for a corner frequency in hertz.
inline double onePoleForFrequency(double hz, double sampleRate) noexcept
{
    return 1.0 - std::exp(-twoPi * hz / sampleRate);
}

// Hands a smoother a new value: with `snap` it jumps there, otherwise a ramp towards it starts (an unchanged target
// starts none). For the framework's smoothed values, linear or multiplicative.
template <typename Smoother>
void setSmoother(Smoother& smoother, float value, bool snap) noexcept
{
    if (snap)
        smoother.setCurrentAndTargetValue(value);
    else
        smoother.setTargetValue(value);
}

// A gain moving linearly across one sub-block of n samples; the value at sample i is start + (end - start)(i + 1)/n.
struct Ramp
{
    float start = 0.0f;
    float end = 0.0f;

    float at(int i, int n) const noexcept { return start + (end - start) * float(i + 1) / float(n); }
    bool isZero() const noexcept { return start <= 0.0f && end <= 0.0f; }
};

// One second-order section, transposed direct form II, two channels.
struct StereoBiquad
{
    // alpha = sin(w) / butterworthAlphaDivisor gives a Butterworth section (Q = 1/sqrt 2).
    static constexpr double butterworthAlphaDivisor = 1.4142136;

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1[2] = {0.0, 0.0};
    double s2[2] = {0.0, 0.0};

    double process(double x, int ch) noexcept
    {
        const double y = b0 * x + s1[ch];
        s1[ch] = b1 * x - a1 * y + s2[ch];
        s2[ch] = b2 * x - a2 * y;
        return y;
    }

    void reset() noexcept { s1[0] = s1[1] = s2[0] = s2[1] = 0.0; }

    void setIdentity() noexcept
    {
        b0 = 1.0;
        b1 = b2 = a1 = a2 = 0.0;
    }

    // The audio-cookbook designs, with w = 2 pi hz / sampleRate and alpha = sin(w) / alphaDivisor (alphaDivisor is
    // 2Q).
    void setLowPass(double hz, double sampleRate, double alphaDivisor) noexcept
    {
        const double w = twoPi * hz / sampleRate;
        const double cw = std::cos(w), alpha = std::sin(w) / alphaDivisor, a0 = 1.0 + alpha;
        b0 = b2 = (1.0 - cw) / (2.0 * a0);
        b1 = (1.0 - cw) / a0;
        a1 = -2.0 * cw / a0;
        a2 = (1.0 - alpha) / a0;
    }

    void setHighPass(double hz, double sampleRate, double alphaDivisor) noexcept
    {
        const double w = twoPi * hz / sampleRate;
        const double cw = std::cos(w), alpha = std::sin(w) / alphaDivisor, a0 = 1.0 + alpha;
        b0 = b2 = (1.0 + cw) / (2.0 * a0);
        b1 = -(1.0 + cw) / a0;
        a1 = -2.0 * cw / a0;
        a2 = (1.0 - alpha) / a0;
    }

    // Band-pass with a constant 0 dB peak.
    void setBandPass(double hz, double sampleRate, double alphaDivisor) noexcept
    {
        const double w = twoPi * hz / sampleRate;
        const double cw = std::cos(w), alpha = std::sin(w) / alphaDivisor, a0 = 1.0 + alpha;
        b0 = alpha / a0;
        b1 = 0.0;
        b2 = -alpha / a0;
        a1 = -2.0 * cw / a0;
        a2 = (1.0 - alpha) / a0;
    }

    // Peaking equaliser: `gainDb` at hz, unity far from it.
    void setPeak(double hz, double sampleRate, double alphaDivisor, double gainDb) noexcept
    {
        const double w = twoPi * hz / sampleRate;
        const double A = std::pow(10.0, gainDb / 40.0);
        const double alpha = std::sin(w) / alphaDivisor;
        const double a0 = 1.0 + alpha / A;
        b0 = (1.0 + alpha * A) / a0;
        b1 = -2.0 * std::cos(w) / a0;
        b2 = (1.0 - alpha * A) / a0;
        a1 = b1;
        a2 = (1.0 - alpha / A) / a0;
    }

    void setButterworthLowPass(double hz, double sampleRate) noexcept
    {
        setLowPass(hz, sampleRate, butterworthAlphaDivisor);
    }

    void setButterworthHighPass(double hz, double sampleRate) noexcept
    {
        setHighPass(hz, sampleRate, butterworthAlphaDivisor);
    }
};

// One first-order section, two channels: y = b0 x + b1 x1 - a1 y1.
struct StereoFirstOrder
{
    double b0 = 1.0, b1 = 0.0, a1 = 0.0;
    double x1[2] = {0.0, 0.0};
    double y1[2] = {0.0, 0.0};

    double process(double x, int ch) noexcept
    {
        const double y = b0 * x + b1 * x1[ch] - a1 * y1[ch];
        x1[ch] = x;
        y1[ch] = y;
        return y;
    }

    void reset() noexcept { x1[0] = x1[1] = y1[0] = y1[1] = 0.0; }

    // One-pole low-pass at hz (time constant 1 / (2 pi hz)) by the bilinear transform without pre-warping.
    void setLowPass(double hz, double sampleRate) noexcept
    {
        const double K = 2.0 * sampleRate;
        const double tau = 1.0 / (twoPi * hz);
        b0 = b1 = 1.0 / (1.0 + K * tau);
        a1 = (1.0 - K * tau) / (1.0 + K * tau);
    }

    // High shelf by the bilinear transform: unity at DC, `gainDb` far above the corner hz.
    void setHighShelf(double hz, double sampleRate, double gainDb) noexcept
    {
        const double K = 2.0 * sampleRate;
        const double g = std::pow(10.0, gainDb / 20.0);
        const double M = std::sqrt(g) * std::tan(pi * hz / sampleRate) * K;
        const double N = K + M;
        b0 = (g * K + M) / N;
        b1 = (M - g * K) / N;
        a1 = (M - K) / N;
    }
};

// Two one-pole smoothed values sharing one coefficient.
struct StereoSmoother
{
    float current[2] = {0.0f, 0.0f};
    float target[2] = {0.0f, 0.0f};
    double coefficient = 1.0;

    float next(int ch) noexcept
    {
        current[ch] += float(coefficient * double(target[ch] - current[ch]));
        return current[ch];
    }

    void snap() noexcept
    {
        current[0] = target[0];
        current[1] = target[1];
    }
};

// 32-bit xorshift (13, 17, 5); draws floats in [-1, 1).
struct Xorshift32
{
    uint32_t state = 1;

    float next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return float(state) * (1.0f / 2147483648.0f) - 1.0f;
    }
};

// 48-bit linear congruential generator (multiplier 0x5DEECE66D, increment 11), as in java.util.Random.
struct Lcg48
{
    static constexpr uint64_t multiplier = 0x5DEECE66DULL;
    static constexpr uint64_t increment = 11;
    static constexpr uint64_t mask = (uint64_t(1) << 48) - 1;

    uint64_t state = 0;

    void setSeed(uint64_t seed) noexcept { state = (seed ^ multiplier) & mask; }

    // The top `bits` bits of the next state.
    uint32_t nextBits(int bits) noexcept
    {
        state = (state * multiplier + increment) & mask;
        return uint32_t(state >> (48 - bits));
    }

    // Bits 16-47 of the next state, scaled to [0, 1).
    double nextUnit() noexcept { return double(nextBits(32)) * (1.0 / 4294967296.0); }
};
} // namespace karsvel
