#include "engine/PluginProcessor.h"

// Until the faceplate editor exists, hosts get JUCE's generic parameter editor.
juce::AudioProcessorEditor* KarsvelEffectsAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor(*this);
}

bool KarsvelEffectsAudioProcessor::hasEditor() const
{
    return true;
}
