#include "engine/dormant/SpringReverb.h"

#include "engine/support/SectionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using karsvel::SpringReverb;
using karsvel::test::impulseDb;
using karsvel::test::impulseMagnitude;

namespace
{
// -3.0103 dB: a Butterworth response at its corner. The impulse responses are exact up to rounding, so 0.001 dB.
constexpr double cornerDb = -3.0103;
constexpr double dbTolerance = 0.001;

double groupDelayOf(double a, double w)
{
    return (1.0 - a * a) / (1.0 + 2.0 * a * std::cos(w) + a * a);
}

// The chirp written out in double precision.
double chirpOf(double x)
{
    const double r = (1.0 + x) / (1.0 - x) / 0.7;
    return (r - 1.0) / (r + 1.0);
}

struct SizeCase
{
    double rate;
    int decimation; // nearest integer to rate / 8600
    int lowEntries; // 70 x decimation
    int firstLine;  // ceil(31 ms + 0.12 ms in samples) + 8
    int preDelay;   // ceil(0.25 x rate) + 8
};

class SpringReverbSizes : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P(SpringReverbSizes, FollowTheSampleRate)
{
    const auto& c = GetParam();
    SpringReverb spring;
    spring.prepare(c.rate);

    EXPECT_EQ(spring.decimation, c.decimation);
    EXPECT_EQ(spring.lowStages, 70);
    EXPECT_EQ(int(spring.lowStates.size()), c.lowEntries);
    EXPECT_EQ(spring.highStages, 40);
    EXPECT_EQ(spring.highDecimation, 1);
    EXPECT_EQ(int(spring.highStates.size()), 40);
    EXPECT_EQ(spring.springs[0][0].lowLine.size(), c.firstLine);
    EXPECT_EQ(spring.springs[0][0].highLine.size(), c.firstLine);
    EXPECT_EQ(spring.preDelay[0].size(), c.preDelay);
    EXPECT_EQ(spring.preDelay[1].size(), c.preDelay);
    EXPECT_DOUBLE_EQ(spring.maxExcursion, 1.2e-4 * c.rate);

    // Every spring: its delay from the table, the high line at 0.55 of it, both lines long enough for the
    // modulation excursion, and the total delays including the all-pass cascades' group delay.
    const double delaysMs[2][3] = {{31, 37.3, 43.9}, {33.4, 40.1, 46.7}};
    const double lowW = karsvel::twoPi * 1000.0 * c.decimation / c.rate;
    const double highW = karsvel::twoPi * 6000.0 / c.rate;
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < 3; ++k)
        {
            const auto& s = spring.springs[size_t(ch)][size_t(k)];
            EXPECT_DOUBLE_EQ(s.delay, delaysMs[ch][k] * 0.001 * c.rate);
            EXPECT_DOUBLE_EQ(s.highDelay, 0.55 * s.delay);
            EXPECT_EQ(s.lowLine.size(), int(std::ceil(s.delay + spring.maxExcursion)) + 8);
            EXPECT_NEAR(s.lowTotalDelay, 70.0 * c.decimation * groupDelayOf(spring.chirp[3 * ch + k], lowW) + s.delay,
                        1e-9 * s.lowTotalDelay);
            EXPECT_NEAR(s.highTotalDelay, 40.0 * groupDelayOf(-0.55f, highW) + s.highDelay, 1e-9 * s.highTotalDelay);
        }
}

INSTANTIATE_TEST_SUITE_P(Rates, SpringReverbSizes,
                         ::testing::Values(SizeCase{44100, 5, 350, 1381, 11033}, SizeCase{48000, 6, 420, 1502, 12008},
                                           SizeCase{96000, 11, 770, 2996, 24008},
                                           SizeCase{192000, 22, 1540, 5984, 48008}, SizeCase{8000, 1, 70, 257, 2008}));

