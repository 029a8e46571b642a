// Preparing the engine: every host rate, preparing again (same or other rate) sounds like a fresh processor, the
// first targets come without asking the play head, rates that are not usable leave the processor unprepared, and a
// non-finite processed sample resets every section so the following blocks are clean.

#include "engine/support/DelayRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace karsvel::test;
namespace ids = karsvel::ids;

namespace
{
constexpr double allRates[] = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};

juce::AudioBuffer<float> noise(int length, float level, int seed)
{
    juce::Random random(seed);
    juce::AudioBuffer<float> b(2, length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample(ch, i, level * (random.nextFloat() * 2.0f - 1.0f));
    return b;
}

// A delay that exercises the whole tape path: feedback, saturation, wow, width, half wet.
std::vector<ParameterValue> busyDelay()
{
    return {{ids::delaySync, 0.0f},        {ids::delayTime, 4.0f},        {ids::delayFeedback, 70.0f},
            {ids::delaySaturation, 60.0f}, {ids::delayWowFlutter, 40.0f}, {ids::delayWidth, 80.0f},
            {ids::delayMix, 50.0f},        {ids::delayTone, 6.0f},        {ids::delayLowCut, 80.0f},
            {ids::delayHighCut, 9000.0f}};
}

void setAll(PreparedProcessor& p, const std::vector<ParameterValue>& values)
{
    for (const auto& v : values)
        p.set(v.id, v.value);
}

// Output of `input` through the processor in host blocks of 512.
juce::AudioBuffer<float> render(PreparedProcessor& p, juce::AudioBuffer<float> input)
{
    p.process(input, 512);
    return input;
}

void expectSameAudio(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    ASSERT_EQ(a.getNumSamples(), b.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ(a.getSample(ch, i), b.getSample(ch, i)) << "channel " << ch << " sample " << i;
}

void expectFinite(const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            ASSERT_TRUE(std::isfinite(b.getSample(ch, i))) << "channel " << ch << " sample " << i;
}

// A play head that counts how often it is asked.
struct CountingPlayHead : FakePlayHead
{
    mutable int calls = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        ++calls;
        return FakePlayHead::getPosition();
    }
};
} // namespace

TEST(EnginePreparation, EveryHostRatePreparesAndRunsSeconds)
{
    for (const double rate : allRates)
    {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        PreparedProcessor p(rate, 1024);
        auto& proc = *p.processor;
        EXPECT_TRUE(proc.prepared);
        EXPECT_EQ(proc.getLatencySamples(), 0);
        EXPECT_EQ(proc.sampleRate, rate);
        EXPECT_EQ(proc.numChannels, 2);
        EXPECT_EQ(proc.tremolo.tremoloSampleRate, rate);
        EXPECT_EQ(proc.tapeDelay.sampleRate, rate);
        EXPECT_EQ(proc.reverbBus.reverbBusSampleRate, rate);
        EXPECT_EQ(proc.modulationBus.modDelayBuffer.size(), int(std::ceil(0.012 * rate)) + 4);
        EXPECT_EQ(proc.modulators[2].sampleRate, rate);

        // One quiet click through a plain delay: the repeat lands 300 ms later at every rate. The heads subtract the
        // tape path's latency (the oversampler's, the tape model's 6 ms base wow delay and the 44 us of its playback
        // low-pass) and the tone low-pass's group delay at 0 Hz, in samples of this rate. A low-pass's impulse
        // response peaks before its group delay at 0 Hz: by 0.86 / w for the tone's Butterworth section (11 us at
        // 12 kHz) and by about 18 us for the 7 kHz playback low-pass (Q 0.55), so the peak may come up to 29 us early,
        // plus the interpolation's smear of a few samples.
        // The click is quiet (-60 dBFS) because the tape's magnetisation keeps a remanence after a loud click: its
        // slow swing after the echo (which only the 5-7 Hz high-passes take away) is as large as the echo's own peak
        // from 88.2 kHz up, where a one-sample click spreads its energy over a band mostly above the playback and
        // tone low-passes. At -60 dBFS that swing stays below a fifth of the echo's peak.
        for (const auto& v : plainDelay())
            p.set(v.id, v.value);
        proc.prepareToPlay(rate, 1024);
        const int delay = int(std::lround(0.3 * rate));
        const auto echo = render(p, clicks(2, delay + 4000, {{1000, 0.001f}}));
        int best = 0;
        for (int i = 0; i < echo.getNumSamples(); ++i)
            if (std::abs(echo.getSample(0, i)) > std::abs(echo.getSample(0, best)))
                best = i;
        EXPECT_NEAR(best, 1000 + delay, 3.0 + std::ceil(0.000029 * rate));

        // Three seconds with feedback, saturation, wow and width, through every mode in turn.
        setAll(p, busyDelay());
        proc.prepareToPlay(rate, 1024);
        const auto driftState = proc.modulators[0].drifts[0].state;
        const int quarter = int(0.75 * rate);
        for (int mode = 0; mode < 4; ++mode)
        {
            p.set(ids::delayMode, float(mode));
            const auto out = render(p, noise(quarter, 0.4f, mode));
            expectFinite(out);
            EXPECT_GT(out.getMagnitude(0, quarter / 2, quarter / 2), 0.01f) << "mode " << mode;
        }
        EXPECT_EQ(proc.getLatencySamples(), 0);
        // No processed sample was ever non-finite: the sections were never reset.
        EXPECT_EQ(proc.modulators[0].drifts[0].state, driftState);
    }
}

