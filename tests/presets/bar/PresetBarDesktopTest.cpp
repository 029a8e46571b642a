// The preset bar's real windows and menus on a display: scripts/test.sh runs the suite under Xvfb.
#include "BarTestSupport.h"

#include "editor/PluginEditor.h"
#include "editor/XDisplay.h"

#include <cstdlib>

using karsvel::presets::PresetManager;
using karsvel::test::PreparedProcessor;
using karsvel::test::pumpMessages;
using karsvel::test::pumpUntil;
using karsvel::test::writeText;

namespace
{
using Editor = KarsvelEffectsAudioProcessorEditor;

using karsvel::test::haveDisplay;

int modalCount()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}

juce::AlertWindow* openAlert()
{
    return dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
}

// A key pressed in the window, as its keyboard handling receives it.
bool press(juce::Component& window, int keyCode)
{
    return window.keyPressed(juce::KeyPress(keyCode));
}

// Text typed while the window is in front: each key arrives at the window's own desktop window, which hands it to the
// component that has the keyboard focus.
void typeInto(juce::Component& window, const juce::String& text)
{
    auto* peer = window.getPeer();
    ASSERT_NE(peer, nullptr);
    for (const auto c : text)
    {
        const auto modifiers = juce::CharacterFunctions::isUpperCase(c) ? juce::ModifierKeys::shiftModifier : 0;
        peer->handleKeyPress(juce::KeyPress(int(juce::CharacterFunctions::toUpperCase(c)), modifiers, c));
    }
}

juce::StringArray buttonsOf(const juce::AlertWindow& window)
{
    juce::StringArray texts;
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            texts.add(button->getButtonText());
    return texts;
}

// The window on screen says exactly what the bar's text for it says.
void expectShown(const juce::AlertWindow* window, const karsvel::presets::DialogText& text)
{
    ASSERT_NE(window, nullptr) << "no window open for " << text.title;
    EXPECT_TRUE(window->isShowing());
    EXPECT_EQ(window->getName(), text.title);
    EXPECT_EQ(window->getDescription(), text.title + ". " + text.message);
    EXPECT_EQ(window->getAlertType(), text.icon);
    EXPECT_EQ(buttonsOf(*window), text.buttons);
}

struct DesktopRig
{
    PreparedProcessor fixture;
    PresetManager& manager = fixture.processor->presetManager;
    std::unique_ptr<Editor> editor;

    DesktopRig() { openEditor(); }

    ~DesktopRig()
    {
        editor.reset();
        while (auto* window = openAlert())
            window->exitModalState(0);
        pumpMessages(50);
    }

    void openEditor()
    {
        editor.reset(dynamic_cast<Editor*>(fixture.processor->createEditorIfNeeded()));
        editor->addToDesktop(juce::ComponentPeer::windowIsTemporary);
        editor->setVisible(true);
        pumpMessages(100);
    }

    karsvel::presets::PresetBar& bar() { return editor->presetBar; }

    juce::File ownFile(const juce::String& name) const
    {
        return PresetManager::folderFor(manager.product).getChildFile(name + ".karsvel-preset");
    }

    juce::String currentName() const
    {
        const juce::ScopedLock sl(manager.lock);
        return manager.currentName;
    }
};
} // namespace

