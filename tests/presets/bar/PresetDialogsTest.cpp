/*
 * Drives the preset bar's save, replace and delete dialogs end to end against a temporary presets
 * folder. Each test acts through the bar (a click on the save cell, a menu choice or a direct
 * call), then answers the recorded window with `reply`, where 1 takes the first button and 0
 * cancels. It checks the window's text, the preset files on disk, the manager's current preset and
 * `changeCalls`. Preset files are told apart by the delay feedback value written into them, which
 * `feedbackIn` reads back from the XML.
 */
#include "BarTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

using karsvel::presets::DialogText;
using karsvel::presets::PresetBar;
using karsvel::presets::PresetManager;
using karsvel::test::BarFixture;
using karsvel::test::presetText;
using karsvel::test::writeText;
namespace ids = karsvel::ids;
namespace menuItem = karsvel::presets::menuItem;

namespace
{
// Save, replace and delete through the bar's windows, answered as a user answers them, on a temporary presets
// folder.
struct PresetDialogs : BarFixture
{
    // Point in the bar's coordinates that `click` sends to the save cell; the tests show it opens
    // the name dialog on a factory preset and saves at once on the current user preset.
    const juce::Point<float> saveCell{1030.0f, 26.0f};

    // Path the bar writes for a preset name: the name as given, plus the preset extension, inside
    // the own folder. So "My Echo" maps to "My Echo.karsvel-preset".
    juce::File ownFile(const juce::String& name) const { return ownFolder().getChildFile(name + ".karsvel-preset"); }

    // Saves a preset with a distinct feedback value, so its file can be told from another's.
    juce::File savedWithFeedback(const juce::String& name, float feedback)
    {
        set(ids::delayFeedback, feedback);
        // `save` also makes the new file the current preset, which later tests rely on: the last
        // preset saved is the current one.
        EXPECT_TRUE(manager.save(name).wasOk());
        return ownFile(name);
    }

    // Reads the saved feedback by scanning the first child element's parameters for the feedback
    // id. It returns -1 when the file does not parse or holds no such parameter, so a missing file
    // fails the comparison instead of matching.
    float feedbackIn(const juce::File& file) const
    {
        auto document = juce::parseXML(file);
        if (document == nullptr)
            return -1.0f;
        for (auto* param : document->getChildElement(0)->getChildIterator())
            if (param->getStringAttribute("id") == ids::delayFeedback)
                return float(param->getDoubleAttribute("value"));
        return -1.0f;
    }

    // Opens the save-as dialog from the menu and types a name into it.
    void saveAsFromMenu(const juce::String& typed, int answer = 1)
    {
        // Opens save-as as the menu would; a fresh name-entry window is appended to
        // `requests->windows` and becomes `lastWindow()`.
        bar->menuChosen(menuItem::saveAs, std::nullopt);
        ASSERT_EQ(lastWindow().text.kind, DialogText::Kind::nameEntry);
        // Answer 1 takes "Save" with the typed text, and 0 cancels, as
        // `CancelledSaveAsChangesNothing` passes it.
        lastWindow().reply(answer, typed);
    }

