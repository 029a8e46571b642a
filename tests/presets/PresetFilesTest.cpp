/*
 * Tests how the preset manager handles preset files: where the folders sit, how saving goes
 * through a temporary file, how typed names are cleaned, how the list is ordered, how stepping
 * moves, how own and sibling files are loaded and migrated, which damaged or hostile files are
 * refused, and how deleting works. Each test works on the fixture's manager and processor and on a
 * fresh application-data root. The fixture's helpers set, read and lock parameters in their own
 * units, and changeCalls counts the manager's onChange calls. Only the inotify test and the FIFO
 * test depend on the platform.
 */
#include "PresetTestSupport.h"

#include "presets/State.h"
#include "presets/UntrustedXml.h"

#if JUCE_LINUX || JUCE_MAC
#include <sys/stat.h>
#endif
#if JUCE_LINUX
#include <sys/inotify.h>
#include <unistd.h>
#endif

using karsvel::presets::PresetManager;
using karsvel::test::PresetFixture;
using karsvel::test::presetText;
using karsvel::test::writeText;
namespace ids = karsvel::ids;

namespace
{
using PresetFiles = PresetFixture;

#if JUCE_LINUX
// The names of the files that appear in a folder (created or moved in) while it is watched, in order.
class FolderWatch
{
public:
    // The descriptor is non-blocking, so namesSeen's read returns -1 when the queue is empty
    // instead of waiting. A failed init leaves fd negative, which isWatching reports.
    explicit FolderWatch(const juce::File& folder) : fd(inotify_init1(IN_NONBLOCK))
    {
        // Only creations and moves into the folder are watched. A file written under a temporary
        // name and then renamed shows as a create of the temporary name and a move-to of the
        // target, so both names are recorded.
        if (fd >= 0)
            inotify_add_watch(fd, folder.getFullPathName().toRawUTF8(), IN_CREATE | IN_MOVED_TO);
    }

    ~FolderWatch()
    {
        if (fd >= 0)
            close(fd);
    }

    bool isWatching() const { return fd >= 0; }

    // Drains every queued event. Names build up in `seen` across calls, each kept once and in the
    // order it was first seen.
    juce::StringArray namesSeen()
    {
        // The buffer is aligned for inotify_event, so the cast below reads a properly aligned
        // header.
        alignas(inotify_event) char buffer[16384];
        for (;;)
        {
            // Ends when the non-blocking read finds nothing (-1) or returns 0. A read can hold
            // many events.
            const auto length = read(fd, buffer, sizeof(buffer));
            if (length <= 0)
                break;
            for (ssize_t at = 0; at < length;)
            {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // An event about the watched folder itself has len 0 and no name. Otherwise the
                // name is padded with zeros up to len bytes.
                if (event->len > 0)
                    seen.addIfNotAlreadyThere(juce::String::fromUTF8(event->name));
                // Each record is a fixed header followed by len bytes of name, so the next record
                // starts right after the padded name.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return seen;
    }

private:
    int fd;
    juce::StringArray seen;
};
#endif

// The file name a preset of this product gets: the name plus the manager's extension.
juce::String own(const juce::String& name)
{
    return name + PresetManager::fileExtension;
}

// The entries' display names in list order, for comparing whole lists at once.
std::vector<juce::String> namesOf(const std::vector<PresetManager::Entry>& entries)
{
    std::vector<juce::String> names;
    for (const auto& e : entries)
        names.push_back(e.name);
    return names;
}

// Every file below a folder, as paths relative to it.
juce::StringArray filesBelow(const juce::File& root)
{
    // Only files are collected, so empty folders never appear in the result.
    juce::StringArray result;
    for (const auto& f : root.findChildFiles(juce::File::findFiles, true))
        result.add(f.getRelativePathFrom(root));
    // sort(false) sorts case-sensitively, so two listings of the same folder compare equal element
    // by element.
    result.sort(false);
    return result;
}
} // namespace

TEST_F(PresetFiles, FoldersSitUnderTheApplicationDataRoot)
{
    const auto presets = appData.root().getChildFile("Application Support/Karsvel DSP/Presets");
    // A product name that starts with the maker's prefix loses it in the folder name; a name
    // without that prefix ("Other Maker") keeps it whole.
    EXPECT_EQ(PresetManager::folderFor("Karsvel Tape Delay"), presets.getChildFile("Tape Delay"));
    EXPECT_EQ(PresetManager::folderFor("Karsvel Harmonic Tremolo"), presets.getChildFile("Harmonic Tremolo"));
    EXPECT_EQ(PresetManager::folderFor("Other Maker"), presets.getChildFile("Other Maker"));
    // The sibling products whose preset folders this manager also lists and loads from.
    EXPECT_EQ(manager.siblings, juce::StringArray({"Karsvel Effects", "Karsvel Reverb", "Karsvel Harmonic Tremolo",
                                                   "Karsvel Modulation"}));
}

TEST_F(PresetFiles, SaveWritesTheStateWithoutTheBypassAndMakesItCurrent)
{
    set(ids::delayFeedback, 66);
    set(ids::masterBypass, 1);
    // Leading spaces and dots and trailing spaces are dropped, so the file and the current name
    // are "My Echo".
    const auto result = manager.save("  ..My Echo  ");
    ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();

    const auto file = ownFolder().getChildFile(own("My Echo"));
    ASSERT_TRUE(file.existsAsFile());
    EXPECT_EQ(currentName(), "My Echo");
    // A saved file is not a factory program, so the current index is -1.
    EXPECT_EQ(currentIndex(), -1);
    EXPECT_EQ(currentFile(), file);
    EXPECT_EQ(manager.currentUserFile(), file);
    EXPECT_FALSE(manager.isModified());
    EXPECT_EQ(changeCalls, 1);

    auto document = juce::parseXML(file);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->getTagName(), "KarsvelPreset");
    EXPECT_EQ(document->getStringAttribute("product"), "Karsvel Tape Delay");
    EXPECT_EQ(document->getStringAttribute("name"), "My Echo");
    ASSERT_EQ(document->getNumChildElements(), 1);
    auto* state = document->getChildElement(0);
    EXPECT_EQ(state->getTagName(), "Parameters");
    EXPECT_EQ(state->getIntAttribute("stateVersion"), 13);
    // 16 parameter elements: all 17 parameters except the bypass, which a preset never carries.
    EXPECT_EQ(state->getNumChildElements(), 16);
    EXPECT_EQ(karsvel::state::findParam(*state, ids::masterBypass), nullptr);
    EXPECT_EQ(karsvel::state::findParam(*state, ids::delayFeedback)->getDoubleAttribute("value"), 66);

