// Renders the plug-in's editor into a PNG file so a person can look at it without opening a host or a display.
//
//   karsvel_snapshot [--out editor.png] [--size 100|125|150] [--scale 1] [--area x,y,w,h] [--layout] [--gallery]
//                    [--set id=value ...] [--duck level] [--padlock locked|unlocked|hovered]
//                    [--show list|menu|help] [--user-presets]
//                    [--notice]
//
// --size is the window size in percent (100 % is 1200 x 580 pixels), --scale the pixel density of the picture
// (2 renders a 100 % window at 2400 x 1160 pixels, as on a high-density screen), --area a part of the window in
// window pixels (before --scale), to look closely at one spot. --layout outlines what the layout description says
// over the picture (printed values, alternate patches, buttons, lever slots, knob hit circles), to check that the
// artwork and the layout agree. --gallery renders each kind of control in the states that matter, side by side, cut
// from the window at the chosen size. --set puts a parameter at a value in its own units before the editor opens
// (repeat it for several), --duck shows the duck ring at a ducking level of 0..1 (the ring shows only while the duck
// knob stands below 0 dB: add --set delayDuck=-20), --padlock shows the MIX padlock locked, unlocked, or unlocked
// under the mouse. --show opens the preset bar's list of presets, its "···" menu or the help panel before the
// picture is taken; --user-presets first saves two user presets and a sibling product's preset, so the list shows
// all its sections, and leaves the second user preset current and modified.
// --notice shows the update notice as it looks when a newer version is published (the tool itself never
// asks the maker's site).

#include "compat/JuceCompat.h"
#include "editor/EmbeddedResources.h"
#include "editor/PluginEditor.h"
#include "engine/shell/ParameterIds.h"
#include "platform/AppData.h"
#include "platform/ScratchFolder.h"
#include "platform/System.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace
{
struct Options
{
    juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile("editor.png");
    int size = 100;
    float scale = 1.0f;
    juce::Rectangle<int> area; // empty: the whole window
    bool outlineLayout = false;
    bool gallery = false;
    juce::StringPairArray values; // parameter id -> value in its own units
    float duckLevel = -1.0f;      // below 0: whatever the played audio left
    juce::String padlock;         // empty: as the state has it
    juce::String show;            // "list", "menu", "help" or empty
    bool userPresets = false;
    bool showUpdateNotice = false;
};

bool parse(const juce::StringArray& args, Options& options)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--out" && hasValue)
            options.out = juce::File::getCurrentWorkingDirectory().getChildFile(args[++i]);
        else if (arg == "--size" && hasValue)
            options.size = args[++i].getIntValue();
        else if (arg == "--scale" && hasValue)
            options.scale = args[++i].getFloatValue();
        else if (arg == "--layout")
            options.outlineLayout = true;
        else if (arg == "--gallery")
            options.gallery = true;
        else if (arg == "--set" && hasValue)
        {
            const auto setting = args[++i];
            if (!setting.containsChar('='))
                return false;
            options.values.set(setting.upToFirstOccurrenceOf("=", false, false),
                               setting.fromFirstOccurrenceOf("=", false, false));
        }
        else if (arg == "--duck" && hasValue)
        {
            options.duckLevel = args[++i].getFloatValue();
            if (!(options.duckLevel >= 0.0f && options.duckLevel <= 1.0f))
                return false;
        }
        else if (arg == "--show" && hasValue)
        {
            options.show = args[++i];
            if (!juce::StringArray({"list", "menu", "help"}).contains(options.show))
                return false;
        }
        else if (arg == "--user-presets")
            options.userPresets = true;
        else if (arg == "--padlock" && hasValue)
        {
            options.padlock = args[++i];
            if (options.padlock != "locked" && options.padlock != "unlocked" && options.padlock != "hovered")
                return false;
        }
        else if (arg == "--notice")
            options.showUpdateNotice = true;
        else if (arg == "--area" && hasValue)
        {
            const auto numbers = juce::StringArray::fromTokens(args[++i], ",", "");
            if (numbers.size() != 4)
                return false;
            options.area = {numbers[0].getIntValue(), numbers[1].getIntValue(), numbers[2].getIntValue(),
                            numbers[3].getIntValue()};
            if (options.area.isEmpty())
                return false;
        }
        else
            return false;
    }
    return options.size >= 10 && options.size <= 400 && options.scale > 0.0f && options.scale <= 8.0f;
}

