#include "editor/PluginEditor.h"

#include "editor/EmbeddedResources.h"
#include "editor/WindowSize.h"
#include "engine/shell/ParameterIds.h"
#include "platform/System.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
// The fill behind everything.
const juce::Colour backdrop{0xff140d10};

// The preset bar's background and its bottom rule.
const juce::Colour barBackground{0xff0e0a0c};
const juce::Colour barRule{0xff3c2d1c};
constexpr float barRuleThickness = 1.4f;

// One layout unit is 0.75 pixels at 100 %.
constexpr double pixelsPerUnitAt100 = 0.75;

// Nearest integer, halves to the even neighbour.
int roundHalfEven(double v)
{
    return static_cast<int>(std::nearbyint(v));
}

// A layout whose size cannot frame a window (zero, negative or not finite) is given the default faceplate size, so
// the editor still has a usable aspect ratio; it then shows the bare panel.
FaceplateLayout withUsableSize(FaceplateLayout layout)
{
    const FaceplateLayout defaults;
    if (!std::isfinite(layout.width) || layout.width <= 0.0f)
        layout.width = defaults.width;
    if (!std::isfinite(layout.height) || layout.height <= 0.0f)
        layout.height = defaults.height;
    return layout;
}
} // namespace

juce::AudioProcessorEditor* KarsvelEffectsAudioProcessor::createEditor()
{
    return new KarsvelEffectsAudioProcessorEditor(*this);
}

bool KarsvelEffectsAudioProcessor::hasEditor() const
{
    return true;
}

//======================================================================================================================
KarsvelEffectsAudioProcessorEditor::Faceplate::Faceplate()
{
    setOpaque(true);
}

KarsvelEffectsAudioProcessorEditor::Faceplate::~Faceplate() = default;

void KarsvelEffectsAudioProcessorEditor::Faceplate::paint(juce::Graphics& g)
{
    g.fillAll(backdrop);
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);

    if (panel.isValid())
        g.drawImageTransformed(panel,
                               juce::AffineTransform::scale(static_cast<float>(getWidth()) / panel.getWidth(),
                                                            static_cast<float>(getHeight()) / panel.getHeight()));

    if (overlay)
        overlay(g);
}

void KarsvelEffectsAudioProcessorEditor::Faceplate::paintOverChildren(juce::Graphics& g)
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    const auto area = getLocalBounds().toFloat();

    // Warm light falling from above the top edge.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x1affe2b0), 0.5f * w, -0.15f * h, juce::Colour(0x00ffe2b0), w,
                                           -0.15f * h, true));
    g.fillRect(area);

    // Vignette around the middle of the panel.
    juce::ColourGradient vignette(juce::Colour(0x00000000), 0.5f * w, 0.38f * h, juce::Colour(0x3d000000), 1.22f * w,
                                  0.38f * h, true);
    vignette.addColour(0.55, juce::Colour(0x0d000000));
    g.setGradientFill(vignette);
    g.fillRect(area);

    // Shade toward the bottom edge.
    g.setGradientFill(
        juce::ColourGradient(juce::Colour(0x00000000), 0.0f, 0.72f * h, juce::Colour(0x1f000000), 0.0f, h, false));
    g.fillRect(area);
}

//======================================================================================================================
KarsvelEffectsAudioProcessorEditor::PresetBarStrip::PresetBarStrip()
{
    setName("Presets");
    setOpaque(true);
}

void KarsvelEffectsAudioProcessorEditor::PresetBarStrip::paint(juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.fillAll(barBackground);
    g.setColour(barRule);
    g.fillRect(area.withTop(area.getBottom() - barRuleThickness));
}

