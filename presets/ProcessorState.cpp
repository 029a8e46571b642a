#include "engine/shell/PluginProcessor.h"

#include "presets/State.h"

// The host's program list (the factory presets) and its state block, both kept by the preset manager.

int KarsvelEffectsAudioProcessor::getNumPrograms()
{
    return presetManager.numPrograms();
}

int KarsvelEffectsAudioProcessor::getCurrentProgram()
{
    return presetManager.currentProgram();
}

void KarsvelEffectsAudioProcessor::setCurrentProgram(int index)
{
    presetManager.setCurrentProgram(index);
}

const juce::String KarsvelEffectsAudioProcessor::getProgramName(int index)
{
    return presetManager.programName(index);
}

void KarsvelEffectsAudioProcessor::changeProgramName(int, const juce::String&)
{
    // Factory preset names are fixed.
}

void KarsvelEffectsAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    karsvel::state::writeHostState(presetManager, destData);
}

void KarsvelEffectsAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    karsvel::state::restoreHostState(presetManager, data, sizeInBytes);
}

void KarsvelEffectsAudioProcessor::migrateSettings(juce::XmlElement& state, int fromVersion)
{
    karsvel::state::migrateSettings(state, fromVersion);
}