// Gives the processor a few blocks of a decaying tone, as a playing host would.
void play(KarsvelEffectsAudioProcessor& processor, double rate, int blockSize)
{
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    int sample = 0;
    for (int block = 0; block < 64; ++block)
    {
        for (int i = 0; i < blockSize; ++i, ++sample)
        {
            const auto t = static_cast<float>(sample / rate);
            const auto v = 0.3f * std::exp(-4.0f * t) * std::sin(2.0f * juce::MathConstants<float>::pi * 220.0f * t);
            buffer.setSample(0, i, v);
            buffer.setSample(1, i, v);
        }
        processor.processBlock(buffer, midi);
    }
}
// Sets each parameter of `values` to its value in its own units; false when an identifier is not a parameter.
// Puts a parameter at `value` in its own units, as one complete change; false when the tree has no such parameter.
bool setPlainValue(KarsvelEffectsAudioProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.parameters.getParameter(id);
    if (parameter == nullptr)
        return false;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    parameter->endChangeGesture();
    return true;
}

bool setParameters(KarsvelEffectsAudioProcessor& processor, const juce::StringPairArray& values)
{
    for (const auto& id : values.getAllKeys())
    {
        if (!setPlainValue(processor, id, values[id].getFloatValue()))
        {
            std::cerr << "no parameter \"" << id << "\"\n";
            return false;
        }
    }
    return true;
}

// The MIX padlock as it looks with the mouse over it, which a picture taken without a pointer cannot show otherwise.
class HoveredPadlock : public KarsvelEffectsAudioProcessorEditor::MixLock
{
public:
    using MixLock::MixLock;
    void paint(juce::Graphics& g) override
    {
        drawPadlock(g, static_cast<float>(getWidth()), static_cast<float>(getHeight()),
                    presetManager->isLocked(parameterId), true);
    }
};

// Puts the padlock in the state asked for: locked or unlocked in the preset manager, and drawn hovered.
void showPadlock(KarsvelEffectsAudioProcessorEditor& editor, const juce::String& look)
{
    auto& padlock = editor.mixLock;
    if (padlock == nullptr)
        return;
    if (padlock->presetManager->isLocked(padlock->parameterId) != (look == "locked"))
        padlock->presetManager->toggleLocked(padlock->parameterId);
    if (look == "hovered")
    {
        auto hovered = std::make_unique<HoveredPadlock>(*padlock->presetManager, padlock->parameterId);
        hovered->setBounds(padlock->getBounds());
        padlock = std::move(hovered);
        editor.faceplate.addAndMakeVisible(*padlock);
    }
    padlock->repaint();
}

