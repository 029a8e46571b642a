#include "engine/PluginProcessor.h"

// The host's program list and state block. Placeholders until the preset model is complete: one program, and a state
// block the framework writes from the parameter tree.

int KarsvelEffectsAudioProcessor::getNumPrograms()
{
    return juce::jmax(1, int(presetManager.factory.size()));
}

int KarsvelEffectsAudioProcessor::getCurrentProgram()
{
    const juce::ScopedLock sl(presetManager.lock);
    return juce::jmax(0, presetManager.currentIndex);
}

void KarsvelEffectsAudioProcessor::setCurrentProgram(int) {}

const juce::String KarsvelEffectsAudioProcessor::getProgramName(int index)
{
    if (juce::isPositiveAndBelow(index, int(presetManager.factory.size())))
        return presetManager.factory[size_t(index)].name;
    return {};
}

void KarsvelEffectsAudioProcessor::changeProgramName(int, const juce::String&) {}

void KarsvelEffectsAudioProcessor::getStateInformation(juce::MemoryBlock&) {}

void KarsvelEffectsAudioProcessor::setStateInformation(const void*, int) {}

void KarsvelEffectsAudioProcessor::migrateSettings(juce::XmlElement&, int) {}
