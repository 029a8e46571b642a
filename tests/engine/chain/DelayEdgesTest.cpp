// Audio facts of the delay at its ends and edges, measured on audio rendered through the processor: the tone filters'
// corners and timing at both ends of the knob, the mix law, a switched-off delay, the delay time's limits, the ducking
// dynamics, the octave's level and the stereo spread's limits and wobble.

#include "engine/support/DelayRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <optional>
#include <vector>

using namespace karsvel::test;
namespace ids = karsvel::ids;

namespace
{
constexpr int D = delay300ms;
constexpr double pi = 3.14159265358979323846;

// The complex amplitude of the `hz` component of a channel over [from, to): a Hann-windowed single-bin transform.
std::complex<double> component(const juce::AudioBuffer<float>& b, int channel, double hz, int from, int to,
                               double rate = testRate)
{
    std::complex<double> sum;
    const int n = to - from;
    for (int i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * pi * i / n);
        sum += w * double(b.getSample(channel, from + i)) * std::polar(1.0, -2.0 * pi * hz * (from + i) / rate);
    }
    return sum;
}

// The response at `hz` of a second-order Butterworth section designed with the audio cookbook's formulas.
std::complex<double> butterworth(bool lowPass, double corner, double hz, double rate)
{
    const double w = 2.0 * pi * corner / rate, alpha = std::sin(w) / std::sqrt(2.0), c = std::cos(w);
    const double a0 = 1.0 + alpha;
    const double b0 = (lowPass ? 1.0 - c : 1.0 + c) / (2.0 * a0), b1 = (lowPass ? 2.0 : -2.0) * b0;
    const double a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
    const auto z1 = std::polar(1.0, -2.0 * pi * hz / rate);
    return (b0 + b1 * z1 + b0 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1);
}

std::vector<ParameterValue> with(std::vector<ParameterValue> values, std::initializer_list<ParameterValue> more)
{
    values.insert(values.end(), more);
    return values;
}

juce::AudioBuffer<float> sine(int length, float level, double hz)
{
    juce::AudioBuffer<float> b(2, length);
    b.clear();
    addSine(b, 0, level, hz);
    addSine(b, 1, level, hz);
    return b;
}
} // namespace

TEST(DelayTone, CornersAndTimingAtBothEndsOfTheKnob)
{
    // The tone pair is a Butterworth low-pass and high-pass: tone 0 passes 220 Hz to 1.8 kHz, tone 10 45 Hz to 12 kHz,
    // tone 5 99.5 Hz to 4.65 kHz. The heads read earlier by the low-pass's group delay at 0 Hz, sqrt(2) fs / (2 pi f):
    // 125 us at 1.8 kHz, 19 us at 12 kHz.
    struct Tone
    {
        float knob;
        double lowPassHz, highPassHz;
    };
    const Tone dark{0.0f, 1800.0, 220.0}, bright{10.0f, 12000.0, 45.0}, middle{5.0f, 4647.6, 99.50};
    struct Case
    {
        const char* what;
        Tone tone, reference;
        double hz;
    };
    // Each echo is compared with the echo at another tone, at the same frequency: the tape path's own response and
    // latency cancel, and what remains is the two tone pairs' responses and the difference of their compensations.
    const Case cases[] = {
        {"tone 0, high-pass corner", dark, bright, 220.0},     {"tone 0, low-pass corner", dark, bright, 1800.0},
        {"tone 0, between its corners", dark, bright, 700.0},  {"tone 10, high-pass corner", bright, middle, 45.0},
        {"tone 10, low-pass corner", bright, middle, 12000.0},
    };

    // At 96 kHz: the heads' Catmull-Rom reading loses up to a decibel near a quarter of the rate, by an amount that
    // depends on the fraction of the read position, which each tone's compensation moves; at 12 kHz and 96 kHz the
    // loss is below a hundredth of a decibel.
    constexpr double rate = 96000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto echo = [&c](const Tone& tone)
        {
            PreparedProcessor p(rate);
            for (const auto& v : with(plainDelay(), {{ids::delayTone, tone.knob}}))
                p.set(v.id, v.value);
            p.processor->prepareToPlay(rate, 512);
            juce::AudioBuffer<float> b(2, int(1.6 * rate));
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < b.getNumSamples(); ++i)
                    b.setSample(ch, i, float(0.05 * std::sin(2.0 * pi * c.hz * i / rate)));
            p.process(b, 512);
            return component(b, 0, c.hz, int(0.6 * rate), int(1.6 * rate), rate);
        };
        const auto response = [&c](const Tone& tone)
        {
            const double compensationSeconds = std::sqrt(2.0) / (2.0 * pi * tone.lowPassHz);
            return butterworth(true, tone.lowPassHz, c.hz, rate) * butterworth(false, tone.highPassHz, c.hz, rate) *
                   std::polar(1.0, 2.0 * pi * c.hz * compensationSeconds);
        };

        const auto measured = echo(c.tone) / echo(c.reference);
        const auto expected = response(c.tone) / response(c.reference);

        // At -26 dBFS the tape model is linear to a thousandth of a decibel; the reading's interpolation shifts 12 kHz
        // by under 0.01 rad. A corner 2 % off moves its response by 0.15 dB there; a compensation of the wrong sign at
        // tone 0 is 0.9 rad at 700 Hz, none at all 0.47 rad.
        EXPECT_NEAR(dB(std::abs(measured)), dB(std::abs(expected)), 0.03);
        EXPECT_NEAR(std::arg(measured / expected), 0.0, 0.02);
    }
}

