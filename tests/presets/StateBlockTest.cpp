#include "PresetTestSupport.h"

#include "presets/State.h"
#include "presets/UntrustedXml.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <map>
#include <ostream>
#include <string>

using karsvel::test::blockFromText;
using karsvel::test::PresetFixture;
using karsvel::test::textOfBlock;
namespace ids = karsvel::ids;

namespace
{
const juce::String header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

// A state text with the given root attributes and (id, value) children.
juce::String stateText(const juce::String& rootAttributes,
                       std::initializer_list<std::pair<const char*, const char*>> params,
                       const juce::String& tag = "Parameters")
{
    juce::String text = header + "<" + tag + (rootAttributes.isEmpty() ? "" : " " + rootAttributes) + ">";
    for (const auto& [id, v] : params)
        text << "<PARAM id=\"" << id << "\" value=\"" << v << "\"/>";
    return text + "</" + tag + ">";
}

using StateBlock = PresetFixture;
} // namespace

TEST_F(StateBlock, HeaderBytesAreJuceXmlBlockOfOneLine)
{
    const auto block = stateBlock();
    const auto* bytes = static_cast<const unsigned char*>(block.getData());
    ASSERT_GT(block.getSize(), 9u);

    // Magic "VC2!" (0x21324356 little-endian), then the text length, then the text and a zero byte.
    EXPECT_EQ(bytes[0], 0x56);
    EXPECT_EQ(bytes[1], 0x43);
    EXPECT_EQ(bytes[2], 0x32);
    EXPECT_EQ(bytes[3], 0x21);
    const auto n = juce::uint32(bytes[4]) | juce::uint32(bytes[5]) << 8 | juce::uint32(bytes[6]) << 16 |
                   juce::uint32(bytes[7]) << 24;
    EXPECT_EQ(n + 9, block.getSize());
    EXPECT_EQ(bytes[block.getSize() - 1], 0);

    const auto text = textOfBlock(block);
    EXPECT_EQ(juce::String(text.getNumBytesAsUTF8()), juce::String(n));
    EXPECT_TRUE(text.startsWith(header + "<Parameters stateVersion=\"13\" preset=\"Default\" presetModified=\"0\" "
                                         "locked=\"\">"))
        << text;
    EXPECT_FALSE(text.containsAnyOf("\r\n"));
    EXPECT_TRUE(text.endsWith("</Parameters>"));

    // Every one of the 17 parameters, the bypass included, has its child, once.
    auto xml = juce::parseXML(text);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getNumChildElements(), 17);
    for (auto* p : manager.rangedParameters())
        EXPECT_NE(karsvel::state::findParam(*xml, p->paramID), nullptr) << p->paramID;
}

TEST_F(StateBlock, RoundTripKeepsValuesPresetModifiedFlagAndLockedList)
{
    manager.loadFactory(4); // "Dub Echo"
    set(ids::delayFeedback, 83);
    set(ids::delayLowCut, 141.4f);
    set(ids::delayTime, 6.37f);
    set(ids::masterBypass, 1);
    lock(ids::delayWidth);
    lock(ids::delayMix);
    ASSERT_TRUE(manager.isModified());

    const auto block = stateBlock();
    const auto saved = allValues();

    karsvel::test::ProcessorRig other;
    other.restore(block);
    EXPECT_EQ(other.allValues(), saved);
    EXPECT_EQ(other.currentName(), "Dub Echo");
    EXPECT_EQ(other.currentIndex(), 4);
    EXPECT_TRUE(other.manager.isModified());
    EXPECT_EQ(other.processor->getCurrentProgram(), 0); // modified presets report program 0
    EXPECT_EQ(other.lockedIds(), juce::StringArray({ids::delayWidth, ids::delayMix}));

    // Written again, the block is the same bytes.
    EXPECT_EQ(other.stateBlock(), block);
}

TEST_F(StateBlock, RoundTripOfAnUnmodifiedFactoryPreset)
{
    manager.loadFactory(11); // "Ducked Echo"
    const auto block = stateBlock();

    karsvel::test::ProcessorRig other;
    other.restore(block);
    EXPECT_EQ(other.allValues(), allValues());
    EXPECT_FALSE(other.manager.isModified());
    EXPECT_EQ(other.processor->getCurrentProgram(), 11);
    EXPECT_TRUE(other.lockedIds().isEmpty());
}

