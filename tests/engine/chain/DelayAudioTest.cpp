// Audio facts of the delay, measured on audio rendered through the processor.

#include "engine/support/DelayRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace karsvel::test;
namespace ids = karsvel::ids;

namespace
{
constexpr int D = delay300ms;

// Level of the 10 ms burst's copy that starts near `start` (the window takes the interpolation's and the filters'
// few samples of smear on either side).
double burstLevel(const juce::AudioBuffer<float>& b, int channel, int start)
{
    return rms(b, channel, start - 100, start + 580);
}

// Level of the last half second of the left channel.
double tailLevel(const juce::AudioBuffer<float>& b)
{
    return rms(b, 0, b.getNumSamples() - int(0.5 * testRate), b.getNumSamples());
}
// Level of the `hz` component around each `stride`-th sample: a 1024-sample Hann-windowed DFT centred on it.
std::vector<double> toneEnvelope(const juce::AudioBuffer<float>& b, int channel, double hz, int stride)
{
    constexpr int window = 1024;
    std::vector<double> envelope;
    for (int centre = window / 2; centre + window / 2 < b.getNumSamples(); centre += stride)
    {
        double re = 0.0, im = 0.0;
        for (int k = 0; k < window; ++k)
        {
            const double x =
                b.getSample(channel, centre - window / 2 + k) * (0.5 - 0.5 * std::cos(karsvel::twoPi * k / window));
            re += x * std::cos(karsvel::twoPi * hz * k / testRate);
            im += x * std::sin(karsvel::twoPi * hz * k / testRate);
        }
        envelope.push_back(std::sqrt(re * re + im * im));
    }
    return envelope;
}
} // namespace

TEST(DelayTiming, FirstRepeatArrivesExactlyAtTheDelay)
{
    DelayRig rig(plainDelay());
    const auto out = rig.render(clicks(2, 2 * D, {{1000, 0.5f}}));

    // All wet and no feedback: nothing but the one repeat. The heads subtract the tape path's latency and the tone
    // low-pass's group delay; what remains is the interpolation's and the filters' smear of a sample or two.
    EXPECT_LT(peak(out, 0, 0, 1000 + D - 200), 1.0e-4f);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR(peakIndex(out, ch, 0, out.getNumSamples()), 1000 + D, 3) << "channel " << ch;
    EXPECT_GT(peak(out, 0, 1000 + D - 5, 1000 + D + 5), 0.1f);
}

TEST(DelayTiming, SyncedTimeFollowsTheHostTempo)
{
    DelayRig rig(plainDelay());
    rig.set(ids::delaySync, 1.0f);
    rig.set(ids::delayNote, 5.0f); // "1/4"
    rig.rig.playHead.bpm = 100.0;
    rig.rig.playHead.playing = true;

    // The first block after preparation takes the host's 100 beats per minute at once (a quarter note is 0.6 s);
    // 1.5 s of silence first leave the time as it is.
    rig.render(rig.silence(int(1.5 * testRate)));
    const auto out = rig.render(clicks(2, 40000, {{1000, 0.5f}}));
    EXPECT_NEAR(peakIndex(out, 0, 0, out.getNumSamples()), 1000 + 28800, 3);
}

TEST(DelayTiming, FirstEchoAfterPreparationComesAtTheHostTempo)
{
    struct Case
    {
        double bpm;
        float note;
        double seconds;
    };
    // 1/16 at 90 (the default note, an offline bounce at another tempo than the 120 preparation assumes), 1/8 at
    // 150 and 1/4 at 60 beats per minute.
    const Case cases[] = {{90.0, 0.0f, 0.25 * 60.0 / 90.0}, {150.0, 2.0f, 0.5 * 60.0 / 150.0}, {60.0, 5.0f, 1.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bpm << " bpm, note " << c.note);
        auto values = plainDelay();
        values.push_back({ids::delaySync, 1.0f});
        values.push_back({ids::delayNote, c.note});
        DelayRig rig(values);
        rig.rig.playHead.bpm = c.bpm;
        rig.rig.playHead.playing = true;

        // The click goes into the very first block after preparation. A click's echo peaks within 3 samples of its
        // time (see FirstRepeatArrivesExactlyAtTheDelay); 1 ms is the allowance. Gliding from the 120 bpm time instead
        // lands the first echo at 90 bpm 12 ms early and at 150 bpm 9 ms late; at 1 s the glide has nearly settled.
        const int length = int((c.seconds + 0.2) * testRate);
        const auto out = rig.render(clicks(2, length, {{100, 0.5f}}));
        const double echoMs = (peakIndex(out, 0, 0, length) - 100) / testRate * 1000.0;
        EXPECT_NEAR(echoMs, c.seconds * 1000.0, 1.0);
    }
}

