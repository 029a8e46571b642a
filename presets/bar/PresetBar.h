#pragma once

#include "presets/PresetManager.h"
#include "presets/bar/BarPlatform.h"
#include "presets/bar/PresetMenus.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace karsvel::presets
{
// The strip across the top of the editor, above the faceplate: the current preset's name between two arrows that
// step through the presets, the list of all presets behind the name, SAVE, the "···" menu (version line, save as,
// delete, show the presets folder, window size) and the "?" that opens the help panel. Everything it does to presets
// goes through the PresetManager; it asks and tells the user through small windows that never block.
//
// Coordinates are the bar's own unscaled units: its width is the layout width (1600), its height 54; the editor
// scales it together with the faceplate by a component transform.
class PresetBar : public juce::Component, public juce::Timer
{
public:
    // A line of the help panel: a gesture or control and what it does.
    struct Tip
    {
        juce::String label;
        juce::String text;
    };

    // A group of faceplate controls in the help panel.
    struct Section
    {
        juce::String title;
        std::vector<Tip> entries;
    };

    class TipsPanel;
    class HelpText;

    enum Zone
    {
        noZone = 0,
        previousZone = 1,
        nameZone = 2,
        nextZone = 3,
        saveZone = 4,
        menuZone = 5,
        helpZone = 6,
    };

    PresetBar(PresetManager& manager, juce::Typeface::Ptr typeface);
    ~PresetBar() override;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void timerCallback() override;

    // The zone under a point in bar coordinates.
    int zoneAt(juce::Point<float> p) const;

    // The current preset as a list entry when it is an existing file of the own presets folder.
    std::optional<PresetManager::Entry> currentUserEntry() const;

    // Pop-up options anchored to an area of the bar.
    juce::PopupMenu::Options menuOptions(juce::Rectangle<float> area);

    // The two pop-up menus as the bar builds them now, and the areas of the bar they open from.
    juce::PopupMenu listMenu(const std::vector<PresetManager::Entry>& entries) const;
    juce::PopupMenu mainMenu() const;
    juce::Rectangle<float> listAnchor() const;
    juce::Rectangle<float> menuAnchor() const;

    // The preset list under the name box and the "···" menu; their results go to listChosen and menuChosen.
    void showList();
    void showMenu();
    void listChosen(int result, const std::vector<PresetManager::Entry>& entries);
    void menuChosen(int result, const std::optional<PresetManager::Entry>& entry);

    // The dialogs: save under a new name, save under a typed name (asking before another preset is replaced), delete
    // a user preset after confirmation, and show a failed result.
    void saveAs();
    void saveNamed(const juce::String& name);
    void confirmDelete(const PresetManager::Entry& entry);
    void report(const juce::Result& result);

    // Opens the help panel over the whole editor; nothing when the bar has no parent.
    void openHelp();

    // The manager's current preset, copied under its lock, with the modified state the timer last saw.
    CurrentPreset shownPreset() const;

    // The text of the name box: the name upper-cased, "—" when there is none, " *" appended when modified.
    static juce::String nameText(const juce::String& currentName, bool modified);

    // Replaces the windows, menus and file browser the bar uses (tests give it a recording one).
    void setPlatform(std::unique_ptr<BarPlatform> newPlatform);

    // Called with 100, 125 or 150 when the user picks a window size; the "Size" sub-menu exists only while it is set.
    std::function<void(int)> onSizeChange;
    // The window size the "Size" sub-menu ticks.
    int sizePercent = 100;
    // The help panel's shortcut lines and control sections.
    std::vector<Tip> tips;
    std::vector<Section> sections;

    PresetManager& manager;
    const juce::Typeface::Ptr typeface;
    // The disabled first line of the "···" menu; none while empty.
    juce::String versionLine;
    // The help panel last opened, or none.
    std::unique_ptr<TipsPanel> tipsPanel;
    // What the timer last saw.
    bool shownModified = false;
    juce::String shownName;

private:
    // The zones' geometry for the bar's current size.
    struct Geometry
    {
        float w, h, x0, bandHeight, nx, ny;
    };
    Geometry geometry() const;
    juce::Font font(float pointHeight, float kerning) const;

    std::unique_ptr<BarPlatform> platform;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetBar)
};

// The laid-out help text: the shortcut tips in two columns under "SHORTCUTS", then one section per group of controls,
// each going to the column that ends higher.
class PresetBar::HelpText : public juce::Component
{
public:
    // One laid-out heading or tip, in the text's coordinates.
    struct Block
    {
        juce::Rectangle<float> area;
        juce::String heading;
        juce::AttributedString text;
        bool isHeading = false;
    };

    HelpText(std::vector<Tip> tips, std::vector<Section> sections, juce::Typeface::Ptr typeface);
    ~HelpText() override;

    void paint(juce::Graphics& g) override;

    // Rebuilds the blocks for a text width and sets the component's height.
    void layOut(int width);

    juce::Font font(float pointHeight, float kerning) const;

    std::vector<Tip> tips;
    std::vector<Section> sections;
    juce::Typeface::Ptr typeface;
    std::vector<Block> blocks;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HelpText)
};

// The help panel: a dimmed overlay over the whole editor with a card titled "HELP" holding the scrolling help text.
// It closes on a click outside the card, on its close mark or with Escape, and follows the bar's scale while open.
class PresetBar::TipsPanel : public juce::Component, private juce::ComponentListener
{
public:
    TipsPanel(PresetBar& bar, std::vector<Tip> tips, std::vector<Section> sections);
    ~TipsPanel() override;

    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;

    // Hides the panel at once and removes it from its parent soon after.
    void close();

    // Takes the bar's transform and covers the bar's parent, in the bar's unscaled units.
    void fitToEditor();

    // The card and its close mark's hit box, in the panel's coordinates.
    juce::Rectangle<float> cardArea() const;
    juce::Rectangle<float> closeHitBox() const;

    HelpText text;
    juce::Viewport viewport;
    juce::Typeface::Ptr typeface;

private:
    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;

    juce::Component::SafePointer<juce::Component> bar;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TipsPanel)
};
} // namespace karsvel::presets