TEST_F(StateBlock, RestoreLeavesEveryParameterAtExactlyItsRestoredValue)
{
    // A saved state with each switch and choice somewhere other than its default, the IN / POWER pair consistent.
    set(ids::delaySync, 0);
    set(ids::delayNote, 4);
    set(ids::delayMode, 2);
    set(ids::delayHeads, 3);
    set(ids::delayTime, 6.37f);
    set(ids::delayOn, 0);
    set(ids::masterBypass, 1);
    const auto block = stateBlock();
    std::map<juce::String, float> saved;
    for (auto* p : manager.rangedParameters())
        saved[p->paramID] = p->getValue();

    // What a host may have set before it restores: a value between the steps that reads as the saved one (a switch
    // at 0.78 reads as on), or one that reads as anything else.
    struct Disturbance
    {
        const char* name;
        float (*value)(float saved, int steps);
    };
    const Disturbance disturbances[] = {
        {"in between, reading as the saved value",
         [](float v, int steps) { return steps > 1 ? std::clamp(v + 0.28f / float(steps - 1), 0.0f, 1.0f) : v; }},
        {"in between, reading as the other end",
         [](float v, int steps) { return steps > 1 ? (v >= 0.5f ? 0.22f : 0.78f) : 1.0f - v; }},
    };

    for (const auto& d : disturbances)
    {
        SCOPED_TRACE(d.name);
        for (auto* p : manager.rangedParameters())
        {
            const int steps = p->getNumSteps() < 100 ? p->getNumSteps() : 0;
            p->setValueNotifyingHost(d.value(saved[p->paramID], steps));
        }

        restore(block);
        for (auto* p : manager.rangedParameters())
            EXPECT_EQ(p->getValue(), saved[p->paramID]) << p->paramID;

        // The mirror of the IN and POWER switches finds the restored pair consistent and leaves it.
        karsvel::test::pumpMessages();
        EXPECT_EQ(value(ids::delayOn), 0.0f);
        EXPECT_EQ(value(ids::masterBypass), 1.0f);
    }
}

TEST_F(StateBlock, APairSavedBeforeTheMirrorRanIsSettledAfterTheRestore)
{
    // A host turns both IN and POWER on and saves before the message thread has run the mirror: the block holds
    // both on. Restored, the pair is set as saved, and then the mirror settles it: the switch the restore changed
    // last (POWER, the last parameter) stays on and IN goes off.
    set(ids::delayOn, 1);
    set(ids::masterBypass, 1);
    const auto block = stateBlock();
    karsvel::test::pumpMessages();
    EXPECT_EQ(value(ids::delayOn), 0.0f);

    karsvel::test::ProcessorRig other;
    other.restore(block);
    EXPECT_EQ(other.value(ids::delayOn), 1.0f);
    EXPECT_EQ(other.value(ids::masterBypass), 1.0f);
    karsvel::test::pumpMessages();
    EXPECT_EQ(other.value(ids::delayOn), 0.0f);
    EXPECT_EQ(other.value(ids::masterBypass), 1.0f);
}

namespace
{
// A stored state of some version with "delayNote" 3 (the old "1/8D") and "delayDuck" 20 (percent before version 12).
struct VersionCase
{
    const char* attribute; // the root's stateVersion attribute, or null for none
    float expectedNote;
    float expectedDuck;
};

// Without "stateVersion" the state is version 1; text without digits reads as 0. Version 1 swaps the 1/4T and 1/8D
// choices; versions up to 11 turn the duck percentage into decibels (-0.4 dB per percent). From 12 on, 20 is taken
// as decibels and the range (-40..0 dB) limits it to 0. A negative version runs every step; a huge one none.
std::vector<VersionCase> versionCases()
{
    std::vector<VersionCase> cases{
        {nullptr, 4, -8},    {"abc", 4, -8}, {"-3", 4, -8}, {"-2147483648", 4, -8}, {"99999999999999999999", 3, 0},
        {"  7 extra", 3, -8}};
    static const juce::StringArray versions = []
    {
        juce::StringArray v;
        for (int i = 0; i <= 14; ++i)
            v.add(juce::String(i));
        return v;
    }();
    for (int i = 0; i <= 14; ++i)
        cases.push_back({versions[i].toRawUTF8(), i <= 1 ? 4.0f : 3.0f, i <= 11 ? -8.0f : 0.0f});
    return cases;
}

void PrintTo(const VersionCase& c, std::ostream* os)
{
    if (c.attribute != nullptr)
        *os << "stateVersion \"" << c.attribute << "\"";
    else
        *os << "no stateVersion";
}

class StateVersions : public PresetFixture, public ::testing::WithParamInterface<VersionCase>
{
};
} // namespace