struct HeadsCase
{
    float choice;
    const char* name;
    std::vector<int> multiples;
};

class DelayHeads : public ::testing::TestWithParam<HeadsCase>
{
};

TEST_P(DelayHeads, RepeatAtTheirMultiplesAtEqualLevels)
{
    const auto& c = GetParam();

    // The reference: one head's repeat of the burst.
    DelayRig single(plainDelay());
    juce::AudioBuffer<float> in(2, 4 * D);
    in.clear();
    addBurst(in, 0, 1000, 0.25f);
    addBurst(in, 1, 1000, 0.25f);
    const auto reference = burstLevel(single.render(in), 0, 1000 + D);

    DelayRig rig(plainDelay());
    rig.set(ids::delayHeads, c.choice);
    rig.processor().prepareToPlay(testRate, 512);
    const auto out = rig.render(in);

    // The heads' sum is divided by the square root of their number.
    const double expected = 1.0 / std::sqrt(double(c.multiples.size()));
    for (int m = 1; m <= 3; ++m)
    {
        const bool present = std::find(c.multiples.begin(), c.multiples.end(), m) != c.multiples.end();
        const auto level = burstLevel(out, 0, 1000 + m * D) / reference;
        if (present)
            EXPECT_NEAR(dB(level), dB(expected), 0.1) << c.name << " head at " << m << " x D";
        else
            EXPECT_LT(level, 0.001) << c.name << " no head at " << m << " x D";
    }
}

INSTANTIATE_TEST_SUITE_P(Choices, DelayHeads,
                         ::testing::Values(HeadsCase{0.0f, "1", {1}}, HeadsCase{1.0f, "1+2", {1, 2}},
                                           HeadsCase{2.0f, "2+3", {2, 3}}, HeadsCase{3.0f, "1+2+3", {1, 2, 3}}));

TEST(DelayFeedback, RepeatsEveryDelayAtTheFeedbackGain)
{
    auto values = plainDelay();
    values.push_back({ids::delayFeedback, 50.0f});
    DelayRig rig(values);
    juce::AudioBuffer<float> in(2, 5 * D);
    in.clear();
    addBurst(in, 0, 1000, 0.25f);
    addBurst(in, 1, 1000, 0.25f);
    const auto out = rig.render(in);

    // 50 % feedback is a gain of 0.54 per pass (100 % is 1.08); the burst stays below the soft clip's knee.
    const auto first = burstLevel(out, 0, 1000 + D);
    EXPECT_GT(first, 0.05);
    for (int m = 2; m <= 4; ++m)
        EXPECT_NEAR(dB(burstLevel(out, 0, 1000 + m * D) / burstLevel(out, 0, 1000 + (m - 1) * D)), dB(0.54), 0.1)
            << "repeat " << m;
    // Nothing between the repeats.
    EXPECT_LT(rms(out, 0, 1000 + D + 1000, 1000 + 2 * D - 1000), 1.0e-4);
}

TEST(DelayFeedback, FullFeedbackBuildsUpButTheTapeStaysBounded)
{
    auto values = plainDelay();
    values.push_back({ids::delayFeedback, 100.0f});
    values.push_back({ids::delayTime, 0.0f}); // 20 ms: many passes
    DelayRig rig(values);
    juce::AudioBuffer<float> in(2, int(3 * testRate));
    in.clear();
    addSine(in, 0, 0.9f, 220.0);
    addSine(in, 1, 0.9f, 220.0);
    rig.render(in);

    // The soft clip keeps every tape sample within +-1 however long the gain of 1.08 circulates.
    for (const auto& channel : rig.processor().tapeDelay.tape)
    {
        float largest = 0.0f;
        for (float s : channel)
            largest = std::max(largest, std::abs(s));
        EXPECT_LE(largest, 1.0f);
        EXPECT_GT(largest, 0.5f);
    }
}