TEST(DelayMix, DryAndWetGainsFollowTheMixLaw)
{
    // Up to 50 % the dry signal stays at full level while the echo rises; above it the echo stays at full level and
    // the dry signal falls to nothing at 100 %.
    struct Case
    {
        float mix;
        float dry, wet;
    };
    const Case cases[] = {{25.0f, 1.0f, 0.5f}, {50.0f, 1.0f, 1.0f}, {75.0f, 0.5f, 1.0f}};

    DelayRig full(plainDelay());
    const auto in = clicks(2, 2 * D, {{1000, 0.5f}});
    const auto reference = full.render(in);
    const int echoAt = peakIndex(reference, 0, D, 2 * D);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mix);
        DelayRig rig(with(plainDelay(), {{ids::delayMix, c.mix}}));
        const auto out = rig.render(in);
        for (int ch = 0; ch < 2; ++ch)
        {
            // The click passes at the dry gain (the tape path is silent there); the echo is the full mix's echo at the
            // wet gain, the tape's content being the same at every mix.
            EXPECT_NEAR(out.getSample(ch, 1000) / 0.5f, c.dry, 1.0e-6f);
            EXPECT_NEAR(out.getSample(ch, echoAt) / reference.getSample(ch, echoAt), c.wet, 1.0e-5f);
        }
    }
}

TEST(DelayOn, SwitchedOffTheInputNoLongerReachesTheTapeWhileTheEchoesRingOut)
{
    // Click A with the delay on, then the delay switched off (bypassed at once: its 20 ms crossfade is 960 samples),
    // then click B, then the delay on again, before B's echoes would come.
    struct Case
    {
        const char* what;
        float mode;
        int laterEchoOfA; // where A comes out again after the delay is back on
    };
    constexpr int a = 1000, off = 2000, b = 3000, on = 16000;
    // Tape: A repeats at the delay (under the bypass) and, with feedback, again at 2D; B would at b + D. Reverse: the
    // capture plays backwards, a click at t coming out at about D - t and again 2D - t, plus the tape path's latency
    // (300 samples): B would come again at 2D - b.
    const Case cases[] = {{"Tape", 0.0f, a + 2 * D}, {"Reverse", 2.0f, 2 * D - a}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto render = [&](bool withB)
        {
            DelayRig rig(with(plainDelay(), {{ids::delayMode, c.mode}, {ids::delayFeedback, 50.0f}}));
            auto out = clicks(2, 3 * D,
                              withB ? std::vector<std::pair<int, float>>{{a, 0.25f}, {b, 0.25f}}
                                    : std::vector<std::pair<int, float>>{{a, 0.25f}});
            const auto stretch = [&](int from, int to)
            {
                juce::AudioBuffer<float> part(out.getArrayOfWritePointers(), 2, from, to - from);
                rig.rig.process(part, 512);
            };
            stretch(0, off);
            rig.set(ids::delayOn, 0.0f);
            stretch(off, on);
            rig.set(ids::delayOn, 1.0f);
            stretch(on, out.getNumSamples());
            return out;
        };
        const auto withoutB = render(false);
        const auto withB = render(true);

        // A's echoes rang on underneath the bypass.
        EXPECT_GT(peak(withoutB, 0, c.laterEchoOfA - 100, c.laterEchoOfA + 700), 0.01f)
            << "A again at " << c.laterEchoOfA;

        // B passes untouched under the bypass and leaves no trace: the tape, or in Reverse mode the capture, recorded
        // silence, so everything else is the same to the last bit.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < withB.getNumSamples(); ++i)
                ASSERT_EQ(withB.getSample(ch, i) - withoutB.getSample(ch, i), i == b ? 0.25f : 0.0f)
                    << "channel " << ch << " sample " << i;
    }
}

