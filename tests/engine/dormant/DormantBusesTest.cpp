// The sibling editions' tremolo, reverb bus and modulation bus: what preparation leaves in them, the targets the
// fixed parameter values (or other values stored into their fallbacks) give them, the reverb bus's gains keeping time
// with the audio, and the drift generators' points across preparations and resets.

#include "engine/support/SectionTestSupport.h"
#include "TestSupport.h"

#include "engine/dormant/ModulationBus.h"
#include "engine/dormant/ReverbBus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using karsvel::test::PreparedProcessor;
using Transport = KarsvelEffectsAudioProcessor::Transport;

namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr double rates[] = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};

// Steps a linear smoother takes from 0 to a new target of 1: its ramp length. Works on a copy.
int rampSteps(juce::SmoothedValue<float> smoother)
{
    smoother.setCurrentAndTargetValue(0.0f);
    smoother.setTargetValue(1.0f);
    int steps = 0;
    while (smoother.isSmoothing() && steps < 1000000)
    {
        smoother.getNextValue();
        ++steps;
    }
    return steps;
}

// floor(seconds x rate): the ramp length a reset to `seconds` gives.
int stepsFor(double seconds, double rate)
{
    return int(std::floor(seconds * rate));
}

double onePoleForTime(double tau, double rate)
{
    return 1.0 - std::exp(-1.0 / (tau * rate));
}

double onePoleForFrequency(double hz, double rate)
{
    return 1.0 - std::exp(-karsvel::twoPi * hz / rate);
}

// ---------------------------------------------------------------------------------------------------------------------
// Tremolo

TEST(DormantTremolo, PreparedAtEveryRateWithTheBandSplitAtItsCrossover)
{
    struct Case
    {
        float crossoverSetting; // stored into the fallback before a second preparation
        double crossoverHz;     // where the split then lies
    };
    const Case cases[] = {{900.0f, 900.0}, {200.0f, 200.0}, {1500.0f, 1500.0}, {5000.0f, 2000.0}, {nan, 200.0}};

    for (const double rate : rates)
    {
        PreparedProcessor p(rate);
        auto& proc = *p.processor;
        auto& tremolo = proc.tremolo;
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, crossover setting " << c.crossoverSetting);
            // The first preparation designs at the target the previous targets left; preparing again after a change
            // designs at the new one, with every filter state cleared.
            proc.tremoloCrossover->store(c.crossoverSetting);
            proc.prepareToPlay(rate, 512);
            tremolo.tremoloLowPass[1].s1[0] = 0.5;
            tremolo.tremoloHighPass[0].s2[1] = 0.5;
            tremolo.tremoloPhase = 0.7;
            proc.prepareToPlay(rate, 512);

            EXPECT_EQ(tremolo.tremoloSampleRate, rate);
            EXPECT_EQ(tremolo.tremoloCrossoverTarget, c.crossoverHz);
            EXPECT_EQ(tremolo.tremoloCrossoverHz, c.crossoverHz);
            for (int k = 0; k < 2; ++k)
            {
                // Butterworth: -3.01 dB at the corner, unity in the pass band. The 32768-sample impulse response
                // has died away far below 0.01 dB for a corner of 200 Hz at 192 kHz.
                EXPECT_NEAR(karsvel::test::impulseDb(tremolo.tremoloLowPass[k], c.crossoverHz, rate), -3.0103, 0.01);
                EXPECT_NEAR(karsvel::test::impulseDb(tremolo.tremoloHighPass[k], c.crossoverHz, rate), -3.0103, 0.01);
                EXPECT_NEAR(karsvel::test::impulseDb(tremolo.tremoloLowPass[k], 20.0, rate), 0.0, 0.01);
                EXPECT_NEAR(karsvel::test::impulseDb(tremolo.tremoloHighPass[k], rate * 0.45, rate), 0.0, 0.01);
                for (int ch = 0; ch < 2; ++ch)
                {
                    EXPECT_EQ(tremolo.tremoloLowPass[k].s1[ch], 0.0);
                    EXPECT_EQ(tremolo.tremoloLowPass[k].s2[ch], 0.0);
                    EXPECT_EQ(tremolo.tremoloHighPass[k].s1[ch], 0.0);
                    EXPECT_EQ(tremolo.tremoloHighPass[k].s2[ch], 0.0);
                }
            }
            EXPECT_EQ(tremolo.tremoloPhase, 0.0);
            EXPECT_DOUBLE_EQ(tremolo.tremoloGlide, onePoleForTime(0.05, rate));
            EXPECT_EQ(rampSteps(tremolo.tremoloDepthGain), stepsFor(0.03, rate));
            EXPECT_EQ(rampSteps(tremolo.tremoloBalanceGain), stepsFor(0.03, rate));
            EXPECT_EQ(rampSteps(tremolo.tremoloDriveGain), stepsFor(0.03, rate));
            EXPECT_EQ(rampSteps(tremolo.tremoloOnGain), stepsFor(0.02, rate));
        }
    }
}