TEST(DelayModes, PingPongAlternatesSides)
{
    auto values = plainDelay();
    values.push_back({ids::delayMode, 1.0f});
    values.push_back({ids::delayWidth, 100.0f});
    values.push_back({ids::delayFeedback, 50.0f});
    DelayRig rig(values);
    juce::AudioBuffer<float> in(2, 4 * D + 2000);
    in.clear();
    addBurst(in, 0, 1000, 0.25f);
    addBurst(in, 1, 1000, 0.25f);
    const auto out = rig.render(in);

    // The input enters on the left; each pass crosses to the other side. Width 100 % keeps the sides apart.
    for (int m = 1; m <= 4; ++m)
    {
        const int loud = m % 2 == 1 ? 0 : 1;
        const auto near = burstLevel(out, loud, 1000 + m * D);
        const auto far = burstLevel(out, 1 - loud, 1000 + m * D);
        EXPECT_GT(near, 0.01) << "repeat " << m;
        EXPECT_LT(far, near * 0.001) << "repeat " << m;
    }
}

TEST(DelayModes, PingPongOnAMonoTrackIsTapeMode)
{
    auto values = plainDelay();
    values.push_back({ids::delayFeedback, 50.0f});
    DelayRig tape(values, 1);
    values.push_back({ids::delayMode, 1.0f});
    DelayRig pingPong(values, 1);
    const auto in = clicks(1, 3 * D, {{1000, 0.5f}});
    const auto a = tape.render(in);
    const auto b = pingPong.render(in);
    for (int i = 0; i < a.getNumSamples(); ++i)
        ASSERT_EQ(a.getSample(0, i), b.getSample(0, i)) << "sample " << i;
}

TEST(DelayModes, ReversePlaysTheCaptureBackwardsThroughItsGrainFades)
{
    auto values = plainDelay();
    values.push_back({ids::delayMode, 2.0f});
    DelayRig rig(values);

    // The grain half a cycle ahead plays input from time t back at D - t - 4, plus the tape path's latency (about
    // 300 samples), weighted by its fade sin^2, which is cos^2(pi (t + 4) / D) there. Two clicks 2400 samples apart,
    // the later one louder by the ratio of those fades, reach the tape model at the same level.
    const auto fade = [](int t) { return std::pow(std::cos(M_PI * (t + 4) / double(D)), 2.0); };
    const int a = 1000, b = 3400;
    const float levelA = 0.25f, levelB = float(0.25 * fade(a) / fade(b));
    const auto out = rig.render(clicks(2, 2 * D, {{a, levelA}, {b, levelB}}));

    // The later click comes out first, the spacing kept, and the fades make the two equal. Without the fades the
    // ratio would be 0.58; the tape model's hysteresis remembers the first click it saw, which moves the second by
    // up to about 15 %.
    const int lateClick = peakIndex(out, 0, D - b - 100, D - b + 700);
    const int earlyClick = peakIndex(out, 0, D - a - 100, D - a + 700);
    EXPECT_NEAR(earlyClick - lateClick, b - a, 1);
    const float clickPeak = std::abs(out.getSample(0, earlyClick));
    EXPECT_GT(clickPeak, 0.05f);
    EXPECT_NEAR(std::abs(out.getSample(0, lateClick)) / clickPeak, 1.0, 0.2);

    // The other grain replays both one delay time later, in the same reversed order, through the complementary fade
    // sin^2: now the early click is nearly faded out and the late one is far the louder.
    const int lateAgain = peakIndex(out, 0, 2 * D - b - 100, 2 * D - b + 700);
    const int earlyAgain = peakIndex(out, 0, 2 * D - a - 100, 2 * D - a + 700);
    EXPECT_NEAR(lateAgain - lateClick, D, 1);
    EXPECT_NEAR(earlyAgain - earlyClick, D, 1);
    EXPECT_GT(std::abs(out.getSample(0, lateAgain)), 4.0f * std::abs(out.getSample(0, earlyAgain)));

    // Nothing before: the tape itself holds no input in Reverse mode, and there is no feedback.
    EXPECT_LT(peak(out, 0, 0, D - b - 100), 0.01f * clickPeak);
}

TEST(DelayModes, ModeChangeFadesOutEmptiesTheTapeAndStartsSilent)
{
    auto values = plainDelay();
    values.push_back({ids::delayFeedback, 90.0f});
    DelayRig rig(values);
    juce::AudioBuffer<float> in(2, 3 * D);
    in.clear();
    addBurst(in, 0, 1000, 0.25f);
    addBurst(in, 1, 1000, 0.25f);
    const auto before = rig.render(in);
    EXPECT_GT(rms(before, 0, 1000 + 2 * D, 1000 + 2 * D + 480), 0.01);

    // Switching to Ping-Pong: 10 ms of fade-out, an empty tape, and the new mode starts from silence.
    rig.set(ids::delayMode, 1.0f);
    const auto after = rig.render(rig.silence(2 * D));
    EXPECT_LT(peak(after, 0, 480 + 64, after.getNumSamples()), 1.0e-6f);
    EXPECT_LT(peak(after, 1, 480 + 64, after.getNumSamples()), 1.0e-6f);
}

