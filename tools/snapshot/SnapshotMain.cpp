// Renders the plug-in's editor into a PNG file so a person can look at it without opening a host or a display.
//
//   karsvel_snapshot [--out editor.png] [--size 100|125|150] [--scale 1] [--area x,y,w,h] [--layout]
//                    [--show list|menu|help] [--user-presets]
//
// --size is the window size in percent (100 % is 1200 x 580 pixels), --scale the pixel density of the picture
// (2 renders a 100 % window at 2400 x 1160 pixels, as on a high-density screen), --area a part of the window in
// window pixels (before --scale), to look closely at one spot. --layout outlines what the layout description says
// over the picture (printed values, alternate patches, buttons, lever slots, knob hit circles), to check that the
// artwork and the layout agree. --show opens the preset bar's list of presets, its "···" menu or the help panel
// before the picture is taken; --user-presets first saves two user presets and a sibling product's preset, so the
// list shows all its sections, and leaves the second user preset current and modified.

#include "editor/PluginEditor.h"
#include "engine/shell/ParameterIds.h"
#include "platform/AppData.h"
#include "platform/ScratchFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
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
    juce::String show; // "list", "menu", "help" or empty
    bool userPresets = false;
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
        else if (arg == "--show" && hasValue)
        {
            options.show = args[++i];
            if (!juce::StringArray({"list", "menu", "help"}).contains(options.show))
                return false;
        }
        else if (arg == "--user-presets")
            options.userPresets = true;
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
        g.setColour(juce::Colours::lime.withAlpha(0.8f));
        g.drawEllipse(juce::Rectangle<float>(2.0f * knob.hitRadius, 2.0f * knob.hitRadius).withCentre(knob.centre),
                      line);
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
// Saves two user presets and writes a preset of a sibling product, then leaves the second user preset current with
// one knob moved, so the list shows every kind of section and the bar a modified name.
void addUserPresets(KarsvelEffectsAudioProcessor& processor)
{
    auto& manager = processor.presetManager;
    auto set = [&processor](const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    };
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
                     "[--layout] [--show list|menu|help] [--user-presets]\n";
        return 2;
    }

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
        play(processor, rate, blockSize);
        if (options.userPresets)
            addUserPresets(processor);

        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
        auto* faceplateEditor = dynamic_cast<KarsvelEffectsAudioProcessorEditor*>(editor.get());
        if (faceplateEditor != nullptr)
            faceplateEditor->applySize(options.size);
        if (faceplateEditor != nullptr && options.show == "help")
            faceplateEditor->presetBar.openHelp();

        // Let the editor's timers run a few ticks before the picture is taken.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(400);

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
            auto image = editor->createComponentSnapshot(area, true, options.scale);
            if (options.outlineLayout && faceplateEditor != nullptr)
                outlineLayout(image, *faceplateEditor, area, options.scale);
            if ((options.show == "list" || options.show == "menu") && faceplateEditor != nullptr &&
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