struct TremoloCase
{
    const char* name;
    // Parameter values stored into the fallbacks.
    float sync, speed, note, depth, shape, stereo, crossover, balance, drive, on;
    Transport transport;
    // Expected targets.
    double rateHz;
    float depthTarget, shapeAmount, stereoAmount;
    double crossoverHz;
    float balanceTarget, driveTarget, onTarget;
    bool locksToGrid;
    double lockedPhase;
};

class DormantTremoloTargets : public testing::TestWithParam<TremoloCase>
{
};

TEST_P(DormantTremoloTargets, FollowTheParameterValuesAndTheTransport)
{
    const auto& c = GetParam();
    PreparedProcessor p(48000.0);
    auto& proc = *p.processor;
    auto& tremolo = proc.tremolo;

    proc.tremoloSync->store(c.sync);
    proc.tremoloSpeed->store(c.speed);
    proc.tremoloNote->store(c.note);
    proc.tremoloDepth->store(c.depth);
    proc.tremoloShape->store(c.shape);
    proc.tremoloStereo->store(c.stereo);
    proc.tremoloCrossover->store(c.crossover);
    proc.tremoloBalance->store(c.balance);
    proc.tremoloDrive->store(c.drive);
    proc.tremoloOn->store(c.on);

    // Without snap: targets move, the running increment and phase only move when the phase locks to the grid.
    const double runningIncrement = 0.001;
    tremolo.tremoloPhaseIncrement = runningIncrement;
    tremolo.tremoloPhase = 0.123;
    proc.updateTargets(c.transport, false);

    const double incrementTarget = c.rateHz / 48000.0;
    EXPECT_NEAR(tremolo.tremoloPhaseIncrementTarget, incrementTarget, incrementTarget * 1.0e-6);
    EXPECT_FLOAT_EQ(tremolo.tremoloDepthGain.getTargetValue(), c.depthTarget);
    EXPECT_FLOAT_EQ(tremolo.tremoloShapeAmount, c.shapeAmount);
    EXPECT_FLOAT_EQ(tremolo.tremoloStereoAmount, c.stereoAmount);
    EXPECT_EQ(tremolo.tremoloCrossoverTarget, c.crossoverHz);
    EXPECT_FLOAT_EQ(tremolo.tremoloBalanceGain.getTargetValue(), c.balanceTarget);
    EXPECT_FLOAT_EQ(tremolo.tremoloDriveGain.getTargetValue(), c.driveTarget);
    EXPECT_EQ(tremolo.tremoloOnGain.getTargetValue(), c.onTarget);
    if (c.locksToGrid)
    {
        EXPECT_NEAR(tremolo.tremoloPhase, c.lockedPhase, 1.0e-12);
        EXPECT_EQ(tremolo.tremoloPhaseIncrement, tremolo.tremoloPhaseIncrementTarget);
    }
    else
    {
        EXPECT_EQ(tremolo.tremoloPhase, 0.123);
        EXPECT_EQ(tremolo.tremoloPhaseIncrement, runningIncrement);
    }
    // The crossover only moves the split at the next preparation.
    EXPECT_EQ(tremolo.tremoloCrossoverHz, 900.0);

    // With snap every smoother and the increment settle on their targets.
    proc.updateTargets(c.transport, true);
    EXPECT_EQ(tremolo.tremoloPhaseIncrement, tremolo.tremoloPhaseIncrementTarget);
    EXPECT_FLOAT_EQ(tremolo.tremoloDepthGain.getCurrentValue(), c.depthTarget);
    EXPECT_FLOAT_EQ(tremolo.tremoloBalanceGain.getCurrentValue(), c.balanceTarget);
    EXPECT_FLOAT_EQ(tremolo.tremoloDriveGain.getCurrentValue(), c.driveTarget);
    EXPECT_EQ(tremolo.tremoloOnGain.getCurrentValue(), c.onTarget);
}