TEST(DelayModes, ModeChangeLeavesNothingOfTheOldModeAndTheNewOneEchoesNormally)
{
    struct Case
    {
        float from, to;
        bool sameAudio; // else the same level
    };
    // Tape, Ping-Pong, Reverse, Octave: every mode is left once and entered once. The octave shifter's synthesis
    // phases accumulate from whatever it heard before the click, down to the tape model's noise floor, so its
    // waveform after the switch depends on that history; its level does not.
    const Case cases[] = {{0.0f, 3.0f, false}, {3.0f, 1.0f, true}, {1.0f, 2.0f, true}, {2.0f, 0.0f, true}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.from << " to " << c.to);
        auto values = plainDelay();
        values.push_back({ids::delayMode, c.from});
        values.push_back({ids::delayFeedback, 60.0f});
        DelayRig rig(values);

        // Echoes of a sine running through the heads, the tape model, the oversampler and the tone filters when the
        // input stops and the mode changes.
        juce::AudioBuffer<float> in(2, 2 * D);
        in.clear();
        addSine(in, 0, 0.25f);
        addSine(in, 1, 0.25f);
        const auto before = rig.render(in);
        ASSERT_GT(rms(before, 0, 2 * D - 4800, 2 * D), 0.01);

        // The old mode fades out over 10 ms; the render goes one sample per host block so the sample where the new
        // mode takes over is seen. From there on, with no input, nothing comes out: every trace of the old echoes is
        // gone (-120 dB).
        rig.set(ids::delayMode, c.to);
        auto& engine = rig.processor().tapeDelay;
        juce::AudioBuffer<float> after(2, D);
        after.clear();
        int switchedAt = -1;
        for (int i = 0; i < D; ++i)
        {
            juce::AudioBuffer<float> one(after.getArrayOfWritePointers(), 2, i, 1);
            juce::MidiBuffer midi;
            rig.processor().processBlock(one, midi);
            if (switchedAt < 0 && engine.mode == int(c.to))
                switchedAt = i;
        }
        ASSERT_NEAR(switchedAt, 480, 2);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LT(peak(after, ch, switchedAt, D), 1.0e-6f) << "channel " << ch;

        // A click after the switch echoes as on a processor freshly prepared in the new mode, whose engine started
        // from the same empty state as many samples before the click (the grain phase and the octave shifters'
        // frames run from the switch): the same audio up to float rounding.
        auto freshValues = plainDelay();
        freshValues.push_back({ids::delayMode, c.to});
        freshValues.push_back({ids::delayFeedback, 60.0f});
        DelayRig fresh(freshValues);
        fresh.render(fresh.silence(D - switchedAt - 1), 1);
        const auto input = clicks(2, 2 * D + 4000, {{1000, 0.5f}});
        const auto echo = rig.render(input);
        const auto expected = fresh.render(input);
        for (int ch = 0; ch < 2; ++ch)
        {
            const double level = rms(expected, ch, 1000 + 10, expected.getNumSamples());
            ASSERT_GT(level, 1.0e-4);
            if (c.sameAudio)
            {
                juce::AudioBuffer<float> difference(echo);
                difference.addFrom(ch, 0, expected, ch, 0, expected.getNumSamples(), -1.0f);
                EXPECT_LT(rms(difference, ch, 0, difference.getNumSamples()), 0.001 * level) << "channel " << ch;
            }
            else
            {
                // Octave and plain echo of the click and their repeats: within 0.5 dB of the fresh processor's.
                EXPECT_NEAR(dB(rms(echo, ch, 1000 + 10, echo.getNumSamples()) / level), 0.0, 0.5) << "channel " << ch;
            }
        }
    }
}