TEST(PresetBarOnDesktop, EachWindowShowsItsTextsAndActsOnTheAnswer)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no X display; run the suite through scripts/test.sh (Xvfb)";
    karsvel::test::ignoreXErrors();
    DesktopRig rig;
    auto& bar = rig.bar();

    // Save as: the call returns with the window open, waiting for the user, with the keyboard in the name field;
    // Return saves what was typed.
    bar.saveAs();
    auto* window = openAlert();
    expectShown(window, karsvel::presets::saveAsDialog({}));
    ASSERT_NE(window->getTextEditor("name"), nullptr);
    EXPECT_EQ(window->getTextEditorContents("name"), "");
    EXPECT_TRUE(pumpUntil([window] { return window->getTextEditor("name")->hasKeyboardFocus(false); }));
    typeInto(*window, "Desk One");
    EXPECT_EQ(window->getTextEditorContents("name"), "Desk One");
    EXPECT_TRUE(press(*window, juce::KeyPress::returnKey));
    ASSERT_TRUE(pumpUntil([] { return modalCount() == 0; }));
    EXPECT_TRUE(rig.ownFile("Desk One").existsAsFile());
    EXPECT_EQ(rig.currentName(), "Desk One");

    // Save as on a user preset offers its name; Escape cancels.
    bar.saveAs();
    window = openAlert();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getTextEditorContents("name"), "Desk One");
    EXPECT_TRUE(press(*window, juce::KeyPress::escapeKey));
    ASSERT_TRUE(pumpUntil([] { return modalCount() == 0; }));

    // The replace question: Cancel keeps the file, Replace writes over it.
    ASSERT_TRUE(rig.manager.save("Other").wasOk());
    const auto before = rig.ownFile("Desk One").loadFileAsString();
    karsvel::test::setParameter(rig.fixture.processor->parameters, karsvel::ids::delayFeedback, 81.0f);
    bar.saveNamed("Desk One");
    window = openAlert();
    expectShown(window, karsvel::presets::replaceDialog("Desk One"));
    window->triggerButtonClick("Cancel");
    ASSERT_TRUE(pumpUntil([] { return modalCount() == 0; }));
    EXPECT_EQ(rig.ownFile("Desk One").loadFileAsString(), before);
    EXPECT_EQ(rig.currentName(), "Other");

    bar.saveNamed("Desk One");
    window = openAlert();
    ASSERT_NE(window, nullptr);
    window->triggerButtonClick("Replace");
    ASSERT_TRUE(pumpUntil([] { return modalCount() == 0; }));
    EXPECT_NE(rig.ownFile("Desk One").loadFileAsString(), before);
    EXPECT_EQ(rig.currentName(), "Desk One");

    // The delete question: Escape keeps the preset, Delete removes it.
    const auto entry = bar.currentUserEntry();
    ASSERT_TRUE(entry.has_value());
    bar.confirmDelete(*entry);
    window = openAlert();
    expectShown(window, karsvel::presets::deleteDialog("Desk One"));
    EXPECT_TRUE(press(*window, juce::KeyPress::escapeKey));
    ASSERT_TRUE(pumpUntil([] { return modalCount() == 0; }));
    EXPECT_TRUE(rig.ownFile("Desk One").existsAsFile());

    bar.confirmDelete(*entry);
    ASSERT_NE(openAlert(), nullptr);
    openAlert()->triggerButtonClick("Delete");
    ASSERT_TRUE(pumpUntil([] { return modalCount() == 0; }));
    EXPECT_FALSE(rig.ownFile("Desk One").exists());
    EXPECT_EQ(rig.currentName(), "");

    // A failure report.
    bar.saveNamed(" . ");
    window = openAlert();
    expectShown(window, karsvel::presets::failureDialog("Please give the preset a name."));
    window->triggerButtonClick("OK");
    ASSERT_TRUE(pumpUntil([] { return modalCount() == 0; }));

    // A damaged preset chosen from the list.
    writeText(rig.ownFile("Broken"), "<KarsvelPreset product=\"Karsvel Tape Delay\"/>");
    const auto entries = rig.manager.list();
    const auto broken = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.name == "Broken"; });
    ASSERT_NE(broken, entries.end());
    bar.listChosen(int(broken - entries.begin()) + 1, entries);
    window = openAlert();
    expectShown(window, karsvel::presets::notLoadedDialog("Broken"));
    window->triggerButtonClick("OK");
    ASSERT_TRUE(pumpUntil([] { return modalCount() == 0; }));
    EXPECT_EQ(rig.currentName(), "");
}

TEST(PresetBarOnDesktop, ClosingTheEditorWithAMenuOrAWindowOpenIsHarmless)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no X display; run the suite through scripts/test.sh (Xvfb)";
    karsvel::test::ignoreXErrors();
    DesktopRig rig;
    ASSERT_TRUE(rig.manager.save("Kept").wasOk());

    // The list and the "···" menu: open, then the editor goes; the menus close and choose nothing.
    for (const bool list : {true, false})
    {
        SCOPED_TRACE(list ? "list" : "menu");
        if (list)
            rig.bar().showList();
        else
            rig.bar().showMenu();
        ASSERT_TRUE(pumpUntil([] { return modalCount() == 1; }));
        rig.editor.reset();
        EXPECT_TRUE(pumpUntil([] { return modalCount() == 0; }));
        EXPECT_EQ(rig.currentName(), "Kept");
        rig.openEditor();
    }

    // A window open when the editor goes: answering it later does nothing.
    rig.bar().confirmDelete(*rig.bar().currentUserEntry());
    rig.editor.reset();
    ASSERT_NE(openAlert(), nullptr);
    openAlert()->triggerButtonClick("Delete");
    ASSERT_TRUE(pumpUntil([] { return modalCount() == 0; }));
    EXPECT_TRUE(rig.ownFile("Kept").existsAsFile());

    rig.openEditor();
    rig.bar().saveAs();
    rig.editor.reset();
    auto* window = openAlert();
    ASSERT_NE(window, nullptr);
    window->getTextEditor("name")->setText("Late");
    window->triggerButtonClick("Save");
    ASSERT_TRUE(pumpUntil([] { return modalCount() == 0; }));
    EXPECT_FALSE(rig.ownFile("Late").exists());

    // With the help panel open as well.
    rig.openEditor();
    rig.bar().openHelp();
    rig.bar().showMenu();
    ASSERT_TRUE(pumpUntil([] { return modalCount() == 1; }));
    rig.editor.reset();
    EXPECT_TRUE(pumpUntil([] { return modalCount() == 0; }));
    EXPECT_EQ(rig.currentName(), "Kept");
}