    // Loading it later leaves the bypass where it stands.
    set(ids::masterBypass, 0);
    set(ids::delayFeedback, 10);
    // Loading its own file again restores feedback but leaves the live bypass value untouched.
    ASSERT_TRUE(manager.loadFile(file));
    EXPECT_EQ(value(ids::masterBypass), 0);
    EXPECT_EQ(value(ids::delayFeedback), 66);
}

TEST_F(PresetFiles, ASaveInProgressOrInterruptedIsNeverListed)
{
#if JUCE_LINUX
    // "Echo A" is saved before the watch starts, so its files are not among the recorded names.
    ASSERT_TRUE(manager.save("Echo A").wasOk());
    const auto folder = ownFolder();
    FolderWatch watch(folder);
    ASSERT_TRUE(watch.isWatching());

    // A first save and a save over an existing preset: every file that appears in the folder meanwhile.
    set(ids::delayMix, 70);
    // Two saves under one name: the first creates the file and the second writes over it. Both
    // must go through a temporary name.
    ASSERT_TRUE(manager.save("Echo B").wasOk());
    set(ids::delayMix, 40);
    ASSERT_TRUE(manager.save("Echo B").wasOk());
    auto names = watch.namesSeen();
    // Whatever remains after removing the final file's name is a temporary file. At least one must
    // have appeared.
    names.removeString(own("Echo B"));
    ASSERT_FALSE(names.isEmpty()) << "a save writes through a temporary file";

    // A listing taken during a save, or after a crash left the temporary file behind, sees each of those files in
    // the folder, whole: none of them is listed, and stepping never lands on one.
    const auto saved = folder.getChildFile(own("Echo B")).loadFileAsString();
    // Each temporary name is filled with a whole, valid copy of "Echo B". Only the name can then
    // keep it out of the list, much as a crash just before the rename would leave it.
    for (const auto& name : names)
        writeText(folder.getChildFile(name), saved);
    // Plus two for the finished "Echo A" and "Echo B" files.
    EXPECT_EQ(filesBelow(folder).size(), names.size() + 2);

    const auto entries = manager.list();
    // The 19 factory entries, then only the two finished own files.
    ASSERT_EQ(entries.size(), manager.factory.size() + 2);
    EXPECT_EQ(entries[19].name, "Echo A");
    EXPECT_EQ(entries[20].name, "Echo B");
    // Stepping past the last entry wraps around to the first factory entry.
    manager.step(+1); // from "Echo B", the last entry
    EXPECT_EQ(currentName(), "Default");
    manager.step(-1);
    EXPECT_EQ(currentName(), "Echo B");
    EXPECT_EQ(currentFile(), folder.getChildFile(own("Echo B")));
    manager.step(-1);
    EXPECT_EQ(currentName(), "Echo A");

    // A write that fails leaves the target as it was and nothing beside it.
    const auto target = folder.getChildFile(own("Echo A"));
    const auto before = target.loadFileAsString();
    const auto filesBefore = filesBelow(folder);
    // The writer returns false after writing part of its text, which makes writeThroughTemporary
    // fail. The target must keep its old text and no temporary file may be left.
    EXPECT_FALSE(PresetManager::writeThroughTemporary(target,
                                                      [](juce::OutputStream& out)
                                                      {
                                                          out << "half a preset";
                                                          return false;
                                                      }));
    EXPECT_EQ(target.loadFileAsString(), before);
    EXPECT_EQ(filesBelow(folder), filesBefore);
#else
    GTEST_SKIP() << "watches the folder with inotify";
#endif
}

TEST_F(PresetFiles, SaveFailuresCarryTheirMessages)
{
    // Each of these leaves nothing once spaces, dots, slashes and control characters are removed,
    // so every one fails with the same message.
    for (auto* blank : {"", "   ", " . .. . ", "///", "\t\n"})
    {
        const auto result = manager.save(blank);
        EXPECT_TRUE(result.failed());
        EXPECT_EQ(result.getErrorMessage(), "Please give the preset a name.") << blank;
    }

    // The presets folder's place is taken by a file: the folder cannot be made.
    writeText(ownFolder(), "in the way");
    const auto result = manager.save("Anything");
    EXPECT_TRUE(result.failed());
    EXPECT_EQ(result.getErrorMessage(), "Couldn't create " + ownFolder().getFullPathName());
    // A failed save leaves the current preset as it was and calls onChange no times.
    EXPECT_EQ(currentName(), "Default");
    EXPECT_EQ(changeCalls, 0);
}

TEST_F(PresetFiles, SavingOverAnotherPresetAsksFirst)
{
    ASSERT_TRUE(manager.save("First").wasOk());
    ASSERT_TRUE(manager.save("Second").wasOk());
    const auto first = ownFolder().getChildFile(own("First"));
    const auto before = first.loadFileAsString();

    // "First" is not the current preset: the manager reports the question instead of writing.
    set(ids::delayMix, 90);
    // replaceTarget names the file a save would overwrite when that file is not the current
    // preset, so the editor can ask first.
    EXPECT_EQ(manager.replaceTarget("First"), first);
    // Without an explicit replace mode the save refuses and leaves the file's text as it was.
    auto result = manager.save("First");
    EXPECT_TRUE(result.failed());
    EXPECT_EQ(result.getErrorMessage(), "\"First\" already exists. Replace it?");
    EXPECT_EQ(first.loadFileAsString(), before);
    EXPECT_EQ(currentName(), "Second");

    // Once the user agrees it is written over, and the list holds the name once.
    result = manager.save("First", PresetManager::Existing::replace);
    EXPECT_TRUE(result.wasOk());
    EXPECT_NE(first.loadFileAsString(), before);
    EXPECT_EQ(currentName(), "First");
    const auto names = namesOf(manager.list());
    EXPECT_EQ(std::count(names.begin(), names.end(), juce::String("First")), 1);

    // The current user preset is saved over without a question.
    set(ids::delayMix, 10);
    // The current user preset needs no question, so replaceTarget returns an empty File and the
    // plain save succeeds.
    EXPECT_EQ(manager.replaceTarget("First"), juce::File());
    EXPECT_TRUE(manager.save("First").wasOk());
}

namespace
{
struct NameCase
{
    const char* typed;
    const char* legal; // "" when no name is left
};

// Path separators and reserved characters are dropped and leading dots and spaces are trimmed.
// Inner dots stay ("a/../../b" becomes "a....b"), which is harmless once no slash is left.
const NameCase nameCases[] = {
    {"  Plain name  ", "Plain name"},
    {"...  .hidden", "hidden"},
    {"a/b:c", "abc"},
    {"../../escape", "escape"},
    {"..", ""},
    {"~", "~"},
    {"~/home-relative", "~home-relative"},
    {"/etc/absolute", "etcabsolute"},
    {"..\\..\\windows", "windows"},
    {"a/../../b", "a....b"},
    {"line\nbreak\ttab", "linebreaktab"},
    {"\"quoted\" <angle> *star* ?q| ^ # @ , ;", "quoted angle star q"},
};

// Gives gtest a readable description of each case, with line breaks and tabs escaped so the
// printed name stays on one line.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << "typed \"" << juce::String(c.typed).replace("\n", "\\n").replace("\t", "\\t") << "\"";
}

class HostileNames : public PresetFixture, public ::testing::WithParamInterface<NameCase>
{
};
} // namespace