TEST(DelayModes, OctaveArrivesWithThePlainEcho)
{
    auto values = plainDelay();
    values.push_back({ids::delayMode, 3.0f});
    DelayRig rig(values);
    juce::AudioBuffer<float> in(2, D + 24000);
    in.clear();
    constexpr int burstStart = 2000;
    addBurst(in, 0, burstStart, 0.25f, 100.0, 440.0);
    addBurst(in, 1, burstStart, 0.25f, 100.0, 440.0);
    const auto out = rig.render(in);

    // The leading edge of each component: where its level first reaches 1 % of the plain echo's peak, searched
    // from 100 ms before the echo is due.
    constexpr int stride = 16, halfWindow = 512;
    const int searchFrom = (burstStart + D - 4800 - halfWindow) / stride;
    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE(testing::Message() << "channel " << ch);
        const auto plain = toneEnvelope(out, ch, 440.0, stride);
        const auto octave = toneEnvelope(out, ch, 880.0, stride);
        const double plainPeak = *std::max_element(plain.begin() + searchFrom, plain.end());
        auto edge = [&](const std::vector<double>& envelope)
        {
            for (size_t i = size_t(searchFrom); i < envelope.size(); ++i)
                if (envelope[i] > 0.01 * plainPeak)
                    return double(int(i) * stride + halfWindow);
            return -1.0e9;
        };
        const double plainEdge = edge(plain), octaveEdge = edge(octave);
        ASSERT_NEAR(plainEdge, burstStart + D, 0.01 * testRate);

        // The octave passes the six diffuser stages, whose straight path carries only 0.68^6 (-20 dB) and whose
        // other paths start 7.3 ms later, so its edge trails the plain echo's by a few milliseconds (about 6 ms);
        // it never comes first. Reading the tape 1536 samples too early put it 25 ms ahead.
        const double lagMs = (octaveEdge - plainEdge) / testRate * 1000.0;
        EXPECT_GE(lagMs, 0.0);
        EXPECT_LE(lagMs, 10.0);
    }
}

TEST(DelayStereo, WidthSpreadsTheHeadsApart)
{
    auto values = plainDelay();
    values.push_back({ids::delayWidth, 100.0f});
    DelayRig rig(values);
    const auto out = rig.render(clicks(2, 2 * D, {{1000, 0.5f}}));

    // Half of 6 % of 300 ms is 432 samples, plus the 0.8 ms wobble at 0.37 Hz, a quarter through its first cycle.
    const int left = peakIndex(out, 0, 0, out.getNumSamples());
    const int right = peakIndex(out, 1, 0, out.getNumSamples());
    EXPECT_NEAR(1000 + D - left, 440, 25);
    EXPECT_NEAR(right - (1000 + D), 440, 25);
}

TEST(DelayStereo, NoWidthKeepsTheChannelsApart)
{
    DelayRig rig(plainDelay());
    juce::AudioBuffer<float> in(2, 2 * D);
    in.clear();
    addBurst(in, 0, 1000, 0.25f);
    const auto out = rig.render(in);
    EXPECT_GT(burstLevel(out, 0, 1000 + D), 0.05);
    EXPECT_LT(peak(out, 1, 0, out.getNumSamples()), 1.0e-6f);
}

TEST(DelayDucking, LowersTheEchoesWhileTheInputIsLoud)
{
    struct Case
    {
        float thresholdDb, inputDb, amount;
    };
    // Ducking starts at the threshold and is complete 20 dB above it; the echoes fall to 1 - 0.875 * amount.
    for (const auto& c : {Case{0.0f, -8.0f, 0.0f}, Case{-28.0f, -8.0f, 1.0f}, Case{-28.0f, -18.0f, 0.5f}})
    {
        DelayRig plain(plainDelay());
        auto values = plainDelay();
        values.push_back({ids::delayDuck, c.thresholdDb});
        DelayRig ducked(values);

        juce::AudioBuffer<float> in(2, int(1.5 * testRate));
        in.clear();
        const auto level = float(std::pow(10.0, c.inputDb / 20.0));
        addSine(in, 0, level);
        addSine(in, 1, level);
        const auto reference = tailLevel(plain.render(in));
        const auto out = ducked.render(in);

        // The peak envelope of a steady sine settles about half a decibel under its peak (6 ms attack towards each
        // peak, 280 ms release between them), which lowers the amount by about 0.022 where it is not clamped.
        EXPECT_NEAR(ducked.processor().duckAmounts[0].load(), c.amount, 0.03) << c.thresholdDb << " " << c.inputDb;
        EXPECT_NEAR(tailLevel(out) / reference, 1.0 - 0.875 * c.amount, 0.03) << c.thresholdDb << " " << c.inputDb;
    }
}