TEST(SpringReverb, ChirpCoefficientsFollowDripAndDetune)
{
    SpringReverb spring;
    spring.prepare(48000.0);

    // Drip 0: springs 0, 1, 2 of each channel sit at x = 0.3, 0.335 and 0.265; lanes 6 and 7 are not detuned.
    const double x[3] = {0.3, 0.335, 0.265};
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(spring.chirp[3 * ch + k], chirpOf(x[k]), 1e-6) << "lane " << 3 * ch + k;
    EXPECT_NEAR(spring.chirp[6], chirpOf(0.3), 1e-6);
    EXPECT_NEAR(spring.chirp[7], chirpOf(0.3), 1e-6);
    for (float c : spring.highCoefficient)
        EXPECT_EQ(c, -0.55f);

    // Drip 1 moves the six spring lanes by 0.5 and leaves the spare lanes alone.
    spring.updateDrip(1.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(spring.chirp[3 * ch + k], chirpOf(x[k] + 0.5), 1e-6);
    EXPECT_NEAR(spring.chirp[6], chirpOf(0.3), 1e-6);
    EXPECT_FLOAT_EQ(spring.dripAmount, 0.5f);
}

TEST(SpringReverb, WobblePeriodsComeFromTheGeneratorWhichRunsOnAcrossResets)
{
    constexpr double rate = 48000.0;
    karsvel::test::ReferenceLcg reference{0x5b12};
    SpringReverb spring;
    EXPECT_EQ(spring.randomState.state, 0x5b12u);

    const auto expectNextDraws = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 3; ++k)
            {
                const double u = reference.next();
                EXPECT_DOUBLE_EQ(spring.springs[size_t(ch)][size_t(k)].wobbleStep, 1.0 / ((0.4 + 0.8 * u) * rate));
            }
        EXPECT_EQ(spring.randomState.state, reference.state);
    };

    spring.prepare(rate); // ends with a reset: six draws
    expectNextDraws();
    spring.reset();
    expectNextDraws();
    spring.prepare(rate); // preparation does not re-seed
    expectNextDraws();

    // Every period lies between 0.4 and 1.2 s.
    for (const auto& channel : spring.springs)
        for (const auto& s : channel)
        {
            EXPECT_GE(1.0 / (s.wobbleStep * rate), 0.4);
            EXPECT_LE(1.0 / (s.wobbleStep * rate), 1.2);
        }
}

TEST(SpringReverb, FilterResponsesAtTheirFrequencies)
{
    constexpr double rate = 48000.0;
    SpringReverb spring;
    SpringReverb::Targets targets;
    targets.tone = 0.5f;
    spring.prepare(rate);
    spring.setTargets(targets, true);

    // Presence: +2.5 dB peak at 2400 Hz, flat at DC.
    EXPECT_NEAR(impulseDb(spring.presence, 2400.0, rate), 2.5, dbTolerance);
    EXPECT_NEAR(impulseDb(spring.presence, 0.0, rate), 0.0, dbTolerance);
    // Low cut: Butterworth high-pass at 150 Hz.
    EXPECT_NEAR(impulseDb(spring.lowCut, 150.0, rate), cornerDb, dbTolerance);
    // Tone 0.5: Butterworth low-pass at 2500 x 2^1 = 5000 Hz.
    EXPECT_NEAR(impulseDb(spring.toneFilter, 5000.0, rate), cornerDb, dbTolerance);

    // Band limit: a 4th-order Butterworth at 0.92 x the decimated Nyquist frequency (48 kHz / 6 / 2 = 4000 Hz).
    const auto& s = spring.springs[1][2];
    const double limitHz = 0.92 * 4000.0;
    const double limit =
        impulseMagnitude(s.bandLimit[0], limitHz, rate) * impulseMagnitude(s.bandLimit[1], limitHz, rate);
    EXPECT_NEAR(20.0 * std::log10(limit), cornerDb, dbTolerance);
    // An octave above, the 4th order is down 24 dB per octave: about -24.1 dB.
    const double octave =
        impulseMagnitude(s.bandLimit[0], 2 * limitHz, rate) * impulseMagnitude(s.bandLimit[1], 2 * limitHz, rate);
    EXPECT_LT(20.0 * std::log10(octave), -20.0);
    // Split: Butterworth high-pass at the decimated Nyquist frequency.
    EXPECT_NEAR(impulseDb(s.highSplit, 4000.0, rate), cornerDb, dbTolerance);

    // Damping: the bilinear one-pole at 5500 Hz passes DC and stops Nyquist.
    EXPECT_NEAR(impulseMagnitude(s.damping, 0.0, rate), 1.0, 1e-9);
    EXPECT_NEAR(impulseMagnitude(s.damping, 0.5 * rate, rate), 0.0, 1e-9);
    const double k = 2.0 * rate * 2.893726238034461e-05;
    EXPECT_DOUBLE_EQ(s.damping.b0, 1.0 / (1.0 + k));
    EXPECT_DOUBLE_EQ(s.damping.a1, (1.0 - k) / (1.0 + k));
}