// Draws the layout's rectangles over a picture of `area` of the editor taken at `scale`.
void outlineLayout(juce::Image& image, const KarsvelEffectsAudioProcessorEditor& editor, juce::Rectangle<int> area,
                   float scale)
{
    const auto& faceplate = editor.faceplate;
    const auto toImage = juce::AffineTransform::translation(faceplate.getPosition().toFloat())
                             .followedBy(faceplate.getTransform())
                             .translated(-area.toFloat().getPosition())
                             .scaled(scale);

    juce::Graphics g(image);
    g.addTransform(toImage);
    const float line = 1.0f / (scale * faceplate.getTransform().mat00);
    auto outline = [&](juce::Rectangle<float> r, juce::Colour colour)
    {
        g.setColour(colour);
        g.drawRect(r, line);
    };

    for (const auto& knob : editor.layout.knobs)
    {
        // The knob takes clicks within 1.45 hit radii of its centre.
        const float hitDiameter = 2.0f * 1.45f * knob.hitRadius;
        g.setColour(juce::Colours::lime.withAlpha(0.8f));
        g.drawEllipse(juce::Rectangle<float>(hitDiameter, hitDiameter).withCentre(knob.centre), line);
        for (const auto& label : knob.labels)
            outline(label, juce::Colours::cyan);
        if (knob.alternate)
        {
            for (const auto& patch : knob.alternate->patches)
                outline(patch, juce::Colours::magenta.withAlpha(0.6f));
            for (const auto& label : knob.alternate->labels)
                outline(label, juce::Colours::yellow);
        }
    }
    for (const auto& button : editor.layout.buttons)
        outline(button.rect, juce::Colours::red);
    for (const auto& lever : editor.layout.switches)
        outline(lever.slot, juce::Colours::red);
}

//======================================================================================================================
// The gallery: each kind of control in its states, cut from the window.
using Editor = KarsvelEffectsAudioProcessorEditor;

struct Cell
{
    juce::String caption;
    juce::Image image;
};

struct Row
{
    juce::String title;
    std::vector<Cell> cells;
};

void setParameter(Editor& editor, const juce::String& id, float value)
{
    setPlainValue(static_cast<KarsvelEffectsAudioProcessor&>(editor.processor), id, value);
    // The printed scales follow on the editor's next tick.
    editor.timerCallback();
}

FaceplateKnob* knobFor(Editor& editor, const juce::String& id)
{
    for (auto& knob : editor.knobs)
        if (knob->layout.param == id)
            return knob.get();
    return nullptr;
}

// The window's pixels showing `faceplateArea` (layout units), at `scale`.
juce::Image cut(Editor& editor, juce::Rectangle<float> faceplateArea, float scale)
{
    const auto area = editor.getLocalArea(&editor.faceplate, faceplateArea)
                          .getSmallestIntegerContainer()
                          .getIntersection(editor.getLocalBounds());
    return editor.createComponentSnapshot(area, true, scale);
}

Row knobRow(Editor& editor, float scale)
{
    Row row{"Knobs: the cap turns, the nearest printed value is lit", {}};
    auto shoot = [&](const char* id, float value, const juce::String& caption)
    {
        setParameter(editor, id, value);
        if (auto* knob = knobFor(editor, id))
            row.cells.push_back({caption, cut(editor, knob->getBounds().toFloat().expanded(4.0f), scale)});
    };
    shoot(karsvel::ids::delayFeedback, 0.0f, "FEEDBACK at 0 (min)");
    shoot(karsvel::ids::delayFeedback, 50.0f, "at 50 (mid)");
    shoot(karsvel::ids::delayFeedback, 100.0f, "at 100 (max)");
    shoot(karsvel::ids::delayFeedback, 62.0f, "at 62: 50 lit");
    shoot(karsvel::ids::delayLowCut, 20.0f, "LOW CUT off");
    shoot(karsvel::ids::delayMode, 1.0f, "MODE Ping-Pong");
    shoot(karsvel::ids::outputGain, 6.0f, "LEVEL +6 dB");
    setParameter(editor, karsvel::ids::delayFeedback, 25.0f);
    return row;
}