TEST_P(StateVersions, MigrateToTheCurrentValues)
{
    const auto& c = GetParam();
    const auto attributes = c.attribute != nullptr ? juce::String("stateVersion=\"") + c.attribute + "\"" : "";
    restore(blockFromText(stateText(attributes, {{"delayNote", "3"}, {"delayDuck", "20"}, {"delayMix", "42"}})));

    EXPECT_EQ(value(ids::delayNote), c.expectedNote);
    EXPECT_NEAR(value(ids::delayDuck), c.expectedDuck, 1.0e-5);
    EXPECT_EQ(value(ids::delayMix), 42);

    // The next block is version 13.
    auto xml = juce::parseXML(textOfBlock(stateBlock()));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getIntAttribute("stateVersion"), 13);
}

INSTANTIATE_TEST_SUITE_P(StateBlock, StateVersions, ::testing::ValuesIn(versionCases()));

TEST_F(StateBlock, VersionOneBlockBuiltByHand)
{
    // The very first block form: no version, percentages for ducking, 1/4T and 1/8D in the old order.
    restore(blockFromText(stateText({}, {{"delayOn", "1"},
                                         {"delayNote", "4"},
                                         {"delaySync", "1"},
                                         {"delayFeedback", "55"},
                                         {"delayDuck", "50"},
                                         {"masterBypass", "0"}})));
    EXPECT_EQ(value(ids::delayNote), 3);
    EXPECT_NEAR(value(ids::delayDuck), -20, 1.0e-5);
    EXPECT_EQ(value(ids::delayFeedback), 55);
    // Not in the block: defaults.
    EXPECT_EQ(value(ids::outputGain), 0);
    EXPECT_EQ(value(ids::delayHighCut), 8000);
    EXPECT_EQ(value(ids::delayMix), 30);
}

TEST_F(StateBlock, DuckStepOfVersionElevenFollowsTheTable)
{
    // -5 percent: minus zero (0 dB); 250 percent: limited to 100, so -40 dB.
    restore(blockFromText(stateText("stateVersion=\"11\"", {{"delayDuck", "-5"}})));
    EXPECT_EQ(value(ids::delayDuck), 0);
    restore(blockFromText(stateText("stateVersion=\"11\"", {{"delayDuck", "250"}})));
    EXPECT_EQ(value(ids::delayDuck), -40);
}

TEST(StateMigration, NoteStepRoundsHalvesToEven)
{
    // 3.5 rounds to 4 (becomes 3); 4.5 rounds to 4 (becomes 3); 2.5 rounds to 2 (stays); 3.4 rounds to 3 (becomes 4).
    const std::pair<const char*, double> cases[] = {{"3.5", 3}, {"4.5", 3}, {"2.5", 2.5}, {"3.4", 4}, {"nan", NAN}};
    for (const auto& [text, expected] : cases)
    {
        juce::XmlElement state("Parameters");
        auto* param = state.createNewChildElement("PARAM");
        param->setAttribute("id", "delayNote");
        param->setAttribute("value", text);
        karsvel::state::migrateSettings(state, 1);
        const double v = param->getDoubleAttribute("value");
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(v)) << text;
        else
            EXPECT_EQ(v, expected) << text;
    }
}

TEST(StateMigration, DuckStepKeepsWhatIsNotANumber)
{
    // Not a number stays so (and loads as the default); infinite percentages follow the rule like any other.
    const std::pair<const char*, double> cases[] = {{"nan", NAN}, {"inf", -40}, {"-inf", -0.0}, {"100", -40}};
    for (const auto& [text, expected] : cases)
    {
        juce::XmlElement state("Parameters");
        auto* param = state.createNewChildElement("PARAM");
        param->setAttribute("id", "delayDuck");
        param->setAttribute("value", text);
        karsvel::state::migrateSettings(state, 11);
        const double v = param->getDoubleAttribute("value");
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(v)) << text;
        else
            EXPECT_EQ(v, expected) << text;
    }
}

