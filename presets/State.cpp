#include "presets/State.h"

#include "presets/PresetManager.h"
#include "presets/UntrustedXml.h"

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace karsvel::state
{
namespace
{
constexpr std::uint32_t blockMagic = 0x21324356; // "VC2!", JUCE's XML state block

// A stored value the tree may convert: finite and within what a float holds. Anything else keeps the default.
bool isUsableValue(double v)
{
    return std::isfinite(v) && std::abs(v) <= double(std::numeric_limits<float>::max());
}

// The nearest integer, halves to even.
double nearestEven(double v)
{
    const double down = std::floor(v);
    const double diff = v - down;
    if (diff < 0.5)
        return down;
    if (diff > 0.5)
        return down + 1.0;
    return std::fmod(down, 2.0) == 0.0 ? down : down + 1.0;
}

// The note choices of the first state version had "1/4T" and "1/8D" the other way round.
void swapTripletAndDotted(juce::XmlElement& state, const char* id)
{
    auto* param = findParam(state, id);
    if (param == nullptr || !param->hasAttribute("value"))
        return;

    const double n = nearestEven(param->getDoubleAttribute("value"));
    if (n == 3.0 || n == 4.0)
        param->setAttribute("value", 7.0 - n);
}

// Ducking was a 0 to 100 percent amount until version 11; it is now 0 to -40 dB.
void percentDuckToDecibels(juce::XmlElement& state, const char* id)
{
    auto* param = findParam(state, id);
    if (param == nullptr)
        return;

    // A value that is not a number stays as it is (and loads as the default); JUCE cannot write one as text.
    const double v = param->getDoubleAttribute("value", 0.0);
    if (std::isnan(v))
        return;
    param->setAttribute("value", v < 0.0 ? -0.0 : -0.4 * (v > 100.0 ? 100.0 : v));
}
// Where the exponent digits of the number at the start of `text` begin and end (both 0 when it has no exponent), read
// the way JUCE reads a number: white space, a sign, digits with at most one point, then "e" or "E", a sign, digits.
std::pair<size_t, size_t> exponentDigits(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= 9 && text[i] <= 13)))
        ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    bool point = false, digits = false;
    for (; i < text.size(); ++i)
    {
        if (text[i] >= '0' && text[i] <= '9')
            digits = true;
        else if (text[i] == '.' && !point)
            point = true;
        else
            break;
    }
    if (!digits || i >= text.size() || (text[i] != 'e' && text[i] != 'E'))
        return {0, 0};
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    return {start, i};
}

// The most bytes a text takes as an attribute value once JUCE's XML writer has escaped it: the plain characters stay
// as they are, quotes, ampersands and angle brackets become named entities, and every other character becomes a
// numeric one ("&#1114111;" at the longest).
std::size_t writtenSize(const juce::String& text)
{
    static const juce::String plain = " .,;:-()_+=?!$#@[]/|*%~{}'\\";
    std::size_t bytes = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c < 128 && (juce::CharacterFunctions::isLetterOrDigit(c) || plain.containsChar(c)))
            bytes += 1;
        else if (c == '"')
            bytes += 6;
        else
            bytes += 3 + juce::String(int(c)).length();
    }
    return bytes;
}

// The most bytes one attribute takes in a preset file: its name, the escaped value, the quotes and equals sign, and
// a line break with indentation where the writer wraps the attribute list.
std::size_t writtenSize(const juce::String& name, const juce::String& value)
{
    return 14 + name.getNumBytesAsUTF8() + writtenSize(value);
}

// The tree reads an attribute named "base64:x" as a binary value named x, beside or in place of x itself.
void dropBinaryAttributes(juce::XmlElement& element)
{
    for (int i = element.getNumAttributes(); --i >= 0;)
        if (element.getAttributeName(i).startsWith("base64:"))
            element.removeAttribute(element.getAttributeName(i));
}

