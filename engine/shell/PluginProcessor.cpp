#include "engine/shell/PluginProcessor.h"

#include "engine/shell/ParameterIds.h"
#include "engine/shell/Parameters.h"

namespace
{
// True while this thread announces the parameters' values (announceParameterValues): the bypass mirror takes no
// announcement for a change.
thread_local bool announcingValues = false;

const juce::StringArray& familyProducts()
{
    static const juce::StringArray names{"Karsvel Effects", "Karsvel Tape Delay", "Karsvel Reverb",
                                         "Karsvel Harmonic Tremolo", "Karsvel Modulation"};
    return names;
}
} // namespace

KarsvelEffectsAudioProcessor::KarsvelEffectsAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "Parameters", createParameterLayout()),
      presetManager(parameters, 13, &KarsvelEffectsAudioProcessor::migrateSettings, "Karsvel Tape Delay",
                    familyProducts(), karsvel::effects::delayPresets())
{
#define KARSVEL_LOOK_UP_VALUE_POINTER(name) name = rawValue(#name, karsvel::siblingFallback(#name));
    KARSVEL_FOR_EACH_VALUE_ID(KARSVEL_LOOK_UP_VALUE_POINTER)
#undef KARSVEL_LOOK_UP_VALUE_POINTER

    if (!presetManager.factory.empty())
        presetManager.loaded(presetManager.factory.front().name, 0, {});

    presetManager.onChange = [this] { notifyProgramChanged(); };
    presetManager.onValuesApplied = [this] { announceParameterValues(); };

    parameters.addParameterListener(karsvel::ids::delayOn, this);
    parameters.addParameterListener(karsvel::ids::masterBypass, this);

    if (wrapperType == wrapperType_LV2)
    {
        enabledPortWatch.callback = [this]
        {
            if (enabledPortChange.load() != PortChange::none)
                handleAsyncUpdate();
        };
        enabledPortWatch.startTimer(20);
    }
}

KarsvelEffectsAudioProcessor::~KarsvelEffectsAudioProcessor()
{
    enabledPortWatch.stopTimer();
    parameters.removeParameterListener(karsvel::ids::delayOn, this);
    parameters.removeParameterListener(karsvel::ids::masterBypass, this);
    cancelPendingUpdate();
}

std::atomic<float>* KarsvelEffectsAudioProcessor::rawValue(const char* identifier, float fallback)
{
    if (auto* value = parameters.getRawParameterValue(identifier))
        return value;

    auto& slot = fallbackValues[identifier];
    slot = std::make_unique<std::atomic<float>>(fallback);
    return slot.get();
}

void KarsvelEffectsAudioProcessor::notifyProgramChanged()
{
    updateHostDisplay(ChangeDetails().withProgramChanged(true));
}

void KarsvelEffectsAudioProcessor::announceParameterValues()
{
    if (wrapperType != wrapperType_LV2)
        return;

    // A value announced is not a turn of a control: the Ping-Pong width link leaves the changes of a preset load or a
    // restored state alone, and so these.
    const karsvel::presets::PresetManager::ApplyingPresetValues applying;
    const juce::ScopedValueSetter<bool> announcing(announcingValues, true);
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners(parameter->getValue());
}

const juce::String KarsvelEffectsAudioProcessor::getName() const
{
    return "Karsvel Tape Delay";
}

void KarsvelEffectsAudioProcessor::releaseResources() {}

double KarsvelEffectsAudioProcessor::getTailLengthSeconds() const
{
    return 12.0;
}

bool KarsvelEffectsAudioProcessor::acceptsMidi() const
{
    return false;
}

bool KarsvelEffectsAudioProcessor::producesMidi() const
{
    return false;
}

bool KarsvelEffectsAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorParameter* KarsvelEffectsAudioProcessor::getBypassParameter() const
{
    if (wrapperType == wrapperType_LV2)
        return nullptr;
    return parameters.getParameter(karsvel::ids::masterBypass);
}

bool KarsvelEffectsAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

void KarsvelEffectsAudioProcessor::parameterChanged(const juce::String& parameterID, float)
{
    if (announcingValues)
        return;
    lastToggled.store(parameterID == karsvel::ids::masterBypass ? 2 : 1, std::memory_order_relaxed);
    triggerAsyncUpdate();
}

void KarsvelEffectsAudioProcessor::followEnabledPort(bool enabled) noexcept
{
    if (enabled == enabledPortOn)
        return;
    enabledPortOn = enabled;
    enabledPortChange.store(enabled ? PortChange::releaseBypass : PortChange::engageBypass);
}

void KarsvelEffectsAudioProcessor::handleAsyncUpdate()
{
    auto* delayOnParameter = parameters.getParameter(karsvel::ids::delayOn);
    auto* bypassParameter = parameters.getParameter(karsvel::ids::masterBypass);
    if (delayOnParameter == nullptr || bypassParameter == nullptr)
        return;

    // The LV2 host's "enabled" port changed: its bypass goes to POWER as one complete change. It is the newest change,
    // so POWER counts as the switch changed last, also when it already held the port's state (an IN change made
    // before it must not undo it), and IN follows below.
    const auto portChange = enabledPortChange.load();
    if (portChange != PortChange::none)
    {
        const bool engage = portChange == PortChange::engageBypass;
        if ((bypassParameter->getValue() >= 0.5f) != engage)
        {
            bypassParameter->beginChangeGesture();
            bypassParameter->setValueNotifyingHost(engage ? 1.0f : 0.0f);
            bypassParameter->endChangeGesture();
        }
        lastToggled.store(2, std::memory_order_relaxed);
    }

    const bool delayIsOn = delayOnParameter->getValue() >= 0.5f;
    const bool bypassIsOn = bypassParameter->getValue() >= 0.5f;
    if (delayIsOn == bypassIsOn)
    {
        // The switch changed last keeps its state; the other becomes its opposite.
        const bool bypassChangedLast = lastToggled.load(std::memory_order_relaxed) == 2;
        auto* target = bypassChangedLast ? delayOnParameter : bypassParameter;
        const bool otherIsOn = bypassChangedLast ? bypassIsOn : delayIsOn;

        target->beginChangeGesture();
        target->setValueNotifyingHost(otherIsOn ? 0.0f : 1.0f);
        target->endChangeGesture();
    }

    // Both switches now hold the port's change, and the audio may follow them instead. A newer change the render
    // thread stored meanwhile stays for the next round.
    if (auto applied = portChange; applied != PortChange::none)
        enabledPortChange.compare_exchange_strong(applied, PortChange::none);
}

KarsvelEffectsAudioProcessor::Switches KarsvelEffectsAudioProcessor::switchesForAudio() const noexcept
{
    switch (enabledPortChange.load())
    {
    case PortChange::engageBypass:
        return {0.0f, 1.0f};
    case PortChange::releaseBypass:
        return {1.0f, 0.0f};
    case PortChange::none:
        break;
    }

    const float in = delayOn->load(std::memory_order_relaxed);
    const float power = masterBypass->load(std::memory_order_relaxed);
    const bool inIsOn = in >= 0.5f;
    if (inIsOn != (power >= 0.5f))
        return {in, power};

    // Both on or both off: the mirror's update is on its way and will keep the switch changed last.
    if (lastToggled.load(std::memory_order_relaxed) == 2)
        return {power >= 0.5f ? 0.0f : 1.0f, power};
    return {in, inIsOn ? 0.0f : 1.0f};
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KarsvelEffectsAudioProcessor();
}
