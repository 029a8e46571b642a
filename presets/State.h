#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <functional>
#include <memory>

namespace karsvel::presets
{
class PresetManager;
}

// The parameter state XML ("Parameters" with one "PARAM" child per parameter and "stateVersion"), its migration
// across state versions, and the host state block that wraps it.
namespace karsvel::state
{
using MigrateFunction = std::function<void(juce::XmlElement&, int)>;

// The parameter tree's state type, the tag of every parameter state element.
inline constexpr const char* stateType = "Parameters";

// Most entries the "locked" attribute of a state block may add to the locked list, and the longest entry it may add
// (the family's identifiers are far shorter).
inline constexpr int maxLockedIds = 64;
inline constexpr int maxLockedIdLength = 64;

// What a state keeps of what this edition does not know ("PARAM" children of other identifiers, other attributes):
// at most this many such children, and at most this many bytes for all of it once written out as a preset file.
// Together with the bounds on the preset name and the locked list, every block and preset file written afterwards
// stays far below the largest text that is read back (maxXmlBytes).
inline constexpr int maxUnknownParams = 512;
inline constexpr std::size_t maxUnknownBytes = 64 * 1024;

// The tree's state as XML, with "stateVersion" set to `version`.
std::unique_ptr<juce::XmlElement> toXml(juce::AudioProcessorValueTreeState& tree, int version);

// The version a state element declares: the leading decimal digits of "stateVersion" (0 without digits, 1 when
// the attribute is missing), limited to a range that keeps migration loops short.
int stateVersionOf(const juce::XmlElement& state);

// Makes a state element fit for the tree: drops every child but the first "PARAM" of each identifier (and their
// own children), drops the block's preset attributes ("preset", "presetModified", "locked"), migrates it from its
// version up to `currentVersion` and stamps that version. Doing it twice changes nothing more.
void prepareForTree(juce::XmlElement& state, int currentVersion, const MigrateFunction& migrate);

// Makes every child's "value" safe to read as a number: JUCE's number reader gathers the digits of an exponent in an
// int without a bound, so a value with a very long exponent is rewritten as the number it stands for (infinite or
// zero). Other values keep their text.
void defuseNumbers(juce::XmlElement& state);

// Keeps of what the tree does not know only what fits maxUnknownParams and maxUnknownBytes, in the order it comes:
// the root's attributes other than "stateVersion", the "PARAM" children whose identifier is not in `knownIds`, and the
// known children's attributes other than "id" and "value".
void boundUnknownContent(juce::XmlElement& state, const juce::StringArray& knownIds);

// The first "PARAM" child of `state` whose "id" is `id`, or null.
juce::XmlElement* findParam(juce::XmlElement& state, const juce::String& id);

// Loads a state into the tree (see prepareForTree); a missing, non-finite or huge value loads the parameter's
// default. An element with another tag changes nothing.
void loadXml(juce::AudioProcessorValueTreeState& tree, int currentVersion, const MigrateFunction& migrate,
             juce::XmlElement xml);

// One migration step, from `fromVersion` to the next version.
void migrateSettings(juce::XmlElement& state, int fromVersion);

// The host state block: the parameter state plus the preset manager's current preset, modified flag and locked
// list, in JUCE's binary XML form.
void writeHostState(presets::PresetManager& manager, juce::MemoryBlock& destData);

// Restores a host state block; a block that cannot be read changes nothing.
void restoreHostState(presets::PresetManager& manager, const void* data, int sizeInBytes);
} // namespace karsvel::state