TEST(EnginePreparation, ChannelCountFollowsTheInputBus)
{
    for (const int channels : {1, 2})
    {
        PreparedProcessor p(48000.0, 512, channels);
        EXPECT_EQ(p.processor->numChannels, channels);
    }
}

TEST(EnginePreparation, PreparingAgainSoundsLikeAFreshProcessor)
{
    struct Case
    {
        double firstRate;
        double secondRate;
    };
    // The same rate twice, a rise and a fall.
    const Case cases[] = {{48000.0, 48000.0}, {44100.0, 96000.0}, {192000.0, 48000.0}, {88200.0, 176400.0}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.firstRate << " Hz, then " << c.secondRate << " Hz");
        const auto input = noise(int(1.5 * c.secondRate), 0.3f, 11);

        PreparedProcessor fresh(c.secondRate);
        setAll(fresh, busyDelay());
        fresh.processor->prepareToPlay(c.secondRate, 512);
        const auto expected = render(fresh, input);

        // A processor with history at its first rate (echoes on the tape, glides under way, reverb bus gains
        // moving), then prepared twice in a row at the second: every trace of the past is gone.
        PreparedProcessor used(c.firstRate);
        setAll(used, busyDelay());
        used.processor->reverbMix->store(60.0f);
        render(used, noise(int(0.8 * c.firstRate), 0.5f, 12));
        used.processor->reverbMix->store(0.0f);
        used.set(ids::delayFeedback, 20.0f);
        used.set(ids::delayFeedback, 70.0f);
        used.processor->setRateAndBufferSizeDetails(c.secondRate, 512);
        used.processor->prepareToPlay(c.secondRate, 512);
        used.processor->prepareToPlay(c.secondRate, 512);

        EXPECT_EQ(used.processor->reverbBus.reverbMixGain.getCurrentValue(), 0.0f);
        expectSameAudio(render(used, input), expected);
    }
}

