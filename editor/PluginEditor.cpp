#include "editor/PluginEditor.h"

#include "editor/EmbeddedResources.h"
#include "engine/shell/ParameterIds.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
// The fill behind everything.
const juce::Colour backdrop{0xff140d10};

// One layout unit is 0.75 pixels at 100 %.
constexpr double pixelsPerUnitAt100 = 0.75;

// Nearest integer, halves to the even neighbour.
int roundHalfEven(double v)
{
    return static_cast<int>(std::nearbyint(v));
}

// What the preset bar shows of this edition: the menu's version line, the faceplate's shortcuts beside the bar's own,
// and a line for each control of the faceplate, grouped as printed.
void giveHelpTexts(karsvel::presets::PresetBar& bar)
{
    using Tip = karsvel::presets::PresetBar::Tip;
    bar.versionLine = "Version 1.2.0 (VQN00026)";
    bar.tips.push_back({"Click IN or POWER", "Switches both together"});
    bar.tips.push_back({"Click the padlock by MIX", "Presets leave MIX as it is (keep 100% on a send)"});
    bar.tips.push_back({"Turn MODE to Ping-Pong", "WIDTH goes to 100%"});

    bar.sections.push_back(
        {"Echo",
         {
             Tip{"TIME", "The delay time; with SYNC on, a note value locked to the session tempo."},
             Tip{"FEEDBACK", "How many repeats. Past about 90% they build into a saturated howl, held in check by "
                             "the tape."},
             Tip{"MODE", "Tape (classic), Ping-Pong (repeats bounce left and right), Reverse (repeats play "
                         "backwards) or Octave (a smooth shimmer an octave up)."},
             Tip{"HEADS", "Which playback heads sound: 1, 1+2, 2+3 or 1+2+3, at one, two and three times the delay."},
             Tip{"TONE", "Darker or brighter repeats; each repeat darkens a little more, like real tape."},
             Tip{"SATURATION", "How hard the repeats hit the tape."},
             Tip{"WOW / FLUTTER", "Pitch wobble on the repeats."},
             Tip{"WIDTH", "Spreads the repeats across the stereo field."},
             Tip{"DUCK", "Turn it down from 0 and the echoes dip while you play, then bloom in the gaps. The blue "
                         "ring shows how much."},
             Tip{"MIX", "Dry against echo."},
         }});
    bar.sections.push_back({"Filters",
                            {
                                Tip{"LOW CUT", "Thins the low end of the effect only, so it doesn't muddy the mix."},
                                Tip{"HIGH CUT", "Darkens the top of the effect only."},
                            }});
    bar.sections.push_back({"Output",
                            {
                                Tip{"LEVEL", "Final output level."},
                                Tip{"IN and POWER", "Switch the effect in or out (they move together)."},
                            }});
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
KarsvelEffectsAudioProcessorEditor::KarsvelEffectsAudioProcessorEditor(KarsvelEffectsAudioProcessor& p)
    : juce::AudioProcessorEditor(p), layout(withUsableSize(FaceplateLayout::parse(karsvel::resources::layoutText()))),
      tooltipWindow(this, 700), presetBar(p.presetManager, karsvel::resources::makeTypeface())
{
    lookAndFeel.setDefaultSansSerifTypeface(karsvel::resources::makeTypeface());

    faceplate.panel = karsvel::resources::image(BinaryData::panel_bg_jpg, BinaryData::panel_bg_jpgSize);

    // TODO(legend, update notice): the printed legend and the update notice get their typefaces here, the notice
    // starting the process's update check once.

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

    // TODO(legend, update notice, MIX padlock): placed on the faceplate here, the legend at (74, 71, 300, 20) and
    // the notice at (74, 115, 230, 20).

    presetBar.setBounds(0, 0, W, juce::roundToInt(presetBarHeight));
    giveHelpTexts(presetBar);
    addAndMakeVisible(presetBar);

    startTimer(33);

    // TODO(window size): the size stored in the settings file (or the one the display suggests) is restored here and
    // the preset bar's size menu is connected; until then the window opens at 100 %.
    applySize(100);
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