const Transport stopped{120.0, 2.5, false};
const Transport playing{120.0, 2.5, true};

// The cases in rows, kept by hand.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, DormantTremoloTargets,
    testing::Values(
        // This edition's fixed values: free at table index 0 (0.5 Hz), everything off, crossover 900 Hz.
        TremoloCase{"FixedValues", 0, 0, 0, 0, 0, 0, 900, 0, 0, 0, playing, 0.5, 0, 0, 0, 900, 0, 0, 0, false, 0},
        // Index 4.5 lies geometrically between 4 and 6 Hz: 4 x 1.5^0.5. Out-of-range settings are limited.
        TremoloCase{"FreeBetweenTableEntries", 0, 4.5f, 0, 50, 150, -5, 5000, -250, 30, 1, playing,
                    4.898979485566356, 0.5f, 1, 0, 2000, -1, 0.3f, 1, false, 0},
        TremoloCase{"FreePastTheTableEnd", 0, 12, 0, 100, 40, 60, 100, 25, 100, 0.4f, stopped, 12, 1, 0.4f, 0.6f,
                    200, 0.25f, 1, 0, false, 0},
        // Synced 1/4 at 120 bpm: 2 Hz; a stopped transport keeps the free-running phase.
        TremoloCase{"SyncedStopped", 1, 0, 5, 0, 0, 0, 900, 0, 0, 0, stopped, 2, 0, 0, 0, 900, 0, 0, 0, false, 0},
        // Synced 1/1 (4 beats) while playing at quarter note 2.5: 0.5 Hz, phase 2.5 / 4.
        TremoloCase{"SyncedWholeNotePlaying", 1, 0, 8, 0, 0, 0, 900, 0, 0, 0, playing, 0.5, 0, 0, 0, 900, 0, 0, 0,
                    true, 0.625},
        // 1/8T (1/3 beat) at 90 bpm: 4.5 Hz; quarter note 7.25 is 21.75 cycles.
        TremoloCase{"SyncedTripletPlaying", 1, 0, 1, 0, 0, 0, 900, 0, 0, 0, Transport{90.0, 7.25, true}, 4.5, 0, 0,
                    0, 900, 0, 0, 0, true, 0.75},
        // A pre-roll position before the first beat still gives a phase in 0..1.
        TremoloCase{"SyncedPreRoll", 1, 0, 5, 0, 0, 0, 900, 0, 0, 0, Transport{120.0, -0.25, true}, 2, 0, 0, 0, 900,
                    0, 0, 0, true, 0.75},
        // 1/16 at 999 bpm would be 66.6 Hz: limited to 40 Hz. A tempo below 20 bpm counts as 20: 1/4 gives 1/3 Hz.
        TremoloCase{"SyncedFastestIsLimited", 1, 0, 0, 0, 0, 0, 900, 0, 0, 0, Transport{999.0, 0.0, false}, 40, 0,
                    0, 0, 900, 0, 0, 0, false, 0},
        TremoloCase{"SyncedSlowTempoCountsAsTwenty", 1, 0, 5, 0, 0, 0, 900, 0, 0, 0, Transport{5.0, 0.0, false},
                    1.0 / 3.0, 0, 0, 0, 900, 0, 0, 0, false, 0},
        // Values that are not numbers land on the low end of their range: a free tremolo at 0.5 Hz, crossover
        // 200 Hz, shape, stereo, balance and drive at their lowest, off; the phase does not lock.
        TremoloCase{"NotANumber", nan, nan, nan, 0, nan, nan, nan, nan, nan, nan, playing, 0.5, 0, 0, 0, 200, -1, 0,
                    0, false, 0}),
    [](const testing::TestParamInfo<TremoloCase>& testInfo) { return std::string(testInfo.param.name); });
// clang-format on