// The factory preset a stored name selects: the first whose name equals it exactly, else the first whose alias does;
// -1 for none (and for the empty name).
int factoryIndexOf(const presets::PresetManager& manager, const juce::String& name)
{
    if (name.isEmpty())
        return -1;
    for (size_t i = 0; i < manager.factory.size(); ++i)
        if (manager.factory[i].name == name)
            return int(i);
    for (size_t i = 0; i < manager.factory.size(); ++i)
        if (manager.factory[i].alias.isNotEmpty() && manager.factory[i].alias == name)
            return int(i);
    return -1;
}

// A stored preset name cleaned as a typed one is, until cleaning changes it no more: restoring the written name
// again then gives the same name. (Each cleaning that changes a name shortens it, so this ends.)
juce::String settledName(const juce::String& stored)
{
    auto name = presets::PresetManager::legalName(stored);
    for (auto again = presets::PresetManager::legalName(name); again != name;
         again = presets::PresetManager::legalName(name))
        name = again;
    return name;
}
} // namespace

std::unique_ptr<juce::XmlElement> toXml(juce::AudioProcessorValueTreeState& tree, int version)
{
    auto xml = tree.copyState().createXml();
    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement>(stateType);
    xml->setAttribute("stateVersion", version);
    return xml;
}

int stateVersionOf(const juce::XmlElement& state)
{
    if (!state.hasAttribute("stateVersion"))
        return 1;

    // Read as JUCE reads an integer (white space, an optional minus, digits), but saturating instead of wrapping.
    constexpr int limit = 1000000;
    const auto text = state.getStringAttribute("stateVersion");
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (negative)
        ++p;

    int value = 0;
    for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
        value = juce::jmin(limit, value * 10 + int(c - '0'));

    return negative ? -value : value;
}

void defuseNumbers(juce::XmlElement& state)
{
    for (auto* child : state.getChildIterator())
    {
        if (!child->hasAttribute("value"))
            continue;

        auto text = child->getStringAttribute("value").toStdString();
        auto [start, end] = exponentDigits(text);
        while (start < end && text[start] == '0')
            ++start;
        // Six digits cannot overflow, and already say more than a double can hold either way.
        if (end - start > 6)
        {
            text.replace(start, end - start, "999999");
            child->setAttribute("value", juce::String(text).getDoubleValue());
        }
    }
}

juce::XmlElement* findParam(juce::XmlElement& state, const juce::String& id)
{
    for (auto* child : state.getChildIterator())
        if (child->getTagName() == "PARAM" && child->getStringAttribute("id") == id)
            return child;
    return nullptr;
}

void prepareForTree(juce::XmlElement& state, int currentVersion, const MigrateFunction& migrate)
{
    // The tree applies every child that carries a parameter identifier, whatever its tag, and the last duplicate
    // wins; readers here take the first "PARAM". Keep exactly what readers see. (Rebuilt rather than removed one by
    // one: removing a child searches the list, which on a block of many children would take quadratic time.)
    std::set<juce::String> seen;
    std::vector<const juce::XmlElement*> kept;
    for (auto* child : state.getChildIterator())
    {
        const auto id = child->getStringAttribute("id");
        if (child->getTagName() == "PARAM" && id.isNotEmpty() && seen.insert(id).second)
            kept.push_back(child);
    }

    if (kept.size() != size_t(state.getNumChildElements()))
    {
        juce::XmlElement rebuilt(state.getTagName());
        for (int i = 0; i < state.getNumAttributes(); ++i)
            rebuilt.setAttribute(state.getAttributeName(i), state.getAttributeValue(i));
        for (auto it = kept.rbegin(); it != kept.rend(); ++it)
            rebuilt.prependChildElement(new juce::XmlElement(**it));
        state = std::move(rebuilt);
    }

    for (auto* child : state.getChildIterator())
    {
        child->deleteAllChildElements();
        dropBinaryAttributes(*child);
    }
    defuseNumbers(state);

    // The block's preset attributes describe the preset manager, not the parameters: they never enter the tree,
    // so they cannot travel on into later blocks or preset files.
    for (auto* attribute : {"preset", "presetModified", "locked"})
        state.removeAttribute(attribute);
    dropBinaryAttributes(state);

    if (!state.getTagName().equalsIgnoreCase(stateType))
        return;
    state.setTagName(stateType);

    // Versions below 1 have no steps of their own; starting at 0 keeps a negative version from looping for long.
    for (int version = juce::jmax(0, stateVersionOf(state)); version < currentVersion; ++version)
        if (migrate)
            migrate(state, version);

    if (stateVersionOf(state) < currentVersion)
        state.setAttribute("stateVersion", currentVersion);
}

