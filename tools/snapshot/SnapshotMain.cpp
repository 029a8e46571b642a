// Renders the plug-in's editor into a PNG file so a person can look at it without opening a host or a display.
//
//   karsvel_snapshot [--out editor.png] [--size 100|125|150] [--scale 1] [--area x,y,w,h] [--layout] [--notice]
//
// --size is the window size in percent (100 % is 1200 x 580 pixels), --scale the pixel density of the picture
// (2 renders a 100 % window at 2400 x 1160 pixels, as on a high-density screen), --area a part of the window in
// window pixels (before --scale), to look closely at one spot. --layout outlines what the layout description says
// over the picture (printed values, alternate patches, buttons, lever slots, knob hit circles), to check that the
// artwork and the layout agree. --notice shows the update notice as it looks when a newer version is published (the
// tool itself never asks the maker's site).

#include "editor/PluginEditor.h"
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
                     "[--layout] [--notice]\n";
        return 2;
    }

    // The editor never starts the update check here: a picture needs nothing from the network.
    setenv(karsvel::platform::updateCheckVariable, "off", 1);

    juce::ScopedJuceInitialiser_GUI gui;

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
        if (options.showUpdateNotice)
            if (auto* check = processor.updateCheckHolder->check.get())
                check->updateAvailable = true;

        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
        if (auto* faceplateEditor = dynamic_cast<KarsvelEffectsAudioProcessorEditor*>(editor.get()))
            faceplateEditor->applySize(options.size);

        // Let the editor's timers run a few ticks before the picture is taken.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(200);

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
            if (options.outlineLayout)
                if (auto* faceplateEditor = dynamic_cast<KarsvelEffectsAudioProcessorEditor*>(editor.get()))
                    outlineLayout(image, *faceplateEditor, area, options.scale);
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