TEST(StateMigration, StepCountStaysBoundedWhateverTheVersion)
{
    // However the version reads, migration runs at most from 0 up to the current version.
    const char* versions[] = {"-2147483648", "-99999999999999999999", "0", "13", "99999999999999999999"};
    for (auto* text : versions)
    {
        juce::XmlElement state("Parameters");
        state.setAttribute("stateVersion", text);
        int steps = 0;
        karsvel::state::prepareForTree(state, 13, [&steps](juce::XmlElement&, int) { ++steps; });
        EXPECT_LE(steps, 13) << text;
    }
}

TEST_F(StateBlock, LackingOrBrokenValuesLoadDefaultsAndTheRestLoads)
{
    set(ids::outputGain, 6);
    set(ids::delayFeedback, 70);
    restore(blockFromText(stateText("stateVersion=\"13\"", {{"delayMix", "55"},
                                                            {"delayFeedback", "nan"},
                                                            {"delayWidth", "inf"},
                                                            {"delayTone", "-inf"},
                                                            {"delayDuck", "1e300"},
                                                            {"delaySaturation", "1e39"},
                                                            {"delayWowFlutter", "abc"},
                                                            {"delayLowCut", "-1e38"},
                                                            {"delayTime", "1e99999999999"},
                                                            {"delayHighCut", "2e-000099999999999"}})));
    EXPECT_EQ(value(ids::delayMix), 55);
    EXPECT_EQ(value(ids::outputGain), 0);       // missing
    EXPECT_EQ(value(ids::delayFeedback), 25);   // not a number
    EXPECT_EQ(value(ids::delayWidth), 100);     // infinite
    EXPECT_EQ(value(ids::delayTone), 5);        // infinite
    EXPECT_EQ(value(ids::delayDuck), 0);        // beyond what a float holds
    EXPECT_EQ(value(ids::delaySaturation), 40); // beyond what a float holds
    EXPECT_EQ(value(ids::delayWowFlutter), 0);  // text that is no number reads as 0
    EXPECT_EQ(value(ids::delayLowCut), 20);     // finite: limited by the range
}

TEST_F(StateBlock, OnlyTheFirstParamOfEachIdentifierCounts)
{
    restore(blockFromText(header + "<Parameters stateVersion=\"13\">"
                                   "<OTHER id=\"delayMix\" value=\"90\"/>"
                                   "<PARAM id=\"delayMix\" value=\"40\"/>"
                                   "<PARAM id=\"delayMix\" value=\"80\"/>"
                                   "<param id=\"delayFeedback\" value=\"99\"/>"
                                   "<PARAM id=\"futureKnob\" value=\"7\"/>"
                                   "<PARAM id=\"futureKnob\" value=\"8\"/>"
                                   "</Parameters>"));
    EXPECT_EQ(value(ids::delayMix), 40);
    EXPECT_EQ(value(ids::delayFeedback), 25);

    // Nothing dropped comes back in the next block; an unknown identifier stays, once.
    auto xml = juce::parseXML(textOfBlock(stateBlock()));
    ASSERT_NE(xml, nullptr);
    int mixCount = 0, futureCount = 0;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ(child->getTagName(), "PARAM");
        mixCount += child->getStringAttribute("id") == "delayMix" ? 1 : 0;
        if (child->getStringAttribute("id") == "futureKnob")
        {
            ++futureCount;
            EXPECT_EQ(child->getStringAttribute("value"), "7");
        }
    }
    EXPECT_EQ(mixCount, 1);
    EXPECT_EQ(futureCount, 1);
}

TEST_F(StateBlock, BinaryAttributesNeverReachTheTree)
{
    // JUCE's tree would read "base64:value" as a second, binary "value", and "base64:preset" as a "preset".
    restore(blockFromText(header + "<Parameters stateVersion=\"13\" base64:preset=\"QUJD\">"
                                   "<PARAM id=\"delayMix\" base64:value=\"AAAAAA==\" value=\"40\"/>"
                                   "<PARAM base64:id=\"ZGVsYXlGZWVkYmFjaw==\" value=\"90\"/>"
                                   "</Parameters>"));
    EXPECT_EQ(value(ids::delayMix), 40);
    EXPECT_EQ(value(ids::delayFeedback), 25);
    const auto tree = processor->parameters.copyState();
    EXPECT_FALSE(tree.hasProperty("preset"));
    for (const auto& child : tree)
        for (int i = 0; i < child.getNumProperties(); ++i)
            EXPECT_FALSE(child[child.getPropertyName(i)].isBinaryData()) << child["id"].toString();

    // Written and read back, the values stay.
    restore(stateBlock());
    EXPECT_EQ(value(ids::delayMix), 40);
}