TEST(DormantTremolo, HostPositionThatIsNotANumberLeavesThePhaseRunning)
{
    PreparedProcessor p(48000.0);
    auto& proc = *p.processor;
    proc.tremoloSync->store(1.0f);
    proc.tremoloNote->store(5.0f);
    proc.tremolo.tremoloPhase = 0.25;
    for (const double position : {double(nan), std::numeric_limits<double>::infinity()})
    {
        proc.updateTargets(Transport{120.0, position, true}, false);
        EXPECT_EQ(proc.tremolo.tremoloPhase, 0.25);
    }
    proc.updateTargets(Transport{120.0, 3.5, true}, false);
    EXPECT_NEAR(proc.tremolo.tremoloPhase, 0.5, 1.0e-12);
}

// ---------------------------------------------------------------------------------------------------------------------
// Reverb bus

TEST(DormantReverbBus, PreparedAtEveryRateFromItsFixedStart)
{
    for (const double rate : rates)
    {
        SCOPED_TRACE(rate);
        karsvel::ReverbBus bus;
        // A bus that has run: every prepared value must be set again, not kept.
        bus.reverbBusLevel = 3.0;
        bus.reverbBusLevels[3] = -1.0;
        bus.reverbBusSmoothers[2].target[1] = 0.4f;
        bus.reverbBusSmoothers[2].current[1] = 0.9f;
        bus.reverbDrift.phase = 0.6;
        bus.reverbDuckEnvelope = 0.5f;
        bus.reverbBusScratch.history[11] = 2.0;
        bus.reverbBusScratch.filterStates[0] = 2.0;
        bus.reverbBusScratch.level = 2.0f;
        bus.reverbBusScratch.hold = 2.0;
        bus.prepare(rate);
        bus.prepare(rate);

        EXPECT_EQ(bus.reverbBusSampleRate, rate);
        EXPECT_EQ(bus.reverbDrift.sampleRate, rate);
        EXPECT_EQ(bus.reverbBusLevel, 0.1);
        for (const double level : bus.reverbBusLevels)
            EXPECT_EQ(level, 0.1);
        EXPECT_DOUBLE_EQ(bus.reverbBusBandCoefficients[0], onePoleForFrequency(5500.0, rate));
        EXPECT_DOUBLE_EQ(bus.reverbBusBandCoefficients[1], onePoleForFrequency(35.0, rate));
        for (const auto& smoother : bus.reverbBusSmoothers)
            EXPECT_DOUBLE_EQ(smoother.coefficient, onePoleForTime(0.02, rate));
        EXPECT_EQ(bus.reverbBusSmoothers[2].current[1], 0.4f);
        EXPECT_DOUBLE_EQ(bus.reverbDrift.step, 1.0 / (0.7 * rate));
        EXPECT_EQ(bus.reverbDrift.phase, 0.0);
        EXPECT_EQ(bus.reverbDrift.points[0], 0.3534358739852905);
        EXPECT_EQ(bus.reverbDrift.points[1], -0.6566964387893677);
        EXPECT_EQ(bus.reverbDrift.state, 0x2bf15ee8u);
        EXPECT_EQ(bus.reverbDrift.rate, 0.0);
        EXPECT_DOUBLE_EQ(bus.reverbBusGlide, onePoleForTime(0.05, rate));
        EXPECT_EQ(bus.reverbDuckEnvelope, 0.0f);
        EXPECT_EQ(bus.reverbBusScratch.level, 0.0f);
        EXPECT_EQ(bus.reverbBusScratch.hold, 0.0);
        for (const double v : bus.reverbBusScratch.history)
            EXPECT_EQ(v, 0.0);
        for (const double v : bus.reverbBusScratch.filterStates)
            EXPECT_EQ(v, 0.0);
    }
}

