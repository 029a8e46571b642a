// What is accepted on reading stays readable after writing: crafted preset files and state blocks that fit the read
// limit load, and every block and preset file written afterwards fits it too, so a project saved next is reopened
// with every value, its preset name and its locked list.

#include "PresetTestSupport.h"

#include "presets/State.h"
#include "presets/UntrustedXml.h"

#include <functional>

using karsvel::test::blockFromText;
using karsvel::test::PresetFixture;
using karsvel::test::ProcessorRig;
using karsvel::test::textOfBlock;
namespace ids = karsvel::ids;
namespace state = karsvel::state;

namespace
{
const juce::String xmlHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The values every crafted input carries besides its payload.
const juce::String knownParams = "<PARAM id=\"delayMix\" value=\"45\"/><PARAM id=\"delayFeedback\" value=\"61\"/>"
                                 "<PARAM id=\"delayMode\" value=\"1\"/><PARAM id=\"delaySync\" value=\"0\"/>";

juce::String presetFile(const juce::String& nameAttribute, const juce::String& rootAttributes,
                        const juce::String& children)
{
    return xmlHeader + "<KarsvelPreset product=\"Karsvel Tape Delay\" name=\"" + nameAttribute +
           "\">\n<Parameters stateVersion=\"13\"" + rootAttributes + ">\n" + knownParams + children +
           "\n</Parameters>\n</KarsvelPreset>\n";
}

juce::String stateBlockText(const juce::String& rootAttributes, const juce::String& children)
{
    return xmlHeader + "<Parameters stateVersion=\"13\" presetModified=\"1\"" + rootAttributes + ">" + knownParams +
           children + "</Parameters>";
}

// `count` unknown "PARAM" children, each with a value of `valueText`.
juce::String unknownParams(int count, const juce::String& valueText)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < count; ++i)
        out << "<PARAM id=\"u" << i << "\" value=\"" << valueText << "\"/>\n";
    return out.toString();
}

// As many unknown "PARAM" children as fit in about 0.97 MiB of text.
juce::String manyUnknownParams()
{
    juce::MemoryOutputStream out;
    for (int i = 0; out.getDataSize() < std::size_t(0.97 * state::maxXmlBytes) - 2000; ++i)
        out << "<PARAM id=\"x" << i << "\" value=\"0\"/>\n";
    return out.toString();
}

struct CraftedCase
{
    const char* name;
    bool isFile; // else a state block
    std::function<juce::String()> text;
};

const juce::String angles = juce::String::repeatedString(">", 300000);

std::vector<CraftedCase> craftedCases()
{
    return {
        // Each ">" is written as "&gt;": 300 KB of name become 1.2 MB.
        {"FileNamedWithAngles", true, [] { return presetFile(angles, "", ""); }},
        // Re-indented with CR LF line ends, 34,000 short children outgrow the limit.
        {"FileOfManyUnknownChildren", true, [] { return presetFile("Crafted", "", manyUnknownParams()); }},
        // 400 unknown children of 2,000 ">" each: 800 KB become 3.2 MB.
        {"FileOfUnknownChildrenWithLongValues", true,
         [] { return presetFile("Crafted", "", unknownParams(400, juce::String::repeatedString(">", 2000))); }},
        // Single-quoted, a double quote is one byte; written, it is "&quot;".
        {"BlockWithARootAttributeOfQuotes", false,
         [] { return stateBlockText(" note='" + juce::String::repeatedString("\"", 160000) + "'", ""); }},
        // The tree keeps a value's text while the value stays the same: "35>>>..." reads as 35.
        {"BlockWithAKnownValueFollowedByText", false,
         [] { return stateBlockText("", "<PARAM id=\"delayWidth\" value=\"35" + angles + "\"/>"); }},
        // An attribute that no reader knows, on a known child.
        {"BlockWithExtraAttributesOnAKnownChild", false,
         [] { return stateBlockText("", "<PARAM id=\"delayTone\" value=\"3\" extra=\"" + angles + "\"/>"); }},
        // "\u00e9" is two bytes and is written as "&#233;", six.
        {"BlockWithNumericEntityCharacters", false,
         []
         {
             return stateBlockText(
                 "", unknownParams(60, juce::String::repeatedString(juce::String::fromUTF8("\xc3\xa9"), 7000)));
         }},
        // "delayMix" and 63 identifiers of 15,000 ">" each.
        {"BlockWithALongLockedList", false,
         []
         {
             juce::StringArray locked{ids::delayMix};
             for (int i = 0; i < 63; ++i)
                 locked.add(juce::String(i) + juce::String::repeatedString(">", 15000));
             return stateBlockText(" locked=\"" + locked.joinIntoString(",") + "\"", "");
         }},
        // A name that no factory preset or file has, of 300,000 ">".
        {"BlockNamedWithAngles", false, [] { return stateBlockText(" preset=\"" + angles + "\"", ""); }},
    };
}