TEST_P(HostileNames, StayInsideThePresetsFolder)
{
    const auto& c = GetParam();
    // The cleaned name must match the table before the save is tried.
    EXPECT_EQ(PresetManager::legalName(c.typed), c.legal);

    const auto result = manager.save(c.typed);
    if (juce::String(c.legal).isEmpty())
    {
        EXPECT_TRUE(result.failed());
        // A name that cleans to nothing makes the save fail before any file is written under the
        // root.
        EXPECT_TRUE(filesBelow(appData.root()).isEmpty());
        return;
    }

    ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
    const auto file = currentFile();
    EXPECT_EQ(file.getParentDirectory(), ownFolder());
    // The file sits directly in the product's own folder, named after the cleaned name plus the
    // extension.
    EXPECT_EQ(file.getFileName(), own(c.legal));
    // The one file written anywhere below the root is that one.
    EXPECT_EQ(filesBelow(appData.root()), juce::StringArray(file.getRelativePathFrom(appData.root())));
}

// Runs StayInsideThePresetsFolder once per entry of nameCases.
INSTANTIATE_TEST_SUITE_P(PresetFiles, HostileNames, ::testing::ValuesIn(nameCases));

TEST(PresetNames, LongNamesAreCutToWholeCharacters)
{
    // 100 three-byte characters: cut to 60 (180 bytes).
    const auto euros = juce::String::repeatedString(juce::String::charToString(0x20ac), 100);
    // The cut keeps whole characters and never splits a three-byte character.
    EXPECT_EQ(PresetManager::legalName(euros), juce::String::repeatedString(juce::String::charToString(0x20ac), 60));
    // Plain text is cut to 128 characters by the legal-name rule, then trailing spaces go.
    const auto longName = juce::String::repeatedString("ab ", 50);
    // 50 copies of "ab " make 150 characters. The first 128 are 42 whole "ab " groups plus "ab",
    // so here trimEnd has no trailing space to remove.
    EXPECT_EQ(PresetManager::legalName(longName), longName.substring(0, 128).trimEnd());
}