TEST(DormantReverbBus, DriftDrawsNewPointsAtEveryResetAndRestartsAtEveryPreparation)
{
    karsvel::ReverbBus bus;
    EXPECT_EQ(bus.reverbDrift.state, 0x9e3779b9u);
    bus.prepare(48000.0);

    // The generator written out independently continues from the prepared state 0x2bf15ee8.
    karsvel::test::ReferenceXorshift reference{0x2bf15ee8u};
    double previous[2] = {bus.reverbDrift.points[0], bus.reverbDrift.points[1]};
    for (int reset = 0; reset < 4; ++reset)
    {
        bus.reverbDrift.phase = 0.5;
        bus.reverbBusLevel = 0.7;
        bus.reverbBusSmoothers[0].target[0] = 0.25f;
        bus.reverbBusScratch.history[0] = 1.0;
        bus.reverbDuckEnvelope = 0.3f;
        bus.reset();

        const double first = double(reference.next());
        const double second = double(reference.next());
        EXPECT_EQ(bus.reverbDrift.points[0], first) << "reset " << reset;
        EXPECT_EQ(bus.reverbDrift.points[1], second) << "reset " << reset;
        EXPECT_EQ(bus.reverbDrift.state, reference.state);
        EXPECT_FALSE(first == previous[0] && second == previous[1]);
        previous[0] = first;
        previous[1] = second;

        // Everything else is as prepared.
        EXPECT_EQ(bus.reverbDrift.phase, 0.0);
        EXPECT_EQ(bus.reverbDrift.rate, 0.0);
        EXPECT_EQ(bus.reverbBusLevel, 0.1);
        EXPECT_EQ(bus.reverbBusSmoothers[0].current[0], 0.25f);
        EXPECT_EQ(bus.reverbBusScratch.history[0], 0.0);
        EXPECT_EQ(bus.reverbDuckEnvelope, 0.0f);
        EXPECT_DOUBLE_EQ(bus.reverbDrift.step, 1.0 / (0.7 * 48000.0));
    }
    // The first two resets' points, worked out once by hand from 0x2bf15ee8.
    karsvel::ReverbBus check;
    check.prepare(48000.0);
    check.reset();
    EXPECT_EQ(check.reverbDrift.points[0], -0.955825686454773);
    EXPECT_EQ(check.reverbDrift.points[1], -0.45680952072143555);
    EXPECT_EQ(check.reverbDrift.state, 0x4587443eu);
    check.reset();
    EXPECT_EQ(check.reverbDrift.points[0], -0.897628128528595);
    EXPECT_EQ(check.reverbDrift.points[1], 0.8366736173629761);
    EXPECT_EQ(check.reverbDrift.state, 0xeb181f24u);

    // A new preparation, at any rate, starts from the fixed points again.
    bus.prepare(96000.0);
    EXPECT_EQ(bus.reverbDrift.points[0], 0.3534358739852905);
    EXPECT_EQ(bus.reverbDrift.points[1], -0.6566964387893677);
    EXPECT_EQ(bus.reverbDrift.state, 0x2bf15ee8u);
}

struct ReverbBusCase
{
    const char* name;
    float type, on, mix, duck, width;
    float plate, hall, room, onTarget, mixTarget, duckDb, widthTarget;
};

class DormantReverbBusTargets : public testing::TestWithParam<ReverbBusCase>
{
};

TEST_P(DormantReverbBusTargets, FollowTheParameterValues)
{
    const auto& c = GetParam();
    PreparedProcessor p(48000.0);
    auto& proc = *p.processor;
    proc.reverbType->store(c.type);
    proc.reverbOn->store(c.on);
    proc.reverbMix->store(c.mix);
    proc.reverbDuck->store(c.duck);
    proc.reverbWidth->store(c.width);
    proc.updateTargets(Transport{}, true);

    const auto& bus = proc.reverbBus;
    EXPECT_EQ(bus.plateWeight.getCurrentValue(), c.plate);
    EXPECT_EQ(bus.hallWeight.getCurrentValue(), c.hall);
    EXPECT_EQ(bus.roomWeight.getCurrentValue(), c.room);
    EXPECT_EQ(bus.reverbOnGain.getCurrentValue(), c.onTarget);
    EXPECT_FLOAT_EQ(bus.reverbMixGain.getCurrentValue(), c.mixTarget);
    EXPECT_EQ(bus.reverbDuckDb, c.duckDb);
    EXPECT_FLOAT_EQ(bus.reverbWidthGain.getCurrentValue(), c.widthTarget);
}

