#include "engine/support/SignalMeasures.h"
#include "engine/basics/WetCut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using karsvel::WetCut;
namespace sig = karsvel::test::signal;

namespace
{
WetCut preparedCut(double rate, float low, float high)
{
    WetCut cut;
    cut.lowTarget = low;
    cut.highTarget = high;
    cut.prepare(rate);
    return cut;
}

// Runs both channels through the cut in 32-sample sub-blocks, updating the glides before each, as the engine does.
std::vector<float> render(WetCut& cut, const std::vector<float>& in, int channel = 0)
{
    std::vector<float> out(in.size());
    for (size_t start = 0; start < in.size(); start += 32)
    {
        const size_t n = std::min<size_t>(32, in.size() - start);
        cut.update(int(n), false);
        for (size_t i = start; i < start + n; ++i)
            out[i] = float(cut.process(double(in[i]), channel));
    }
    return out;
}

struct CornerCase
{
    double rate;
    float low, high; // one of them at its "Off" end
    double probeHz;
};

class WetCutCorner : public ::testing::TestWithParam<CornerCase>
{
};

// A second-order Butterworth section passes its corner frequency at 1/sqrt 2: -3.01 dB. The other cut sits at its
// "Off" end and changes nothing. Measured on a sine after the filter has settled; the tolerance covers the
// single-bin measurement of a sine with a whole number of cycles (exact) and the float output (far below 0.01 dB).
TEST_P(WetCutCorner, CornerIsThreeDecibelsDown)
{
    const auto c = GetParam();
    WetCut cut = preparedCut(c.rate, c.low, c.high);
    const size_t length = size_t(c.rate);
    const auto out = render(cut, sig::sine(c.probeHz, c.rate, length, 0.5));
    const size_t window = size_t(c.rate / 10) * 5; // half a second
    const double gain = sig::amplitudeAt(out, c.probeHz, c.rate, length - window, window) / 0.5;
    EXPECT_NEAR(sig::toDb(gain), -3.0103, 0.02) << c.probeHz;
}

INSTANTIATE_TEST_SUITE_P(Corners, WetCutCorner,
                         ::testing::Values(CornerCase{48000, 100, 20000, 100}, CornerCase{48000, 1000, 20000, 1000},
                                           CornerCase{44100, 250, 20000, 250}, CornerCase{96000, 20, 8000, 8000},
                                           CornerCase{48000, 20, 1000, 1000}, CornerCase{44100, 20, 15000, 15000}));

// With both knobs at their "Off" ends the signal passes bit for bit: both fades are 0.
TEST(WetCut, OffEndsAreReallyOff)
{
    WetCut cut = preparedCut(48000, 20, 20000);
    EXPECT_EQ(cut.lowEnable, 0.0f);
    EXPECT_EQ(cut.highEnable, 0.0f);
    const auto in = sig::noise(48000, 0.8, 5);
    const auto out = render(cut, in);
    EXPECT_EQ(in, out);
}

// Turning the low cut from 100 Hz to its "Off" end: the corner glides down on a logarithmic scale (30 ms time
// constant) and settles at 20 Hz once within 0.1 %; only then does the cut fade out, over 20 ms.
TEST(WetCut, SwitchingOffGlidesThenFades)
{
    const double rate = 48000.0;
    WetCut cut = preparedCut(rate, 100, 20000);
    cut.lowTarget = 20.0f;
    int blocks = 0;
    float previous = cut.low;
    while (cut.low != cut.lowTarget)
    {
        cut.update(32, false);
        ++blocks;
        EXPECT_LT(cut.low, previous);
        previous = cut.low;
        if (cut.low != cut.lowTarget)
        {
            EXPECT_EQ(cut.lowEnable, 1.0f);
        }
    }
    // ln(100 / 20) down to ln(1.001): ln(5 / 0.001) time constants of 30 ms, in 32-sample steps.
    EXPECT_NEAR(blocks, std::ceil(0.03 * std::log(std::log(5.0) / 0.001) * rate / 32.0), 2.0);
    int fading = 0;
    while (cut.lowEnable > 0.0f)
    {
        cut.update(32, false);
        ++fading;
    }
    EXPECT_NEAR(double(fading), 0.02 * rate / 32.0, 1.0); // 20 ms
    EXPECT_EQ(cut.low, 20.0f);
}

// Turning the low cut on from "Off": the fade-in starts in the same sub-block as the glide.
TEST(WetCut, SwitchingOnFadesInWhileGliding)
{
    const double rate = 48000.0;
    WetCut cut = preparedCut(rate, 20, 20000);
    cut.lowTarget = 200.0f;
    cut.update(32, false);
    EXPECT_GT(cut.low, 20.0f);
    EXPECT_FLOAT_EQ(cut.lowEnable, float(32.0 / (0.02 * rate)));
}

TEST(WetCut, UpdateOverNoSamplesChangesNothing)
{
    WetCut cut = preparedCut(48000, 300, 5000);
    cut.lowTarget = 600.0f;
    cut.highTarget = 2000.0f;
    const WetCut before = cut;
    cut.update(0, false);
    EXPECT_EQ(cut.low, before.low);
    EXPECT_EQ(cut.high, before.high);
    EXPECT_EQ(cut.lowEnable, before.lowEnable);
    EXPECT_EQ(cut.highEnable, before.highEnable);
}

// At 44.1 kHz a 20 kHz high cut is designed at 0.45 x 44100 = 19845 Hz, and faded out.
TEST(WetCut, HighCutDesignStaysBelowNyquist)
{
    WetCut cut = preparedCut(44100, 20, 20000);
    karsvel::StereoBiquad expected;
    expected.setButterworthLowPass(19845.0, 44100.0);
    EXPECT_DOUBLE_EQ(cut.lowPass.b0, expected.b0);
    EXPECT_DOUBLE_EQ(cut.lowPass.a1, expected.a1);
    EXPECT_DOUBLE_EQ(cut.lowPass.a2, expected.a2);
    EXPECT_EQ(cut.highEnable, 0.0f);
}

struct GlideCase
{
    const char* name;
    float lowFrom, lowTo, highFrom, highTo;
};

class WetCutGlide : public ::testing::TestWithParam<GlideCase>
{
};

// Moving the knobs while a tone plays must not click. A click is a jump: a sample-to-sample change beyond what the
// signal itself makes. The tone's own largest step is 2 pi f / rate times its amplitude A; the fades move in 30 steps
// of one sub-block each (32 samples of a 20 ms fade), each changing the output by at most 1/30 of the difference
// between the filtered and the unfiltered signal, which is below 2A. So no step may exceed 2 pi f A / rate + 2A / 30.
// The same move made at once (targets snapped, no glide, no fade) jumps much further.
TEST_P(WetCutGlide, KnobMovesDoNotClick)
{
    const auto c = GetParam();
    const double rate = 48000.0, hz = 312.5, amplitude = 0.5;
    const auto in = sig::sine(hz, rate, size_t(rate), amplitude);
    const double largestStep = 2.0 * sig::pi * hz / rate * amplitude;

    auto largestOutputStep = [&](bool glide)
    {
        WetCut cut = preparedCut(rate, c.lowFrom, c.highFrom);
        std::vector<float> out(in.size());
        for (size_t start = 0; start < in.size(); start += 32)
        {
            if (start == size_t(rate / 4))
            {
                cut.lowTarget = c.lowTo;
                cut.highTarget = c.highTo;
                if (!glide)
                    cut.snapToTargets();
            }
            cut.update(32, false);
            for (size_t i = start; i < start + 32; ++i)
                out[i] = float(cut.process(double(in[i]), 0));
        }
        double worst = 0.0;
        for (size_t i = size_t(rate / 8); i < out.size(); ++i)
            worst = std::max(worst, std::fabs(double(out[i]) - double(out[i - 1])));
        return worst;
    };
    const double gliding = largestOutputStep(true);
    EXPECT_LT(gliding, largestStep + 2.0 * amplitude / 30.0) << c.name;
    EXPECT_GT(largestOutputStep(false), 1.5 * gliding) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Moves, WetCutGlide,
                         ::testing::Values(GlideCase{"LowCutOn", 20, 1000, 20000, 20000},
                                           GlideCase{"LowCutOff", 1000, 20, 20000, 20000},
                                           GlideCase{"HighCutOn", 20, 20, 20000, 400},
                                           GlideCase{"HighCutOff", 20, 20, 400, 20000},
                                           GlideCase{"BothMove", 60, 900, 12000, 600}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A complete clear while a corner still glides puts the corner on its target and redesigns that filter there, so it
// cannot stay at a corner nothing asks for (nothing else would redesign it until the target moved again).
TEST(WetCut, ResetMidGlideDesignsTheTarget)
{
    const double rate = 48000.0;
    WetCut cut = preparedCut(rate, 100, 8000);
    cut.lowTarget = 800.0f;
    cut.highTarget = 2000.0f;
    cut.update(32, false);
    ASSERT_NE(cut.low, cut.lowTarget);
    cut.reset();
    EXPECT_EQ(cut.low, 800.0f);
    EXPECT_EQ(cut.high, 2000.0f);
    karsvel::StereoBiquad highPass, lowPass;
    highPass.setButterworthHighPass(800.0, rate);
    lowPass.setButterworthLowPass(2000.0, rate);
    EXPECT_DOUBLE_EQ(cut.highPass.b0, highPass.b0);
    EXPECT_DOUBLE_EQ(cut.highPass.a1, highPass.a1);
    EXPECT_DOUBLE_EQ(cut.lowPass.b0, lowPass.b0);
    EXPECT_DOUBLE_EQ(cut.lowPass.a1, lowPass.a1);
    EXPECT_EQ(cut.highPass.s1[0], 0.0);
    EXPECT_EQ(cut.lowPass.s2[1], 0.0);
}
} // namespace