TEST_F(PresetFiles, ListHasFactoryThenOwnThenSiblingFilesSortedIgnoringCase)
{
    // Three own files written out of case order. They are followed by files that must not be
    // listed: a wrong extension, a folder with the extension and a file in a subfolder. Then come
    // two sibling presets.
    for (auto* name : {"cherry", "Banana", "apple"})
        writeText(ownFolder().getChildFile(own(name)), presetText(manager.product, name, "13", {}));
    writeText(ownFolder().getChildFile("notes.txt"), "not a preset");
    ownFolder().getChildFile(own("a folder")).createDirectory();
    ownFolder().getChildFile("sub").getChildFile(own("nested")).create();
    writeText(PresetManager::folderFor("Karsvel Reverb").getChildFile(own("Hall")), "x");
    writeText(PresetManager::folderFor("Karsvel Effects").getChildFile(own("Chain")), "x");

    const auto entries = manager.list();
    // 19 factory entries, three own files and two sibling files. The text file, the folder and the
    // nested file are left out.
    ASSERT_EQ(entries.size(), 19u + 5u);
    for (int i = 0; i < 19; ++i)
    {
        EXPECT_EQ(entries[size_t(i)].factoryIndex, i);
        EXPECT_EQ(entries[size_t(i)].group, "Factory");
        EXPECT_EQ(entries[size_t(i)].file, juce::File());
    }
    const auto names = namesOf(entries);
    const std::vector<juce::String> fileNames(names.begin() + 19, names.end());
    // Own files sort ignoring case (apple, Banana, cherry), ahead of the sibling files.
    EXPECT_EQ(fileNames, (std::vector<juce::String>{"apple", "Banana", "cherry", "Chain", "Hall"}));
    EXPECT_EQ(entries[19].group, "User");
    EXPECT_EQ(entries[19].file, ownFolder().getChildFile(own("apple")));
    EXPECT_EQ(entries[19].factoryIndex, -1);
    EXPECT_EQ(entries[22].group, "Karsvel Effects");
    EXPECT_EQ(entries[23].group, "Karsvel Reverb");
}

