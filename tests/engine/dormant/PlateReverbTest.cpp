/*
 * Checks the plate section against a table of reference delays scaled to the sample rate, along
 * with its minimum lengths, damping and modulation coefficients, decay gains, tone corner, density
 * scaling and reset. The tables hold lengths at 29761 Hz; scaledDelay rescales them the way
 * prepare must, and the tests compare each all-pass, tank line and pre-delay against it. Each test
 * calls prepare first and setTargets after it, then reads public members.
 */
#include "engine/dormant/PlateReverb.h"

#include "engine/support/SectionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using karsvel::PlateReverb;

namespace
{
// Reference lengths in samples at 29761 Hz, paired with the gains the matching all-passes get at
// density factor 1.
constexpr int diffuserDelays[6] = {142, 107, 379, 277, 557, 801};
constexpr float diffuserGains[6] = {0.75f, 0.75f, 0.625f, 0.625f, 0.6f, 0.6f};
constexpr int tankAllPassA[2] = {672, 908};
constexpr int tankDelayA[2] = {4453, 4217};
constexpr int tankAllPassB[2] = {1800, 2656};
constexpr int tankDelayB[2] = {3720, 3163};
constexpr int dispersionDelays[2][3] = {{67, 113, 173}, {79, 131, 191}};
constexpr int onsetDelays[2] = {211, 331};

// Rounds to nearest; 142 at 44100 Hz gives 142 × 1.4818 = 210.4, so 210.
int scaledDelay(int reference, double rate)
{
    return int(std::lround(reference * rate / 29761.0));
}

class PlateReverbSizes : public ::testing::TestWithParam<double>
{
};

TEST_P(PlateReverbSizes, ReferenceDelaysScaleToTheRate)
{
    const double rate = GetParam();
    PlateReverb plate;
    plate.prepare(rate);

    // An all-pass keeps at least a one-sample delay, and its buffer holds the larger of the scaled
    // length and 2, plus two.
    const auto expectAllPass = [&](const karsvel::reverb::AllPass& ap, int reference, float gain)
    {
        const int n = scaledDelay(reference, rate);
        EXPECT_EQ(ap.delay, std::max(1, n)) << reference;
        EXPECT_EQ(int(ap.buffer.size()), std::max(n, 2) + 2) << reference;
        EXPECT_EQ(ap.gain, gain);
    };

    // At 48 kHz this is ceil(9600) + 4 = 9604 samples, room for 0.2 s of pre-delay.
    const int preDelayLength = int(std::ceil(0.2 * rate)) + 4;
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ(plate.preDelay[ch].size(), preDelayLength);
        for (int i = 0; i < 6; ++i)
            expectAllPass(plate.diffusers[ch][i], diffuserDelays[i], diffuserGains[i]);
    }