void boundUnknownContent(juce::XmlElement& state, const juce::StringArray& knownIds)
{
    std::size_t bytes = 0;
    int unknownParams = 0;
    const auto fits = [&bytes](std::size_t size)
    {
        if (size > maxUnknownBytes - bytes)
            return false;
        bytes += size;
        return true;
    };

    // Attributes are taken off from the end, so their order is the order of the text.
    const auto keepFittingAttributes = [&fits](juce::XmlElement& element, const juce::StringArray& known)
    {
        juce::StringArray dropped;
        for (int i = 0; i < element.getNumAttributes(); ++i)
            if (!known.contains(element.getAttributeName(i)) &&
                !fits(writtenSize(element.getAttributeName(i), element.getAttributeValue(i))))
                dropped.add(element.getAttributeName(i));
        for (const auto& name : dropped)
            element.removeAttribute(name);
    };

    keepFittingAttributes(state, {"stateVersion"});

    std::vector<juce::XmlElement*> dropped;
    for (auto* child : state.getChildIterator())
    {
        if (knownIds.contains(child->getStringAttribute("id")))
        {
            keepFittingAttributes(*child, {"id", "value"});
            continue;
        }

        // The element's own line: indentation, "<PARAM", "/>" and the line end, then its attributes.
        std::size_t size = 14;
        for (int i = 0; i < child->getNumAttributes(); ++i)
            size += writtenSize(child->getAttributeName(i), child->getAttributeValue(i));
        if (unknownParams < maxUnknownParams && fits(size))
            ++unknownParams;
        else
            dropped.push_back(child);
    }

    if (dropped.empty())
        return;

    // Rebuilt rather than removed one by one, which would search the list for each (quadratic on a long state).
    juce::XmlElement rebuilt(state.getTagName());
    for (int i = 0; i < state.getNumAttributes(); ++i)
        rebuilt.setAttribute(state.getAttributeName(i), state.getAttributeValue(i));
    std::vector<const juce::XmlElement*> kept;
    auto next = dropped.begin();
    for (auto* child : state.getChildIterator())
    {
        if (next != dropped.end() && *next == child)
            ++next;
        else
            kept.push_back(child);
    }
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        rebuilt.prependChildElement(new juce::XmlElement(**it));
    state = std::move(rebuilt);
}

void loadXml(juce::AudioProcessorValueTreeState& tree, int currentVersion, const MigrateFunction& migrate,
             juce::XmlElement xml)
{
    if (!xml.getTagName().equalsIgnoreCase(stateType))
        return;

    prepareForTree(xml, currentVersion, migrate);

    juce::StringArray knownIds;
    for (auto* p : tree.processor.getParameters())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(p))
            knownIds.add(parameter->paramID);
    boundUnknownContent(xml, knownIds);

    for (auto* p : tree.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(p);
        if (parameter == nullptr)
            continue;

        auto* param = findParam(xml, parameter->paramID);
        if (param != nullptr && param->hasAttribute("value") && isUsableValue(param->getDoubleAttribute("value")))
        {
            // The number the text stands for: the tree keeps a value's text as it came while the value stays the
            // same, and would write any text that merely begins with the number into every later state.
            param->setAttribute("value", param->getDoubleAttribute("value"));
            continue;
        }

        if (param == nullptr)
        {
            param = xml.createNewChildElement("PARAM");
            param->setAttribute("id", parameter->paramID);
        }
        param->setAttribute("value", double(parameter->convertFrom0to1(parameter->getDefaultValue())));
    }

    xml.setAttribute("stateVersion", currentVersion);
    tree.replaceState(juce::ValueTree::fromXml(xml));

    // A switch keeps a host's in-between value (0.78, which reads as on): replacing the state with "on" changes
    // nothing there, and the host would go on showing 0.78. Every parameter now reports exactly its new value.
    for (auto* p : tree.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(p);
        auto* raw = parameter != nullptr ? tree.getRawParameterValue(parameter->paramID) : nullptr;
        if (raw == nullptr)
            continue;
        const float exact = parameter->convertTo0to1(raw->load());
        if (parameter->getValue() != exact)
            parameter->setValueNotifyingHost(exact);
    }
}