TEST_F(PresetFiles, StepWrapsAroundAndSkipsDamagedFiles)
{
    // With no current preset, +1 starts at the first entry and -1 at the last.
    manager.loaded({}, -1, {});
    manager.step(+1);
    EXPECT_EQ(currentName(), "Default");
    manager.loaded({}, -1, {});
    manager.step(-1);
    EXPECT_EQ(currentName(), "Octave Slap");
    // One onChange call for each of the two steps.
    EXPECT_EQ(changeCalls, 2);

    writeText(ownFolder().getChildFile(own("a good")), presetText(manager.product, "a good", "13", {}));
    // An XML document cut off mid-tag, and below it an empty file. Stepping must skip both.
    writeText(ownFolder().getChildFile(own("b damaged")), "<KarsvelPreset product=\"Karsvel Tape Delay\"><Param");
    writeText(ownFolder().getChildFile(own("c good")), presetText(manager.product, "c good", "13", {}));
    writeText(ownFolder().getChildFile(own("d damaged")), "");

    // Stepping forward from the last factory entry reaches the first own file.
    manager.loadFactory(18); // the last factory preset
    manager.step(+1);
    EXPECT_EQ(currentName(), "a good");
    manager.step(+1); // over "b damaged"
    EXPECT_EQ(currentName(), "c good");
    manager.step(+1); // over "d damaged", around to the start
    EXPECT_EQ(currentName(), "Default");
    manager.step(-1); // back over "d damaged"
    EXPECT_EQ(currentName(), "c good");
    manager.step(-1);
    EXPECT_EQ(currentName(), "a good");
    manager.step(-1);
    EXPECT_EQ(currentName(), "Octave Slap");
}

TEST_F(PresetFiles, StepWithNothingLoadableChangesNothing)
{
    // A second manager built with the nullptr and empty lists shown. Its one candidate file is not
    // XML, so a step finds nothing to load and must neither call onChange nor set a name.
    PresetManager bare(processor->parameters, 13, nullptr, "Karsvel Tape Delay", {}, {});
    int calls = 0;
    bare.onChange = [&calls] { ++calls; };
    writeText(ownFolder().getChildFile(own("broken")), "not xml");
    bare.step(+1);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(bare.currentName.isEmpty());
}

TEST_F(PresetFiles, OwnFileIsMigratedAndKeepsLockedAndBypassValues)
{
    // A version-1 file: "delayNote" 3 is the old 1/8D (now 4); "delayDuck" 50 percent is -20 dB.
    const auto file = ownFolder().getChildFile(own("Old One"));
    // An empty version string makes this an old file. Its bypass of 1 must not be applied.
    writeText(file, presetText(manager.product, "Old One", "",
                               {{"delayNote", "3"}, {"delayDuck", "50"}, {"delayMix", "64"}, {"masterBypass", "1"}}));
    set(ids::delayFeedback, 80);
    ASSERT_TRUE(manager.loadFile(file));
    EXPECT_EQ(value(ids::delayNote), 4);
    EXPECT_NEAR(value(ids::delayDuck), -20, 1.0e-5);
    EXPECT_EQ(value(ids::delayMix), 64);
    EXPECT_EQ(value(ids::masterBypass), 0);   // the file's bypass is not applied
    // An own file resets every unlocked parameter it does not name to its default.
    EXPECT_EQ(value(ids::delayFeedback), 25); // not in the file: default
    EXPECT_EQ(currentName(), "Old One");
    EXPECT_EQ(currentFile(), file);
    EXPECT_FALSE(manager.isModified());
    // Loading a file calls onChange no times here, unlike save and step.
    EXPECT_EQ(changeCalls, 0);

    // Locked parameters keep their current values, which are current-version values and are not migrated again:
    // a locked -10 dB duck stays -10 dB although the file is old enough to have its duck converted.
    set(ids::delayDuck, -10);
    set(ids::delayMix, 12);
    lock(ids::delayDuck);
    lock(ids::delayMix);
    // The locked duck and mix keep their live values. Only the unlocked note is taken from the
    // file and migrated again.
    ASSERT_TRUE(manager.loadFile(file));
    EXPECT_NEAR(value(ids::delayDuck), -10, 1.0e-5);
    EXPECT_EQ(value(ids::delayMix), 12);
    EXPECT_EQ(value(ids::delayNote), 4);
}

