/*
 * Sets up a stereo plate reverb whose delays are given in samples at a reference rate and rescaled
 * to the current rate by scaled. prepare sizes the pre-delay, six input diffusers per channel and
 * two tanks of modulated all-pass, delays, all-passes, dispersion and onset all-passes, sets
 * damping and base gains, then calls reset, designTone and designDecay. setTargets and
 * applyDensity later adjust decay, tone and all-pass gains.
 */
#include "engine/dormant/PlateReverb.h"

#include <algorithm>
#include <cmath>

namespace karsvel
{
namespace
{
// Delays in samples at 29761 Hz.
constexpr int diffuserDelays[6] = {142, 107, 379, 277, 557, 801};
constexpr float diffuserGains[6] = {0.75f, 0.75f, 0.625f, 0.625f, 0.6f, 0.6f};
constexpr int tankAllPassADelays[2] = {672, 908};
constexpr int tankDelayADelays[2] = {4453, 4217};
constexpr int tankAllPassBDelays[2] = {1800, 2656};
constexpr int tankDelayBDelays[2] = {3720, 3163};
constexpr int dispersionDelays[6] = {67, 113, 173, 79, 131, 191};
constexpr int onsetDelays[2] = {211, 331};

constexpr float dispersionGain = 0.55f;
constexpr float tankAllPassGain = 0.5f;
constexpr float onsetGain = 0.6f;

constexpr float minDecaySeconds = 0.2f;
constexpr float maxDecaySeconds = 20.0f;
} // namespace

int PlateReverb::scaled(int referenceSamples) const noexcept
{
    // Proportional rescaling: at twice the reference rate 142 samples become 284.
    return reverb::nearestInt(double(referenceSamples) * sampleRate / referenceRate);
}

void PlateReverb::sizeAllPass(reverb::AllPass& allPass, int referenceSamples, float gain)
{
    const int n = scaled(referenceSamples);
    // At least one sample of delay and a buffer two beyond it, never under 4.
    allPass.setSize(std::max(1, n), std::max(n, 2) + 2);
    allPass.gain = gain;
}

void PlateReverb::sizeLine(reverb::Line& line, int& length, int referenceSamples)
{
    const int n = scaled(referenceSamples);
    // length is the delay used; the buffer is two samples longer, at least 4.
    length = std::max(1, n);
    line.setSize(std::max(n, 2) + 2);
}

void PlateReverb::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;

    // 200 ms of pre-delay plus four samples: 9604 at 48000 Hz.
    const int preDelayLength = std::max(int(std::ceil(0.2 * sampleRate)), 0) + 4;
    for (int ch = 0; ch < 2; ++ch)
    {
        preDelay[ch].setSize(preDelayLength);
        for (int i = 0; i < 6; ++i)
            sizeAllPass(diffusers[ch][i], diffuserDelays[i], diffuserGains[i]);
    }

    modulationExcursion = 0.00045 * sampleRate;

    for (int t = 0; t < 2; ++t)
    {
        const int n = scaled(tankAllPassADelays[t]);
        modulatedDelay[t] = std::max(1, n);
        // Extra room for four excursions of 0.45 ms: 21.6 samples each at 48000 Hz, so ceil(86.4)
        // = 87 extra plus 4.
        modulatedAllPass[t].setSize(modulatedDelay[t] + int(std::ceil(4.0 * modulationExcursion)) + 4);
        sizeLine(tankDelay1[t], tankDelay1Length[t], tankDelayADelays[t]);
        sizeAllPass(tankAllPass[t], tankAllPassBDelays[t], tankAllPassGain);
        sizeLine(tankDelay2[t], tankDelay2Length[t], tankDelayBDelays[t]);
        for (int m = 0; m < 3; ++m)
            sizeAllPass(dispersion[t][m], dispersionDelays[3 * t + m], dispersionGain);
        sizeAllPass(onsetAllPass[t], onsetDelays[t], onsetGain);
    }

    dampingCoefficients[0] = float(onePoleForFrequency(400.0, sampleRate));
    dampingCoefficients[1] = float(onePoleForFrequency(14000.0, sampleRate));
    dampingCoefficients[2] = float(onePoleForFrequency(5500.0, sampleRate));

    cut.prepare(sampleRate);

    // With densityApplied back at 1 and base gains restored, applyDensity rescales from them.
    densityApplied = 1.0f;
    for (auto& chain : diffusers)
        for (int i = 0; i < 6; ++i)
            chain[i].gain = diffuserGains[i];
    for (auto& tank : dispersion)
        for (auto& allPass : tank)
            allPass.gain = dispersionGain;

    inputGain.reset(sampleRate, 0.05);
    outputGain.reset(sampleRate, 0.05);
    preDelaySamples.reset(sampleRate, 0.05);

    reset();
    designTone();
    designDecay();
}

void PlateReverb::applyDensity(float factor) noexcept
{
    if (factor == densityApplied)
        return;

    densityApplied = factor;
    for (auto& chain : diffusers)
        for (int i = 0; i < 6; ++i)
            chain[i].gain = std::min(diffuserGains[i] * factor, 0.85f);
    for (auto& tank : dispersion)
        for (auto& allPass : tank)
            allPass.gain = std::min(dispersionGain * factor, 0.7f);
}

void PlateReverb::setTargets(const Targets& targets, bool snap) noexcept
{
    reverb::setTankTargets(*this, targets, minDecaySeconds, maxDecaySeconds, snap);
    if (snap)
    {
        designDecay();
        designTone();
    }
}

void PlateReverb::reset() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        preDelay[ch].clear();
        for (auto& allPass : diffusers[ch])
            allPass.clear();
    }
    for (int t = 0; t < 2; ++t)
    {
        modulatedAllPass[t].clear();
        tankDelay1[t].clear();
        tankAllPass[t].clear();
        tankDelay2[t].clear();
        for (auto& allPass : dispersion[t])
            allPass.clear();
        onsetAllPass[t].clear();
    }

    lfoPhase[0] = lfoPhase[1] = 0.0;
    tankSide = 0;
    std::fill(std::begin(tankState), std::end(tankState), 0.0);
    toneState = 0.0;

    // Phase steps for 0.5 s and 0.7 s periods, set here so they follow the rate of the last
    // prepare.
    lfoSteps[0] = 1.0 / (0.5 * sampleRate);
    lfoSteps[1] = 1.0 / (0.7 * sampleRate);

    toneFilter.reset();
    cut.reset();

    restartFlag = true;
    restartCount = 0;
}

void PlateReverb::designDecay() noexcept
{
    const float T = clampValue(decayCurrent, minDecaySeconds, maxDecaySeconds);
    // T is clamped to 0.2..20 s; decayRatio is a second gain, with twice the constant over a 1.35
    // times longer time, divided by decayGain.
    decayGain = float(std::pow(10.0, -0.5630607170457982 / (0.91 * T)));
    decayRatio = float(std::pow(10.0, -1.1261214340915964 / (1.35 * 0.91 * T))) / decayGain;
}

void PlateReverb::designTone() noexcept
{
    // Cutoff 3500 Hz at tone 0 and 16000 Hz at tone 1, capped at 0.45 times the rate, e.g. 14400
    // Hz at 32000 Hz.
    toneFilter.setButterworthLowPass(std::min(0.45 * sampleRate, 3500.0 * std::pow(32.0 / 7.0, toneCurrent)),
                                     sampleRate);
}
} // namespace karsvel
