#pragma once

#include "compat/JuceCompat.h"
#include "editor/UpdateCheck.h"
#include "engine/basics/WetCut.h"
#include "engine/chain/TapeDelay.h"
#include "engine/dormant/BbdModulator.h"
#include "engine/dormant/HallReverb.h"
#include "engine/dormant/HarmonicTremolo.h"
#include "engine/dormant/ModulationBus.h"
#include "engine/dormant/PlateReverb.h"
#include "engine/dormant/ReverbBus.h"
#include "engine/dormant/RoomReverb.h"
#include "engine/dormant/SpringReverb.h"
#include "engine/shell/ValueIds.h"
#include "presets/PresetManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>

// The plug-in's audio processor: owns the parameter tree, the preset model and every effect section, and conducts
// them through the host's calls.
class KarsvelEffectsAudioProcessor : public juce::AudioProcessor,
                                     private juce::AudioProcessorValueTreeState::Listener,
                                     private juce::AsyncUpdater
{
public:
    KarsvelEffectsAudioProcessor();
    ~KarsvelEffectsAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    // The LV2 wrapper calls it while the host's "enabled" port is off (see getBypassParameter): the engine runs on
    // and the port's change reaches "masterBypass". Any other caller gets the framework's plain pass-through.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    // "masterBypass", the POWER switch. In LV2 there is none: the LV2 wrapper would write the host's "enabled" port
    // into it before every block, so that nothing else could ever change it. There the port's changes reach
    // "masterBypass" through the bypass mirror instead (followEnabledPort).
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // The host position the target computation works from.
    struct Transport
    {
        double bpm = 120.0;
        double ppqPosition = 0.0;
        bool isPlaying = false;
    };

    // Turns the parameter values and the host tempo into the targets of every section; with `snap` every smoother
    // and filter settles on its target at once.
    void updateTargets(const Transport& transport, bool snap);

    // IN ("delayOn") and POWER ("masterBypass") as the audio follows them: the pair the bypass mirror is about to
    // leave. When the two are both on or both off, the switch changed last keeps its value and the other counts as its
    // opposite; a change of the LV2 host's "enabled" port that the message thread has not yet written into them
    // counts as a POWER change made last (off: POWER on and IN off; on: POWER off and IN on). So a change of either
    // switch, by the host's automation, its bypass or the editor, is heard in the block where it arrives, however
    // fast the host renders and whenever the message thread writes the other switch. Any thread; takes no lock.
    struct Switches
    {
        float delayOn;
        float masterBypass;
    };
    Switches switchesForAudio() const noexcept;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static void migrateSettings(juce::XmlElement& state, int fromVersion);

    // Value tables of the index parameters (milliseconds, hertz, seconds).
    static constexpr std::array<float, 10> delayTimesMs{20, 50, 100, 125, 200, 300, 500, 750, 1000, 2000};
    static constexpr std::array<float, 9> tremoloSpeedsHz{0.5f, 1, 2, 3, 4, 6, 8, 10, 12};
    static constexpr std::array<float, 7> reverbDecaysSeconds{0.5f, 1, 1.5f, 2, 3, 4, 6};
    static constexpr std::array<float, 6> roomDecaysSeconds{0.1f, 0.18f, 0.25f, 0.4f, 0.6f, 1};
    static constexpr std::array<float, 7> hallDecaysSeconds{1, 1.5f, 2, 3, 4, 6, 10};

    juce::AudioProcessorValueTreeState parameters;
    karsvel::presets::PresetManager presetManager;
    juce::SharedResourcePointer<UpdateCheckHolder> updateCheckHolder;
    std::atomic<int> lastToggled{0};
    std::array<std::atomic<float>, 2> duckAmounts{};

private:
    void parameterChanged(const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;

    // The render thread's block: the whole of processBlock, for the host's "enabled" port on or off.
    void renderBlock(juce::AudioBuffer<float>& buffer);

    // LV2 only: the wrapper calls processBlock while the host's "enabled" port is on and processBlockBypassed while
    // it is off. A change of the port is the host engaging (off) or releasing (on) its bypass: the audio follows it
    // at once (switchesForAudio), and it is left for the message thread, where enabledPortWatch hands it to the
    // mirror's update, which sets "masterBypass" and "delayOn" from it. Render thread; sets no parameter, posts no
    // message, allocates nothing.
    void followEnabledPort(bool enabled) noexcept;

    std::atomic<float>* rawValue(const char* identifier, float fallback);
    void notifyProgramChanged();

    // LV2 only: tells the host every parameter's current value, changed or not, through the parameters' own change
    // notification, which JUCE's LV2 wrapper forwards to the host (patch:Set) with its next run; it sends a value only
    // when it hears of a change and never answers a host's request for them, so a host would otherwise show its
    // defaults, or 0, until each value moves. Runs when the wrapper has prepared the instance and after every preset
    // load and restored state. Sets no value and opens no gesture; the bypass mirror and the Ping-Pong width link
    // leave it alone. Not on the render thread.
    void announceParameterValues();

    // The host's tempo, position and play state; read only from processBlock.
    Transport readTransport();

    // The preparation's steps beyond the sections' own prepare calls: the delay engine with its cut filters, and the
    // ramp lengths of the switch and level gains.
    void prepareDelay();
    void setGainRampLengths() noexcept;

    // Empties the delay engine completely and marks it idle.
    void clearDelayEngine() noexcept;

    // Resets every section after a non-finite processed sample.
    void resetSections() noexcept;

    std::map<juce::String, std::unique_ptr<std::atomic<float>>> fallbackValues;

    // The host's "enabled" port as the last block saw it (render thread only; an instance starts as if it were on).
    bool enabledPortOn = true;
    // The port's latest change that the message thread has not yet written into the switches: nothing, or
    // "masterBypass" on or off. It stays until both switches hold it, so the audio always follows one or the other.
    enum class PortChange
    {
        none,
        engageBypass,
        releaseBypass
    };
    std::atomic<PortChange> enabledPortChange{PortChange::none};

public:
    // One value pointer per parameter identifier the engine reads, named after it; fixed at construction.
#define KARSVEL_DECLARE_VALUE_POINTER(name) std::atomic<float>* name = nullptr;
    KARSVEL_FOR_EACH_VALUE_ID(KARSVEL_DECLARE_VALUE_POINTER)
#undef KARSVEL_DECLARE_VALUE_POINTER

    double sampleRate = 48000.0;
    int numChannels = 2;
    bool prepared = false;

    // Set by preparation: the first block's targets, taken with the play head's tempo, settle at once (the engine is
    // still empty, so nothing audible jumps).
    bool snapFirstTargets = false;

    // The switches the last targets were computed from (switchesForAudio): the duck meter reads the same IN as the
    // audio. Written by updateTargets.
    Switches switchesHeard{1.0f, 0.0f};

    // The sibling editions' tremolo: prepared, given targets and reset, but no audio runs through it.
    karsvel::HarmonicTremolo tremolo;

    karsvel::TapeDelay tapeDelay;
    karsvel::WetCut delayCut;
    juce::SmoothedValue<float> delayOnGain;  // 20 ms
    juce::SmoothedValue<float> delayMixGain; // 30 ms
    bool delayIdle = true;
    int delayIdleSamples = 0;

    karsvel::SpringReverb springReverb;
    karsvel::PlateReverb plateReverb;
    karsvel::HallReverb hallReverb;
    karsvel::RoomReverb roomReverb;

    // The sibling editions' reverb bus: its gains advance with the audio, nothing else runs.
    karsvel::ReverbBus reverbBus;
    juce::SmoothedValue<float> outputLevel; // 30 ms
    juce::SmoothedValue<float> activeGain;  // 20 ms

    std::array<karsvel::modulation::BbdModulator, 3> modulators;
    karsvel::modulation::ModulationBus modulationBus;

private:
    // LV2 only: looks for a change of the host's "enabled" port every 20 ms on the message thread and runs the
    // mirror's update for it.
    karsvel::compat::TimedCallback enabledPortWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KarsvelEffectsAudioProcessor)
};
