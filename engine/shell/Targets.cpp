// The target computation: the one place where parameter values and the host tempo become engine quantities.

#include "engine/shell/Parameters.h"
#include "engine/shell/PluginProcessor.h"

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

int choiceIndex(float value, int last) noexcept
{
    return int(std::lround(karsvel::clampValue(value, 0.0f, float(last))));
}

// Diffusion factor of the plate and hall for a density setting n (0..10): rising to 1 at 7, then by `topSlope`
// over the last three steps.
float densityFactor(float n, float topSlope) noexcept
{
    return n <= 7.0f ? 0.25f + 0.75f * n / 7.0f : 1.0f + topSlope * (n - 7.0f) / 3.0f;
}
} // namespace

void KarsvelEffectsAudioProcessor::updateTargets(const Transport& transport, bool snap)
{
    using karsvel::clampValue;
    const double bpm = clampValue(transport.bpm, 20.0, 999.0);

    // The sibling editions' tremolo: free rate from its table or the note length at the host tempo; when synced to
    // a running transport its phase locks to the note grid. A sync value that is not a number counts as free.
    const bool tremoloSynced = clampValue(valueOf(tremoloSync), 0.0f, 1.0f) >= 0.5f;
    const double tremoloBeats = noteBeats(valueOf(tremoloNote));
    const double tremoloRate = tremoloSynced
                                   ? 1.0 / (tremoloBeats * 60.0 / bpm)
                                   : double(karsvel::interpolateTable(tremoloSpeedsHz, valueOf(tremoloSpeed)));
    karsvel::HarmonicTremolo::Targets tremoloTargets;
    tremoloTargets.rateHz = clampValue(tremoloRate, 0.01, 40.0);
    tremoloTargets.depth = valueOf(tremoloDepth) * 0.01f;
    tremoloTargets.shape = clampValue(valueOf(tremoloShape) * 0.01f, 0.0f, 1.0f);
    tremoloTargets.stereo = clampValue(valueOf(tremoloStereo) * 0.01f, 0.0f, 1.0f);
    tremoloTargets.crossoverHz = clampValue(double(valueOf(tremoloCrossover)), 200.0, 2000.0);
    tremoloTargets.balance = clampValue(valueOf(tremoloBalance) * 0.01f, -1.0f, 1.0f);
    tremoloTargets.drive = clampValue(valueOf(tremoloDrive) * 0.01f, 0.0f, 1.0f);
    tremoloTargets.on = onOff(valueOf(tremoloOn));
    tremoloTargets.locksToGrid = tremoloSynced && transport.isPlaying;
    tremoloTargets.gridCycles = transport.ppqPosition / tremoloBeats;
    tremolo.setTargets(tremoloTargets, snap);

    // Tape delay: time, tone, the tape model's parameter block, feedback and width.
    const double seconds = valueOf(delaySync) < 0.5f
                               ? double(karsvel::interpolateTable(delayTimesMs, valueOf(delayTime))) * 0.001
                               : std::min(noteBeats(valueOf(delayNote)) * 60.0 / bpm, 2.0);
    tapeDelay.targetDelaySamples = clampValue(seconds, 0.02, 2.0) * tapeDelay.sampleRate;
    tapeDelay.targetTone = clampValue(valueOf(delayTone) * 0.1f, 0.0f, 1.0f);

    const double saturation = clampValue(double(valueOf(delaySaturation)) * 0.01, 0.0, 1.0);
    const double wow = clampValue(double(valueOf(delayWowFlutter)) * 0.01, 0.0, 1.0);
    karsvel::TapeModelParams params; // the tape's fixed character
    params.driveDb = -12.0 + 30.0 * saturation;
    params.wowDepth = 0.015 * wow * wow * 1.4;
    tapeDelay.model.targetParams = params;

    karsvel::setSmoother(tapeDelay.feedbackGain, valueOf(delayFeedback) * 0.01f * 1.08f, snap);
    karsvel::setSmoother(tapeDelay.widthGain, clampValue(valueOf(delayWidth) * 0.01f, 0.0f, 1.0f), snap);
    if (snap)
        tapeDelay.snapToTargets();
    else
        tapeDelay.model.paramsPending = true;

    // The delay's cut filters glide in the engine; a snap settles them now.
    delayCut.setTargets(clampValue(valueOf(delayLowCut), 20.0f, 2000.0f),
                        clampValue(valueOf(delayHighCut), 1000.0f, 20000.0f), snap);

    tapeDelay.targetMode = choiceIndex(valueOf(delayMode), 3);
    tapeDelay.heads = choiceIndex(valueOf(delayHeads), 3);
    tapeDelay.duckThresholdDb = clampValue(valueOf(delayDuck), -40.0f, 0.0f);
    karsvel::setSmoother(delayOnGain, onOff(valueOf(delayOn)), snap);
    karsvel::setSmoother(delayMixGain, valueOf(delayMix) * 0.01f, snap);

    // The sibling editions' reverbs. Dwell and tone are shared; each reverb has its own input gain, make-up slope,
    // decay table and low cut, and they share the high cut, pre-delay, modulation and density settings.
    const float dwell = clampValue(valueOf(reverbDwell) * 0.1f, 0.0f, 1.0f);
    const float reverbToneValue = clampValue(valueOf(reverbTone) * 0.1f, 0.0f, 1.0f);
    const float reverbHighCutHz = clampValue(valueOf(reverbHighCut), 1000.0f, 20000.0f);
    const float sharedPreDelay = clampValue(valueOf(platePreDelay) * 0.001f, 0.0f, 0.2f);
    const double modulationDepth = 1.0 + 3.0 * clampValue(double(valueOf(reverbMod)) * 0.01, 0.0, 1.0);
    const double modulationRate = clampValue(std::pow(2.0, (double(valueOf(reverbModSpeed)) - 50.0) / 25.0), 0.25, 4.0);
    const float densitySetting = clampValue(valueOf(reverbDensity), 0.0f, 10.0f);
    const float springPlateDecay =
        clampValue(karsvel::interpolateTable(reverbDecaysSeconds, valueOf(reverbDecay)), 0.2f, 20.0f);

    karsvel::SpringReverb::Targets spring;
    spring.decaySeconds = springPlateDecay;
    spring.inputDb = 36.0f * dwell - 18.0f;
    spring.outputDb = karsvel::reverb::dwellMakeUpDb(dwell, 36.0f);
    spring.tone = reverbToneValue;
    spring.drip = clampValue(valueOf(reverbDrip) * 0.1f, 0.0f, 1.0f);
    spring.preDelaySeconds = clampValue(valueOf(springPreDelay) * 0.001f, 0.0f, 0.25f);
    spring.lowCutHz = clampValue(valueOf(springLowCut), 20.0f, 2000.0f);
    spring.highCutHz = reverbHighCutHz;
    springReverb.setTargets(spring, snap);

    // The plate and the hall share everything but their decay, density curve and low cut.
    karsvel::reverb::TankTargets tank;
    tank.inputDb = 30.0f * dwell - 12.0f;
    tank.outputDb = karsvel::reverb::dwellMakeUpDb(dwell, 30.0f);
    tank.preDelaySeconds = sharedPreDelay;
    tank.tone = reverbToneValue;
    tank.modulationDepth = modulationDepth;
    tank.modulationSpeed = modulationRate;
    tank.highCutHz = reverbHighCutHz;

    auto plate = tank;
    plate.decaySeconds = springPlateDecay;
    plate.density = densityFactor(densitySetting, 0.12f);
    plate.lowCutHz = clampValue(valueOf(plateLowCut), 20.0f, 2000.0f);
    plateReverb.setTargets(plate, snap);

    auto hall = tank;
    hall.decaySeconds = clampValue(karsvel::interpolateTable(hallDecaysSeconds, valueOf(hallDecay)), 0.5f, 20.0f);
    hall.density = densityFactor(densitySetting, 0.15f);
    hall.lowCutHz = clampValue(valueOf(hallLowCut), 20.0f, 2000.0f);
    hallReverb.setTargets(hall, snap);

    // The room also publishes its decay to its shaper thread, which it wakes without blocking this thread.
    karsvel::RoomReverb::Targets room;
    room.decaySeconds = clampValue(karsvel::interpolateTable(roomDecaysSeconds, valueOf(roomDecay)), 0.1f, 1.0f);
    room.inputDb = 24.0f * dwell - 12.0f;
    room.outputDb = karsvel::reverb::dwellMakeUpDb(dwell, 24.0f);
    room.preDelaySeconds = sharedPreDelay;
    const float roomSizeValue = valueOf(roomSize);
    room.size = roomSizeValue < 0.0f ? 0.0f : 2.0f * std::min(roomSizeValue * 0.1f, 1.0f);
    room.tone = reverbToneValue;
    room.lowCutHz = clampValue(valueOf(roomLowCut), 20.0f, 2000.0f);
    room.highCutHz = reverbHighCutHz;
    roomReverb.setTargets(room, snap);

    // The sibling editions' reverb bus: the weight of the reverb type in use (1 plate, 2 hall, 3 room; any other
    // value, a non-number included, weighs none), on, mix, ducking and width.
    const auto reverbTypeIndex = std::lround(clampValue(valueOf(reverbType), -1.0f, 4.0f));
    karsvel::ReverbBus::Targets bus;
    bus.plateWeight = reverbTypeIndex == 1 ? 1.0f : 0.0f;
    bus.hallWeight = reverbTypeIndex == 2 ? 1.0f : 0.0f;
    bus.roomWeight = reverbTypeIndex == 3 ? 1.0f : 0.0f;
    bus.on = onOff(valueOf(reverbOn));
    bus.mix = valueOf(reverbMix) * 0.01f;
    bus.duckDb = valueOf(reverbDuck);
    bus.width = valueOf(reverbWidth) * 0.01f;
    reverbBus.setTargets(bus, snap);

    // Output stage.
    karsvel::setSmoother(outputLevel, karsvel::decibelsToGain(valueOf(outputGain)), snap);
    karsvel::setSmoother(activeGain, 1.0f - onOff(valueOf(masterBypass)), snap);
}