TEST(DelayTime, LimitsOfTheTimeAndTheTempo)
{
    struct Case
    {
        const char* what;
        float sync, note, timeIndex;
        std::optional<double> bpm; // nullopt: the host reports no tempo
        bool reportsPosition;
        double seconds;
    };
    const Case cases[] = {
        {"1/1 at 60 bpm is 4 s, capped", 1.0f, 8.0f, 5.0f, 60.0, true, 2.0},
        {"1/16 at 999 bpm is 15 ms, raised", 1.0f, 0.0f, 5.0f, 999.0, true, 0.02},
        {"1/4 at 2000 bpm counts as 999", 1.0f, 5.0f, 5.0f, 2000.0, true, 60.0 / 999.0},
        {"1/16 at 10 bpm counts as 20", 1.0f, 0.0f, 5.0f, 10.0, true, 0.25 * 60.0 / 20.0},
        {"1/4 without a tempo counts as 120", 1.0f, 5.0f, 5.0f, std::nullopt, true, 0.5},
        {"1/4 at a tempo of 0 counts as 120", 1.0f, 5.0f, 5.0f, 0.0, true, 0.5},
        {"1/4 without a position counts as 120", 1.0f, 5.0f, 5.0f, 140.0, false, 0.5},
        {"free time, the shortest", 0.0f, 0.0f, 0.0f, 140.0, true, 0.02},
        {"free time, the longest", 0.0f, 0.0f, 9.0f, 140.0, true, 2.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        DelayRig rig(
            with(plainDelay(), {{ids::delaySync, c.sync}, {ids::delayNote, c.note}, {ids::delayTime, c.timeIndex}}));
        rig.rig.playHead.bpm = c.bpm;
        rig.rig.playHead.reportsPosition = c.reportsPosition;
        rig.rig.playHead.playing = true;

        // The first block after preparation takes the host's tempo; a click's echo peaks within 3 samples of its time.
        const int expected = int(std::lround(c.seconds * testRate));
        const auto out = rig.render(clicks(2, expected + 4000, {{100, 0.5f}}));
        EXPECT_NEAR(peakIndex(out, 0, 0, out.getNumSamples()) - 100, expected, 3);
    }
}

TEST(DelayDucking, AttackReleaseAndAnEnvelopeThatHoldsWhileDuckingIsOff)
{
    // A quiet steady sine makes a steady echo; a constant input of 0.5 (-6 dB) drives the ducking at a -20 dB
    // threshold. Ducking scales the echo and nothing else, so the ratio of the ducked to an unducked render is the
    // ducking gain 1 - 0.875 a, with a = (envelope dB + 20) / 20: the envelope can be read from every sample, between
    // 0.1 (-20 dB) and 0.5.
    const int length = int(3.0 * testRate);
    auto input = sine(length, 0.001f, 1000.0);
    const auto trigger = [&input](double from, double to)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = int(from * testRate); i < int(to * testRate); ++i)
                input.addSample(ch, i, 0.5f);
    };
    trigger(0.5, 1.0);
    trigger(1.5, 1.65);

    DelayRig plain(plainDelay());
    const auto reference = plain.render(input);

    // Ducking on, except from 1.6 s to 2.6 s, while the constant input stops.
    DelayRig ducked(with(plainDelay(), {{ids::delayDuck, -20.0f}}));
    juce::AudioBuffer<float> out(input);
    const auto stretch = [&](double from, double to)
    {
        juce::AudioBuffer<float> part(out.getArrayOfWritePointers(), 2, int(from * testRate),
                                      int(to * testRate) - int(from * testRate));
        ducked.rig.process(part, 480);
    };
    stretch(0.0, 1.6);
    ducked.set(ids::delayDuck, 0.0f);
    stretch(1.6, 2.6);
    ducked.set(ids::delayDuck, -20.0f);
    stretch(2.6, 3.0);

    // The envelope at each sample where the echo is large enough to divide by; -1 elsewhere.
    const auto envelopeAt = [&](int i)
    {
        const float r = reference.getSample(0, i);
        if (std::abs(r) < 0.3f * 0.001f)
            return -1.0;
        const double amount = (1.0 - out.getSample(0, i) / r) / 0.875;
        return std::pow(10.0, (amount * 20.0 - 20.0) / 20.0);
    };
    // The first sample from `from` on where the envelope crosses `level` upwards (or downwards).
    const auto crossing = [&](double from, double level, bool upwards)
    {
        for (int i = int(from * testRate); i < length; ++i)
        {
            const double e = envelopeAt(i);
            if (e >= 0.0 && (upwards ? e >= level : e <= level))
                return i;
        }
        return -1;
    };

    // Charging towards 0.5 with 6 ms: from 0.2 to 0.4 takes 6 ms * ln(0.3 / 0.1). Falling from 0.5 with 280 ms: from
    // 0.4 to 0.2 takes 280 ms * ln 2. The quiet sine moves the constant by 0.2 %, well inside a sample at attack and
    // inside 0.1 ms at release; the echo reads the envelope only where it is not near a zero crossing (a sample or
    // two of jitter).
    const double attackMs = (crossing(0.5, 0.4, true) - crossing(0.5, 0.2, true)) / testRate * 1000.0;
    EXPECT_NEAR(attackMs, 6.0 * std::log(3.0), 0.06);
    const double releaseMs = (crossing(1.0, 0.2, false) - crossing(1.0, 0.4, false)) / testRate * 1000.0;
    EXPECT_NEAR(releaseMs, 280.0 * std::log(2.0), 1.0);

    // While ducking is off the echo is untouched and the envelope keeps the value it had: switched on again a second
    // later, it starts from about 0.5 (running on, it would have fallen to 0.5 e^(-0.95 / 0.28), below the threshold).
    for (int i = int(1.62 * testRate); i < int(2.6 * testRate); ++i)
        ASSERT_EQ(out.getSample(0, i), reference.getSample(0, i)) << "sample " << i;
    const int back = crossing(2.6, 0.0, true);
    EXPECT_NEAR(envelopeAt(back), 0.5, 0.01);
}

