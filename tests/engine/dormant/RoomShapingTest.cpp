#include "engine/dormant/RoomShaping.h"

#include "engine/support/SectionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace shaping = karsvel::roomshaping;

namespace
{
constexpr double rate = 48000.0;
constexpr int lo = 1440; // 30 ms
constexpr int hi = 960;  // 20 ms
constexpr int ap = lo + hi;

shaping::BandTimes uniformTimes(double seconds)
{
    shaping::BandTimes times;
    times.fill(seconds);
    return times;
}

// A stereo source: an impulse at sample 0 on both channels, silence after it.
juce::AudioBuffer<float> impulseSource(int length)
{
    juce::AudioBuffer<float> source(2, length);
    source.clear();
    source.setSample(0, 0, 1.0f);
    source.setSample(1, 0, 1.0f);
    return source;
}

bool allFinite(const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite(buffer.getSample(ch, i)))
                return false;
    return true;
}

bool identical(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample(ch, i) != b.getSample(ch, i))
                return false;
    return true;
}

TEST(RoomShaping, ApproximateComparisons)
{
    EXPECT_TRUE(shaping::approximatelyEqual(0.25f, 0.25f));
    EXPECT_TRUE(shaping::approximatelyEqual(0.25f, std::nextafter(0.25f, 1.0f)));
    EXPECT_FALSE(shaping::approximatelyEqual(0.25f, 0.2501f));
    EXPECT_TRUE(shaping::approximatelyEqual(0.0f, std::numeric_limits<float>::denorm_min()));

    EXPECT_TRUE(shaping::isUnitScale(1.0));
    EXPECT_TRUE(shaping::isUnitScale(std::nextafter(1.0, 2.0)));
    EXPECT_FALSE(shaping::isUnitScale(1.0 + 1e-12));
}

TEST(RoomShaping, CoherenceFallsWithBandAndSpacing)
{
    EXPECT_DOUBLE_EQ(shaping::coherence(0.0, 0.72), 1.0);
    const double x = karsvel::twoPi * 125.0 / 343.0 * 0.72;
    EXPECT_DOUBLE_EQ(shaping::coherence(125.0, 0.72), std::abs(std::sin(x) / x));
    EXPECT_LT(shaping::coherence(8000.0, 1.62), 0.01);
}

TEST(RoomShaping, NoiseSequencesFromTheEngineSeed)
{
    for (int engine : {0, 3, 5})
    {
        std::vector<double> a, b, c;
        shaping::noiseSequences(engine, 100, a, b, c);
        ASSERT_EQ(a.size(), 100u);

        karsvel::test::ReferenceLcg reference{uint64_t(engine) | 0x5eed00u};
        const auto value = [&reference] { return std::min(reference.next(), 0.9999999) * 2.0 - 1.0; };
        for (int k = 0; k < 100; ++k)
        {
            EXPECT_DOUBLE_EQ(a[size_t(k)], value()) << engine << " " << k;
            EXPECT_DOUBLE_EQ(b[size_t(k)], value());
            EXPECT_DOUBLE_EQ(c[size_t(k)], value());
        }
    }
}

struct CopyCase
{
    const char* what;
    int sourceLength;
    int sourceChannels;
    double scale;
};

class RoomShapingCopies : public ::testing::TestWithParam<CopyCase>
{
};

