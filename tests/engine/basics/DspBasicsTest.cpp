#include "engine/basics/DspBasics.h"
#include "engine/support/SectionTestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using karsvel::StereoBiquad;
using karsvel::StereoFirstOrder;
using karsvel::test::impulseMagnitude;

namespace
{
constexpr double rate = 48000.0;

// The magnitude a design must have at one frequency.
struct Point
{
    double hz;
    double magnitude;
};

double fromDb(double db)
{
    return std::pow(10.0, db / 20.0);
}

struct DesignCase
{
    const char* name;
    std::function<double(double hz)> magnitudeAt; // designs a fresh section and measures its response at hz
    std::vector<Point> points;
};

template <typename Section>
std::function<double(double)> measured(std::function<void(Section&)> design)
{
    return [design](double hz)
    {
        Section section;
        design(section);
        return impulseMagnitude(section, hz, rate);
    };
}

// Every shared filter design, measured from its impulse response where its shape is known exactly: a cookbook
// low-pass or high-pass passes its corner at Q (alphaDivisor / 2), the band-pass its centre at 0 dB, the peak its
// centre at its gain, the bilinear high shelf its gain at Nyquist and half of it (in dB) at its corner.
const std::vector<DesignCase>& designCases()
{
    static const std::vector<DesignCase> cases{
        {"Butterworth low-pass",
         measured<StereoBiquad>([](auto& f) { f.setButterworthLowPass(1000.0, rate); }),
         {{0.0, 1.0}, {1000.0, 1.0 / std::sqrt(2.0)}, {24000.0, 0.0}}},
        {"Butterworth high-pass",
         measured<StereoBiquad>([](auto& f) { f.setButterworthHighPass(1000.0, rate); }),
         {{0.0, 0.0}, {1000.0, 1.0 / std::sqrt(2.0)}, {24000.0, 1.0}}},
        {"low-pass, Q 0.55",
         measured<StereoBiquad>([](auto& f) { f.setLowPass(3000.0, rate, 1.1); }),
         {{0.0, 1.0}, {3000.0, 0.55}, {24000.0, 0.0}}},
        {"high-pass, Q 0.707",
         measured<StereoBiquad>([](auto& f) { f.setHighPass(200.0, rate, 1.414); }),
         {{0.0, 0.0}, {200.0, 0.707}, {24000.0, 1.0}}},
        {"band-pass",
         measured<StereoBiquad>([](auto& f) { f.setBandPass(500.0, rate, 2.82); }),
         {{0.0, 0.0}, {500.0, 1.0}, {24000.0, 0.0}}},
        {"peak +2.5 dB",
         measured<StereoBiquad>([](auto& f) { f.setPeak(2400.0, rate, 2.0, 2.5); }),
         {{0.0, 1.0}, {2400.0, fromDb(2.5)}, {24000.0, 1.0}}},
        {"peak -6 dB",
         measured<StereoBiquad>([](auto& f) { f.setPeak(90.0, rate, 2.8, -6.0); }),
         {{0.0, 1.0}, {90.0, fromDb(-6.0)}, {24000.0, 1.0}}},
        {"high shelf +10 dB",
         measured<StereoFirstOrder>([](auto& f) { f.setHighShelf(1500.0, rate, 10.0); }),
         {{0.0, 1.0}, {1500.0, fromDb(5.0)}, {24000.0, fromDb(10.0)}}},
        {"high shelf -3.5 dB",
         measured<StereoFirstOrder>([](auto& f) { f.setHighShelf(1400.0, rate, -3.5); }),
         {{0.0, 1.0}, {1400.0, fromDb(-1.75)}, {24000.0, fromDb(-3.5)}}},
        // Without pre-warping a corner far below Nyquist lands within 0.01 % of its frequency.
        {"one-pole low-pass",
         measured<StereoFirstOrder>([](auto& f) { f.setLowPass(110.0, rate); }),
         {{0.0, 1.0}, {110.0, 1.0 / std::sqrt(2.0)}, {24000.0, 0.0}}},
    };
    return cases;
}

TEST(DspBasics, FilterDesignsHaveTheirShapes)
{
    for (const auto& c : designCases())
        for (const auto& point : c.points)
            EXPECT_NEAR(c.magnitudeAt(point.hz), point.magnitude, 1.0e-4) << c.name << " at " << point.hz << " Hz";
}

// A design at one channel's state leaves the other's alone, and reset() empties both.
TEST(DspBasics, BiquadChannelsAreIndependent)
{
    StereoBiquad f;
    f.setButterworthLowPass(1000.0, rate);
    const double first = f.process(1.0, 0);
    EXPECT_EQ(f.process(0.0, 1), 0.0);
    EXPECT_NE(f.process(0.0, 0), 0.0);
    f.reset();
    EXPECT_EQ(f.process(1.0, 0), first);
}

TEST(DspBasics, ClampValueLimitsAndSendsNaNToTheLowEnd)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        float value, expected;
    };
    for (const auto& c : {Case{0.5f, 0.5f}, Case{-3.0f, 0.0f}, Case{7.0f, 1.0f}, Case{nan, 0.0f}, Case{infinity, 1.0f},
                          Case{-infinity, 0.0f}})
        EXPECT_EQ(karsvel::clampValue(c.value, 0.0f, 1.0f), c.expected) << c.value;
}

TEST(DspBasics, DecibelsToGainIsSilentFromMinusOneHundred)
{
    EXPECT_EQ(karsvel::decibelsToGain(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(karsvel::decibelsToGain(20.0f), 10.0f);
    EXPECT_FLOAT_EQ(karsvel::decibelsToGain(-6.0f), 0.5011872f);
    EXPECT_FLOAT_EQ(karsvel::decibelsToGain(-99.9f), 1.0115795e-5f);
    EXPECT_EQ(karsvel::decibelsToGain(-100.0f), 0.0f);
    EXPECT_EQ(karsvel::decibelsToGain(-std::numeric_limits<float>::infinity()), 0.0f);
}

// With `snap` a smoother sits on the new value at once; without it a ramp from the old value starts. Both the linear
// and the multiplicative smoothers of the framework take it.
TEST(DspBasics, SetSmootherJumpsOnSnapAndRampsOtherwise)
{
    juce::SmoothedValue<float> linear;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> multiplicative;
    linear.reset(rate, 0.02);
    multiplicative.reset(rate, 0.02);

    karsvel::setSmoother(linear, 0.25f, true);
    karsvel::setSmoother(multiplicative, 0.25f, true);
    EXPECT_EQ(linear.getCurrentValue(), 0.25f);
    EXPECT_EQ(multiplicative.getCurrentValue(), 0.25f);
    EXPECT_FALSE(linear.isSmoothing());
    EXPECT_FALSE(multiplicative.isSmoothing());

    karsvel::setSmoother(linear, 0.75f, false);
    karsvel::setSmoother(multiplicative, 0.75f, false);
    EXPECT_EQ(linear.getCurrentValue(), 0.25f);
    EXPECT_EQ(multiplicative.getCurrentValue(), 0.25f);
    EXPECT_EQ(linear.getTargetValue(), 0.75f);
    EXPECT_EQ(multiplicative.getTargetValue(), 0.75f);
    EXPECT_TRUE(linear.isSmoothing());
    EXPECT_TRUE(multiplicative.isSmoothing());
}
} // namespace