void migrateSettings(juce::XmlElement& state, int fromVersion)
{
    switch (fromVersion)
    {
    case 1:
        swapTripletAndDotted(state, "delayNote");
        swapTripletAndDotted(state, "tremoloNote");
        break;
    case 11:
        percentDuckToDecibels(state, "delayDuck");
        percentDuckToDecibels(state, "reverbDuck");
        break;
    default:
        break;
    }
}

void writeHostState(presets::PresetManager& manager, juce::MemoryBlock& destData)
{
    auto xml = toXml(manager.parameters, manager.stateVersion);

    juce::String name;
    juce::StringArray locked;
    {
        const juce::ScopedLock sl(manager.lock);
        name = manager.currentName;
    }
    xml->setAttribute("preset", name);
    xml->setAttribute("presetModified", manager.isModified() ? 1 : 0);
    {
        const juce::ScopedLock sl(manager.lock);
        locked = manager.lockedIds;
    }
    xml->setAttribute("locked", locked.joinIntoString(","));

    destData.reset();
    juce::AudioProcessor::copyXmlToBinary(*xml, destData);
}

void restoreHostState(presets::PresetManager& manager, const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return;

    auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != blockMagic)
        return;

    const auto length = int(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (length <= 0)
        return;

    // A block whose root is not a parameter state is not ours: it changes nothing, neither the values nor the
    // locked list and the current preset.
    const auto xml = parseUntrustedXml(bytes + 8, size_t(juce::jmin(length, sizeInBytes - 8)));
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase(stateType))
        return;

    {
        const presets::PresetManager::ApplyingPresetValues applying;
        loadXml(manager.parameters, manager.stateVersion, manager.migrate, *xml);
    }

    // The locked list: the block's identifiers, each once, at most maxLockedIds of them.
    juce::StringArray locked;
    for (const auto& id : juce::StringArray::fromTokens(xml->getStringAttribute("locked"), ",", {}))
        if (id.isNotEmpty() && id.length() <= maxLockedIdLength && !locked.contains(id) && locked.size() < maxLockedIds)
            locked.add(id);
    {
        const juce::ScopedLock sl(manager.lock);
        manager.lockedIds = locked;
    }

    const bool modified = xml->getBoolAttribute("presetModified");

    // A name that is not a factory preset's is cleaned like a typed one, because it goes into every later block; the
    // cleaned name is looked up again, so that a name that cleans up into a factory preset's ("Defa:ult") selects
    // that preset now, as every later restore of the written name would.
    auto name = xml->getStringAttribute("preset");
    int index = factoryIndexOf(manager, name);
    if (index < 0)
    {
        name = settledName(name);
        index = factoryIndexOf(manager, name);
    }

    if (name.isEmpty())
    {
        manager.loaded({}, -1, {});
    }
    else
    {
        if (index >= 0)
        {
            manager.loaded(manager.factory[size_t(index)].name, index, {});
        }
        else
        {
            juce::File file;
            for (const auto& entry : manager.list())
            {
                if (entry.factoryIndex < 0 && entry.name == name)
                {
                    file = entry.file;
                    break;
                }
            }
            manager.loaded(name, -1, file);
        }
    }

    if (modified)
    {
        const juce::ScopedLock sl(manager.lock);
        manager.snapshot.clear();
    }

    manager.valuesApplied();
}
} // namespace karsvel::state