// The cases in rows, kept by hand.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, DormantReverbBusTargets,
    testing::Values(
        // This edition's fixed values: spring (type 0), off, mix 0, no ducking, full width.
        ReverbBusCase{"FixedValues", 0, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 1},
        ReverbBusCase{"Plate", 1, 1, 40, -12, 50, 1, 0, 0, 1, 0.4f, -12, 0.5f},
        ReverbBusCase{"Hall", 2, 0.6f, 100, -40, 0, 0, 1, 0, 1, 1, -40, 0},
        ReverbBusCase{"Room", 3, 0.4f, 25, 0, 75, 0, 0, 1, 0, 0.25f, 0, 0.75f},
        // The type rounds to the nearest whole number; one that names no plate, hall or room weighs none.
        ReverbBusCase{"TypeRoundsDown", 1.4f, 0, 0, 0, 100, 1, 0, 0, 0, 0, 0, 1},
        ReverbBusCase{"TypeRoundsUp", 2.6f, 0, 0, 0, 100, 0, 0, 1, 0, 0, 0, 1},
        ReverbBusCase{"TypeBeyondTheLast", 7, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 1},
        ReverbBusCase{"TypeBelowTheFirst", -3, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 1},
        ReverbBusCase{"TypeNotANumber", nan, nan, 0, 0, 100, 0, 0, 0, 0, 0, 0, 1}),
    [](const testing::TestParamInfo<ReverbBusCase>& testInfo) { return std::string(testInfo.param.name); });
// clang-format on

TEST(DormantReverbBus, GainsKeepTimeWithTheAudio)
{
    // 20 ms ramps are 960 steps at 48 kHz and 30 ms ramps 1440; host blocks of 100 samples run as sub-blocks of 32,
    // 32, 32 and 4, and every sub-block advances the gains by its length. A linear ramp in float is exact to a few
    // units in the last place after 480 steps.
    PreparedProcessor p(48000.0);
    auto& proc = *p.processor;
    // The first block after preparation settles its targets at once; the ramps start from a running processor.
    juce::AudioBuffer<float> first(2, 64);
    first.clear();
    p.process(first, 64);
    proc.reverbOn->store(1.0f);
    proc.reverbType->store(2.0f);
    proc.reverbMix->store(100.0f);
    proc.reverbWidth->store(0.0f);

    juce::AudioBuffer<float> buffer(2, 480);
    buffer.clear();
    p.process(buffer, 100);

    const auto& bus = proc.reverbBus;
    EXPECT_NEAR(bus.reverbOnGain.getCurrentValue(), 0.5f, 1.0e-5f);
    EXPECT_NEAR(bus.hallWeight.getCurrentValue(), 0.5f, 1.0e-5f);
    EXPECT_NEAR(bus.reverbMixGain.getCurrentValue(), 1.0f / 3.0f, 1.0e-5f);
    EXPECT_NEAR(bus.reverbWidthGain.getCurrentValue(), 2.0f / 3.0f, 1.0e-5f);
    EXPECT_EQ(bus.plateWeight.getCurrentValue(), 0.0f);

    juce::AudioBuffer<float> more(2, 960);
    more.clear();
    p.process(more, 100);
    EXPECT_EQ(bus.reverbOnGain.getCurrentValue(), 1.0f);
    EXPECT_EQ(bus.hallWeight.getCurrentValue(), 1.0f);
    EXPECT_EQ(bus.reverbMixGain.getCurrentValue(), 1.0f);
    EXPECT_EQ(bus.reverbWidthGain.getCurrentValue(), 0.0f);
    EXPECT_FALSE(bus.reverbMixGain.isSmoothing());
}

TEST(DormantReverbBus, GainRampLengthsFollowTheRate)
{
    for (const double rate : rates)
    {
        PreparedProcessor p(rate);
        const auto& bus = p.processor->reverbBus;
        for (const auto* gain : {&bus.reverbOnGain, &bus.plateWeight, &bus.hallWeight, &bus.roomWeight})
            EXPECT_EQ(rampSteps(*gain), stepsFor(0.02, rate)) << rate;
        for (const auto* gain : {&bus.reverbMixGain, &bus.reverbWidthGain})
            EXPECT_EQ(rampSteps(*gain), stepsFor(0.03, rate)) << rate;
    }
}

// ---------------------------------------------------------------------------------------------------------------------
// Modulation bus

