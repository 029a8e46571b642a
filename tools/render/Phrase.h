#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace karsvel::tools
{
/** Builds a short stereo test phrase for listening to the delay when no input file is given.
    Kinds: "plucks" (a plucked-string melody), "clicks" (one-sample clicks on every beat),
    "tones" (short sine bursts). The phrase is followed by silence so its echoes can be heard. */
juce::AudioBuffer<float> makePhrase(const juce::String& kind, double sampleRate, double bpm, double seconds);

/** The kinds makePhrase understands, for the usage text. */
juce::StringArray phraseKinds();
} // namespace karsvel::tools