TEST_F(PresetFiles, NameComesFromTheFileOrItsFileName)
{
    const auto named = ownFolder().getChildFile(own("on disk"));
    writeText(named, presetText(manager.product, "Inside", "13", {}));
    ASSERT_TRUE(manager.loadFile(named));
    EXPECT_EQ(currentName(), "Inside");

    const auto unnamed = ownFolder().getChildFile(own("From File Name"));
    // With no name attribute, the current name is taken from the file name without its extension.
    writeText(unnamed, presetText(manager.product, {}, "13", {}));
    ASSERT_TRUE(manager.loadFile(unnamed));
    EXPECT_EQ(currentName(), "From File Name");
}

TEST_F(PresetFiles, SiblingPresetsApplyOnlySharedInRangeValues)
{
    set(ids::delayFeedback, 61);
    set(ids::masterBypass, 1);
    lock(ids::delayWidth);
    set(ids::delayWidth, 5);
    const auto file = PresetManager::folderFor("Karsvel Effects").getChildFile(own("Chain"));
    // "reverbMix" is not a parameter of this plug-in and is ignored. The other entries test the
    // range check, the lock, the bypass rule and the non-finite check.
    writeText(file, presetText("Karsvel Effects", "Chain", "13",
                               {{"delayMix", "45"},
                                {"reverbMix", "60"},
                                {"delayTone", "100.0"},
                                {"delayWidth", "50"},
                                {"masterBypass", "0"},
                                {"delaySaturation", "nan"}}));
    ASSERT_TRUE(manager.loadFile(file));
    EXPECT_EQ(value(ids::delayMix), 45);
    EXPECT_EQ(value(ids::delayTone), 5);        // out of range (0..10): skipped
    EXPECT_EQ(value(ids::delayWidth), 5);       // locked
    EXPECT_EQ(value(ids::masterBypass), 1);     // never from a preset
    EXPECT_EQ(value(ids::delaySaturation), 40); // not finite: skipped
    // Unlike an own file, a sibling file changes only the parameters it names and resets none.
    EXPECT_EQ(value(ids::delayFeedback), 61);   // not named: kept, not reset
    EXPECT_EQ(currentName(), "Chain");
    EXPECT_EQ(currentFile(), file);
    EXPECT_EQ(manager.currentUserFile(), juce::File()); // not an own preset

    // The range test allows 0.001 beyond either end.
    writeText(file, presetText("Karsvel Effects", "Chain", "13", {{"delayMix", "100.0005"}}));
    // 100.0005 is within the tolerance, so the value reads 100 afterwards.
    ASSERT_TRUE(manager.loadFile(file));
    EXPECT_EQ(value(ids::delayMix), 100);
    set(ids::delayMix, 50);
    writeText(file, presetText("Karsvel Effects", "Chain", "13", {{"delayMix", "100.002"}, {"delayFeedback", "2"}}));
    // 100.002 is beyond the tolerance: the mix keeps 50, while the valid feedback in the same file
    // still applies.
    ASSERT_TRUE(manager.loadFile(file));
    EXPECT_EQ(value(ids::delayMix), 50);
    EXPECT_EQ(value(ids::delayFeedback), 2);
}

TEST_F(PresetFiles, SiblingPresetsAreMigratedFromTheirVersion)
{
    const auto file = PresetManager::folderFor("Karsvel Reverb").getChildFile(own("Old"));
    // A version-1 sibling file goes through the same migration as an own file; here note 4 becomes
    // 3 and a 25 percent duck becomes -10 dB.
    writeText(file, presetText("Karsvel Reverb", "Old", "1", {{"delayNote", "4"}, {"delayDuck", "25"}}));
    ASSERT_TRUE(manager.loadFile(file));
    EXPECT_EQ(value(ids::delayNote), 3);
    EXPECT_NEAR(value(ids::delayDuck), -10, 1.0e-5);
}