TEST_P(RoomShapingCopies, ResultIsTheSource)
{
    const auto& c = GetParam();
    juce::AudioBuffer<float> source(c.sourceChannels, c.sourceLength);
    for (int ch = 0; ch < c.sourceChannels; ++ch)
        for (int i = 0; i < c.sourceLength; ++i)
            source.setSample(ch, i, float(std::sin(0.01 * i + ch)));

    juce::AudioBuffer<float> result;
    const auto levels = shaping::BandLevels{};
    ASSERT_TRUE(shaping::shapeImpulse(source, 2, c.scale, uniformTimes(0.3), levels, rate, result));
    EXPECT_TRUE(identical(result, source)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, RoomShapingCopies,
                         ::testing::Values(CopyCase{"unit scale", 24000, 2, 1.0},
                                           CopyCase{"source of exactly 50 ms", ap, 2, 3.0},
                                           CopyCase{"source shorter than 50 ms", 1000, 1, 0.5},
                                           CopyCase{"empty source", 0, 0, 0.4}));

TEST(RoomShaping, ShorteningScalesTheTailDecayTime)
{
    // A source that decays 60 dB in engine 2's reference time of 0.25 s; shaped for half of it, the tail must
    // decay 60 dB in 0.125 s, the first 30 ms untouched.
    constexpr double reference = 0.25, scale = 0.5;
    const int length = 24000;
    juce::AudioBuffer<float> source(2, length);
    for (int i = 0; i < length; ++i)
    {
        const float v = i < lo ? 1.0f : float(std::exp(-6.9078 * (i - lo) / (rate * reference)));
        source.setSample(0, i, v);
        source.setSample(1, i, -v);
    }

    juce::AudioBuffer<float> result;
    ASSERT_TRUE(shaping::shapeImpulse(source, 2, scale, uniformTimes(0.3), {}, rate, result));
    ASSERT_EQ(result.getNumSamples(), length);
    for (int i = 0; i < length; i += 97)
    {
        const double expected = i < lo ? 1.0 : std::exp(-6.9078 * (i - lo) / (rate * reference * scale));
        EXPECT_NEAR(result.getSample(0, i), expected, 1e-5 * expected + 1e-12) << i;
        EXPECT_NEAR(result.getSample(1, i), -expected, 1e-5 * expected + 1e-12) << i;
    }
    // 125 ms after the untouched start the tail stands 60 dB down.
    EXPECT_NEAR(result.getSample(0, lo + 6000), 0.001, 1e-6);
}

struct LengthCase
{
    const char* what;
    int sourceLength;
    double bandSeconds;
    double scale;
    int expectedLength;
};

class RoomShapingLengths : public ::testing::TestWithParam<LengthCase>
{
};

TEST_P(RoomShapingLengths, LengtheningStaysBetweenTheSourceAndTwoSeconds)
{
    const auto& c = GetParam();
    const auto source = impulseSource(c.sourceLength);
    shaping::BandLevels levels;
    for (auto& channel : levels)
        channel.fill(0.1);

    juce::AudioBuffer<float> result;
    ASSERT_TRUE(shaping::shapeImpulse(source, 1, c.scale, uniformTimes(c.bandSeconds), levels, rate, result));
    EXPECT_EQ(result.getNumChannels(), 2);
    EXPECT_EQ(result.getNumSamples(), c.expectedLength) << c.what;
    EXPECT_TRUE(allFinite(result));
    // The first 30 ms are the source's.
    for (int i = 0; i < lo; ++i)
        ASSERT_EQ(result.getSample(0, i), source.getSample(0, i));
}

INSTANTIATE_TEST_SUITE_P(Cases, RoomShapingLengths,
                         ::testing::Values(LengthCase{"the scaled band time", 14400, 0.2, 2.0, ap + 19200},
                                           LengthCase{"raised to the source", 14400, 0.01, 2.0, 14400},
                                           LengthCase{"lowered to two seconds", 14400, 3.0, 4.0, 96000},
                                           LengthCase{"the cap wins over a longer source", 120000, 0.2, 2.0, 96000}));

TEST(RoomShaping, EachBandIsNormalisedToItsLevelInTheCrossoverWindow)
{
    // One band per channel carries a level; the source is silent after its impulse, so inside the 20 ms
    // crossover window the result is the raised-cosine weight times the rebuilt tail, and the tail's RMS over that
    // window is the band's level. Sample 0 of the window (weight 0) cannot be recovered: it is one of 960 terms,
    // which bounds the error well inside 1 %.
    const auto source = impulseSource(14400);
    shaping::BandLevels levels{};
    levels[0][3] = 0.5;
    levels[1][5] = 0.25;

    juce::AudioBuffer<float> result;
    ASSERT_TRUE(shaping::shapeImpulse(source, 4, 2.0, uniformTimes(0.3), levels, rate, result));

    for (int c = 0; c < 2; ++c)
    {
        double energy = 0.0;
        for (int i = 1; i < hi; ++i)
        {
            const double a = 0.5 - 0.5 * std::cos(M_PI * double(i) / hi);
            const double tail = result.getSample(c, lo + i) / a;
            energy += tail * tail;
        }
        EXPECT_NEAR(std::sqrt(energy / hi), c == 0 ? 0.5 : 0.25, 0.005) << "channel " << c;
    }

    // The tail ends in a linear fade: the last sample keeps 1/1440 of its value.
    const int X = result.getNumSamples();
    double peak = 0.0;
    for (int i = lo; i < X; ++i)
        peak = std::max(peak, double(std::abs(result.getSample(0, i))));
    EXPECT_LE(std::abs(result.getSample(0, X - 1)), peak / 1440.0 + 1e-9);
}

TEST(RoomShaping, HighBandsOfTheTwoChannelsAreIndependent)
{
    // At 8 kHz the microphones' coherence is below 0.01: the two channels' tails share almost nothing. Over
    // 24000 samples of broadband noise the correlation's standard error is below 0.01.
    const auto source = impulseSource(14400);
    shaping::BandLevels levels{};
    levels[0][6] = levels[1][6] = 0.5;
    juce::AudioBuffer<float> result;
    ASSERT_TRUE(shaping::shapeImpulse(source, 5, 3.0, uniformTimes(0.3), levels, rate, result));

    double xy = 0, xx = 0, yy = 0;
    for (int i = ap; i < result.getNumSamples(); ++i)
    {
        const double x = result.getSample(0, i), y = result.getSample(1, i);
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    EXPECT_GT(xx, 0.0);
    EXPECT_NEAR(xy / std::sqrt(xx * yy), 0.0, 0.05);
}

TEST(RoomShaping, BandsWithoutAUsableDecayTimeAddNothing)
{
    const auto source = impulseSource(14400);
    shaping::BandLevels levels;
    for (auto& channel : levels)
        channel.fill(0.2);

    auto times = uniformTimes(0.3);
    times[2] = 0.0;
    times[4] = -0.1;
    times[6] = std::numeric_limits<double>::quiet_NaN();
    juce::AudioBuffer<float> withBrokenTimes;
    ASSERT_TRUE(shaping::shapeImpulse(source, 0, 2.0, times, levels, rate, withBrokenTimes));
    EXPECT_TRUE(allFinite(withBrokenTimes));

    // The same as leaving those bands out by their level.
    auto silent = levels;
    for (auto& channel : silent)
        channel[2] = channel[4] = channel[6] = 0.0;
    juce::AudioBuffer<float> withoutThoseBands;
    ASSERT_TRUE(shaping::shapeImpulse(source, 0, 2.0, uniformTimes(0.3), silent, rate, withoutThoseBands));
    EXPECT_TRUE(identical(withBrokenTimes, withoutThoseBands));

    // With no usable band at all the length falls back to the source's and the tail fades the source out.
    juce::AudioBuffer<float> noBands;
    ASSERT_TRUE(shaping::shapeImpulse(source, 0, 2.0, uniformTimes(0.0), levels, rate, noBands));
    EXPECT_EQ(noBands.getNumSamples(), 14400);
    EXPECT_TRUE(allFinite(noBands));
}

TEST(RoomShaping, StopsBetweenStepsWhenAsked)
{
    const auto source = impulseSource(14400);
    shaping::BandLevels levels;
    for (auto& channel : levels)
        channel.fill(0.2);

    for (int allowed : {0, 1, 5, 12})
    {
        int asked = 0;
        juce::AudioBuffer<float> result;
        const bool finished = shaping::shapeImpulse(source, 0, 2.0, uniformTimes(0.3), levels, rate, result,
                                                    [&] { return ++asked > allowed; });
        EXPECT_FALSE(finished) << allowed;
        EXPECT_EQ(asked, allowed + 1); // it gave up at the first "stop"
    }

    // A pass that is never stopped asks once after the noise and once per band of each channel.
    int asked = 0;
    juce::AudioBuffer<float> result;
    EXPECT_TRUE(shaping::shapeImpulse(source, 0, 2.0, uniformTimes(0.3), levels, rate, result,
                                      [&]
                                      {
                                          ++asked;
                                          return false;
                                      }));
    EXPECT_EQ(asked, 1 + 2 * shaping::bandCount);
}
} // namespace