TEST(DormantModulationBus, PreparedAtEveryRate)
{
    for (const double rate : rates)
    {
        SCOPED_TRACE(rate);
        karsvel::modulation::ModulationBus bus;
        std::array<karsvel::modulation::BbdModulator, 3> modulators;
        bus.modDelayGlide.target[0] = 0.25;
        bus.modDelayGlide.target[1] = 0.5;
        bus.modDelayPair[1] = 4.0;
        bus.modInputControls[1].target[0] = 0.3f;
        bus.modOutputControls[8].target[1] = 0.6f;
        bus.modScratch.phases[9] = 1.0;
        bus.modScratch.flags = 7;
        bus.modCuts[5].lowTarget = 400.0f;
        bus.prepare(rate, modulators);
        bus.modDelayBuffer.buffer[3] = 1.0f;
        bus.modDelayBuffer.write = 9;
        bus.prepare(rate, modulators);

        EXPECT_EQ(bus.modSampleRate, rate);
        EXPECT_EQ(bus.modDelaySampleRate, rate);
        EXPECT_EQ(bus.modDrift.sampleRate, rate);
        EXPECT_EQ(bus.modDelayBuffer.size(), int(std::ceil(0.012 * rate)) + 4);
        EXPECT_EQ(bus.modDelayBuffer.write, 0u);
        for (const float sample : bus.modDelayBuffer.buffer)
            ASSERT_EQ(sample, 0.0f);
        EXPECT_EQ(bus.modDelayGlide.current[0], 0.25);
        EXPECT_EQ(bus.modDelayGlide.current[1], 0.5);
        EXPECT_EQ(bus.modDelayPair[0], 0.0);
        EXPECT_EQ(bus.modDelayPair[1], 1.3);
        for (const auto& control : bus.modInputControls)
            EXPECT_DOUBLE_EQ(control.coefficient, onePoleForTime(0.03, rate));
        EXPECT_EQ(bus.modInputControls[1].current[0], 0.3f);
        EXPECT_DOUBLE_EQ(bus.modEnvelopeCoefficients[0], onePoleForTime(0.004, rate));
        EXPECT_DOUBLE_EQ(bus.modEnvelopeCoefficients[1], onePoleForTime(0.18, rate));
        EXPECT_DOUBLE_EQ(bus.modEnvelopeCoefficients[2], onePoleForTime(0.008, rate));
        EXPECT_DOUBLE_EQ(bus.modDrift.step, 1.0 / (0.7 * rate));
        EXPECT_EQ(bus.modDrift.phase, 0.0);
        EXPECT_EQ(bus.modDrift.points[0], 0.4369314908981323);
        EXPECT_EQ(bus.modDrift.points[1], 0.23077595233917236);
        EXPECT_EQ(bus.modDrift.state, 0x9d8a10adu);
        EXPECT_EQ(bus.modDrift.rate, 0.0);
        EXPECT_DOUBLE_EQ(bus.modGlide, onePoleForTime(0.05, rate));
        for (const auto& control : bus.modVoiceControls)
            EXPECT_DOUBLE_EQ(control.coefficient, onePoleForTime(0.03, rate));
        for (const auto& gain : bus.modGains)
            EXPECT_EQ(rampSteps(gain), stepsFor(0.03, rate));
        for (const auto& control : bus.modOutputControls)
            EXPECT_DOUBLE_EQ(control.coefficient, onePoleForTime(0.02, rate));
        EXPECT_EQ(bus.modOutputControls[8].current[1], 0.6f);
        for (const auto& cut : bus.modCuts)
            EXPECT_EQ(cut.sampleRate, rate);
        EXPECT_EQ(bus.modCuts[5].low, 400.0f);
        EXPECT_EQ(bus.modCuts[5].lowEnable, 1.0f);
        EXPECT_EQ(bus.modScratch.phases[9], 0.0);
        EXPECT_EQ(bus.modScratch.flags, 0);

        // The modulators are prepared with the bus.
        for (const auto& modulator : modulators)
        {
            EXPECT_EQ(modulator.sampleRate, rate);
            EXPECT_EQ(modulator.bufferLength, int(std::ceil(0.05 * rate)) + 8);
        }
    }
}
} // namespace