namespace
{
struct RejectedFile
{
    const char* what;
    const char* text;
};

// Each of these must be refused whole. The product must match exactly, including case and spaces,
// and a document type declaration is refused outright, so its entity is never expanded.
const RejectedFile rejectedFiles[] = {
    {"empty", ""},
    {"not xml", "just words"},
    {"wrong root", "<Preset product=\"Karsvel Tape Delay\"><Parameters/></Preset>"},
    {"no state", "<KarsvelPreset product=\"Karsvel Tape Delay\"><Other/></KarsvelPreset>"},
    {"no product", "<KarsvelPreset><Parameters/></KarsvelPreset>"},
    {"product by case", "<KarsvelPreset product=\"karsvel tape delay\"><Parameters/></KarsvelPreset>"},
    {"product with a space", "<KarsvelPreset product=\"Karsvel Reverb \"><Parameters/></KarsvelPreset>"},
    {"other maker", "<KarsvelPreset product=\"Other Delay\"><Parameters/></KarsvelPreset>"},
    {"doctype", "<!DOCTYPE x [<!ENTITY e SYSTEM \"/etc/passwd\">]><KarsvelPreset product=\"Karsvel Tape Delay\">"
                "<Parameters><PARAM id=\"delayMix\" value=\"&e;\"/></Parameters></KarsvelPreset>"},
    {"unclosed", "<KarsvelPreset product=\"Karsvel Tape Delay\"><Parameters>"},
};
} // namespace

TEST_F(PresetFiles, UnreadableFilesLoadNothing)
{
    manager.loadFactory(6);
    set(ids::delayMix, 3);
    // A snapshot of every value. Each refused file must leave all values and the current name
    // ("Wide Repeats") unchanged.
    const auto values = allValues();
    for (const auto& r : rejectedFiles)
    {
        SCOPED_TRACE(r.what);
        const auto file = ownFolder().getChildFile(own(r.what));
        writeText(file, r.text);
        EXPECT_FALSE(manager.loadFile(file));
        EXPECT_EQ(allValues(), values);
        EXPECT_EQ(currentName(), "Wide Repeats");
    }
    // A file that does not exist and the default File are both refused.
    EXPECT_FALSE(manager.loadFile(ownFolder().getChildFile(own("missing"))));
    EXPECT_FALSE(manager.loadFile(juce::File()));
}

TEST_F(PresetFiles, TagsAreComparedIgnoringCase)
{
    const auto file = ownFolder().getChildFile(own("Case"));
    // The tag names differ in case from the ones save writes, yet the file loads.
    writeText(file, "<karsvelpreset product=\"Karsvel Tape Delay\"><PARAMETERS stateVersion=\"13\">"
                    "<PARAM id=\"delayMix\" value=\"11\"/></PARAMETERS></karsvelpreset>");
    ASSERT_TRUE(manager.loadFile(file));
    EXPECT_EQ(value(ids::delayMix), 11);
    // The tree keeps its own state type.
    EXPECT_EQ(processor->parameters.copyState().getType().toString(), "Parameters");
}

TEST_F(PresetFiles, AFolderNamedLikeAPresetIsNoPreset)
{
    // A folder that carries the preset extension in its name.
    const auto folder = ownFolder().getChildFile(own("Folder"));
    ASSERT_TRUE(folder.createDirectory().wasOk());

    for (const auto& e : manager.list())
        EXPECT_NE(e.file, folder);
    EXPECT_FALSE(manager.loadFile(folder));

    // Saving under its name cannot replace a folder.
    const auto result = manager.save("Folder", PresetManager::Existing::replace);
    EXPECT_TRUE(result.failed());
    // The save fails with a message naming the path, and the folder stays a folder.
    EXPECT_EQ(result.getErrorMessage(), "Couldn't save " + folder.getFullPathName() + ". The folder may be read-only.");
    EXPECT_TRUE(folder.isDirectory());

    // Nor is it ever the current user file.
    manager.loaded("Folder", -1, folder);
    EXPECT_EQ(manager.currentUserFile(), juce::File());
}

