#include "engine/dormant/SpringReverb.h"

#include <algorithm>
#include <cmath>

namespace karsvel
{
namespace
{
// Line lengths of the three springs of each channel, milliseconds.
constexpr double springDelaysMs[6] = {31.0, 37.3, 43.9, 33.4, 40.1, 46.7};
// Chirp detune of spring k of each channel (the fourth entry is spare).
constexpr float springDetune[4] = {0.0f, 0.035f, -0.035f, 0.0f};

constexpr int lowStageCount = 70;
constexpr int highStageCount = 40;
constexpr float highCascadeCoefficient = -0.55f;
constexpr double dampingHz = 5500.0;
constexpr double presenceHz = 2400.0;
constexpr double presenceGainDb = 2.5;
constexpr double lowCutHz = 150.0;

// Decay limits the targets keep; a decay outside them would turn a loop gain to 0 or above 1.
constexpr float minDecaySeconds = 0.2f;
constexpr float maxDecaySeconds = 20.0f;
} // namespace

SpringReverb::SpringReverb()
{
    randomState.state = 0x5b12;
}

float SpringReverb::chirpFor(float drip, float detune) noexcept
{
    const float x = 0.3f + 0.5f * drip + detune;
    const float r = (1.0f + x) / (1.0f - x) * 1.4285714285714286f;
    return (r - 1.0f) / (r + 1.0f);
}

double SpringReverb::groupDelay(double a, double w) noexcept
{
    return (1.0 - a * a) / (1.0 + 2.0 * a * std::cos(w) + a * a);
}

double SpringReverb::splitFrequency() const noexcept
{
    // The decimated band's Nyquist frequency, kept below the host's own: at rates where no decimation happens
    // (below about 12.9 kHz) the split would otherwise sit exactly on Nyquist, where the design degenerates.
    return std::min(0.45 * sampleRate, 0.5 * sampleRate / double(decimation));
}

void SpringReverb::prepare(double newSampleRate)
{
    for (auto& line : preDelay)
        line.setSize(int(std::ceil(0.25 * newSampleRate)) + 8);
    preDelaySamples.reset(newSampleRate, 0.05);

    sampleRate = newSampleRate;
    decimation = std::max(1, reverb::nearestInt(sampleRate / 8600.0));
    maxExcursion = 1.2e-4 * sampleRate;

    lowStages = lowStageCount;
    lowStates.assign(size_t(lowStages * decimation), {});
    highStages = highStageCount;
    highDecimation = 1;
    highStates.assign(size_t(highStages), {});

    std::fill(std::begin(chirp), std::end(chirp), chirpFor(dripCurrent, 0.0f));
    std::fill(std::begin(highCoefficient), std::end(highCoefficient), highCascadeCoefficient);

    envelopeCoefficients[0] = float(onePoleForTime(0.005, sampleRate));
    envelopeCoefficients[1] = float(onePoleForTime(0.4, sampleRate));

    // Above 4800 Hz the peak at 2400 Hz is well-formed; lower rates keep it below Nyquist.
    presence.setPeak(std::min(0.45 * sampleRate, presenceHz), sampleRate, 2.0, presenceGainDb);

    const double decimatedNyquist = 0.5 * sampleRate / double(decimation);
    const double lowW = twoPi * 1000.0 * double(decimation) / sampleRate;
    const double highW = twoPi * 6000.0 / sampleRate;

    for (int ch = 0; ch < channels; ++ch)
    {
        for (int k = 0; k < springsPerChannel; ++k)
        {
            auto& spring = springs[size_t(ch)][size_t(k)];
            const int lane = springsPerChannel * ch + k;

            spring.detune = springDetune[k];
            chirp[lane] = chirpFor(dripCurrent, spring.detune);

            spring.bandLimit[0].setLowPass(0.92 * decimatedNyquist, sampleRate, 2.0 * 0.5412);
            spring.bandLimit[1].setLowPass(0.92 * decimatedNyquist, sampleRate, 2.0 * 1.3066);
            spring.highSplit.setButterworthHighPass(splitFrequency(), sampleRate);

            spring.damping.setLowPass(dampingHz, sampleRate);

            spring.delay = springDelaysMs[lane] * 0.001 * sampleRate;
            spring.highDelay = 0.55 * spring.delay;

            const int lineLength = int(std::ceil(spring.delay + maxExcursion)) + 8;
            spring.lowLine.setSize(lineLength);
            spring.highLine.setSize(lineLength);

            spring.lowTotalDelay = lowStages * decimation * groupDelay(chirp[lane], lowW) + spring.delay;
            spring.highTotalDelay = highStages * groupDelay(highCascadeCoefficient, highW) + spring.highDelay;
        }
    }

    lowCut.setButterworthHighPass(lowCutHz, sampleRate);
    cut.prepare(sampleRate);
    inputGain.reset(sampleRate, 0.05);
    outputGain.reset(sampleRate, 0.05);

    reset();
    updateDrip(dripCurrent);
    designTone();
}

void SpringReverb::updateDrip(float drip) noexcept
{
    const double lowW = twoPi * 1000.0 * double(decimation) / sampleRate;
    for (int ch = 0; ch < channels; ++ch)
    {
        for (int k = 0; k < springsPerChannel; ++k)
        {
            auto& spring = springs[size_t(ch)][size_t(k)];
            const int lane = springsPerChannel * ch + k;
            chirp[lane] = chirpFor(drip, spring.detune);
            spring.lowTotalDelay = lowStages * decimation * groupDelay(chirp[lane], lowW) + spring.delay;
        }
    }

    dripAmount = 0.5f * drip;

    // Flat up to drip 0.5, then up to +10 dB above 1500 Hz at drip 1.
    const double shelfGainDb = std::max(2.0 * double(drip) - 1.0, 0.0) * 10.0;
    dripShelf.setHighShelf(std::min(0.49 * sampleRate, 1500.0), sampleRate, shelfGainDb);

    // Loop gains for a 60 dB decay over the decay time, the low band's corrected for the damping filter's loss at
    // 1 kHz; the high band decays twice as fast.
    const double T = double(std::clamp(decayCurrent, minDecaySeconds, maxDecaySeconds)) * sampleRate;
    const double ratio = std::tan(pi * 1000.0 / sampleRate) / std::tan(pi * dampingHz / sampleRate);
    const double R = 1.0 / std::sqrt(1.0 + ratio * ratio);
    for (auto& channel : springs)
    {
        for (auto& spring : channel)
        {
            spring.feedback[0] = float(std::pow(10.0, -3.0 * spring.lowTotalDelay / T) / R);
            spring.feedback[1] = float(std::pow(10.0, -3.0 * spring.highTotalDelay / (0.5 * T)));
        }
    }
}

void SpringReverb::setTargets(const Targets& targets, bool snap) noexcept
{
    decayTarget = clampValue(targets.decaySeconds, minDecaySeconds, maxDecaySeconds);
    reverb::setGainDb(inputGain, targets.inputDb, snap);
    reverb::setGainDb(outputGain, targets.outputDb, snap);
    toneTarget = clampValue(targets.tone, 0.0f, 1.0f);
    dripTarget = clampValue(targets.drip, 0.0f, 1.0f);
    setSmoother(preDelaySamples, clampValue(targets.preDelaySeconds, 0.0f, 0.25f) * float(sampleRate), snap);
    cut.setTargets(targets.lowCutHz, targets.highCutHz, snap);

    if (snap)
    {
        decayCurrent = decayTarget;
        toneCurrent = toneTarget;
        dripCurrent = dripTarget;
        updateDrip(dripCurrent);
        designTone();
    }
}

void SpringReverb::reset() noexcept
{
    for (auto& line : preDelay)
        line.clear();
    for (auto& state : lowStates)
        state.fill(0.0f);
    for (auto& state : highStates)
        state.fill(0.0f);
    lowPhase = 0;
    highPhase = 0;

    for (auto& channel : springs)
    {
        for (auto& spring : channel)
        {
            spring.bandLimit[0].reset();
            spring.bandLimit[1].reset();
            spring.highSplit.reset();
            spring.damping.reset();
            spring.lowLine.clear();
            spring.highLine.clear();
            std::fill(std::begin(spring.modulation), std::end(spring.modulation), 0.0);
        }
    }

    presence.reset();
    lowCut.reset();
    dripShelf.reset();
    toneFilter.reset();
    cut.reset();

    // Each spring wobbles with a fresh random period of 0.4 to 1.2 s; the generator runs on across resets.
    randomDraws = 0;
    for (auto& channel : springs)
        for (auto& spring : channel)
            spring.wobbleStep = 1.0 / ((0.4 + (1.2 - 0.4) * randomState.nextUnit()) * sampleRate);

    restartFlag = true;
    restartCount = 0;
}

void SpringReverb::designTone() noexcept
{
    toneApplied = toneCurrent;
    toneFilter.setButterworthLowPass(std::min(0.45 * sampleRate, 2500.0 * std::pow(2.0, 2.0 * toneCurrent)),
                                     sampleRate);
}
} // namespace karsvel
