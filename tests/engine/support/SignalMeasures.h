#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// Small measurements on rendered audio for the section tests.
namespace karsvel::test::signal
{
inline constexpr double pi = 3.14159265358979323846;

inline double toDb(double ratio)
{
    return 20.0 * std::log10(ratio);
}

inline double rms(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min(to, x.size());
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += double(x[i]) * double(x[i]);
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// RMS of a - b relative to the RMS of b, in dB.
inline double relativeErrorDb(const std::vector<float>& a, const std::vector<float>& b, size_t from = 0)
{
    double error = 0.0, level = 0.0;
    for (size_t i = from; i < a.size(); ++i)
    {
        const double d = double(a[i]) - double(b[i]);
        error += d * d;
        level += double(b[i]) * double(b[i]);
    }
    return 10.0 * std::log10(error / level);
}

// Amplitude of the component at `hz` over samples [from, from + length), by a single-bin DFT with a Hann window
// (the window's coherent gain 0.5 taken out). Exact for a steady sine that fits a whole number of cycles.
inline double amplitudeAt(const std::vector<float>& x, double hz, double rate, size_t from, size_t length)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * pi * double(i) / double(length));
        const double a = 2.0 * pi * hz * double(i) / rate;
        re += w * double(x[from + i]) * std::cos(a);
        im -= w * double(x[from + i]) * std::sin(a);
    }
    return 2.0 * std::sqrt(re * re + im * im) / (0.5 * double(length));
}

inline std::vector<float> sine(double hz, double rate, size_t length, double amplitude = 1.0)
{
    std::vector<float> x(length);
    for (size_t i = 0; i < length; ++i)
        x[i] = float(amplitude * std::sin(2.0 * pi * hz * double(i) / rate));
    return x;
}

// Uniform white noise in [-amplitude, amplitude), reproducible.
inline std::vector<float> noise(size_t length, double amplitude = 1.0, uint32_t seed = 12345)
{
    std::vector<float> x(length);
    uint32_t s = seed;
    for (auto& v : x)
    {
        s = s * 1664525u + 1013904223u;
        v = float(amplitude * (double(s) / 2147483648.0 - 1.0));
    }
    return x;
}
} // namespace karsvel::test::signal