TEST_F(StateBlock, PresetAttributesStayOutOfTheParameterTree)
{
    restore(blockFromText(stateText("stateVersion=\"13\" preset=\"Dub Echo\" presetModified=\"1\" locked=\"delayMix\"",
                                    {{"delayMix", "33"}})));
    const auto tree = processor->parameters.copyState();
    EXPECT_FALSE(tree.hasProperty("preset"));
    EXPECT_FALSE(tree.hasProperty("presetModified"));
    EXPECT_FALSE(tree.hasProperty("locked"));

    // Nor do they reach a preset file.
    ASSERT_TRUE(manager.save("Leak check").wasOk());
    auto file = juce::parseXML(ownFolder().getChildFile("Leak check.karsvel-preset"));
    ASSERT_NE(file, nullptr);
    auto* state = file->getChildByName("Parameters");
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(state->hasAttribute("preset"));
    EXPECT_FALSE(state->hasAttribute("presetModified"));
    EXPECT_FALSE(state->hasAttribute("locked"));
}

TEST_F(StateBlock, LockedListIsReplacedDeduplicatedAndCapped)
{
    lock(ids::delayFeedback);
    restore(blockFromText(stateText("locked=\"delayMix,delayMix,,delayWidth\"", {})));
    EXPECT_EQ(lockedIds(), juce::StringArray({ids::delayMix, ids::delayWidth}));

    // A missing attribute unlocks everything.
    restore(blockFromText(stateText({}, {})));
    EXPECT_TRUE(lockedIds().isEmpty());

    juce::StringArray many;
    for (int i = 0; i < 1000; ++i)
        many.add("id" + juce::String(i));
    restore(blockFromText(stateText("locked=\"" + many.joinIntoString(",") + "\"", {})));
    EXPECT_EQ(lockedIds().size(), karsvel::state::maxLockedIds);
    EXPECT_EQ(lockedIds()[0], "id0");
}

TEST_F(StateBlock, PresetNameSelectsFactoryPresetUserFileOrKeepsTheName)
{
    restore(blockFromText(stateText("preset=\"Quarter Echo\"", {})));
    EXPECT_EQ(currentIndex(), 3);
    EXPECT_EQ(processor->getCurrentProgram(), 3);

    ASSERT_TRUE(manager.save("Mine").wasOk());
    const auto file = ownFolder().getChildFile("Mine.karsvel-preset");
    manager.loadFactory(0);
    restore(blockFromText(stateText("preset=\"Mine\"", {})));
    EXPECT_EQ(currentName(), "Mine");
    EXPECT_EQ(currentIndex(), -1);
    EXPECT_EQ(currentFile(), file);

    restore(blockFromText(stateText("preset=\"Gone Away\"", {})));
    EXPECT_EQ(currentName(), "Gone Away");
    EXPECT_EQ(currentIndex(), -1);
    EXPECT_EQ(currentFile(), juce::File());
    EXPECT_EQ(processor->getCurrentProgram(), 0);
}

namespace
{
// The preset identity a restore leaves: what the next block writes and what the host's program display shows.
struct Identity
{
    juce::String name;
    int index;
    juce::File file;
    bool modified;
    juce::StringArray locked;