    // A report is a warning message box titled "Preset" with only an OK button, owned by the bar.
    // It must be the most recent window, so call this right after the action that should report.
    void expectReport(const juce::String& message) const
    {
        ASSERT_FALSE(requests->windows.empty());
        const auto& text = lastWindow().text;
        EXPECT_EQ(text.kind, DialogText::Kind::message);
        EXPECT_EQ(text.icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ(text.title, "Preset");
        EXPECT_EQ(text.message, message);
        EXPECT_EQ(text.buttons, juce::StringArray("OK"));
        EXPECT_EQ(lastWindow().owner, bar.get());
    }

    // The replace question is an OK/Cancel window whose first button is "Replace". A `reply(1)` to
    // it overwrites the file and `reply(0)` leaves it alone.
    void expectReplaceQuestion(const juce::String& name) const
    {
        ASSERT_FALSE(requests->windows.empty());
        const auto& text = lastWindow().text;
        EXPECT_EQ(text.kind, DialogText::Kind::okCancel);
        EXPECT_EQ(text.icon, juce::MessageBoxIconType::QuestionIcon);
        EXPECT_EQ(text.title, "Replace preset");
        EXPECT_EQ(text.message, "\"" + name + "\" already exists. Replace it?");
        EXPECT_EQ(text.buttons, juce::StringArray({"Replace", "Cancel"}));
    }
};
} // namespace

TEST_F(PresetDialogs, SaveOnAFactoryPresetAsksForANameAndSavesUnderIt)
{
    set(ids::delayMix, 64);
    // The current preset is the factory "Default", so save cannot overwrite anything and has to
    // ask for a name.
    click(saveCell);
    ASSERT_EQ(requests->windows.size(), 1u);
    const auto& dialog = lastWindow().text;
    EXPECT_EQ(dialog.kind, DialogText::Kind::nameEntry);
    EXPECT_EQ(dialog.icon, juce::MessageBoxIconType::NoIcon);
    EXPECT_EQ(dialog.title, "Save preset");
    EXPECT_EQ(dialog.message, "Name for this preset:");
    EXPECT_EQ(dialog.buttons, juce::StringArray({"Save", "Cancel"}));
    EXPECT_EQ(dialog.fieldText, ""); // a factory preset's name is not offered
    EXPECT_EQ(lastWindow().owner, bar.get());

    // The leading and trailing spaces are dropped: the file and the current name are both "My
    // Echo".
    lastWindow().reply(1, "  My Echo ");
    EXPECT_TRUE(ownFile("My Echo").existsAsFile());
    EXPECT_EQ(currentName(), "My Echo");
    EXPECT_FALSE(manager.isModified());
    EXPECT_EQ(changeCalls, 1);
    // A successful save adds no window after the name dialog, so the count stays at 1.
    EXPECT_EQ(requests->windows.size(), 1u); // nothing further to tell
}

TEST_F(PresetDialogs, CancelledSaveAsChangesNothing)
{
    // Cancelling before anything is written also leaves the presets folder uncreated; the folder
    // is only made when a save goes ahead.
    saveAsFromMenu("Never", 0);
    EXPECT_FALSE(ownFolder().exists());
    EXPECT_EQ(currentName(), "Default");
    EXPECT_EQ(changeCalls, 0);
    EXPECT_EQ(requests->windows.size(), 1u);
}

TEST_F(PresetDialogs, NamesWithoutLegalCharactersAreReported)
{
    // Each name is left with nothing usable once spaces, dots and slashes are removed. Every pass
    // opens a new dialog, so the report checked is always the one this pass produced.
    for (const auto* typed : {"", "  ", " . .. ", "///"})
    {
        saveAsFromMenu(typed);
        expectReport("Please give the preset a name.");
    }
    EXPECT_FALSE(ownFolder().exists());
    EXPECT_EQ(currentName(), "Default");
}

TEST_F(PresetDialogs, SaveOnTheCurrentUserPresetOverwritesItWithoutAQuestion)
{
    const auto file = savedWithFeedback("Plain", 20);
    set(ids::delayFeedback, 55);
    // The bar only picks up the modified state on its timer tick, so the tick has to run before
    // `shownModified` can be asserted.
    bar->timerCallback();
    ASSERT_TRUE(bar->shownModified);

    click(saveCell);
    // No window at all: saving over the current user preset's own file needs neither a name nor a
    // question.
    EXPECT_TRUE(requests->windows.empty());
    EXPECT_EQ(feedbackIn(file), 55.0f);
    EXPECT_FALSE(manager.isModified());

    // Save as offers the current user preset's name and saves over it under that name without asking too.
    set(ids::delayFeedback, 60);
    bar->menuChosen(menuItem::saveAs, std::nullopt);
    EXPECT_EQ(lastWindow().text.fieldText, "Plain");
    // Typing back the current preset's own name targets its own file, so no replace question
    // follows the name dialog.
    lastWindow().reply(1, "Plain");
    EXPECT_EQ(requests->windows.size(), 1u);
    EXPECT_EQ(feedbackIn(file), 60.0f);
}

TEST_F(PresetDialogs, AnotherExistingPresetIsReplacedOnlyAfterTheUserAgrees)
{
    const auto first = savedWithFeedback("First", 11);
    savedWithFeedback("Second", 22);
    set(ids::delayFeedback, 33);

    // "Second" is current, so "First" names another preset's file and needs the user's consent
    // before it is overwritten.
    saveAsFromMenu("First");
    expectReplaceQuestion("First");
    EXPECT_EQ(feedbackIn(first), 11.0f); // not touched before the answer
    lastWindow().reply(0);
    EXPECT_EQ(feedbackIn(first), 11.0f);
    // Cancelling the question keeps "Second" current as well as leaving the file untouched.
    EXPECT_EQ(currentName(), "Second");

    saveAsFromMenu("First");
    expectReplaceQuestion("First");
    // Windows counted after the question, so that any report after agreeing would show up as
    // growth.
    const auto questions = requests->windows.size();
    changeCalls = 0;
    lastWindow().reply(1);
    EXPECT_EQ(feedbackIn(first), 33.0f);
    EXPECT_EQ(currentName(), "First");
    EXPECT_EQ(currentFile(), first);
    EXPECT_EQ(changeCalls, 1);
    EXPECT_EQ(requests->windows.size(), questions); // saved: nothing reported
}

// Relies on a file system that tells case apart, since "Foo" and "foo" are saved as two separate
// files here.
TEST_F(PresetDialogs, ReplaceComparesNamesAsTheFileSystemDoes)
{
    const auto upper = savedWithFeedback("Foo", 11);
    const auto lower = savedWithFeedback("foo", 22);
    ASSERT_EQ(currentFile(), lower);
    set(ids::delayFeedback, 33);

    // "Foo" is another file than the current "foo": asked first, and untouched on Cancel.
    saveAsFromMenu("Foo");
    expectReplaceQuestion("Foo");
    lastWindow().reply(0);
    EXPECT_EQ(feedbackIn(upper), 11.0f);
    EXPECT_EQ(feedbackIn(lower), 22.0f);

    // "FOO" names no file yet: a third preset, saved at once.
    const auto questions = requests->windows.size();
    saveAsFromMenu("FOO");
    // One new window, the name dialog, and no question, because no existing file matches "FOO"
    // exactly.
    EXPECT_EQ(requests->windows.size(), questions + 1); // only the name dialog
    EXPECT_EQ(feedbackIn(ownFile("FOO")), 33.0f);
    EXPECT_EQ(feedbackIn(upper), 11.0f);
    EXPECT_EQ(feedbackIn(lower), 22.0f);
}

// The current preset's name is "Foo" but its file is "Renamed". Saving writes under the name, so
// it lands on the other "Foo" file and must ask first.
TEST_F(PresetDialogs, SaveOfAPresetWhoseFileWasRenamedAsksBeforeReplacingItsNamesake)
{
    // "Foo" was saved, then its file renamed on the disk; a different "Foo" was saved since.
    writeText(ownFile("Renamed"), presetText(manager.product, "Foo", "13", {{"delayFeedback", "11"}}));
    const auto namesake = savedWithFeedback("Foo", 22);
    // Loading makes "Renamed" the current file while the name shown, taken from the file's
    // contents, is "Foo".
    ASSERT_TRUE(manager.loadFile(ownFile("Renamed")));
    ASSERT_EQ(currentName(), "Foo");
    set(ids::delayFeedback, 44);

    click(saveCell);
    expectReplaceQuestion("Foo"); // a question the user can say no to, not a notice with only OK
    lastWindow().reply(0);
    EXPECT_EQ(feedbackIn(namesake), 22.0f);
    EXPECT_EQ(feedbackIn(ownFile("Renamed")), 11.0f);
    // After the refusal the renamed file stays current.
    EXPECT_EQ(currentFile(), ownFile("Renamed"));

    click(saveCell);
    // Agreeing overwrites the namesake, leaves "Renamed" as it was and moves the current file to
    // the namesake.
    lastWindow().reply(1);
    EXPECT_EQ(feedbackIn(namesake), 44.0f);
    EXPECT_EQ(feedbackIn(ownFile("Renamed")), 11.0f);
    EXPECT_EQ(currentFile(), namesake);
}

namespace
{
bool runningAsRoot()
{
    // An effective user id of 0 is root, which writes into a read-only folder regardless, so the
    // chmod branch below is skipped for it.
    return ::geteuid() == 0;
}
} // namespace

// The presets folder may refuse the write. Root writes into a read-only folder regardless, so the case that holds
// for every user is a folder standing where the preset file goes; the read-only folder itself is tried when the tests
// do not run as root.
TEST_F(PresetDialogs, AFolderThatRefusesTheFileIsReportedAndNothingChanges)
{
    ASSERT_TRUE(manager.save("Kept").wasOk());
    const auto keptText = ownFile("Kept").loadFileAsString();
    set(ids::delayMix, 12);

    // A directory with the preset's exact file name makes the write fail for every user, root
    // included.
    ASSERT_TRUE(ownFile("Blocked").createDirectory());
    saveAsFromMenu("Blocked");
    expectReport("Couldn't save " + ownFile("Blocked").getFullPathName() + ". The folder may be read-only.");
    EXPECT_TRUE(ownFile("Blocked").isDirectory());
    EXPECT_EQ(currentName(), "Kept");
    // A failed save keeps the current preset and the edited parameter value.
    EXPECT_EQ(value(ids::delayMix), 12);

    if (!runningAsRoot())
    {
        // Mode 0555 removes write permission on the own folder, so creating "Fresh" there fails.
        ASSERT_EQ(::chmod(ownFolder().getFullPathName().toRawUTF8(), 0555), 0);
        saveAsFromMenu("Fresh");
        expectReport("Couldn't save " + ownFile("Fresh").getFullPathName() + ". The folder may be read-only.");
        EXPECT_FALSE(ownFile("Fresh").exists());
        ::chmod(ownFolder().getFullPathName().toRawUTF8(), 0755);
    }
    EXPECT_EQ(ownFile("Kept").loadFileAsString(), keptText);
    EXPECT_EQ(currentName(), "Kept");
}

TEST_F(PresetDialogs, AMissingFolderThatCannotBeMadeIsReported)
{
    // A plain file occupies the folder's path, so the folder cannot be created and the save stops
    // before writing.
    writeText(ownFolder(), "a file where the folder goes");
    click(saveCell);
    lastWindow().reply(1, "Anything");
    // This report names the folder path, with no read-only hint.
    expectReport("Couldn't create " + ownFolder().getFullPathName());
    EXPECT_EQ(currentName(), "Default");
}

TEST_F(PresetDialogs, DeleteAsksThenRemovesTheCurrentUserPreset)
{
    const auto doomed = savedWithFeedback("Doomed", 30);
    set(ids::delayMix, 71);
    bar->showMenu();
    lastMenu().chosen(menuItem::deleteCurrent);

    const auto& question = lastWindow().text;
    EXPECT_EQ(question.kind, DialogText::Kind::okCancel);
    EXPECT_EQ(question.icon, juce::MessageBoxIconType::QuestionIcon);
    EXPECT_EQ(question.title, "Delete preset");
    EXPECT_EQ(question.message, "Delete \"Doomed\"? This can't be undone.");
    EXPECT_EQ(question.buttons, juce::StringArray({"Delete", "Cancel"}));

    changeCalls = 0;
    // Cancelling the delete question keeps both the file and the current preset.
    lastWindow().reply(0);
    EXPECT_TRUE(doomed.existsAsFile());
    EXPECT_EQ(currentName(), "Doomed");

    bar->showMenu();
    lastMenu().chosen(menuItem::deleteCurrent);
    const auto windows = requests->windows.size();
    // Windows counted before the answer; a successful delete adds no report.
    lastWindow().reply(1);
    EXPECT_FALSE(doomed.exists());
    // After a delete no preset is current: the name is empty, while the parameters keep their
    // values.
    EXPECT_EQ(currentName(), "");
    EXPECT_EQ(changeCalls, 1);
    EXPECT_EQ(value(ids::delayMix), 71); // the parameters keep their values
    EXPECT_EQ(requests->windows.size(), windows);

    bar->timerCallback();
    // With an empty name, `nameText` yields the fixed text given here as UTF-8 bytes.
    EXPECT_EQ(PresetBar::nameText(bar->shownName, bar->shownModified), juce::String::fromUTF8("\xe2\x80\x94"));
}

TEST_F(PresetDialogs, DeletingAFileAlreadyGoneSucceedsAndOneOutsideTheOwnFolderIsReported)
{
    const auto gone = savedWithFeedback("Gone", 30);
    bar->showMenu();
    lastMenu().chosen(menuItem::deleteCurrent);
    // The file disappears between the question and the answer; deleting it still counts as a
    // success, with no report and no current preset.
    ASSERT_TRUE(gone.deleteFile());
    const auto windows = requests->windows.size();
    lastWindow().reply(1);
    EXPECT_EQ(requests->windows.size(), windows);
    EXPECT_EQ(currentName(), "");

    // A file in another product's presets folder, offered for deletion as an entry from that
    // product's group.
    const auto hall = PresetManager::folderFor("Karsvel Reverb").getChildFile("Hall.karsvel-preset");
    writeText(hall, presetText("Karsvel Reverb", "Hall", "13", {}));
    bar->confirmDelete({"Hall", -1, hall, "Karsvel Reverb"});
    lastWindow().reply(1);
    // Deleting outside the own folder is refused with a report, and the file stays.
    expectReport("Couldn't delete " + hall.getFullPathName() + ". The folder may be read-only.");
    EXPECT_TRUE(hall.existsAsFile());
}

TEST_F(PresetDialogs, AnswersArrivingAfterTheBarIsGoneDoNothing)
{
    const auto first = savedWithFeedback("First", 11);
    savedWithFeedback("Second", 22);
    set(ids::delayFeedback, 33);

    saveAsFromMenu("First"); // the replace question stays open
    // Each window is copied rather than referenced, because later `push_back` calls can reallocate
    // the vector and leave a reference dangling.
    const auto replace = requests->windows.back();
    bar->menuChosen(menuItem::saveAs, std::nullopt); // a save-as dialog stays open
    const auto saveAs = requests->windows.back();
    bar->confirmDelete({"First", -1, first, "User"});
    const auto remove = requests->windows.back();
    changeCalls = 0;

    // The bar is destroyed while three windows are open. Their replies must then reach nothing,
    // neither the files nor the manager's current preset nor `changeCalls`.
    bar.reset();
    replace.reply(1);
    saveAs.reply(1, "Late");
    remove.reply(1);

    EXPECT_EQ(feedbackIn(first), 11.0f);
    EXPECT_TRUE(first.existsAsFile());
    EXPECT_FALSE(ownFile("Late").exists());
    EXPECT_EQ(currentName(), "Second");
    EXPECT_EQ(changeCalls, 0);
}
