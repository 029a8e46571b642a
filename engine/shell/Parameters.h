#pragma once

#include "engine/basics/DspBasics.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace karsvel
{
// A note length for tempo-synced times: its menu name and its length in quarter notes.
struct NoteDivision
{
    const char* name;
    double beats;
};

inline constexpr std::array<NoteDivision, 9> noteDivisions{{
    {"1/16", 0.25},
    {"1/8T", 1.0 / 3.0},
    {"1/8", 0.5},
    {"1/4T", 2.0 / 3.0},
    {"1/8D", 0.75},
    {"1/4", 1.0},
    {"1/4D", 1.5},
    {"1/2", 2.0},
    {"1/1", 4.0},
}};

// Geometric interpolation between neighbouring table entries: how an index parameter becomes a time, rate or decay.
template <size_t N>
float interpolateTable(const std::array<float, N>& table, float index) noexcept
{
    static_assert(N >= 2);
    const float x = clampValue(index, 0.0f, float(N - 1));
    const auto i = std::min(size_t(x), N - 2);
    return table[i] * std::pow(table[i + 1] / table[i], x - float(i));
}

// The inverse: the index whose interpolated value is v (v limited to the table's ends).
template <size_t N>
float tableIndexFor(const std::array<float, N>& table, float v) noexcept
{
    const float x = clampValue(v, table.front(), table.back());
    size_t i = 0;
    while (i < N - 2 && table[i + 1] < x)
        ++i;
    return float(i) + std::log(x / table[i]) / std::log(table[i + 1] / table[i]);
}

// Text of the "Delay Time" knob for an index value: "300 ms" below one second, "1.41 s" from one second on.
juce::String delayTimeText(float indexValue);

// Reads a typed delay time back into an index: "300 ms", "300", "1.00 s", "1 s" and "1.5s" all mean what they say
// (a plain number is milliseconds). Non-numeric or non-finite text gives the default index.
float delayTimeIndexFromText(const juce::String& text, float defaultIndex);

// Cut-off frequency mapping: five equal parts of the knob travel, each geometric between two breakpoints.
namespace cutoff
{
const std::vector<float>& lowPoints();
const std::vector<float>& highPoints();

float fromNormalised(const std::vector<float>& points, float t) noexcept;
float toNormalised(const std::vector<float>& points, float hz) noexcept;
juce::String text(bool lowVariant, float hz);
float fromText(bool lowVariant, const juce::String& text);
} // namespace cutoff

// The identifiers of the family's other editions that this build does not publish, with the constant value the
// engine reads for each (in the parameter's own units).
struct FallbackValue
{
    const char* id;
    float value;
};

extern const std::array<FallbackValue, 77> siblingFallbacks;

// Fallback value of an identifier this build lacks (0 for unknown identifiers).
float siblingFallback(const char* id) noexcept;
} // namespace karsvel