struct DripCase
{
    float drip;
    double highDb; // shelf gain at Nyquist: max(2 drip - 1, 0) x 10 dB
};

class SpringReverbDrip : public ::testing::TestWithParam<DripCase>
{
};

TEST_P(SpringReverbDrip, ShelfIsFlatToHalfThenRisesToTenDecibels)
{
    constexpr double rate = 48000.0;
    SpringReverb spring;
    spring.prepare(rate);
    spring.updateDrip(GetParam().drip);

    const double high = GetParam().highDb;
    EXPECT_NEAR(impulseDb(spring.dripShelf, 0.0, rate), 0.0, dbTolerance);
    EXPECT_NEAR(impulseDb(spring.dripShelf, 1500.0, rate), 0.5 * high, dbTolerance); // half-way at the corner
    EXPECT_NEAR(impulseDb(spring.dripShelf, 0.5 * rate, rate), high, dbTolerance);
}

INSTANTIATE_TEST_SUITE_P(Drips, SpringReverbDrip,
                         ::testing::Values(DripCase{0.0f, 0.0}, DripCase{0.5f, 0.0}, DripCase{0.75f, 5.0},
                                           DripCase{1.0f, 10.0}));

TEST(SpringReverb, LoopGainsGiveTheDecayTime)
{
    constexpr double rate = 44100.0;
    SpringReverb spring;
    spring.prepare(rate);

    SpringReverb::Targets targets;
    targets.decaySeconds = 3.0f;
    targets.drip = 0.25f;
    spring.setTargets(targets, true);
    EXPECT_EQ(spring.decayCurrent, 3.0f);
    EXPECT_EQ(spring.dripCurrent, 0.25f);

    const double T = 3.0 * rate;
    const double ratio = std::tan(M_PI * 1000.0 / rate) / std::tan(M_PI * 5500.0 / rate);
    const double R = 1.0 / std::sqrt(1.0 + ratio * ratio);
    for (const auto& channel : spring.springs)
        for (const auto& s : channel)
        {
            EXPECT_NEAR(s.feedback[0], std::pow(10.0, -3.0 * s.lowTotalDelay / T) / R, 1e-6);
            EXPECT_NEAR(s.feedback[1], std::pow(10.0, -3.0 * s.highTotalDelay / (0.5 * T)), 1e-6);
            EXPECT_LT(s.feedback[0], 1.0f);
            EXPECT_LT(s.feedback[1], s.feedback[0]); // the high band decays twice as fast
        }
}

TEST(SpringReverb, TargetsSnapOrRampAndStayInRange)
{
    constexpr double rate = 48000.0;
    SpringReverb spring;
    spring.prepare(rate);

    SpringReverb::Targets targets;
    targets.inputDb = -6.0f;
    targets.outputDb = 6.0f;
    targets.preDelaySeconds = 0.1f;
    targets.tone = 0.25f;
    spring.setTargets(targets, true);
    EXPECT_FLOAT_EQ(spring.inputGain.getCurrentValue(), std::pow(10.0f, -6.0f / 20.0f));
    EXPECT_FLOAT_EQ(spring.preDelaySamples.getCurrentValue(), 0.1f * 48000.0f);
    EXPECT_EQ(spring.toneApplied, 0.25f);

    // Without a snap the input gain glides multiplicatively over 50 ms: half-way it stands at the geometric mean
    // of -6 dB and +6 dB, which is 0 dB (a linear glide would stand at +1.9 dB).
    targets.inputDb = 6.0f;
    targets.tone = 1.0f;
    spring.setTargets(targets, false);
    spring.inputGain.skip(1200);
    EXPECT_NEAR(spring.inputGain.getCurrentValue(), 1.0f, 1e-4f);
    EXPECT_EQ(spring.toneCurrent, 0.25f); // the tone glides in the processing path, not here
    EXPECT_EQ(spring.toneTarget, 1.0f);

    // Out-of-range and broken values stay harmless: a decay of 0 counts as the shortest decay, silence as -100 dB.
    targets.decaySeconds = 0.0f;
    targets.outputDb = -400.0f;
    targets.preDelaySeconds = 3.0f;
    spring.setTargets(targets, true);
    EXPECT_EQ(spring.decayCurrent, 0.2f);
    EXPECT_GT(spring.outputGain.getCurrentValue(), 0.0f);
    EXPECT_FLOAT_EQ(spring.preDelaySamples.getCurrentValue(), 0.25f * 48000.0f);
    for (const auto& channel : spring.springs)
        for (const auto& s : channel)
            EXPECT_TRUE(std::isfinite(s.feedback[0]) && s.feedback[0] < 1.0f);
}