Row timeRow(Editor& editor, float scale)
{
    Row row{"TIME follows SYNC: the note print is patched over the milliseconds", {}};
    auto* knob = knobFor(editor, karsvel::ids::delayTime);
    if (knob == nullptr)
        return row;
    const auto area = knob->getBounds().toFloat().expanded(4.0f);
    setParameter(editor, karsvel::ids::delaySync, 1.0f);
    setParameter(editor, karsvel::ids::delayNote, 5.0f);
    row.cells.push_back({"SYNC on: 1/4", cut(editor, area, scale)});
    setParameter(editor, karsvel::ids::delaySync, 0.0f);
    setParameter(editor, karsvel::ids::delayTime, 6.0f);
    row.cells.push_back({"SYNC off: 500 ms", cut(editor, area, scale)});
    setParameter(editor, karsvel::ids::delayTime, 0.0f);
    row.cells.push_back({"SYNC off: 20 ms (min)", cut(editor, area, scale)});
    setParameter(editor, karsvel::ids::delayTime, 9.0f);
    row.cells.push_back({"2 s (max)", cut(editor, area, scale)});

    // The value bubble while the knob is held.
    knob->mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), knob->centre,
                                     juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, knob, knob,
                                     juce::Time::getCurrentTime(), knob->centre, juce::Time::getCurrentTime(), 1,
                                     false));
    row.cells.push_back({"value bubble", cut(editor, area.withTop(area.getY() - 50.0f), scale)});
    knob->mouseUp(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), knob->centre, {}, 0.0f, 0.0f,
                                   0.0f, 0.0f, 0.0f, knob, knob, juce::Time::getCurrentTime(), knob->centre,
                                   juce::Time::getCurrentTime(), 1, false));
    setParameter(editor, karsvel::ids::delaySync, 1.0f);
    return row;
}

Row leverRow(Editor& editor, float scale)
{
    Row row{"Levers: filmstrip frames along the throw, and pressed", {}};
    if (editor.switches.empty())
        return row;
    auto& lever = *editor.switches[0];
    const auto area = lever.getBounds().toFloat().reduced(10.0f);
    const std::pair<float, const char*> positions[] = {{-1.0f, "POWER -1: frame 0"}, {-0.75f, "-0.75: frame 3"},
                                                       {-0.5f, "-0.5: frame 6"},     {0.0f, "0: frame 12"},
                                                       {0.5f, "+0.5: frame 18"},     {1.0f, "+1: frame 24"}};
    for (const auto& [position, caption] : positions)
    {
        lever.position = position;
        lever.repaint();
        row.cells.push_back({caption, cut(editor, area, scale)});
    }
    lever.position = lever.restingPosition();
    lever.setState(juce::Button::buttonDown);
    row.cells.push_back({"pressed (keyboard)", cut(editor, area, scale)});
    lever.setState(juce::Button::buttonNormal);
    if (editor.switches.size() > 1)
        row.cells.push_back(
            {"SYNC at rest", cut(editor, editor.switches[1]->getBounds().toFloat().reduced(10.0f), scale)});
    return row;
}

Row inRow(Editor& editor, float scale)
{
    Row row{"IN button: lamp on, fading, off, pressed", {}};
    if (editor.buttons.empty())
        return row;
    auto& in = *editor.buttons[0];
    const auto area = in.getBounds().toFloat();
    auto shoot = [&](bool on, float lit, const juce::String& caption)
    {
        in.setToggleState(on, juce::dontSendNotification);
        in.lit = lit;
        in.repaint();
        row.cells.push_back({caption, cut(editor, area, scale)});
    };
    shoot(true, 1.0f, "on, lamp 1");
    shoot(true, 0.6f, "fading, lamp 0.6");
    shoot(true, 0.25f, "fading, lamp 0.25");
    shoot(true, 0.0f, "on, lamp 0");
    shoot(false, 1.0f, "off");
    in.setToggleState(true, juce::dontSendNotification);
    in.lit = 1.0f;
    in.setState(juce::Button::buttonDown);
    row.cells.push_back({"pressed", cut(editor, area, scale)});
    in.setState(juce::Button::buttonNormal);
    return row;
}

