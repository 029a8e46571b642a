#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// Reading XML that comes from outside the plug-in: host state blocks and preset files.
//
// Both are parsed by JUCE's XmlDocument, which expands entities declared in a DOCTYPE (and, for files, reads
// the external ones from disk), treats an entity whose text starts with '<' as markup, recurses once per nesting
// level, keeps repeated attributes, and loops forever on a processing instruction followed by text inside an
// element. So the text is first checked against the plain subset of XML that our own writer produces: no DOCTYPE
// or other declarations, processing instructions only before the root, only well-formed entity references, every
// tag well formed with each attribute name once, attributes per element and nesting limited. Text that passes is
// handed to XmlDocument as a string (never as a file); anything else is refused.
namespace karsvel::state
{
/** Largest preset file or state block text we read, in bytes. */
inline constexpr std::size_t maxXmlBytes = 1024 * 1024;

/** Deepest element nesting we accept (a state block is 2 deep, a preset file 3). */
inline constexpr int maxXmlNesting = 32;

/** Most attributes one element may carry (our elements have at most four). */
inline constexpr int maxXmlAttributes = 64;

/** True when the text keeps to the plain XML subset described above and nests at most maxXmlNesting deep. */
bool isPlainXml(const juce::String& text);

/** Parses UTF-8 bytes (up to the first zero byte, at most maxXmlBytes, a leading byte-order mark skipped).
    Returns nothing for invalid UTF-8, text outside the plain subset or text that has no element. */
std::unique_ptr<juce::XmlElement> parseUntrustedXml(const void* utf8, std::size_t numBytes);

/** Reads and parses a file: only a regular file (symbolic links followed) of at most maxXmlBytes. */
std::unique_ptr<juce::XmlElement> readUntrustedXmlFile(const juce::File& file);
} // namespace karsvel::state