    EXPECT_DOUBLE_EQ(plate.modulationExcursion, 0.00045 * rate);
    for (int t = 0; t < 2; ++t)
    {
        const int a = std::max(1, scaledDelay(tankAllPassA[t], rate));
        EXPECT_EQ(plate.modulatedDelay[t], a);
        // The modulated all-pass buffer adds room for four excursions; at 48 kHz the excursion is
        // 21.6 samples, so 87 extra plus 4.
        EXPECT_EQ(plate.modulatedAllPass[t].size(), a + int(std::ceil(4.0 * plate.modulationExcursion)) + 4);
        EXPECT_EQ(plate.tankDelay1Length[t], std::max(1, scaledDelay(tankDelayA[t], rate)));
        EXPECT_EQ(plate.tankDelay1[t].size(), std::max(scaledDelay(tankDelayA[t], rate), 2) + 2);
        EXPECT_EQ(plate.tankDelay2Length[t], std::max(1, scaledDelay(tankDelayB[t], rate)));
        EXPECT_EQ(plate.tankDelay2[t].size(), std::max(scaledDelay(tankDelayB[t], rate), 2) + 2);
        expectAllPass(plate.tankAllPass[t], tankAllPassB[t], 0.5f);
        for (int m = 0; m < 3; ++m)
            expectAllPass(plate.dispersion[t][m], dispersionDelays[t][m], 0.55f);
        expectAllPass(plate.onsetAllPass[t], onsetDelays[t], 0.6f);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, PlateReverbSizes, ::testing::Values(29761.0, 44100.0, 48000.0, 96000.0, 192000.0));

// At the reference rate scaling is the identity, so each length equals its table entry and a
// 142-sample all-pass gets a 144-sample buffer.
TEST(PlateReverb, AtTheReferenceRateEveryLengthIsItsTableValue)
{
    PlateReverb plate;
    plate.prepare(29761.0);
    EXPECT_EQ(plate.diffusers[0][0].delay, 142);
    EXPECT_EQ(plate.diffusers[0][0].buffer.size(), 144u);
    EXPECT_EQ(plate.diffusers[1][5].delay, 801);
    EXPECT_EQ(plate.modulatedDelay[1], 908);
    EXPECT_EQ(plate.tankDelay1Length[0], 4453);
    EXPECT_EQ(plate.tankDelay2Length[1], 3163);
    EXPECT_EQ(plate.tankAllPass[1].delay, 2656);
    EXPECT_EQ(plate.dispersion[1][2].delay, 191);
    EXPECT_EQ(plate.onsetAllPass[0].delay, 211);
    EXPECT_EQ(plate.preDelay[0].size(), 5957); // ceil(5952.2) + 4

    PlateReverb atCd;
    atCd.prepare(44100.0);
    EXPECT_EQ(atCd.diffusers[0][0].delay, 210);
}

// At 100 Hz the scaled dispersion lengths round to 0 or 1, both of which yield delay 1 and buffer
// max(n, 2) + 2 = 4; the pre-delay is ceil(20) + 4 = 24.
TEST(PlateReverb, DelaysBelowOneSampleKeepOneSampleAndAFourSampleBuffer)
{
    PlateReverb plate;
    plate.prepare(100.0); // every dispersion delay scales to less than half a sample
    for (const auto& tank : plate.dispersion)
        for (const auto& ap : tank)
        {
            EXPECT_EQ(ap.delay, 1);
            EXPECT_EQ(ap.buffer.size(), 4u);
        }
    EXPECT_EQ(plate.preDelay[0].size(), 24);
}

TEST(PlateReverb, CoefficientsAndDecayGains)
{
    constexpr double rate = 48000.0;
    PlateReverb plate;
    plate.prepare(rate);

    const auto onePole = [](double hz) { return float(1.0 - std::exp(-karsvel::twoPi * hz / rate)); };
    // Damping corners at 400 Hz, 14 kHz and 5.5 kHz, each converted with the one-pole coefficient
    // 1 - exp(-2π f / rate).
    EXPECT_FLOAT_EQ(plate.dampingCoefficients[0], onePole(400));
    EXPECT_FLOAT_EQ(plate.dampingCoefficients[1], onePole(14000));
    EXPECT_FLOAT_EQ(plate.dampingCoefficients[2], onePole(5500));
    // The two modulation oscillators advance by one cycle per 0.5 s and per 0.7 s.
    EXPECT_DOUBLE_EQ(plate.lfoSteps[0], 1.0 / (0.5 * rate));
    EXPECT_DOUBLE_EQ(plate.lfoSteps[1], 1.0 / (0.7 * rate));

    struct DecayCase
    {
        float seconds;
    };
    for (const DecayCase c : {DecayCase{0.5f}, DecayCase{2.0f}, DecayCase{6.0f}})
    {
        PlateReverb::Targets targets;
        targets.decaySeconds = c.seconds;
        plate.setTargets(targets, true);
        const double T = c.seconds;
        // For T = 2 s the exponent is -0.56306 / 1.82 ≈ -0.3094, giving a loop gain of about
        // 0.490, below 1 as the loop must stay stable.
        const float gain = float(std::pow(10.0, -0.5630607170457982 / (0.91 * T)));
        EXPECT_FLOAT_EQ(plate.decayGain, gain);
        // decayRatio divides a second gain, with a longer effective decay of 1.35 × 0.91 T, by the
        // first.
        EXPECT_FLOAT_EQ(plate.decayRatio, float(std::pow(10.0, -1.1261214340915964 / (1.35 * 0.91 * T))) / gain);
        EXPECT_LT(plate.decayGain, 1.0f);
    }
}

TEST(PlateReverb, ToneFilterCorner)
{
    constexpr double rate = 96000.0;
    PlateReverb plate;
    plate.prepare(rate);
    for (float tone : {0.0f, 0.5f, 1.0f})
    {
        PlateReverb::Targets targets;
        targets.tone = tone;
        plate.setTargets(targets, true);
        // The corner runs from 3500 Hz at tone 0 through about 7483 Hz at 0.5 to 16000 Hz at 1,
        // capped at 0.45 of the rate; at 96 kHz the cap, 43200 Hz, never binds.
        const double corner = std::min(0.45 * rate, 3500.0 * std::pow(32.0 / 7.0, tone));
        EXPECT_NEAR(karsvel::test::impulseDb(plate.toneFilter, corner, rate), -3.0103, 0.001) << tone;
    }
}

// Expected gains after multiplying the base gains 0.75, 0.625, 0.6 and 0.55 by the factor, limited
// to 0.85 for diffusers and 0.7 for dispersion.
struct DensityCase
{
    float factor;
    float diffuser[3]; // gains of diffuser pairs 0-1, 2-3, 4-5
    float dispersion;
};

class PlateReverbDensity : public ::testing::TestWithParam<DensityCase>
{
};

TEST_P(PlateReverbDensity, DiffusionGainsFollowTheFactorUpToTheirLimits)
{
    const auto& c = GetParam();
    PlateReverb plate;
    plate.prepare(48000.0);
    PlateReverb::Targets targets;
    targets.density = c.factor;
    // Density takes effect even when setTargets is called with false, as densityApplied and the
    // gains below show.
    plate.setTargets(targets, false);

    EXPECT_EQ(plate.densityApplied, c.factor);
    for (const auto& chain : plate.diffusers)
        for (int i = 0; i < 6; ++i)
            EXPECT_FLOAT_EQ(chain[i].gain, c.diffuser[i / 2]) << i;
    for (const auto& tank : plate.dispersion)
        for (const auto& ap : tank)
            EXPECT_FLOAT_EQ(ap.gain, c.dispersion);
    // The tank and onset all-passes keep their gains.
    EXPECT_EQ(plate.tankAllPass[0].gain, 0.5f);
    EXPECT_EQ(plate.onsetAllPass[1].gain, 0.6f);
}

INSTANTIATE_TEST_SUITE_P(Factors, PlateReverbDensity,
                         ::testing::Values(DensityCase{1.0f, {0.75f, 0.625f, 0.6f}, 0.55f},
                                           DensityCase{0.25f, {0.1875f, 0.15625f, 0.15f}, 0.1375f},
                                           DensityCase{1.12f, {0.84f, 0.7f, 0.672f}, 0.616f},
                                           DensityCase{2.0f, {0.85f, 0.85f, 0.85f}, 0.7f}));

// Every buffer, write index, tank and filter state, oscillator phase and the restart counter are
// dirtied so reset is shown to clear each.
TEST(PlateReverb, ResetSilencesEveryBuffer)
{
    PlateReverb plate;
    plate.prepare(48000.0);
    plate.preDelay[1].buffer[3] = 1.0f;
    plate.diffusers[0][4].buffer[2] = 1.0f;
    plate.diffusers[0][4].write = 5;
    plate.modulatedAllPass[1].buffer[7] = 1.0f;
    plate.tankDelay2[0].write = 11;
    plate.dispersion[1][1].buffer[0] = 1.0f;
    plate.onsetAllPass[0].buffer[1] = 1.0f;
    plate.tankState[4] = 1.0;
    plate.lfoPhase[1] = 0.3;
    plate.toneFilter.process(1.0, 0);
    plate.restartCount = 3;

    plate.reset();
    EXPECT_EQ(plate.preDelay[1].buffer[3], 0.0f);
    EXPECT_EQ(plate.diffusers[0][4].buffer[2], 0.0f);
    EXPECT_EQ(plate.diffusers[0][4].write, 0u);
    EXPECT_EQ(plate.modulatedAllPass[1].buffer[7], 0.0f);
    EXPECT_EQ(plate.tankDelay2[0].write, 0u);
    EXPECT_EQ(plate.dispersion[1][1].buffer[0], 0.0f);
    EXPECT_EQ(plate.onsetAllPass[0].buffer[1], 0.0f);
    EXPECT_EQ(plate.tankState[4], 0.0);
    EXPECT_EQ(plate.lfoPhase[1], 0.0);
    EXPECT_EQ(plate.toneFilter.s1[0], 0.0);
    // reset zeroes restartCount and raises restartFlag, besides silencing the audio state.
    EXPECT_EQ(plate.restartCount, 0);
    EXPECT_TRUE(plate.restartFlag);
}
} // namespace