Row duckRow(Editor& editor, float scale)
{
    Row row{"Duck ring around DUCK (the faceplate's overlay), by ducking amount", {}};
    auto* knob = knobFor(editor, karsvel::ids::delayDuck);
    if (knob == nullptr)
        return row;
    const auto area = knob->getBounds().toFloat().expanded(4.0f);
    setParameter(editor, karsvel::ids::delayDuck, 0.0f);
    row.cells.push_back({"0 dB: no ring", cut(editor, area, scale)});
    setParameter(editor, karsvel::ids::delayDuck, -20.0f);
    const float levels[] = {0.0f, 0.25f, 0.5f, 1.0f};
    for (const float level : levels)
    {
        editor.duckLevel = level;
        editor.faceplate.repaint();
        row.cells.push_back({"-20 dB, ducking " + juce::String(level, 2), cut(editor, area, scale)});
    }
    editor.duckLevel = 0.0f;
    return row;
}

Row padlockRow(Editor& editor, float scale)
{
    Row row{"MIX padlock beside the last printed value of MIX", {}};
    if (editor.mixLock == nullptr)
        return row;
    const auto area = editor.mixLock->getBounds().toFloat().withLeft(editor.mixLock->getX() - 28.0f).expanded(6.0f);
    showPadlock(editor, "unlocked");
    row.cells.push_back({"unlocked", cut(editor, area, scale)});
    showPadlock(editor, "hovered");
    row.cells.push_back({"unlocked, mouse over it", cut(editor, area, scale)});
    showPadlock(editor, "locked");
    row.cells.push_back({"locked", cut(editor, area, scale)});
    showPadlock(editor, "unlocked");
    return row;
}

juce::Image compose(const std::vector<Row>& rows, float scale)
{
    const auto typeface = karsvel::resources::makeTypeface();
    const juce::Font titleFont = karsvel::compat::FontOptions(typeface).withHeight(17.0f * scale);
    const juce::Font captionFont = karsvel::compat::FontOptions(typeface).withHeight(13.0f * scale);
    const int margin = juce::roundToInt(14.0f * scale);
    const int titleHeight = juce::roundToInt(26.0f * scale);
    const int captionHeight = juce::roundToInt(20.0f * scale);

    int width = 0, height = margin;
    for (const auto& row : rows)
    {
        int rowWidth = margin, rowHeight = 0;
        for (const auto& cell : row.cells)
        {
            rowWidth += std::max(cell.image.getWidth(), juce::roundToInt(90.0f * scale)) + margin;
            rowHeight = std::max(rowHeight, cell.image.getHeight());
        }
        width = std::max(width, rowWidth);
        height += titleHeight + rowHeight + captionHeight + margin;
    }

    juce::Image sheet(juce::Image::RGB, std::max(width, 1), std::max(height, 1), true);
    juce::Graphics g(sheet);
    g.fillAll(juce::Colour(0xff140d10));
    int y = margin;
    for (const auto& row : rows)
    {
        g.setColour(juce::Colour(0xffe8a83f));
        g.setFont(titleFont);
        g.drawText(row.title, margin, y, width - 2 * margin, titleHeight, juce::Justification::centredLeft, false);
        y += titleHeight;
        int x = margin, rowHeight = 0;
        for (const auto& cell : row.cells)
        {
            const int cellWidth = std::max(cell.image.getWidth(), juce::roundToInt(90.0f * scale));
            g.drawImageAt(cell.image, x, y);
            rowHeight = std::max(rowHeight, cell.image.getHeight());
            x += cellWidth + margin;
        }
        x = margin;
        g.setColour(juce::Colour(0xffd8cfc0));
        g.setFont(captionFont);
        for (const auto& cell : row.cells)
        {
            const int cellWidth = std::max(cell.image.getWidth(), juce::roundToInt(90.0f * scale));
            g.drawText(cell.caption, x, y + rowHeight, cellWidth + margin, captionHeight,
                       juce::Justification::centredLeft, true);
            x += cellWidth + margin;
        }
        y += rowHeight + captionHeight + margin;
    }
    return sheet;
}