TEST(SpringReverb, SplitFilterStaysBelowNyquistAtLowRates)
{
    // Below about 12.9 kHz nothing is decimated, so the decimated Nyquist frequency is the host's own; the split
    // then sits at 0.45 x the rate instead, where its design is well-formed.
    for (double rate : {4000.0, 8000.0, 11025.0})
    {
        SpringReverb spring;
        spring.prepare(rate);
        ASSERT_EQ(spring.decimation, 1);
        EXPECT_DOUBLE_EQ(spring.splitFrequency(), 0.45 * rate);
        for (const auto& channel : spring.springs)
            for (const auto& s : channel)
            {
                EXPECT_TRUE(karsvel::test::isStable(s.highSplit)) << rate;
                EXPECT_TRUE(karsvel::test::isStable(s.bandLimit[0]));
                EXPECT_TRUE(karsvel::test::isStable(s.bandLimit[1]));
            }
        EXPECT_NEAR(impulseDb(spring.springs[0][0].highSplit, 0.45 * rate, rate), cornerDb, dbTolerance);
        EXPECT_TRUE(karsvel::test::isStable(spring.presence)) << rate;
        EXPECT_TRUE(std::isfinite(impulseMagnitude(spring.presence, 1000.0, rate)));
    }

    // From 12.9 kHz on the split is the decimated Nyquist frequency, as designed.
    SpringReverb spring;
    spring.prepare(44100.0);
    EXPECT_DOUBLE_EQ(spring.splitFrequency(), 4410.0);
}

TEST(SpringReverb, ResetSilencesEveryState)
{
    SpringReverb spring;
    spring.prepare(48000.0);
    spring.preDelay[1].buffer[5] = 1.0f;
    spring.preDelay[1].write = 9;
    spring.lowStates[3][2] = 0.5f;
    spring.highStates[7][1] = 0.5f;
    spring.lowPhase = 3;
    auto& s = spring.springs[1][1];
    s.lowLine.buffer[2] = 1.0f;
    s.highLine.write = 4;
    s.bandLimit[1].process(1.0, 0);
    s.damping.process(1.0, 1);
    s.modulation[3] = 2.0;
    spring.presence.process(1.0, 0);
    spring.toneFilter.process(1.0, 1);
    spring.dripShelf.process(1.0, 0);
    spring.restartFlag = false;
    spring.restartCount = 12;

    spring.reset();
    EXPECT_EQ(spring.preDelay[1].buffer[5], 0.0f);
    EXPECT_EQ(spring.preDelay[1].write, 0u);
    EXPECT_EQ(spring.lowStates[3][2], 0.0f);
    EXPECT_EQ(spring.highStates[7][1], 0.0f);
    EXPECT_EQ(spring.lowPhase, 0);
    EXPECT_EQ(s.lowLine.buffer[2], 0.0f);
    EXPECT_EQ(s.highLine.write, 0u);
    EXPECT_EQ(s.bandLimit[1].s1[0], 0.0);
    EXPECT_EQ(s.damping.y1[1], 0.0);
    EXPECT_EQ(s.modulation[3], 0.0);
    EXPECT_EQ(spring.presence.s1[0], 0.0);
    EXPECT_EQ(spring.toneFilter.s2[1], 0.0);
    EXPECT_EQ(spring.dripShelf.x1[0], 0.0);
    EXPECT_TRUE(spring.restartFlag);
    EXPECT_EQ(spring.restartCount, 0);
}
} // namespace