TEST_F(PresetFiles, HugeFilesAreNotRead)
{
    // Valid preset text padded with white space to just within and just beyond the limit.
    const auto body = presetText(manager.product, "Big", "13", {{"delayMix", "58"}});
    // The padding counts UTF-8 bytes, so the file's size equals `total` exactly. `total` must be
    // at least the body's size.
    const auto pad = [&body](size_t total)
    { return body + juce::String::repeatedString(" ", int(total - body.getNumBytesAsUTF8())); };

    const auto fits = ownFolder().getChildFile(own("fits"));
    // A file of exactly maxXmlBytes bytes loads; one byte more is refused before any value
    // changes.
    writeText(fits, pad(karsvel::state::maxXmlBytes));
    ASSERT_EQ(fits.getSize(), juce::int64(karsvel::state::maxXmlBytes));
    EXPECT_TRUE(manager.loadFile(fits));
    EXPECT_EQ(value(ids::delayMix), 58);

    set(ids::delayMix, 30);
    const auto huge = ownFolder().getChildFile(own("huge"));
    writeText(huge, pad(karsvel::state::maxXmlBytes + 1));
    EXPECT_FALSE(manager.loadFile(huge));
    EXPECT_EQ(value(ids::delayMix), 30);
}

#if JUCE_LINUX || JUCE_MAC
TEST_F(PresetFiles, SpecialFilesAreNotOpenedButLinksAreFollowed)
{
    // A FIFO would block a plain open: it is refused without waiting for a writer.
    const auto fifo = ownFolder().getChildFile(own("pipe"));
    ownFolder().createDirectory();
    // A FIFO carrying the preset extension. A plain open of it would wait for a writer.
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE(manager.loadFile(fifo));

    const auto target = appData.root().getChildFile("elsewhere.xml");
    writeText(target, presetText(manager.product, "Linked", "13", {{"delayMix", "19"}}));
    const auto link = ownFolder().getChildFile(own("Linked"));
    // A symbolic link in the own folder pointing to a file outside it is followed and loaded.
    ASSERT_TRUE(target.createSymbolicLink(link, true));
    EXPECT_TRUE(manager.loadFile(link));
    EXPECT_EQ(value(ids::delayMix), 19);
}
#endif

TEST_F(PresetFiles, DeleteRemovesTheFileAndClearsTheCurrentPreset)
{
    ASSERT_TRUE(manager.save("Keep").wasOk());
    ASSERT_TRUE(manager.save("Doomed").wasOk());
    set(ids::delayMix, 71);
    changeCalls = 0;

    // An entry's fields are: name, factory index (-1 for a file), file and group.
    const PresetManager::Entry doomed{"Doomed", -1, ownFolder().getChildFile(own("Doomed")), "User"};
    ASSERT_TRUE(manager.deletePreset(doomed).wasOk());
    EXPECT_FALSE(doomed.file.exists());
    // Deleting the current preset clears its name, file and index. The parameter values stay as
    // they are, and onChange is called once.
    EXPECT_EQ(currentName(), "");
    EXPECT_EQ(currentFile(), juce::File());
    EXPECT_EQ(currentIndex(), -1);
    EXPECT_EQ(value(ids::delayMix), 71); // the parameters keep their values
    EXPECT_EQ(changeCalls, 1);
    EXPECT_EQ(namesOf(manager.list()).back(), "Keep");

    // A file already gone counts as deleted; the current preset stays when it was another one.
    manager.loadFactory(2);
    // The file is already gone, so the delete counts as done and the current factory preset stays.
    EXPECT_TRUE(manager.deletePreset(doomed).wasOk());
    EXPECT_EQ(currentName(), "Dotted Eighths");

    // Factory presets, sibling files and folders are not deleted.
    const auto sibling = PresetManager::folderFor("Karsvel Reverb").getChildFile(own("Hall"));
    writeText(sibling, "x");
    const auto folder = ownFolder().getChildFile(own("Folder"));
    folder.createDirectory();
    // A factory entry, a sibling file and a folder in the own folder must each fail with the
    // delete message and leave what they point at in place.
    for (const auto& entry : {PresetManager::Entry{"Default", 0, {}, "Factory"},
                              PresetManager::Entry{"Hall", -1, sibling, "Karsvel Reverb"},
                              PresetManager::Entry{"Folder", -1, folder, "User"}})
    {
        const auto result = manager.deletePreset(entry);
        EXPECT_TRUE(result.failed()) << entry.name;
        EXPECT_TRUE(result.getErrorMessage().startsWith("Couldn't delete ")) << entry.name;
    }
    EXPECT_TRUE(sibling.existsAsFile());
    EXPECT_TRUE(folder.isDirectory());
}
