/*
 * Checks what BbdModulator's prepare and reset leave in its public fields, read directly rather
 * than through processed audio. prepare(rate) sizes and zeroes the delay buffers, seeds the four
 * drift generators, designs the five low-pass sections and sets the envelope, smoothing and
 * control coefficients, then ends with a reset. Each reset draws two new points per generator,
 * continuing from its current state, and clears buffers, filter states and feedback. Only a new
 * prepare restarts the generators from their seeds. Generator output is checked against the
 * support code's independent ReferenceXorshift.
 */
#include "engine/dormant/BbdModulator.h"

#include "engine/support/SectionTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using karsvel::modulation::BbdModulator;

namespace
{
struct BufferCase
{
    double rate;
    // Worked example: 48000 x 0.05 = 2400, plus 8 gives 2408; 22050 x 0.05 = 1102.5, ceiling 1103,
    // plus 8 gives 1111.
    int length; // ceil(0.05 x rate) + 8
};

class BbdModulatorSizes : public ::testing::TestWithParam<BufferCase>
{
};

TEST_P(BbdModulatorSizes, BufferHoldsFiftyMillisecondsPlusEight)
{
    BbdModulator modulator;
    modulator.prepare(GetParam().rate);
    EXPECT_EQ(modulator.bufferLength, GetParam().length);
    // Every buffer, not only the first, must have the full length and start silent.
    for (const auto& buffer : modulator.buffers)
    {
        ASSERT_EQ(int(buffer.size()), GetParam().length);
        for (float s : buffer)
            ASSERT_EQ(s, 0.0f);
    }
    EXPECT_EQ(modulator.writeIndex, 0);
    EXPECT_EQ(modulator.sampleRate, GetParam().rate);
    EXPECT_EQ(modulator.delaySampleRate, GetParam().rate);
}

INSTANTIATE_TEST_SUITE_P(Rates, BbdModulatorSizes,
                         ::testing::Values(BufferCase{44100, 2213}, BufferCase{48000, 2408}, BufferCase{96000, 4808},
                                           BufferCase{192000, 9608}, BufferCase{22050, 1111}));

TEST(BbdModulator, DriftPointsAndStatesAfterPreparation)
{
    // The four generators' first two draws and their states after them, the same in all three modulators.
    const std::array<std::array<double, 2>, 4> points{{{0.45934367179870605, 0.030758261680603027},
                                                       {0.6286008358001709, 0.17272734642028809},
                                                       {-0.9599484801292419, -0.8888587951660156},
                                                       {0.4511137008666992, -0.8487052321434021}}};
    // States after the two draws; exact comparison works because the generators are deterministic
    // from fixed seeds.
    const std::array<uint32_t, 4> states{0x83efe362u, 0x961bedbcu, 0x0e39dfb9u, 0x135da096u};
    const std::array<double, 4> phases{0.0, 0.5, 0.25, 0.75};

    std::array<BbdModulator, 3> modulators;
    for (auto& modulator : modulators)
    {
        modulator.prepare(48000.0);
        for (int d = 0; d < 4; ++d)
        {
            const auto& drift = modulator.drifts[d];
            EXPECT_EQ(drift.points[0], points[size_t(d)][0]) << "drift " << d;
            EXPECT_EQ(drift.points[1], points[size_t(d)][1]) << "drift " << d;
            EXPECT_EQ(drift.state, states[size_t(d)]) << "drift " << d;
            EXPECT_EQ(drift.phase, phases[size_t(d)]);
            // The step advances the phase by one every 0.7 s of samples; glide is the one-pole
            // coefficient for a 50 ms time constant.
            EXPECT_DOUBLE_EQ(drift.step, 1.0 / (0.7 * 48000.0));
            EXPECT_DOUBLE_EQ(drift.glide, 1.0 - std::exp(-1.0 / (0.05 * 48000.0)));
        }
    }
}

TEST(BbdModulator, EachResetContinuesTheGenerators)
{
    BbdModulator modulator;
    modulator.prepare(48000.0);

    for (int round = 0; round < 3; ++round)
    {
        // Each generator's state is copied before the reset, so the reference can reproduce the
        // two draws the reset should make.
        std::array<karsvel::test::ReferenceXorshift, 4> expected;
        for (int d = 0; d < 4; ++d)
            expected[size_t(d)].state = modulator.drifts[d].state;

        const double before = modulator.drifts[0].points[0];
        modulator.reset();
        // The points must change, or a reset would replay the same drift.
        EXPECT_NE(modulator.drifts[0].points[0], before);

        for (int d = 0; d < 4; ++d)
        {
            EXPECT_EQ(modulator.drifts[d].points[0], double(expected[size_t(d)].next()));
            EXPECT_EQ(modulator.drifts[d].points[1], double(expected[size_t(d)].next()));
            EXPECT_EQ(modulator.drifts[d].state, expected[size_t(d)].state);
        }
    }

    // A new preparation starts the generators from their seeds again.
    modulator.prepare(48000.0);
    EXPECT_EQ(modulator.drifts[0].state, 0x83efe362u);
}

TEST(BbdModulator, CoefficientsAndControls)
{
    constexpr double rate = 44100.0;
    // One-pole coefficient for a time constant in seconds at this rate.
    const auto tau = [](double seconds) { return 1.0 - std::exp(-1.0 / (seconds * rate)); };

    BbdModulator modulator;
    for (int i = 0; i < BbdModulator::controlCount; ++i)
        modulator.controls[size_t(i)].target[0] = modulator.controls[size_t(i)].target[1] = float(i) * 0.1f;
    modulator.prepare(rate);

    EXPECT_DOUBLE_EQ(modulator.envelopeCoefficients[0], tau(0.01));
    EXPECT_DOUBLE_EQ(modulator.envelopeCoefficients[1], tau(0.08));
    EXPECT_DOUBLE_EQ(modulator.smoothing, tau(0.012));

    for (int i = 0; i < BbdModulator::controlCount; ++i)
    {
        // Controls 0 to 6 glide over 20 ms, 7 to 10 over 80 ms, and the remaining ones over 50 ms.
        const double expected = i <= 6 ? tau(0.02) : (i <= 10 ? tau(0.08) : tau(0.05));
        EXPECT_DOUBLE_EQ(modulator.controls[size_t(i)].coefficient, expected) << "control " << i;
        // The reset that ends preparation settles every control on its target.
        EXPECT_EQ(modulator.controls[size_t(i)].current[0], float(i) * 0.1f);
        EXPECT_EQ(modulator.controls[size_t(i)].current[1], float(i) * 0.1f);
    }
}

struct FilterCase
{
    double rate;
    // Worked example: at 16000 Hz, 0.45 x 16000 = 7200 lies below 9500; at 48000 Hz, 21600 is
    // capped to 9500.
    double corner; // min(0.45 x rate, 9500)
};

class BbdModulatorFilters : public ::testing::TestWithParam<FilterCase>
{
};

TEST_P(BbdModulatorFilters, FiveIdenticalLowPassSections)
{
    const auto [rate, corner] = GetParam();
    BbdModulator modulator;
    modulator.prepare(rate);

    for (const auto& filter : modulator.filters)
    {
        // Two coefficients stand in for the whole set when comparing sections.
        EXPECT_EQ(filter.b0, modulator.filters[0].b0);
        EXPECT_EQ(filter.a2, modulator.filters[0].a2);
        EXPECT_TRUE(karsvel::test::isStable(filter));
    }

    // A cookbook low-pass has magnitude Q at its corner: here Q = 1.414 / 2; unity at DC.
    const auto& f = modulator.filters[0];
    EXPECT_NEAR(karsvel::test::impulseMagnitude(f, corner, rate), 0.707, 1e-6);
    EXPECT_NEAR(karsvel::test::impulseMagnitude(f, 0.0, rate), 1.0, 1e-9);
    EXPECT_NEAR(karsvel::test::impulseMagnitude(f, 0.5 * rate, rate), 0.0, 1e-9); // double zero at Nyquist
}

INSTANTIATE_TEST_SUITE_P(Rates, BbdModulatorFilters,
                         ::testing::Values(FilterCase{48000, 9500}, FilterCase{192000, 9500}, FilterCase{16000, 7200}));

TEST(BbdModulator, ResetSilencesBufferAndFilters)
{
    BbdModulator modulator;
    modulator.prepare(48000.0);
    modulator.buffers[0][10] = 1.0f;
    modulator.buffers[1][20] = -1.0f;
    modulator.writeIndex = 17;
    // Dirties section 3's state, which the reset must clear along with the other fields set here.
    modulator.filters[3].process(1.0, 1);
    modulator.filterHistory[5] = 2.0;
    modulator.feedbackState = 0.5;

    modulator.reset();
    EXPECT_EQ(modulator.buffers[0][10], 0.0f);
    EXPECT_EQ(modulator.buffers[1][20], 0.0f);
    EXPECT_EQ(modulator.writeIndex, 0);
    EXPECT_EQ(modulator.filters[3].s1[1], 0.0);
    EXPECT_EQ(modulator.filterHistory[5], 0.0);
    EXPECT_EQ(modulator.feedbackState, 0.0);
}
} // namespace