//======================================================================================================================
KarsvelEffectsAudioProcessorEditor::KarsvelEffectsAudioProcessorEditor(KarsvelEffectsAudioProcessor& p)
    : juce::AudioProcessorEditor(p), layout(withUsableSize(FaceplateLayout::parse(karsvel::resources::layoutText()))),
      updateNotice(p.updateCheckHolder->check.get(), karsvel::resources::makeTypeface()), tooltipWindow(this, 700)
{
    lookAndFeel.setDefaultSansSerifTypeface(karsvel::resources::makeTypeface());

    faceplate.panel = karsvel::resources::image(BinaryData::panel_bg_jpg, BinaryData::panel_bg_jpgSize);

    // TODO(legend, preset bar): the printed legend gets its typeface here; the preset bar is made with the
    // processor's preset manager and its own typeface.

    setLookAndFeel(&lookAndFeel);

    auto& tree = p.parameters;

    duckSource = &p;
    for (const auto& knob : layout.knobs)
        if (knob.param == karsvel::ids::delayDuck || knob.param == "reverbDuck")
            duckKnob = &knob;
    if (duckKnob != nullptr)
    {
        duckParameter = tree.getParameter(duckKnob->param);
        duckIsReverb = duckKnob->param == "reverbDuck";
    }

    // TODO(duck ring, Ping-Pong width): the duck ring becomes the faceplate's overlay here, and the Ping-Pong width
    // link starts listening to "delayMode" when the tree has both "delayMode" and "delayWidth".

    const int W = juce::roundToInt(layout.width);
    const int H = juce::roundToInt(layout.height);
    faceplate.setBounds(0, juce::roundToInt(presetBarHeight), W, H);
    addAndMakeVisible(faceplate);

    // TODO(controls): the knobs, IN buttons and lever switches are made here from the layout and bound to their
    // parameters, then the printed scales are chosen once.

    bypassValue = tree.getRawParameterValue(karsvel::ids::masterBypass);
    lit = bypassValue != nullptr && bypassValue->load() >= 0.5f ? 0.0f : 1.0f;
    // TODO(controls): every IN button's lamp starts at `lit`.

    // TODO(legend): placed on the faceplate here at (74, 71, 300, 20).

    updateNotice.setBounds(74, 115, 230, 20);
    faceplate.addAndMakeVisible(updateNotice);

    // TODO(MIX padlock): created beside the MIX knob and placed on the faceplate here.

    presetBar.setBounds(0, 0, W, juce::roundToInt(presetBarHeight));
    // TODO(preset bar): the version line, the three further tips and the help sections are given to the bar here.
    addAndMakeVisible(presetBar);

    startTimer(33);

    // The size remembered in the settings file, or the one the display suggests (which is not written back).
    windowSizePercent =
        karsvel::window::choosePercent(karsvel::window::storedPercent(karsvel::window::settings()),
                                       karsvel::platform::displayArea().primaryUserAreaWidth(), layout.width);
    // TODO(preset bar): the bar's "Size" menu ticks the size in use and applies a new one:
    //     presetBar.sizePercent = windowSizePercent;
    //     presetBar.onSizeChange = [this](int percent) { applyWindowSize(percent); };
    applySize(windowSizePercent);
}

KarsvelEffectsAudioProcessorEditor::~KarsvelEffectsAudioProcessorEditor()
{
    // TODO(Ping-Pong width): the width link stops listening to "delayMode" here, before anything else.
    setLookAndFeel(nullptr);
}

float KarsvelEffectsAudioProcessorEditor::aspectRatio() const
{
    return layout.width / (layout.height + presetBarHeight);
}

void KarsvelEffectsAudioProcessorEditor::applySize(int percent)
{
    const double W = layout.width;
    const double a = aspectRatio();

    setResizable(true, true);
    setResizeLimits(roundHalfEven(0.625 * W), roundHalfEven(0.625 * W / a), roundHalfEven(1.5 * W),
                    roundHalfEven(1.5 * W / a));
    if (auto* limits = getConstrainer())
        limits->setFixedAspectRatio(a);

    const double s = percent * pixelsPerUnitAt100 / 100.0 * W;
    setSize(roundHalfEven(s), roundHalfEven(s / a));
}

void KarsvelEffectsAudioProcessorEditor::applyWindowSize(int percent)
{
    // The file is written at once (it would otherwise save 3 s later); an unwritable folder leaves the size applied
    // and unremembered.
    auto& settings = karsvel::window::settings();
    settings.setValue(karsvel::window::sizeKey, percent);
    settings.saveIfNeeded();

    windowSizePercent = percent;
    applySize(percent);
}

void KarsvelEffectsAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(backdrop);
}

void KarsvelEffectsAudioProcessorEditor::resized()
{
    // Computed separately: a host that forces another shape stretches the picture rather than leaving gaps.
    const auto scale =
        juce::AffineTransform::scale(static_cast<float>(getWidth()) / layout.width,
                                     static_cast<float>(getHeight()) / (layout.height + presetBarHeight));
    faceplate.setTransform(scale);
    presetBar.setTransform(scale);
}

void KarsvelEffectsAudioProcessorEditor::timerCallback()
{
    // TODO(animation): every 33 ms the knobs' printed scales are re-chosen, the duck ring follows the ducking and the
    // IN lamp fades with the bypass.
}