TEST(EnginePreparation, FirstTargetsUse120BeatsPerMinuteWithoutAskingThePlayHead)
{
    ScopedAppDataRoot appData;
    CountingPlayHead playHead;
    playHead.bpm = 60.0;
    KarsvelEffectsAudioProcessor processor;
    processor.setPlayHead(&playHead);
    setParameter(processor.parameters, ids::delaySync, 1.0f);
    setParameter(processor.parameters, ids::delayNote, 5.0f); // 1/4
    processor.setRateAndBufferSizeDetails(48000.0, 512);
    processor.prepareToPlay(48000.0, 512);

    // 1/4 at 120 bpm is 0.5 s; the play head is only read by the render call.
    EXPECT_EQ(playHead.calls, 0);
    EXPECT_EQ(processor.tapeDelay.targetDelaySamples, 24000.0);
    EXPECT_EQ(processor.tapeDelay.delaySamples, 24000.0);

    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    EXPECT_EQ(playHead.calls, 1);
    EXPECT_EQ(processor.tapeDelay.targetDelaySamples, 48000.0);
}

// The tape model's parameter block: the tape's fixed character, with the drive and the wow depth from the saturation
// and wow/flutter knobs; snapped at preparation, handed over as targets by every block.
TEST(EnginePreparation, TapeModelGetsTheTapesCharacterWithDriveAndWowFromTheKnobs)
{
    struct Field
    {
        double karsvel::TapeModelParams::*field;
        const char* name;
        double value;
    };
    const auto fixedCharacter = {
        Field{&karsvel::TapeModelParams::emphasisTau, "emphasisTau", 0.00007},
        Field{&karsvel::TapeModelParams::tapeLevelDb, "tapeLevelDb", 7.0},
        Field{&karsvel::TapeModelParams::bumpHz, "bumpHz", 18.0},
        Field{&karsvel::TapeModelParams::bumpGainDb, "bumpGainDb", 3.0},
        Field{&karsvel::TapeModelParams::bumpQ, "bumpQ", 0.8},
        Field{&karsvel::TapeModelParams::subsonicHz, "subsonicHz", 7.0},
        Field{&karsvel::TapeModelParams::dipHz, "dipHz", 90.0},
        Field{&karsvel::TapeModelParams::dipGainDb, "dipGainDb", -1.0},
        Field{&karsvel::TapeModelParams::fallbackCutoffHz, "fallbackCutoffHz", 11500.0},
        Field{&karsvel::TapeModelParams::wowRate, "wowRate", 0.5},
        Field{&karsvel::TapeModelParams::dipQ, "dipQ", 1.4},
        Field{&karsvel::TapeModelParams::reversibility, "reversibility", 0.6},
        Field{&karsvel::TapeModelParams::shelfHz, "shelfHz", 10000.0},
        Field{&karsvel::TapeModelParams::shelfGainDb, "shelfGainDb", 0.0},
        Field{&karsvel::TapeModelParams::modelMix, "modelMix", 1.0},
    };
    const auto expectBlock = [&](const karsvel::TapeModelParams& p, double driveDb, double wowDepth)
    {
        for (const auto& f : fixedCharacter)
            EXPECT_EQ(p.*(f.field), f.value) << f.name;
        EXPECT_DOUBLE_EQ(p.driveDb, driveDb);
        EXPECT_DOUBLE_EQ(p.wowDepth, wowDepth);
    };

    ScopedAppDataRoot appData;
    KarsvelEffectsAudioProcessor processor;
    setParameter(processor.parameters, ids::delaySaturation, 100.0f);
    setParameter(processor.parameters, ids::delayWowFlutter, 50.0f);
    processor.setRateAndBufferSizeDetails(48000.0, 512);
    processor.prepareToPlay(48000.0, 512);
    expectBlock(processor.tapeDelay.model.params, 18.0, 0.015 * 0.25 * 1.4);
    EXPECT_FALSE(processor.tapeDelay.model.paramsPending);

    setParameter(processor.parameters, ids::delaySaturation, 0.0f);
    setParameter(processor.parameters, ids::delayWowFlutter, 100.0f);
    juce::AudioBuffer<float> buffer(2, 32);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    expectBlock(processor.tapeDelay.model.targetParams, -12.0, 0.015 * 1.4);
}