// `density` is the pixel density of the cuts, `textScale` sizes the titles and captions with the window.
juce::Image gallery(Editor& editor, float density, float textScale)
{
    std::vector<Row> rows;
    rows.push_back(knobRow(editor, density));
    rows.push_back(timeRow(editor, density));
    rows.push_back(leverRow(editor, density));
    rows.push_back(inRow(editor, density));
    rows.push_back(duckRow(editor, density));
    rows.push_back(padlockRow(editor, density));
    return compose(rows, textScale);
}

// Saves two user presets and writes a preset of a sibling product, then leaves the second user preset current with
// one knob moved, so the list shows every kind of section and the bar a modified name.
void addUserPresets(KarsvelEffectsAudioProcessor& processor)
{
    auto& manager = processor.presetManager;
    auto set = [&processor](const char* id, float value) { setPlainValue(processor, id, value); };
    manager.loadFactory(1);
    manager.save("Warm Slap");
    manager.loadFactory(4);
    set(karsvel::ids::delayFeedback, 62.0f);
    manager.save("Night Dub");
    set(karsvel::ids::delayMix, 41.0f);

    const auto sibling = karsvel::presets::PresetManager::folderFor("Karsvel Reverb");
    sibling.createDirectory();
    sibling.getChildFile("Big Hall.karsvel-preset")
        .replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KarsvelPreset product=\"Karsvel Reverb\" "
                         "name=\"Big Hall\">\n  <Parameters stateVersion=\"13\"/>\n</KarsvelPreset>\n");
}

// A pop-up menu as the framework draws it with `lookAndFeel`, at `scale` pixels per menu unit. The menu window is
// made inside an off-screen component instead of on the desktop; the framework still reads the display's area to
// place it, so this needs a display (a virtual one does).
juce::Image menuPicture(const juce::PopupMenu& menu, juce::LookAndFeel& lookAndFeel, float scale)
{
    juce::Component host;
    host.setSize(4000, 4000);
    auto shown = menu;
    shown.setLookAndFeel(&lookAndFeel);
    shown.showMenuAsync(juce::PopupMenu::Options().withParentComponent(&host).withTargetScreenArea({0, 0, 1, 1}));

    juce::Image picture;
    if (auto* window = host.getChildComponent(0))
        picture = window->createComponentSnapshot(window->getLocalBounds(), true, scale);
    juce::PopupMenu::dismissAllActiveMenus();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    return picture;
}

// The window's picture with the menu the bar would open drawn below its anchor, on a canvas grown to hold it.
juce::Image withMenu(const juce::Image& window, karsvel::presets::PresetBar& bar, bool list, float density)
{
    const auto menu = list ? bar.listMenu(bar.manager.list()) : bar.mainMenu();
    const auto anchor = list ? bar.listAnchor() : bar.menuAnchor();

    // Menus scale with the bar they open from.
    const auto target = bar.localAreaToGlobal(anchor.getSmallestIntegerContainer()).toFloat() * density;
    const auto picture = menuPicture(menu, bar.getLookAndFeel(), bar.getTransform().mat00 * density);

    const int width = std::max(window.getWidth(), juce::roundToInt(target.getX()) + picture.getWidth());
    const int height = std::max(window.getHeight(), juce::roundToInt(target.getBottom()) + picture.getHeight());
    juce::Image canvas(juce::Image::ARGB, width, height, true);
    juce::Graphics g(canvas);
    g.fillAll(juce::Colour(0xff202020));
    g.drawImageAt(window, 0, 0);
    g.drawImageAt(picture, juce::roundToInt(target.getX()), juce::roundToInt(target.getBottom()));
    return canvas;
}
} // namespace

