// The target computation: the one place where parameter values and the host tempo become engine quantities. One
// function per section, in the order updateTargets runs them: the sibling editions' tremolo, the tape delay, the
// sibling editions' reverbs and their bus, the output stage.

#include "engine/shell/Parameters.h"
#include "engine/shell/PluginProcessor.h"

#include <cmath>

namespace
{
using Processor = KarsvelEffectsAudioProcessor;
using karsvel::clampValue;

float valueOf(const std::atomic<float>* value) noexcept
{
    return value->load(std::memory_order_relaxed);
}

// Length of a note division in quarter notes, from a choice value.
double noteBeats(float choice) noexcept
{
    const auto index = size_t(std::lround(clampValue(choice, 0.0f, 8.0f)));
    return karsvel::noteDivisions[index].beats;
}

float onOff(float value) noexcept
{
    return value >= 0.5f ? 1.0f : 0.0f;
}

int choiceIndex(float value, int last) noexcept
{
    return int(std::lround(clampValue(value, 0.0f, float(last))));
}

// Diffusion factor of the plate and hall for a density setting n (0..10): rising to 1 at 7, then by `topSlope`
// over the last three steps.
float densityFactor(float n, float topSlope) noexcept
{
    return n <= 7.0f ? 0.25f + 0.75f * n / 7.0f : 1.0f + topSlope * (n - 7.0f) / 3.0f;
}

// The sibling editions' tremolo: free rate from its table or the note length at the host tempo; when synced to a
// running transport its phase locks to the note grid. A sync value that is not a number counts as free.
karsvel::HarmonicTremolo::Targets tremoloTargets(const Processor& p, const Processor::Transport& transport,
                                                 double bpm) noexcept
{
    const bool synced = clampValue(valueOf(p.tremoloSync), 0.0f, 1.0f) >= 0.5f;
    const double beats = noteBeats(valueOf(p.tremoloNote));
    const double rate = synced ? 1.0 / (beats * 60.0 / bpm)
                               : double(karsvel::interpolateTable(Processor::tremoloSpeedsHz, valueOf(p.tremoloSpeed)));
    karsvel::HarmonicTremolo::Targets t;
    t.rateHz = clampValue(rate, 0.01, 40.0);
    t.depth = valueOf(p.tremoloDepth) * 0.01f;
    t.shape = clampValue(valueOf(p.tremoloShape) * 0.01f, 0.0f, 1.0f);
    t.stereo = clampValue(valueOf(p.tremoloStereo) * 0.01f, 0.0f, 1.0f);
    t.crossoverHz = clampValue(double(valueOf(p.tremoloCrossover)), 200.0, 2000.0);
    t.balance = clampValue(valueOf(p.tremoloBalance) * 0.01f, -1.0f, 1.0f);
    t.drive = clampValue(valueOf(p.tremoloDrive) * 0.01f, 0.0f, 1.0f);
    t.on = onOff(valueOf(p.tremoloOn));
    t.locksToGrid = synced && transport.isPlaying;
    t.gridCycles = transport.ppqPosition / beats;
    return t;
}

// The tape delay: time, tone, the tape model's parameter block, feedback and width (all settled with `snap`; without
// it the engine glides them), the cut filters, mode, heads, ducking, and the on and mix gains.
void setDelayTargets(Processor& p, double bpm, float delayOn, bool snap) noexcept
{
    auto& delay = p.tapeDelay;
    const double seconds =
        valueOf(p.delaySync) < 0.5f
            ? double(karsvel::interpolateTable(Processor::delayTimesMs, valueOf(p.delayTime))) * 0.001
            : std::min(noteBeats(valueOf(p.delayNote)) * 60.0 / bpm, 2.0);
    delay.targetDelaySamples = clampValue(seconds, 0.02, 2.0) * delay.sampleRate;
    delay.targetTone = clampValue(valueOf(p.delayTone) * 0.1f, 0.0f, 1.0f);

    const double saturation = clampValue(double(valueOf(p.delaySaturation)) * 0.01, 0.0, 1.0);
    const double wow = clampValue(double(valueOf(p.delayWowFlutter)) * 0.01, 0.0, 1.0);
    karsvel::TapeModelParams params; // the tape's fixed character
    params.driveDb = -12.0 + 30.0 * saturation;
    params.wowDepth = 0.015 * wow * wow * 1.4;
    delay.model.targetParams = params;

    karsvel::setSmoother(delay.feedbackGain, valueOf(p.delayFeedback) * 0.01f * 1.08f, snap);
    karsvel::setSmoother(delay.widthGain, clampValue(valueOf(p.delayWidth) * 0.01f, 0.0f, 1.0f), snap);
    if (snap)
        delay.snapToTargets();
    else
        delay.model.paramsPending = true;

    p.delayCut.setTargets(clampValue(valueOf(p.delayLowCut), 20.0f, 2000.0f),
                          clampValue(valueOf(p.delayHighCut), 1000.0f, 20000.0f), snap);

    delay.targetMode = choiceIndex(valueOf(p.delayMode), 3);
    delay.heads = choiceIndex(valueOf(p.delayHeads), 3);
    delay.duckThresholdDb = clampValue(valueOf(p.delayDuck), -40.0f, 0.0f);
    karsvel::setSmoother(p.delayOnGain, onOff(delayOn), snap);
    karsvel::setSmoother(p.delayMixGain, valueOf(p.delayMix) * 0.01f, snap);
}

// What the sibling editions' reverbs share: dwell and tone, the high cut, the pre-delay, modulation and density.
struct ReverbSettings
{
    float dwell, tone, highCutHz, preDelaySeconds;
    double modulationDepth, modulationRate;
    float density;
    float springPlateDecay; // the spring's and the plate's decay, from one table
};

ReverbSettings reverbSettings(const Processor& p) noexcept
{
    ReverbSettings s;
    s.dwell = clampValue(valueOf(p.reverbDwell) * 0.1f, 0.0f, 1.0f);
    s.tone = clampValue(valueOf(p.reverbTone) * 0.1f, 0.0f, 1.0f);
    s.highCutHz = clampValue(valueOf(p.reverbHighCut), 1000.0f, 20000.0f);
    s.preDelaySeconds = clampValue(valueOf(p.platePreDelay) * 0.001f, 0.0f, 0.2f);
    s.modulationDepth = 1.0 + 3.0 * clampValue(double(valueOf(p.reverbMod)) * 0.01, 0.0, 1.0);
    s.modulationRate = clampValue(std::pow(2.0, (double(valueOf(p.reverbModSpeed)) - 50.0) / 25.0), 0.25, 4.0);
    s.density = clampValue(valueOf(p.reverbDensity), 0.0f, 10.0f);
    s.springPlateDecay =
        clampValue(karsvel::interpolateTable(Processor::reverbDecaysSeconds, valueOf(p.reverbDecay)), 0.2f, 20.0f);
    return s;
}

// Each reverb has its own input gain, make-up slope, decay table and low cut.
karsvel::SpringReverb::Targets springTargets(const Processor& p, const ReverbSettings& s) noexcept
{
    karsvel::SpringReverb::Targets t;
    t.decaySeconds = s.springPlateDecay;
    t.inputDb = 36.0f * s.dwell - 18.0f;
    t.outputDb = karsvel::reverb::dwellMakeUpDb(s.dwell, 36.0f);
    t.tone = s.tone;
    t.drip = clampValue(valueOf(p.reverbDrip) * 0.1f, 0.0f, 1.0f);
    t.preDelaySeconds = clampValue(valueOf(p.springPreDelay) * 0.001f, 0.0f, 0.25f);
    t.lowCutHz = clampValue(valueOf(p.springLowCut), 20.0f, 2000.0f);
    t.highCutHz = s.highCutHz;
    return t;
}

// The plate and the hall share everything but their decay, density curve and low cut.
karsvel::reverb::TankTargets tankTargets(const ReverbSettings& s) noexcept
{
    karsvel::reverb::TankTargets t;
    t.inputDb = 30.0f * s.dwell - 12.0f;
    t.outputDb = karsvel::reverb::dwellMakeUpDb(s.dwell, 30.0f);
    t.preDelaySeconds = s.preDelaySeconds;
    t.tone = s.tone;
    t.modulationDepth = s.modulationDepth;
    t.modulationSpeed = s.modulationRate;
    t.highCutHz = s.highCutHz;
    return t;
}

karsvel::PlateReverb::Targets plateTargets(const Processor& p, const ReverbSettings& s) noexcept
{
    auto t = tankTargets(s);
    t.decaySeconds = s.springPlateDecay;
    t.density = densityFactor(s.density, 0.12f);
    t.lowCutHz = clampValue(valueOf(p.plateLowCut), 20.0f, 2000.0f);
    return t;
}

karsvel::HallReverb::Targets hallTargets(const Processor& p, const ReverbSettings& s) noexcept
{
    auto t = tankTargets(s);
    t.decaySeconds =
        clampValue(karsvel::interpolateTable(Processor::hallDecaysSeconds, valueOf(p.hallDecay)), 0.5f, 20.0f);
    t.density = densityFactor(s.density, 0.15f);
    t.lowCutHz = clampValue(valueOf(p.hallLowCut), 20.0f, 2000.0f);
    return t;
}

// The room also publishes its decay to its shaper thread, which it wakes without blocking this thread.
karsvel::RoomReverb::Targets roomTargets(const Processor& p, const ReverbSettings& s) noexcept
{
    karsvel::RoomReverb::Targets t;
    t.decaySeconds =
        clampValue(karsvel::interpolateTable(Processor::roomDecaysSeconds, valueOf(p.roomDecay)), 0.1f, 1.0f);
    t.inputDb = 24.0f * s.dwell - 12.0f;
    t.outputDb = karsvel::reverb::dwellMakeUpDb(s.dwell, 24.0f);
    t.preDelaySeconds = s.preDelaySeconds;
    const float size = valueOf(p.roomSize);
    t.size = size < 0.0f ? 0.0f : 2.0f * std::min(size * 0.1f, 1.0f);
    t.tone = s.tone;
    t.lowCutHz = clampValue(valueOf(p.roomLowCut), 20.0f, 2000.0f);
    t.highCutHz = s.highCutHz;
    return t;
}

// The sibling editions' reverb bus: the weight of the reverb type in use (1 plate, 2 hall, 3 room; any other value, a
// non-number included, weighs none), on, mix, ducking and width.
karsvel::ReverbBus::Targets reverbBusTargets(const Processor& p) noexcept
{
    const auto type = std::lround(clampValue(valueOf(p.reverbType), -1.0f, 4.0f));
    karsvel::ReverbBus::Targets t;
    t.plateWeight = type == 1 ? 1.0f : 0.0f;
    t.hallWeight = type == 2 ? 1.0f : 0.0f;
    t.roomWeight = type == 3 ? 1.0f : 0.0f;
    t.on = onOff(valueOf(p.reverbOn));
    t.mix = valueOf(p.reverbMix) * 0.01f;
    t.duckDb = valueOf(p.reverbDuck);
    t.width = valueOf(p.reverbWidth) * 0.01f;
    return t;
}

// The output stage: the output gain and the bypass crossfade.
void setOutputTargets(Processor& p, float masterBypass, bool snap) noexcept
{
    karsvel::setSmoother(p.outputLevel, karsvel::decibelsToGain(valueOf(p.outputGain)), snap);
    karsvel::setSmoother(p.activeGain, 1.0f - onOff(masterBypass), snap);
}
} // namespace

void KarsvelEffectsAudioProcessor::updateTargets(const Transport& transport, bool snap)
{
    const double bpm = clampValue(transport.bpm, 20.0, 999.0);
    switchesHeard = switchesForAudio();

    tremolo.setTargets(tremoloTargets(*this, transport, bpm), snap);
    setDelayTargets(*this, bpm, switchesHeard.delayOn, snap);

    const auto reverbs = reverbSettings(*this);
    springReverb.setTargets(springTargets(*this, reverbs), snap);
    plateReverb.setTargets(plateTargets(*this, reverbs), snap);
    hallReverb.setTargets(hallTargets(*this, reverbs), snap);
    roomReverb.setTargets(roomTargets(*this, reverbs), snap);
    reverbBus.setTargets(reverbBusTargets(*this), snap);

    setOutputTargets(*this, switchesHeard.masterBypass, snap);
}