using StateBounds = PresetFixture;

class CraftedState : public PresetFixture, public ::testing::WithParamInterface<CraftedCase>
{
};

std::size_t textBytes(const juce::MemoryBlock& block)
{
    return block.getSize() - 9;
}
} // namespace

TEST_P(CraftedState, StaysReadableThroughHostSavesAndPresetFiles)
{
    const auto& c = GetParam();
    const auto text = c.text();
    ASSERT_LE(text.getNumBytesAsUTF8(), state::maxXmlBytes);

    // Loaded as a musician would: a preset file chosen from the own folder, or a project's block.
    if (c.isFile)
    {
        const auto file =
            ownFolder().getChildFile("Crafted" + juce::String(karsvel::presets::PresetManager::fileExtension));
        karsvel::test::writeText(file, text);
        ASSERT_TRUE(manager.loadFile(file));
    }
    else
    {
        const auto block = blockFromText(text);
        restore(block);
    }
    EXPECT_EQ(value(ids::delayMix), 45.0f);
    EXPECT_EQ(value(ids::delayFeedback), 61.0f);
    EXPECT_EQ(value(ids::delayMode), 1.0f);

    // The host saves the project: the block fits what is read back.
    const auto saved = stateBlock();
    EXPECT_LE(textBytes(saved), state::maxXmlBytes);
    EXPECT_LE(textBytes(saved), std::size_t(128 * 1024)) << "far below the limit, whatever the input";

    // Reopened next year in a new instance: every value, the preset name, the modified flag and the locked list.
    ProcessorRig reopened;
    reopened.restore(saved);
    EXPECT_EQ(reopened.allValues(), allValues());
    EXPECT_EQ(reopened.currentName(), currentName());
    EXPECT_EQ(reopened.currentFile(), currentFile());
    EXPECT_EQ(reopened.manager.isModified(), manager.isModified());
    EXPECT_EQ(reopened.lockedIds(), lockedIds());
    EXPECT_EQ(reopened.stateBlock(), saved);

    // Saved as a preset file and loaded into another instance: the file fits too.
    ASSERT_TRUE(reopened.manager.save("Resaved").wasOk());
    const auto resaved =
        ownFolder().getChildFile("Resaved" + juce::String(karsvel::presets::PresetManager::fileExtension));
    EXPECT_LE(std::size_t(resaved.getSize()), std::size_t(128 * 1024));
    ProcessorRig other;
    ASSERT_TRUE(other.manager.loadFile(resaved));
    EXPECT_EQ(other.allValues(), allValues());
    EXPECT_EQ(other.currentName(), "Resaved");
}

INSTANTIATE_TEST_SUITE_P(Inputs, CraftedState, ::testing::ValuesIn(craftedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StateBounds, UnknownChildrenAreKeptInOrderUpToTheBound)
{
    // A sibling edition's state, or a later version's: its unknown children travel on, the first ones up to the
    // bound, each as it came.
    restore(blockFromText(stateBlockText("", unknownParams(2000, "7.5"))));
    auto xml = juce::parseXML(textOfBlock(stateBlock()));
    ASSERT_NE(xml, nullptr);
    int unknown = 0;
    for (auto* child : xml->getChildIterator())
    {
        if (manager.parameters.getParameter(child->getStringAttribute("id")) != nullptr)
            continue;
        EXPECT_EQ(child->getStringAttribute("id"), "u" + juce::String(unknown));
        EXPECT_EQ(child->getStringAttribute("value"), "7.5");
        ++unknown;
    }
    EXPECT_EQ(unknown, state::maxUnknownParams);

    // A name cut like a typed one: at most 180 bytes, no characters a file name cannot hold.
    restore(blockFromText(stateBlockText(" preset=\"" + juce::String::repeatedString("Wide: ", 100) + "\"", "")));
    EXPECT_EQ(currentName(), karsvel::presets::PresetManager::legalName(juce::String::repeatedString("Wide: ", 100)));
    EXPECT_LE(currentName().getNumBytesAsUTF8(), 180u);
}