TEST(EnginePreparation, UnusableRateLeavesTheProcessorUnprepared)
{
    const double unusable[] = {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity()};
    for (const double rate : unusable)
    {
        SCOPED_TRACE(rate);
        PreparedProcessor p(48000.0);
        auto& proc = *p.processor;
        proc.prepareToPlay(rate, 512);
        EXPECT_FALSE(proc.prepared);
        EXPECT_EQ(proc.sampleRate, 48000.0);

        // Audio passes untouched while unprepared.
        const auto in = noise(600, 0.5f, 3);
        expectSameAudio(render(p, in), in);

        // A usable rate brings the processor back.
        proc.prepareToPlay(44100.0, 512);
        EXPECT_TRUE(proc.prepared);
        EXPECT_EQ(proc.tremolo.tremoloSampleRate, 44100.0);
    }
}

TEST(EnginePreparation, NonFiniteProcessedSampleResetsEverySectionAndTheNextBlocksAreClean)
{
    PreparedProcessor poisoned(48000.0);
    PreparedProcessor fresh(48000.0);
    for (auto* p : {&poisoned, &fresh})
    {
        setAll(*p, busyDelay());
        p->processor->prepareToPlay(48000.0, 512);
    }
    auto& proc = *poisoned.processor;

    // Echoes on the tape and dormant state that has moved away from its prepared values.
    render(poisoned, noise(24000, 0.5f, 21));
    proc.tremolo.tremoloLowPass[0].s1[1] = 0.25;
    proc.tremolo.tremoloHighPass[1].s2[0] = 0.25;
    proc.tremolo.tremoloPhase = 0.4;
    proc.reverbBus.reverbBusLevel = 0.8;
    proc.reverbBus.reverbDrift.phase = 0.3;
    proc.reverbBus.reverbBusScratch.history[5] = 1.0;
    const auto modulatorDriftState = proc.modulators[1].drifts[0].state;

    // The stereo image's energy tracker turns to NaN, so the whole processed block is not finite.
    proc.tapeDelay.pairEnergy = std::numeric_limits<float>::quiet_NaN();
    const auto bad = render(poisoned, noise(512, 0.5f, 22));
    expectFinite(bad);
    EXPECT_EQ(bad.getSample(0, 100), 0.0f);
    EXPECT_EQ(bad.getSample(1, 400), 0.0f);

    // Every section is back at its prepared state; the drifts carry on with new points.
    EXPECT_EQ(proc.tremolo.tremoloLowPass[0].s1[1], 0.0);
    EXPECT_EQ(proc.tremolo.tremoloHighPass[1].s2[0], 0.0);
    EXPECT_EQ(proc.tremolo.tremoloPhase, 0.0);
    EXPECT_EQ(proc.reverbBus.reverbBusLevel, 0.1);
    EXPECT_EQ(proc.reverbBus.reverbDrift.phase, 0.0);
    EXPECT_EQ(proc.reverbBus.reverbBusScratch.history[5], 0.0);
    EXPECT_EQ(proc.reverbBus.reverbDrift.points[0], -0.955825686454773);
    EXPECT_EQ(proc.reverbBus.reverbDrift.points[1], -0.45680952072143555);
    EXPECT_EQ(proc.reverbBus.reverbDrift.state, 0x4587443eu);
    EXPECT_NE(proc.modulators[1].drifts[0].state, modulatorDriftState);
    EXPECT_EQ(proc.tapeDelay.pairEnergy, 0.0f);
    EXPECT_TRUE(proc.delayIdle);

    // From the next block on it sounds exactly like a processor that never saw the fault.
    const auto input = noise(48000, 0.3f, 23);
    expectSameAudio(render(poisoned, input), render(fresh, input));

    // A second fault draws the next points again.
    proc.tapeDelay.pairEnergy = std::numeric_limits<float>::quiet_NaN();
    render(poisoned, noise(512, 0.5f, 24));
    EXPECT_EQ(proc.reverbBus.reverbDrift.points[0], -0.897628128528595);
    EXPECT_EQ(proc.reverbBus.reverbDrift.points[1], 0.8366736173629761);
}