TEST(DelayOctave, PlainAndShiftedHeadsEachAtSevenTenths)
{
    // Octave mode mixes 0.7 of the plain head with 0.7 of its octave (through the shifter, whose overlap-add keeps a
    // steady sine's level, and the all-pass diffusers, which keep any level). Each is compared with Tape mode's echo
    // of a sine at its own frequency, so the tape path's response cancels.
    const auto echoLevel = [](float mode, double inputHz, double measuredHz)
    {
        DelayRig rig(with(plainDelay(), {{ids::delayMode, mode}}));
        const auto out = rig.render(sine(int(1.6 * testRate), 0.05f, inputHz));
        return std::abs(component(out, 0, measuredHz, int(0.6 * testRate), int(1.6 * testRate)));
    };
    const double plainRatio = echoLevel(3.0f, 440.0, 440.0) / echoLevel(0.0f, 440.0, 440.0);
    const double octaveRatio = echoLevel(3.0f, 440.0, 880.0) / echoLevel(0.0f, 880.0, 880.0);

    // The plain head is exact (the tape model is linear at this level, to a hundredth of a decibel); the phase
    // vocoder keeps a steady sine's level to a few hundredths of a decibel. Half or full level would be 2.9 and 3.1 dB
    // away.
    EXPECT_NEAR(dB(plainRatio), dB(0.7), 0.05);
    EXPECT_NEAR(dB(octaveRatio), dB(0.7), 0.2);
}

TEST(DelayStereo, SpreadLimitsAndItsWobble)
{
    // Width 100 %: the left channel reads at D - s and the right at D + s, with s = fs / 2 * (clamp(6 % of the delay,
    // 6 ms, 30 ms) + 0.8 ms * sin(2 pi 0.37 Hz t)). 50 ms of delay gives 3 ms, raised to 6 ms; 2 s gives 120 ms, cut to
    // 30 ms. The wobble's phase starts at preparation; its peaks fall at 0.676 s and 3.378 s, its troughs at 2.027 s.
    struct Case
    {
        const char* what;
        float timeIndex;
        double delaySeconds, apartSeconds, echoSeconds;
    };
    const Case cases[] = {
        {"50 ms, 6 ms floor, wobble at its peak", 1.0f, 0.05, 0.006, 0.25 / 0.37},
        {"50 ms, 6 ms floor, wobble at its trough", 1.0f, 0.05, 0.006, 0.75 / 0.37},
        {"2 s, 30 ms cap, wobble at its peak", 9.0f, 2.0, 0.03, 1.25 / 0.37},
        {"2 s, 30 ms cap, wobble at its trough", 9.0f, 2.0, 0.03, 0.75 / 0.37},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        DelayRig rig(with(plainDelay(), {{ids::delayTime, c.timeIndex}, {ids::delayWidth, 100.0f}}));
        const int click = int(std::lround((c.echoSeconds - c.delaySeconds) * testRate));
        const auto out = rig.render(clicks(2, int(c.echoSeconds * testRate) + 4000, {{click, 0.5f}}));

        const double wobble = std::sin(2.0 * pi * 0.37 * c.echoSeconds);
        const double spread = testRate / 2.0 * (c.apartSeconds + 0.0008 * wobble);
        const int left = peakIndex(out, 0, 0, out.getNumSamples());
        const int right = peakIndex(out, 1, 0, out.getNumSamples());

        // Each echo peaks within a sample of its read time; the wobble alone moves each side by 19 samples.
        EXPECT_NEAR(right - left, 2.0 * spread, 2.0);
        EXPECT_NEAR((left + right) / 2.0, click + c.delaySeconds * testRate, 2.0);
    }
}
