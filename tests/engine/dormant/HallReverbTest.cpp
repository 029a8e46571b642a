/*
 * Checks the hall section's fixed geometry and derived values against closed-form expectations. It
 * covers the image reflections for two listener positions, the early taps built from them, buffer
 * sizes at several rates, seeded line modulation, per-band decay gains, filter responses, density
 * scaling and reset. Each test calls prepare with a rate before reading anything, and setTargets
 * or applyDensity after that, then inspects public members directly. imagesFor is static and
 * depends only on the position passed in, so the tests recompute tap values from it without
 * relying on prepare.
 */
#include "engine/dormant/HallReverb.h"

#include "engine/support/SectionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using karsvel::HallReverb;
using karsvel::test::impulseDb;

namespace
{
// Two listener positions as x, y, z triples; the distance test measures each from the point (2,
// 11, 1.8).
constexpr double listeners[2][3] = {{31.0, 6.5, 1.6}, {30.2, 8.1, 1.7}};

// One row per listener: index into listeners, expected straight-line distance, image count and
// delay of the earliest image in ms.
struct ListenerCase
{
    int listener;
    double directMetres;
    size_t images;
    double earliestMs;
};

class HallEarlyReflections : public ::testing::TestWithParam<ListenerCase>
{
};

TEST_P(HallEarlyReflections, ImagesOfTheFixedHall)
{
    const auto& c = GetParam();
    const auto& L = listeners[c.listener];
    // Euclidean distance to (2, 11, 1.8); for listener 0 the differences are 29, -4.5 and -0.2, so
    // sqrt(841 + 20.25 + 0.04) = 29.348.
    const double direct = std::sqrt((L[0] - 2) * (L[0] - 2) + (L[1] - 11) * (L[1] - 11) + (L[2] - 1.8) * (L[2] - 1.8));
    EXPECT_NEAR(direct, c.directMetres, 0.0005);

    // The image list must come back sorted by delay and confined to 5–90 ms, which the loops below
    // check pair by pair and image by image.
    const auto images = HallReverb::imagesFor(L);
    ASSERT_EQ(images.size(), c.images);
    EXPECT_NEAR(images.front().delayMs, c.earliestMs, 0.0005);
    for (size_t i = 1; i < images.size(); ++i)
        EXPECT_LE(images[i - 1].delayMs, images[i].delayMs);
    for (const auto& image : images)
    {
        EXPECT_GE(image.delayMs, 5.0);
        EXPECT_LE(image.delayMs, 90.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Listeners, HallEarlyReflections,
                         ::testing::Values(ListenerCase{0, 29.348, 50, 11.540}, ListenerCase{1, 28.349, 50, 11.608}));

// Each tap holds a rounded delay in samples, a group chosen by delay band and a gain that is the
// energy-normalised image gain times a distance weight.
TEST(HallReverb, TapsAreTheFirst32ImagesNormalisedAndWeighted)
{
    for (double rate : {44100.0, 48000.0, 192000.0})
    {
        HallReverb hall;
        hall.prepare(rate);
        for (int l = 0; l < 2; ++l)
        {
            const auto images = HallReverb::imagesFor(listeners[l]);
            double energy = 0.0;
            for (int t = 0; t < HallReverb::tapCount; ++t)
            {
                const auto& tap = hall.taps[l][t];
                const double d = images[size_t(t)].delayMs;
                // At 48 kHz the 11.540 ms earliest image of listener 0 rounds from 553.9 to 554
                // samples.
                EXPECT_EQ(tap.samples, int(std::nearbyint(d * 0.001 * rate)));
                // Groups split at 20, 40 and 65 ms, each bound inclusive, so a 40.0 ms tap lands
                // in group 1 and anything past 65 ms in group 3.
                EXPECT_EQ(tap.group, d <= 20 ? 0 : (d <= 40 ? 1 : (d <= 65 ? 2 : 3)));
                // Undo the distance weighting: the squares of the normalised image gains sum to 1.
                const double normalised = tap.gain / (0.4 + 0.6 * std::min(d / 60.0, 1.0));
                energy += normalised * normalised;
                if (t > 0)
                {
                    // No clamp is needed here because the first image lies at about 11.5 ms, below
                    // 60 ms; its weight is 0.4 + 0.6 × 11.54 / 60 ≈ 0.515.
                    const double first = hall.taps[l][0].gain / (0.4 + 0.6 * images[0].delayMs / 60.0);
                    // The ratios between normalised tap gains must match those between raw image
                    // gains, so normalisation only rescales and keeps their shape.
                    EXPECT_NEAR(normalised / first, images[size_t(t)].gain / images[0].gain, 1e-5);
                }
            }
            EXPECT_NEAR(energy, 1.0, 1e-5); // float gains: relative error about 1e-7 each
        }
    }
}

// prepare must rebuild taps and reseed modulation from scratch: a second prepare on b must not
// leave anything different from a single prepare on a.
TEST(HallReverb, PreparingTwiceGivesTheSameTapsAndSeeds)
{
    HallReverb a, b;
    a.prepare(48000.0);
    b.prepare(48000.0);
    b.prepare(48000.0);
    EXPECT_EQ(std::memcmp(a.taps, b.taps, sizeof(a.taps)), 0);
    EXPECT_EQ(std::memcmp(a.linePoint, b.linePoint, sizeof(a.linePoint)), 0);
    EXPECT_EQ(std::memcmp(a.lineStep, b.lineStep, sizeof(a.lineStep)), 0);
    EXPECT_EQ(a.lineRandomState, b.lineRandomState);
}

// reset must restart the line modulation deterministically, clearing any phase already set and
// reseeding from the same generator start.
TEST(HallReverb, LineModulationSeeding)
{
    constexpr double rate = 44100.0;
    HallReverb hall;
    hall.prepare(rate);
    hall.linePhase[3] = 0.5;
    hall.reset();

    // Per line the generator is drawn three times in a fixed order: start point mapped to [-1, 1),
    // a random value, then a step giving a period between 0.5 and 1.3 s.
    karsvel::test::ReferenceLcg reference{18961};
    for (int i = 0; i < HallReverb::lineCount; ++i)
    {
        EXPECT_EQ(hall.linePhase[i], 0.0);
        EXPECT_DOUBLE_EQ(hall.linePoint[i], 2.0 * reference.next() - 1.0);
        EXPECT_DOUBLE_EQ(hall.lineRandom[i], reference.next());
        EXPECT_DOUBLE_EQ(hall.lineStep[i], 1.0 / ((0.5 + 0.8 * reference.next()) * rate));
    }
    // After every line has taken its three draws, the hall's generator state must equal the
    // reference's, so reset consumes no extra draws.
    EXPECT_EQ(hall.lineRandomState, 0xe328c4cee181ULL);
    EXPECT_EQ(reference.state, 0xe328c4cee181ULL);
}

// The formulas in the field comments are in samples at rate; at 48 kHz, 0.2 × 48000 = 9600 plus 4
// gives 9604, and 0.09 × 48000 = 4320 plus 8 gives 4328.
struct HallSizeCase
{
    double rate;
    int preDelay;      // ceil(0.2 x rate) + 4, at least 8
    int early;         // round(0.09 x rate) + 8, at least 9
    int firstDiffuser; // round(7.13 ms)
    // At 48 kHz the excursion is 48 samples, so 4 × 48 + 1502.4 = 1694.4 rounds up to 1695, plus 8
    // is 1703.
    int firstLine;     // ceil(4 ms + 31.3 ms) + 8
    int firstLoop;     // round(3.1 ms)
};

class HallReverbSizes : public ::testing::TestWithParam<HallSizeCase>
{
};

TEST_P(HallReverbSizes, FollowTheSampleRate)
{
    const auto& c = GetParam();
    HallReverb hall;
    hall.prepare(c.rate);
    EXPECT_EQ(hall.preDelay[0].size(), c.preDelay);
    EXPECT_EQ(hall.early[1].size(), c.early);
    EXPECT_EQ(hall.diffusers[0][0].delay, c.firstDiffuser);
    // All-pass buffers hold at least six samples plus two, so a one-sample delay still gets an
    // eight-sample buffer.
    EXPECT_EQ(int(hall.diffusers[0][0].buffer.size()), std::max(c.firstDiffuser, 6) + 2);
    EXPECT_EQ(hall.lines[0].size(), c.firstLine);
    EXPECT_EQ(hall.loopAllPasses[0].delay, c.firstLoop);
    EXPECT_EQ(int(hall.loopAllPasses[0].buffer.size()), std::max(c.firstLoop, 6) + 2);
    EXPECT_DOUBLE_EQ(hall.modulationExcursion, 0.001 * c.rate);

    // The second chain is 1.13 times the first.
    EXPECT_EQ(hall.diffusers[1][2].delay, std::max(1, int(std::lround(0.0191083 * c.rate))));
    for (int i = 0; i < HallReverb::lineCount; ++i)
    {
        // Every line buffer leaves room for four excursions of modulation on top of its nominal
        // delay plus eight samples of margin.
        EXPECT_EQ(hall.lines[size_t(i)].size(),
                  int(std::ceil(4.0 * hall.modulationExcursion + hall.lineDelays[i])) + 8);
        EXPECT_EQ(hall.loopAllPasses[size_t(i)].gain, 0.5f);
    }
    EXPECT_DOUBLE_EQ(hall.lineDelays[15], 106.1 * 0.001 * c.rate);
}

INSTANTIATE_TEST_SUITE_P(Rates, HallReverbSizes,
                         ::testing::Values(HallSizeCase{48000, 9604, 4328, 342, 1703, 149},
                                           HallSizeCase{44100, 8824, 3977, 314, 1565, 137},
                                           HallSizeCase{192000, 38404, 17288, 1369, 6786, 595},
                                           HallSizeCase{20, 8, 10, 1, 9, 1}));

TEST(HallReverb, DecayGainsPerBand)
{
    constexpr double rate = 48000.0;
    HallReverb hall;
    hall.prepare(rate);
    HallReverb::Targets targets;
    targets.decaySeconds = 3.0f;
    targets.tone = 0.5f;
    hall.setTargets(targets, true);

    // The low band decays over 1.35 T and the high band over (0.46 × tone + 0.16) T; at tone 0.5
    // and T = 3 s that is 4.05 s and 1.17 s.
    const double T = 3.0, low = 1.35 * T, high = (0.46 * 0.5 + 0.16) * T;
    for (int i = 0; i < HallReverb::lineCount; ++i)
    {
        const double loop = (hall.loopAllPasses[size_t(i)].delay + hall.lineDelays[i]) / rate;
        // Each gain reaches -60 dB after the band's decay time, applied once per loop trip whose
        // length is the loop all-pass delay plus the line delay.
        EXPECT_FLOAT_EQ(hall.decayGains[0][i], float(std::pow(10.0, -3.0 * loop / low)));
        EXPECT_FLOAT_EQ(hall.decayGains[1][i], float(std::pow(10.0, -3.0 * loop / T)));
        EXPECT_FLOAT_EQ(hall.decayGains[2][i], float(std::pow(10.0, -3.0 * loop / high)));
        EXPECT_GT(hall.decayGains[0][i], hall.decayGains[1][i]);
        EXPECT_GT(hall.decayGains[1][i], hall.decayGains[2][i]);
    }
    // The low-band compensation is sqrt(1 / 1.35) ≈ 0.861, the inverse square root of that band's
    // decay scale.
    EXPECT_FLOAT_EQ(hall.bandCompensation[0], float(std::sqrt(1.0 / 1.35)));
    EXPECT_FLOAT_EQ(hall.bandCompensation[1], 1.3f); // sqrt(1 / 0.39) = 1.60, limited to 1.3

    // A decay below the hall's shortest counts as the shortest.
    targets.decaySeconds = 0.0f;
    hall.setTargets(targets, true);
    EXPECT_EQ(hall.decayCurrent, 0.5f);
    // Even at the 0.5 s floor the high band stays below the mid band yet above zero, so the loop
    // never loses that band outright.
    EXPECT_LT(hall.decayGains[2][15], hall.decayGains[1][15]);
    EXPECT_GT(hall.decayGains[2][15], 0.0f);
}

TEST(HallReverb, FilterResponsesAtTheirFrequencies)
{
    constexpr double rate = 48000.0;
    HallReverb hall;
    hall.prepare(rate);
    HallReverb::Targets targets;
    targets.tone = 0.5f;
    hall.setTargets(targets, true);

    // The body filter leaves DC untouched and cuts 2.8 dB at 280 Hz.
    EXPECT_NEAR(impulseDb(hall.bodyFilter, 280.0, rate), -2.8, 0.001);
    EXPECT_NEAR(impulseDb(hall.bodyFilter, 0.0, rate), 0.0, 0.001);

    // The air shelf: unity at DC, -3.5 dB at Nyquist and half of it at its 1400 Hz corner.
    EXPECT_NEAR(impulseDb(hall.airShelf, 0.0, rate), 0.0, 0.001);
    EXPECT_NEAR(impulseDb(hall.airShelf, 1400.0, rate), -1.75, 0.001);
    EXPECT_NEAR(impulseDb(hall.airShelf, 0.5 * rate, rate), -3.5, 0.001);

    // Four sections make one 8th-order Butterworth: -3 dB at 9800 Hz, about -48 dB an octave up.
    double corner = 0.0, octave = 0.0;
    for (const auto& section : hall.lowPass)
    {
        corner += impulseDb(section, 9800.0, rate);
        octave += impulseDb(section, 19600.0, rate);
    }
    // The four sections' dB responses add because they run in series.
    EXPECT_NEAR(corner, -3.0103, 0.005); // the Q values are given to four digits
    EXPECT_LT(octave, -40.0);

    // At tone 0.5 the tone filter's -3 dB point sits at 2500 × sqrt(4.8) ≈ 5477 Hz.
    EXPECT_NEAR(impulseDb(hall.toneFilter, 2500.0 * std::sqrt(4.8), rate), -3.0103, 0.001);

    // One-pole smoothing coefficient 1 - exp(-2π f / rate); for 180 Hz at 48 kHz that is 1 -
    // exp(-0.02356) ≈ 0.0233.
    const auto onePole = [](double hz) { return float(1.0 - std::exp(-karsvel::twoPi * hz / rate)); };
    EXPECT_FLOAT_EQ(hall.airCoefficients[0], onePole(15000));
    EXPECT_FLOAT_EQ(hall.airCoefficients[3], onePole(4800));
    EXPECT_FLOAT_EQ(hall.dampingCoefficients[0], onePole(180));
    EXPECT_FLOAT_EQ(hall.dampingCoefficients[1], onePole(3000));
}

// Expected gains after scaling the base values 0.7, 0.6 and 0.5 by the factor, each limited to a
// ceiling.
struct HallDensityCase
{
    float factor;
    float early, late, loop; // diffusers 0-1, diffusers 2-3, loop all-passes
};

class HallReverbDensity : public ::testing::TestWithParam<HallDensityCase>
{
};

TEST_P(HallReverbDensity, DiffusionGainsFollowTheFactor)
{
    const auto& c = GetParam();
    HallReverb hall;
    hall.prepare(48000.0);
    hall.applyDensity(c.factor);
    for (const auto& chain : hall.diffusers)
    {
        EXPECT_FLOAT_EQ(chain[0].gain, c.early);
        EXPECT_FLOAT_EQ(chain[1].gain, c.early);
        EXPECT_FLOAT_EQ(chain[2].gain, c.late);
        EXPECT_FLOAT_EQ(chain[3].gain, c.late);
    }
    for (const auto& ap : hall.loopAllPasses)
        EXPECT_FLOAT_EQ(ap.gain, c.loop);
}

INSTANTIATE_TEST_SUITE_P(Factors, HallReverbDensity,
                         ::testing::Values(HallDensityCase{1.0f, 0.7f, 0.6f, 0.5f},
                                           HallDensityCase{0.25f, 0.175f, 0.15f, 0.125f},
                                           HallDensityCase{1.15f, 0.805f, 0.69f, 0.575f},
                                           HallDensityCase{2.0f, 0.85f, 0.85f, 0.7f}));

// Every buffer, write index, filter state and smoothing state is dirtied first so that reset is
// shown to clear each kind.
TEST(HallReverb, ResetSilencesEveryBuffer)
{
    HallReverb hall;
    hall.prepare(48000.0);
    hall.preDelay[0].buffer[1] = 1.0f;
    hall.early[1].write = 8;
    hall.diffusers[1][3].buffer[4] = 1.0f;
    hall.lines[9].buffer[100] = 1.0f;
    hall.loopAllPasses[2].write = 3;
    hall.airState[5] = 1.0f;
    hall.lineState[7] = 1.0;
    hall.bodyFilter.process(1.0, 1);
    hall.lowPass[2].process(1.0, 0);
    hall.airShelf.process(1.0, 0);

    hall.reset();
    EXPECT_EQ(hall.preDelay[0].buffer[1], 0.0f);
    EXPECT_EQ(hall.early[1].write, 0u);
    EXPECT_EQ(hall.diffusers[1][3].buffer[4], 0.0f);
    EXPECT_EQ(hall.lines[9].buffer[100], 0.0f);
    EXPECT_EQ(hall.loopAllPasses[2].write, 0u);
    EXPECT_EQ(hall.airState[5], 0.0f);
    EXPECT_EQ(hall.lineState[7], 0.0);
    EXPECT_EQ(hall.bodyFilter.s1[1], 0.0);
    EXPECT_EQ(hall.lowPass[2].s2[0], 0.0);
    EXPECT_EQ(hall.airShelf.y1[0], 0.0);
    // reset also raises restartFlag besides silencing the state.
    EXPECT_TRUE(hall.restartFlag);
}
} // namespace
