// The target computation: the one place where parameter values and the host tempo become engine quantities.

#include "engine/Parameters.h"
#include "engine/PluginProcessor.h"

#include <cmath>

namespace
{
float valueOf(const std::atomic<float>* value) noexcept
{
    return value->load(std::memory_order_relaxed);
}

// Length of a note division in quarter notes, from a choice value.
double noteBeats(float choice) noexcept
{
    const auto index = size_t(std::lround(karsvel::clampValue(choice, 0.0f, 8.0f)));
    return karsvel::noteDivisions[index].beats;
}

float onOff(float value) noexcept
{
    return value >= 0.5f ? 1.0f : 0.0f;
}

float decibelsToGain(float dB) noexcept
{
    return dB <= -100.0f ? 0.0f : std::pow(10.0f, dB / 20.0f);
}

int choiceIndex(float value, int last) noexcept
{
    return int(std::lround(karsvel::clampValue(value, 0.0f, float(last))));
}

// With `snap` the smoother jumps to the value; otherwise a ramp towards it starts.
void setSmoothed(juce::SmoothedValue<float>& smoother, float value, bool snap) noexcept
{
    if (snap)
        smoother.setCurrentAndTargetValue(value);
    else
        smoother.setTargetValue(value);
}
} // namespace

void KarsvelEffectsAudioProcessor::updateTargets(const Transport& transport, bool snap)
{
    using karsvel::clampValue;
    const double bpm = clampValue(transport.bpm, 20.0, 999.0);

    // The sibling editions' tremolo targets arrive here with their own work.

    // Tape delay: time, tone, the tape model's parameter block, feedback and width.
    const double seconds = valueOf(delaySync) < 0.5f
                               ? double(karsvel::interpolateTable(delayTimesMs, valueOf(delayTime))) * 0.001
                               : std::min(noteBeats(valueOf(delayNote)) * 60.0 / bpm, 2.0);
    tapeDelay.targetDelaySamples = clampValue(seconds, 0.02, 2.0) * tapeDelay.sampleRate;
    tapeDelay.targetTone = clampValue(valueOf(delayTone) * 0.1f, 0.0f, 1.0f);

    const double saturation = clampValue(double(valueOf(delaySaturation)) * 0.01, 0.0, 1.0);
    const double wow = clampValue(double(valueOf(delayWowFlutter)) * 0.01, 0.0, 1.0);
    auto& params = tapeDelay.model.targetParams;
    params.emphasisTau = 0.00007;
    params.tapeLevelDb = 7.0;
    params.bumpHz = 18.0;
    params.bumpGainDb = 3.0;
    params.bumpQ = 0.8;
    params.subsonicHz = 7.0;
    params.dipHz = 90.0;
    params.dipGainDb = -1.0;
    params.fallbackCutoffHz = 11500.0;
    params.wowRate = 0.5;
    params.dipQ = 1.4;
    params.reversibility = 0.6;
    params.shelfHz = 10000.0;
    params.shelfGainDb = 0.0;
    params.driveDb = -12.0 + 30.0 * saturation;
    params.wowDepth = 0.015 * wow * wow * 1.4;
    params.modelMix = 1.0;

    setSmoothed(tapeDelay.feedbackGain, valueOf(delayFeedback) * 0.01f * 1.08f, snap);
    setSmoothed(tapeDelay.widthGain, clampValue(valueOf(delayWidth) * 0.01f, 0.0f, 1.0f), snap);
    if (snap)
        tapeDelay.snapToTargets();
    else
        tapeDelay.model.paramsPending = true;

    // The delay's cut filters glide in the engine; a snap settles them now.
    delayCut.lowTarget = clampValue(valueOf(delayLowCut), 20.0f, 2000.0f);
    delayCut.highTarget = clampValue(valueOf(delayHighCut), 1000.0f, 20000.0f);
    if (snap)
        delayCut.snapToTargets();

    tapeDelay.targetMode = choiceIndex(valueOf(delayMode), 3);
    tapeDelay.heads = choiceIndex(valueOf(delayHeads), 3);
    tapeDelay.duckThresholdDb = clampValue(valueOf(delayDuck), -40.0f, 0.0f);
    setSmoothed(delayOnGain, onOff(valueOf(delayOn)), snap);
    setSmoothed(delayMixGain, valueOf(delayMix) * 0.01f, snap);

    // The sibling editions' reverb targets (spring, plate, hall, room, their cut filters, the reverb bus, modulation
    // depth and rate, density, pre-delay and width) arrive here, in that order, with their own work.

    // Output stage.
    setSmoothed(outputLevel, decibelsToGain(valueOf(outputGain)), snap);
    setSmoothed(activeGain, 1.0f - onOff(valueOf(masterBypass)), snap);
}