int main(int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    Options options;
    if (!parse(args, options))
    {
        std::cerr << "usage: karsvel_snapshot [--out editor.png] [--size 100|125|150] [--scale 1] [--area x,y,w,h] "
                     "[--layout] [--gallery] [--set id=value ...] [--duck 0..1] [--padlock locked|unlocked|hovered] "
                     "[--show list|menu|help] [--user-presets] [--notice]\n";
        return 2;
    }

    // The editor never starts the update check here: a picture needs nothing from the network.
    setenv(karsvel::platform::updateCheckVariable, "off", 1);

    juce::ScopedJuceInitialiser_GUI gui;

    if ((options.show == "list" || options.show == "menu") &&
        juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::cerr << "--show " << options.show << " needs a display: run it under xvfb-run\n";
        return 2;
    }

    // Presets and settings go to a scratch folder, never the user's own.
    const auto scratch = karsvel::platform::makeScratchFolder("karsvel-snapshot");
    karsvel::platform::setApplicationDataRoot(scratch);

    int status = 0;
    {
        constexpr double rate = 48000.0;
        constexpr int blockSize = 512;
        KarsvelEffectsAudioProcessor processor;
        processor.setRateAndBufferSizeDetails(rate, blockSize);
        processor.prepareToPlay(rate, blockSize);
        if (!setParameters(processor, options.values))
        {
            karsvel::platform::setApplicationDataRoot({});
            scratch.deleteRecursively();
            return 2;
        }
        play(processor, rate, blockSize);
        if (options.userPresets)
            addUserPresets(processor);
        if (options.showUpdateNotice)
            if (auto* check = processor.updateCheckHolder->check.get())
                check->updateAvailable = true;

        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
        if (auto* faceplateEditor = dynamic_cast<KarsvelEffectsAudioProcessorEditor*>(editor.get()))
        {
            faceplateEditor->applySize(options.size);
            if (options.show == "help")
                faceplateEditor->presetBar.openHelp();
        }

        // Let the editor's timers run a few ticks before the picture is taken.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(400);

        if (auto* faceplateEditor = dynamic_cast<KarsvelEffectsAudioProcessorEditor*>(editor.get()))
        {
            if (options.duckLevel >= 0.0f)
            {
                faceplateEditor->stopTimer();
                faceplateEditor->duckLevel = options.duckLevel;
            }
            if (options.padlock.isNotEmpty())
                showPadlock(*faceplateEditor, options.padlock);
        }

        const auto area =
            options.area.isEmpty() ? editor->getLocalBounds() : options.area.getIntersection(editor->getLocalBounds());
        if (area.isEmpty())
        {
            std::cerr << "the area lies outside the " << editor->getWidth() << " x " << editor->getHeight()
                      << " window\n";
            status = 2;
        }
        else
        {
            auto* faceplateEditor = dynamic_cast<KarsvelEffectsAudioProcessorEditor*>(editor.get());
            auto image = options.gallery && faceplateEditor != nullptr
                             ? gallery(*faceplateEditor, options.scale,
                                       options.scale * static_cast<float>(options.size) / 100.0f)
                             : editor->createComponentSnapshot(area, true, options.scale);
            if (options.outlineLayout && !options.gallery && faceplateEditor != nullptr)
                outlineLayout(image, *faceplateEditor, area, options.scale);
            if ((options.show == "list" || options.show == "menu") && !options.gallery && faceplateEditor != nullptr &&
                options.area.isEmpty())
                image = withMenu(image, faceplateEditor->presetBar, options.show == "list", options.scale);
            options.out.deleteFile();
            juce::FileOutputStream stream(options.out);
            juce::PNGImageFormat png;
            if (stream.openedOk() && png.writeImageToStream(image, stream))
            {
                std::cout << options.out.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight()
                          << ")\n";
            }
            else
            {
                std::cerr << "cannot write " << options.out.getFullPathName() << "\n";
                status = 1;
            }
        }

        editor.reset();
        processor.releaseResources();
    }

    karsvel::platform::setApplicationDataRoot({});
    scratch.deleteRecursively();
    return status;
}
