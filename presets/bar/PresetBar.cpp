/*
 * Draws the preset strip and acts on clicks in it. The strip has a label, a name box with previous
 * and next arrows, SAVE, a menu mark and a help button. paint and mouseUp share one geometry and
 * zoneAt, so each click lands on what is drawn there. Actions go to the PresetManager. Dialogs and
 * menus go through the BarPlatform, whose asynchronous callbacks check a SafePointer before they
 * touch the bar. A 200 ms timer repaints when the modified flag or the preset name changes, and
 * the help button puts a TipsPanel over the bar's parent.
 */
#include "presets/bar/PresetBar.h"

#include "compat/JuceCompat.h"

#include <algorithm>

namespace karsvel::presets
{
namespace
{
namespace colour
{
const juce::Colour background{0xff0e0a0c};
const juce::Colour rule{0xff3c2d1c};
const juce::Colour label{0xff8c642d};
const juce::Colour boxFill{0xff100b0d};
const juce::Colour boxOutline{0xff46341e};
const juce::Colour mark{0xffeba73a};
const juce::Colour markHovered{0xfff0bd6d};
const juce::Colour name{0xffecd6aa};
const juce::Colour nameHovered{0xfff0e0c0};
const juce::Colour category{0xff8c642d};
const juce::Colour categoryHovered{0xffa98c63};
} // namespace colour

// The block of label, name box, SAVE and menu is 610 units wide and centred; the name box starts 92 units into it.
constexpr float blockWidth = 610.0f;
constexpr float ruleThickness = 1.4f;
constexpr float boxWidth = 400.0f;
constexpr float boxHeight = 34.0f;
constexpr float arrowWidth = 34.0f;
// The name text lies between the arrows, 4 units clear of each.
constexpr float textInset = 38.0f;
// This is the box width less textInset on both sides: 400 - 2 * 38 = 324.
constexpr float textWidth = 324.0f;

const juce::String emDash = juce::String::fromUTF8("\xe2\x80\x94");
const juce::String previousMark = juce::String::fromUTF8("\xe2\x80\xb9");
const juce::String nextMark = juce::String::fromUTF8("\xe2\x80\xba");
const juce::String menuMark = juce::String::fromUTF8("\xc2\xb7\xc2\xb7\xc2\xb7");
const juce::String categorySeparator = juce::String::fromUTF8(" \xc2\xb7 ");

// These are the help panel's shortcut tips. They fill the two columns alternately, in this order.
std::vector<PresetBar::Tip> defaultTips()
{
    return {
        {"Drag up or right", "Turns a knob"},
        {"Shift-drag", "Fine adjustment"},
        {"Double-click a knob", "Back to its default"},
        {"Click a printed value", "Jumps the knob straight to it"},
        {"Rest the pointer on a knob", "Shows its value"},
        {"Click the preset name", "Lists every preset; the arrows step through them"},
    };
}

// The range is half-open, so two zones that share an edge never both claim a point on it.
bool within(float lower, float upper, float v)
{
    return v >= lower && v < upper;
}
} // namespace

// The 200 ms timer drives timerCallback.
PresetBar::PresetBar(PresetManager& presetManager, juce::Typeface::Ptr face)
    : tips(defaultTips()), manager(presetManager), typeface(std::move(face)), platform(makeDesktopBarPlatform())
{
    setName("Presets");
    setRepaintsOnMouseActivity(true);
    startTimer(200);
}

PresetBar::~PresetBar()
{
    // The panel is reset while the bar is still whole, so the panel's destructor can remove itself
    // from the bar's listeners.
    tipsPanel.reset();
}

void PresetBar::setPlatform(std::unique_ptr<BarPlatform> newPlatform)
{
    // The old platform is destroyed here. For the desktop one, that dismisses any of its menus
    // that are still open.
    platform = std::move(newPlatform);
}

// With a strip 800 wide and 60 high: x0 = 95, bandHeight = 58.6 (the rule is left out), nx = 187
// and ny = 12.3. This puts the box 34 high, centred in the band.
PresetBar::Geometry PresetBar::geometry() const
{
    Geometry g;
    g.w = float(getWidth());
    g.h = float(getHeight());
    g.x0 = (g.w - blockWidth) / 2.0f;
    g.bandHeight = g.h - ruleThickness;
    g.nx = g.x0 + 92.0f;
    g.ny = (g.bandHeight - boxHeight) / 2.0f;
    return g;
}

juce::Font PresetBar::font(float pointHeight, float kerning) const
{
    return compat::FontOptions(typeface).withPointHeight(pointHeight).withKerningFactor(kerning);
}

int PresetBar::zoneAt(juce::Point<float> p) const
{
    const auto g = geometry();
    // The box row is tested first. For nx = 187, previous is 187 to 221, name is 221 to 553 and
    // next is 553 to 587. A point in the box's row but beside the box falls through to the band
    // tests.
    if (within(g.ny, g.ny + boxHeight, p.y))
    {
        if (within(g.nx, g.nx + arrowWidth, p.x))
            return previousZone;
        if (within(g.nx + arrowWidth, g.nx + boxWidth - arrowWidth, p.x))
            return nameZone;
        if (within(g.nx + boxWidth - arrowWidth, g.nx + boxWidth, p.x))
            return nextZone;
    }
    if (within(0.0f, g.bandHeight, p.y))
    {
        // This spans x0 + 514 to x0 + 572, the same span where paint draws SAVE. The menu zone
        // runs on to x0 + 610, the end of the block.
        if (within(g.nx + 422.0f, g.nx + 480.0f, p.x))
            return saveZone;
        if (within(g.nx + 480.0f, g.nx + 518.0f, p.x))
            return menuZone;
        // The help zone is 40 wide, which is wider than the 22-unit circle drawn inside it, so a
        // click near the circle also counts.
        if (within(g.w - 52.0f, g.w - 12.0f, p.x))
            return helpZone;
    }
    return noZone;
}

// An empty name shows the dash. Otherwise the name is upper-cased and " *" is added when modified,
// so "Warm Pad" modified becomes "WARM PAD *".
juce::String PresetBar::nameText(const juce::String& currentName, bool modified)
{
    if (currentName.isEmpty())
        return emDash;
    return currentName.toUpperCase() + (modified ? " *" : "");
}

CurrentPreset PresetBar::shownPreset() const
{
    CurrentPreset current;
    {
        // Name, index and file are copied under the manager's lock, so they describe the same
        // preset. The modified flag comes from the timer's last look, not from the manager.
        const juce::ScopedLock sl(manager.lock);
        current.name = manager.currentName;
        current.index = manager.currentIndex;
        current.file = manager.currentFile;
    }
    current.modified = shownModified;
    return current;
}

void PresetBar::paint(juce::Graphics& g)
{
    const auto geo = geometry();
    // The hover zone is worked out at paint time from the pointer's current position, which is why
    // mouseMove only needs to repaint.
    const int hovered = isMouseOver() ? zoneAt(getMouseXYRelative().toFloat()) : noZone;
    const auto markColour = [hovered](int zone) { return hovered == zone ? colour::markHovered : colour::mark; };

    g.fillAll(colour::background);
    g.setColour(colour::rule);
    g.fillRect(juce::Rectangle<float>(0.0f, geo.h - ruleThickness, geo.w, ruleThickness));

    g.setColour(colour::label);
    g.setFont(font(11.0f, 0.32f));
    g.drawText("PRESET", juce::Rectangle<float>(geo.x0, 0.0f, 76.0f, geo.bandHeight), juce::Justification::centredRight,
               true);

    g.setColour(colour::boxFill);
    g.fillRoundedRectangle(geo.nx, geo.ny, boxWidth, boxHeight, 5.0f);
    g.setColour(colour::boxOutline);
    g.drawRoundedRectangle(geo.nx + 0.7f, geo.ny + 0.7f, boxWidth - 1.4f, boxHeight - 1.4f, 5.0f, 1.4f);

    g.setFont(font(19.0f, 0.0f));
    g.setColour(markColour(previousZone));
    g.drawText(previousMark, juce::Rectangle<float>(geo.nx, geo.ny, arrowWidth, boxHeight),
               juce::Justification::centred, false);
    g.setColour(markColour(nextZone));
    g.drawText(nextMark, juce::Rectangle<float>(geo.nx + boxWidth - arrowWidth, geo.ny, arrowWidth, boxHeight),
               juce::Justification::centred, false);

    // The modified mark follows the timer's last look, not a fresh test.
    const auto current = shownPreset();
    const auto text = nameText(current.name, shownModified);
    const auto category = categoryOf(manager.factory, current.index);
    const auto prefix = category.toUpperCase() + categorySeparator;

    const auto nameFont = font(14.0f, 0.12f);
    const float pw = compat::getStringBounds(nameFont, prefix).getWidth();
    const float nw = compat::getStringBounds(nameFont, text).getWidth();
    const bool nameHovered = hovered == nameZone;
    g.setFont(nameFont);
    // The category and the name are drawn as two runs centred together only when a category exists
    // and both fit in 324 units. Otherwise the name is drawn alone and fitted onto one line,
    // narrowed to no less than 0.75 of its width.
    if (category.isNotEmpty() && pw + nw <= textWidth)
    {
        // With pw = 80 and nw = 150, the runs start at nx + 38 + (324 - 230) / 2 = nx + 85.
        const float start = geo.nx + textInset + (textWidth - (pw + nw)) / 2.0f;
        g.setColour(nameHovered ? colour::categoryHovered : colour::category);
        g.drawText(prefix, juce::Rectangle<float>(start, geo.ny, pw, boxHeight), juce::Justification::centredLeft,
                   false);
        g.setColour(nameHovered ? colour::nameHovered : colour::name);
        g.drawText(text, juce::Rectangle<float>(start + pw, geo.ny, nw, boxHeight), juce::Justification::centredLeft,
                   false);
    }
    else
    {
        g.setColour(nameHovered ? colour::nameHovered : colour::name);
        g.drawFittedText(text,
                         juce::Rectangle<int>(juce::roundToInt(geo.nx + textInset), juce::roundToInt(geo.ny),
                                              int(textWidth), int(boxHeight)),
                         juce::Justification::centred, 1, 0.75f);
    }

    g.setColour(markColour(saveZone));
    g.setFont(font(12.0f, 0.22f));
    g.drawText("SAVE", juce::Rectangle<float>(geo.x0 + 514.0f, 0.0f, 58.0f, geo.bandHeight),
               juce::Justification::centred, false);
    g.setColour(markColour(menuZone));
    g.setFont(font(18.0f, 0.0f));
    g.drawText(menuMark, juce::Rectangle<float>(geo.x0 + 572.0f, 0.0f, 38.0f, geo.bandHeight),
               juce::Justification::centred, false);

    // The help circle is 22 across, starts 43 from the right edge and is centred in the band. It
    // is inset by half its stroke.
    const juce::Point<float> corner(geo.w - 43.0f, (geo.bandHeight - 22.0f) / 2.0f);
    g.setColour(markColour(helpZone));
    g.drawEllipse(corner.x + 0.7f, corner.y + 0.7f, 20.6f, 20.6f, 1.4f);
    g.setFont(font(13.0f, 0.0f));
    g.drawText("?", juce::Rectangle<float>(corner.x + 0.3f, corner.y + 0.5f, 22.0f, 22.0f),
               juce::Justification::centred, false);
}

void PresetBar::mouseMove(const juce::MouseEvent&)
{
    // setRepaintsOnMouseActivity repaints only when the pointer enters, leaves or clicks. This
    // repaint moves the highlight between zones while the pointer moves.
    repaint();
}

void PresetBar::mouseUp(const juce::MouseEvent& e)
{
    // A drag that ends over a zone does not act on it.
    if (e.mouseWasDraggedSinceMouseDown())
        return;

    switch (zoneAt(e.position))
    {
    case previousZone:
        manager.step(-1);
        break;
    case nextZone:
        manager.step(+1);
        break;
    case nameZone:
        showList();
        break;
    case saveZone:
        // The current user preset is saved over under its own name without a question; any other file that name
        // points at (the preset's file renamed on the disk) is replaced only after asking.
        if (currentUserEntry().has_value())
            saveNamed(shownPreset().name);
        else
            saveAs();
        break;
    case menuZone:
        showMenu();
        break;
    case helpZone:
        openHelp();
        break;
    default:
        break;
    }
    repaint();
}

void PresetBar::timerCallback()
{
    // The flag is read outside the lock and the name inside it. The bar repaints only when either
    // one differs from what was last shown.
    const bool modified = manager.isModified();
    juce::String name;
    {
        const juce::ScopedLock sl(manager.lock);
        name = manager.currentName;
    }
    if (modified != shownModified || name != shownName)
    {
        shownModified = modified;
        shownName = name;
        repaint();
    }
}

std::optional<PresetManager::Entry> PresetBar::currentUserEntry() const
{
    // An empty file means the current preset is not a user preset, so there is no entry. Otherwise
    // the entry has factory index -1 and category "User".
    const auto file = manager.currentUserFile();
    if (file == juce::File())
        return std::nullopt;

    const juce::ScopedLock sl(manager.lock);
    return PresetManager::Entry{manager.currentName, -1, file, "User"};
}

juce::PopupMenu::Options PresetBar::menuOptions(juce::Rectangle<float> area)
{
    // The area is given in bar coordinates and converted to screen coordinates. The target
    // component is the bar, whose look-and-feel the desktop platform gives the menu.
    return juce::PopupMenu::Options().withTargetComponent(this).withTargetScreenArea(
        localAreaToGlobal(area.getSmallestIntegerContainer()));
}

juce::PopupMenu PresetBar::listMenu(const std::vector<PresetManager::Entry>& entries) const
{
    // The list marks the modified state as it is now, not the timer's possibly older value.
    auto current = shownPreset();
    current.modified = manager.isModified();
    return buildListMenu(entries, manager.factory, current);
}

juce::PopupMenu PresetBar::mainMenu() const
{
    return buildMainMenu({versionLine, currentUserEntry(), onSizeChange != nullptr, sizePercent});
}

juce::Rectangle<float> PresetBar::listAnchor() const
{
    const auto geo = geometry();
    return {geo.nx, geo.ny, boxWidth, boxHeight};
}

juce::Rectangle<float> PresetBar::menuAnchor() const
{
    const auto geo = geometry();
    return {geo.x0 + 572.0f, 0.0f, 38.0f, geo.bandHeight};
}

void PresetBar::showList()
{
    // The entries are captured by value, so the chosen id maps to the list as it was shown, even
    // if the presets change while the menu is open.
    const auto entries = manager.list();
    platform->showMenu(listMenu(entries), menuOptions(listAnchor()),
                       [safe = juce::Component::SafePointer<PresetBar>(this), entries](int result)
                       {
                           if (auto* bar = safe.getComponent())
                               bar->listChosen(result, entries);
                       });
}

void PresetBar::listChosen(int result, const std::vector<PresetManager::Entry>& entries)
{
    // Ids are 1-based positions in the entries, and 0 means the menu was dismissed. A result of 3
    // picks entries[2]; an id out of range does nothing.
    if (result <= 0 || result > int(entries.size()))
        return;

    const auto& entry = entries[size_t(result - 1)];
    // A factory preset is loaded without a failure check. A file that fails to load shows the
    // not-loaded notice and skips onChange.
    if (entry.factoryIndex >= 0)
    {
        manager.loadFactory(entry.factoryIndex);
    }
    else if (!manager.loadFile(entry.file))
    {
        platform->open(notLoadedDialog(entry.name), *this, {});
        repaint();
        return;
    }

    // onChange runs only after a load that was not refused.
    if (manager.onChange)
        manager.onChange();
    repaint();
}

void PresetBar::showMenu()
{
    // The entry the menu names is the one its delete item acts on, whatever becomes current meanwhile.
    const auto entry = currentUserEntry();
    platform->showMenu(buildMainMenu({versionLine, entry, onSizeChange != nullptr, sizePercent}),
                       menuOptions(menuAnchor()),
                       [safe = juce::Component::SafePointer<PresetBar>(this), entry](int result)
                       {
                           if (auto* bar = safe.getComponent())
                               bar->menuChosen(result, entry);
                       });
}

void PresetBar::menuChosen(int result, const std::optional<PresetManager::Entry>& entry)
{
    if (result == menuItem::saveAs)
    {
        saveAs();
    }
    else if (result == menuItem::deleteCurrent)
    {
        if (entry.has_value())
            confirmDelete(*entry);
    }
    else if (result == menuItem::showFolder)
    {
        // Only the folder the manager computes is shown; a failure to create it still tries to show it.
        const auto folder = PresetManager::folderFor(manager.product);
        (void)folder.createDirectory();
        platform->reveal(folder);
    }
    else if (result > menuItem::sizeItemBase && onSizeChange)
    {
        const int percent = result - menuItem::sizeItemBase;
        if (std::find(std::begin(windowSizes), std::end(windowSizes), percent) == std::end(windowSizes))
            return;
        sizePercent = percent;
        onSizeChange(percent);
    }
}

void PresetBar::saveAs()
{
    // The field starts with the current name only when a user preset is current. Otherwise it
    // starts empty.
    const auto initial = currentUserEntry().has_value() ? shownPreset().name : juce::String();
    platform->open(saveAsDialog(initial), *this,
                   [safe = juce::Component::SafePointer<PresetBar>(this)](int result, const juce::String& typed)
                   {
                       // Only the first button (1) saves, and it saves the typed text as it
                       // stands. Cancel, Escape or a closed window do nothing.
                       if (auto* bar = safe.getComponent(); bar != nullptr && result == 1)
                           bar->saveNamed(typed);
                   });
}

// The first save uses ask. If it fails and replaceTarget names a file, the user is asked and, on
// Replace, the same name is saved again with replace. Any other failure, or the second save's
// failure, is shown through report.
void PresetBar::saveNamed(const juce::String& name)
{
    // The manager writes over no other preset than the current one unless told to; when that is what stopped it,
    // the user is asked. The typed name goes to the manager, which makes the file name from it.
    const auto result = manager.save(name, PresetManager::Existing::ask);
    if (result.failed())
    {
        const auto existing = manager.replaceTarget(name);
        if (existing != juce::File())
        {
            platform->open(replaceDialog(existing.getFileNameWithoutExtension()), *this,
                           [safe = juce::Component::SafePointer<PresetBar>(this), name](int answer, const juce::String&)
                           {
                               auto* bar = safe.getComponent();
                               if (bar == nullptr || answer != 1)
                                   return;
                               bar->report(bar->manager.save(name, PresetManager::Existing::replace));
                               bar->repaint();
                           });
            return;
        }
    }
    report(result);
    repaint();
}

void PresetBar::confirmDelete(const PresetManager::Entry& entry)
{
    // The entry is captured by value, so the preset deleted is the one named in the question.
    platform->open(deleteDialog(entry.name), *this,
                   [safe = juce::Component::SafePointer<PresetBar>(this), entry](int answer, const juce::String&)
                   {
                       auto* bar = safe.getComponent();
                       if (bar == nullptr || answer != 1)
                           return;
                       bar->report(bar->manager.deletePreset(entry));
                       bar->repaint();
                   });
}

// Only failures are shown. A success says nothing.
void PresetBar::report(const juce::Result& result)
{
    if (result.failed())
        platform->open(failureDialog(result.getErrorMessage()), *this, {});
}

void PresetBar::openHelp()
{
    // The panel is added to the bar's parent, so without a parent there is nowhere to show it.
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    // Any earlier panel is destroyed before the new one is made, so at most one is open.
    tipsPanel.reset();
    tipsPanel = std::make_unique<TipsPanel>(*this, tips, sections);
    // Bounds and transform are set before the panel becomes visible, and focus goes to it so it
    // receives Escape.
    tipsPanel->fitToEditor();
    parent->addAndMakeVisible(*tipsPanel);
    tipsPanel->grabKeyboardFocus();
}
} // namespace karsvel::presets