    bool operator==(const Identity&) const = default;
};

void PrintTo(const Identity& i, std::ostream* os)
{
    *os << "{\"" << i.name << "\", " << i.index << ", \"" << i.file.getFullPathName() << "\", "
        << (i.modified ? "modified" : "unmodified") << ", locked \"" << i.locked.joinIntoString(",") << "\"}";
}

struct StoredName
{
    const char* name;
    juce::String stored;   // the block's "preset" attribute, as XML text
    juce::String expected; // the current name after the first restore
    int expectedIndex;     // and the factory index
    bool ownFile = false;  // and whether the own folder's file of that name is current
    // Restored under a UTF-8 character locale, as in a host that sets one: there wide spaces count as white space.
    bool utf8Locale = false;
};

// Sets the character locale for its lifetime; `taken` tells whether the system has it.
class ScopedCharacterLocale
{
public:
    explicit ScopedCharacterLocale(const char* name) : previous(std::setlocale(LC_CTYPE, nullptr))
    {
        taken = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~ScopedCharacterLocale() { std::setlocale(LC_CTYPE, previous.c_str()); }

    bool taken = false;

private:
    std::string previous;
};

void PrintTo(const StoredName& s, std::ostream* os)
{
    *os << s.name;
}

class StoredPresetNames : public StateBlock, public ::testing::WithParamInterface<StoredName>
{
protected:
    Identity identity() { return {currentName(), currentIndex(), currentFile(), manager.isModified(), lockedIds()}; }
};
} // namespace

// A stored name that is not a factory preset's is cleaned like a typed name, because it goes into every later block.
// When the cleaned name is a factory preset's, the first restore already selects that preset, as every later one
// does; any name settles at once, so a round trip never changes what a restore gave.
TEST_P(StoredPresetNames, FirstRestoreGivesWhatEveryRoundTripGives)
{
    const auto& c = GetParam();
    const ScopedCharacterLocale locale(c.utf8Locale ? "C.UTF-8" : "C");
    if (!locale.taken)
        GTEST_SKIP() << "the system has no C.UTF-8 locale";
    ASSERT_TRUE(manager.save("Mine").wasOk());
    manager.loadFactory(0);

    for (const char* modified : {"0", "1"})
    {
        SCOPED_TRACE(juce::String("presetModified=") + modified);
        restore(blockFromText(
            stateText("preset=\"" + c.stored + "\" presetModified=\"" + modified + "\" locked=\"delayMix\"", {})));
        EXPECT_EQ(currentName(), c.expected);
        EXPECT_EQ(currentIndex(), c.expectedIndex);
        EXPECT_EQ(currentFile(), c.ownFile ? ownFolder().getChildFile(c.expected + ".karsvel-preset") : juce::File());
        if (c.expectedIndex >= 0)
        {
            EXPECT_EQ(processor->getCurrentProgram(), juce::String(modified) == "1" ? 0 : c.expectedIndex);
        }

        const auto first = identity();
        for (int trip = 1; trip <= 2; ++trip)
        {
            restore(stateBlock());
            EXPECT_EQ(identity(), first) << "after round trip " << trip;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoredPresetNames,
    ::testing::Values(StoredName{"FactoryName", "Default", "Default", 0},
                      StoredName{"FileNameCharactersInsideAFactoryName", "Def/a:ult", "Default", 0},
                      StoredName{"FileNameCharactersAfterAFactoryName", "Default*,", "Default", 0},
                      // The first cleaning takes the dot, then the wide space; the dot it uncovers needs a second.
                      StoredName{"DotsAroundAWideSpaceBeforeAFactoryName", ".&#x2003;.Quarter Echo", "Quarter Echo", 3,
                                 false, true},
                      StoredName{"ControlCharacterBeforeAFactoryName", "&#1;Default", "Default", 0},
                      StoredName{"DotsAndSpacesBeforeAFactoryName", ". .Quarter Echo ", "Quarter Echo", 3},
                      StoredName{"QuestionMarkInsideAUserPresetsName", "Mi?ne", "Mine", -1, true},
                      StoredName{"CleanedToNothing", ":::", "", -1},
                      StoredName{"UnknownName", "Gone: Away", "Gone Away", -1},
                      StoredName{"CaseMatters", "default", "default", -1}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(StateBlock, ModifiedFlagNeedsAPresetName)
{
    restore(blockFromText(stateText("preset=\"Slapback\" presetModified=\"1\"", {})));
    EXPECT_TRUE(manager.isModified());
    restore(blockFromText(stateText("preset=\"\" presetModified=\"1\"", {})));
    EXPECT_FALSE(manager.isModified());
    restore(blockFromText(stateText("preset=\"Slapback\" presetModified=\" yes\"", {})));
    EXPECT_TRUE(manager.isModified());
    restore(blockFromText(stateText("preset=\"Slapback\" presetModified=\"0\"", {})));
    EXPECT_FALSE(manager.isModified());
}

namespace
{
juce::MemoryBlock bytesOf(std::initializer_list<int> bytes)
{
    juce::MemoryBlock block;
    for (auto b : bytes)
        block.append(&b, 1);
    return block;
}

juce::MemoryBlock withLength(juce::MemoryBlock block, juce::uint32 length)
{
    block.copyFrom(&length, 4, 4);
    return block;
}

juce::MemoryBlock cut(juce::MemoryBlock block, size_t size)
{
    block.setSize(size);
    return block;
}

// The block with the first occurrence of `marker` in its text replaced by one raw byte.
juce::MemoryBlock withByte(juce::MemoryBlock block, const char* marker, int byte)
{
    auto* data = static_cast<char*>(block.getData());
    const std::string text(data + 8, block.getSize() - 9);
    data[8 + text.find(marker)] = char(byte);
    return block;
}

struct BadBlock
{
    const char* what;
    juce::MemoryBlock block;
};

std::vector<BadBlock> badBlocks()
{
    const auto good = blockFromText(
        stateText("stateVersion=\"13\" preset=\"\" locked=\"\"", {{"delayMix", "99"}, {"delayFeedback", "1"}}));
    auto wrongMagic = good;
    static_cast<char*>(wrongMagic.getData())[3] = 'X';
    return {
        {"empty", {}},
        {"eight bytes", cut(good, 8)},
        {"wrong magic", wrongMagic},
        {"length zero", withLength(good, 0)},
        {"negative length", withLength(good, 0x80000010u)},
        {"text starts with a zero byte", bytesOf({0x56, 0x43, 0x32, 0x21, 4, 0, 0, 0, 0, '<', 'a', '>', 0})},
        {"truncated", cut(good, good.getSize() / 2)},
        {"truncated by its length", withLength(good, juce::uint32(good.getSize() / 2))},
        {"not xml", blockFromText("this is not a state")},
        {"wrong root", blockFromText(stateText("preset=\"\" locked=\"\"", {{"delayMix", "99"}}, "Settings"))},
        {"doctype", blockFromText("<?xml version=\"1.0\"?><!DOCTYPE P [<!ENTITY a \"x\">]>" +
                                  stateText({}, {{"delayMix", "99"}}).fromFirstOccurrenceOf("?> ", false, false))},
        {"invalid utf-8", withByte(blockFromText(stateText("preset=\"QQ\"", {{"delayMix", "99"}})), "QQ", 0xff)},
        {"repeated attribute", blockFromText(stateText({}, {{"delayMix", "0\" value=\"99"}}))},
        {"nested too deep", blockFromText(header + "<Parameters>" + juce::String::repeatedString("<a>", 40) +
                                          juce::String::repeatedString("</a>", 40) + "</Parameters>")},
    };
}
} // namespace

TEST_F(StateBlock, UnreadableBlocksChangeNothing)
{
    manager.loadFactory(9); // "Telephone Echo"
    set(ids::delayWidth, 12);
    lock(ids::delayMix);
    const auto values = allValues();
    const auto name = currentName();
    const bool modified = manager.isModified();

    for (const auto& bad : badBlocks())
    {
        SCOPED_TRACE(bad.what);
        restore(bad.block);
        EXPECT_EQ(allValues(), values);
        EXPECT_EQ(currentName(), name);
        EXPECT_EQ(currentIndex(), 9);
        EXPECT_EQ(manager.isModified(), modified);
        EXPECT_EQ(lockedIds(), juce::StringArray(ids::delayMix));
    }
    processor->setStateInformation(nullptr, 100);
    EXPECT_EQ(allValues(), values);
}

TEST_F(StateBlock, LengthBeyondTheBytesPresentIsCut)
{
    const auto block = withLength(blockFromText(stateText({}, {{"delayMix", "61"}})), 100000);
    restore(block);
    EXPECT_EQ(value(ids::delayMix), 61);
}

TEST_F(StateBlock, OversizedBlockIsRefused)
{
    // Padding inside the root keeps the XML valid; only its size is wrong.
    const auto padding = juce::String::repeatedString(" ", int(karsvel::state::maxXmlBytes));
    restore(blockFromText(header + "<Parameters" + padding + "><PARAM id=\"delayMix\" value=\"77\"/></Parameters>"));
    EXPECT_EQ(value(ids::delayMix), 30);
}
