#pragma once

// What this build's JUCE (7.0.5) lacks of the facilities the code is written against. Everything here has the shape
// of its JUCE 8 counterpart, so moving to JUCE 8 deletes this header and the `karsvel::compat` qualifiers.

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace karsvel::compat
{
// juce::FontOptions: a font described by typeface, point height and kerning factor.
class FontOptions
{
public:
    FontOptions() = default;
    explicit FontOptions(juce::Typeface::Ptr t) : typeface(std::move(t)) {}

    FontOptions withPointHeight(float h) const
    {
        auto copy = *this;
        copy.pointHeight = h;
        copy.height = -1.0f;
        return copy;
    }

    FontOptions withHeight(float h) const
    {
        auto copy = *this;
        copy.height = h;
        copy.pointHeight = -1.0f;
        return copy;
    }

    FontOptions withKerningFactor(float k) const
    {
        auto copy = *this;
        copy.kerning = k;
        return copy;
    }

    operator juce::Font() const
    {
        juce::Font font = typeface != nullptr ? juce::Font(typeface) : juce::Font();
        if (pointHeight > 0.0f)
            font = font.withPointHeight(pointHeight);
        else if (height > 0.0f)
            font = font.withHeight(height);
        return font.withExtraKerningFactor(kerning);
    }

private:
    juce::Typeface::Ptr typeface;
    float pointHeight = -1.0f;
    float height = 15.0f;
    float kerning = 0.0f;
};

// juce::TimedCallback: a timer that calls a function.
class TimedCallback final : private juce::Timer
{
public:
    TimedCallback() = default;
    explicit TimedCallback(std::function<void()> cb) : callback(std::move(cb)) {}
    ~TimedCallback() override { stopTimer(); }

    std::function<void()> callback;

    using juce::Timer::getTimerInterval;
    using juce::Timer::isTimerRunning;
    using juce::Timer::startTimer;
    using juce::Timer::startTimerHz;
    using juce::Timer::stopTimer;

private:
    void timerCallback() override
    {
        if (callback)
            callback();
    }
};

// GlyphArrangement::getStringBounds.
inline juce::Rectangle<float> getStringBounds(const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement arrangement;
    arrangement.addLineOfText(font, text, 0.0f, 0.0f);
    return arrangement.getBoundingBox(0, -1, true);
}

// JUCE 8's approximatelyEqual: relative tolerance with an absolute floor; non-finite values only equal themselves.
template <typename Number>
bool approximatelyEqualWithin(Number a, Number b, Number relative, Number absolute) noexcept
{
    if (!std::isfinite(a) || !std::isfinite(b))
        return a == b;
    const Number diff = std::abs(a - b);
    return diff <= absolute || diff <= relative * std::max(std::abs(a), std::abs(b));
}

inline bool approximatelyEqual(double a, double b, double relative = 1.0e-6, double absolute = 1.0e-12) noexcept
{
    return approximatelyEqualWithin(a, b, relative, absolute);
}

// The float form with JUCE 8's own tolerances: relative the float epsilon, absolute the smallest normal float.
inline bool approximatelyEqual(float a, float b) noexcept
{
    return approximatelyEqualWithin(a, b, std::numeric_limits<float>::epsilon(), std::numeric_limits<float>::min());
}
} // namespace karsvel::compat
