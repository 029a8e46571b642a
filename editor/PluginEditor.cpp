#include "editor/PluginEditor.h"

#include "editor/EmbeddedResources.h"
#include "compat/JuceCompat.h"
#include "engine/shell/ParameterIds.h"

#include <BinaryData.h>

#include <algorithm>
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

// The duck ring. Ballistics per 33 ms tick: the level moves 1 - e^k of the way to the ducking amount, with k = -10/3
// while the amount rises (96.43 % in one tick: the ring catches a duck at once) and -2/9 while it falls (19.93 % per
// tick: it lets go the way a meter's needle falls back).
constexpr float duckRiseExponent = -3.3333335f;
constexpr float duckFallExponent = -0.22222222f;
constexpr float duckRepaintStep = 0.002f; // a smaller move of the level does not repaint
constexpr float duckRingSide = 104.0f;    // the repainted square around the knob, times the knob's scale
constexpr float duckRingRadius = 46.5f;   // times the knob's scale
constexpr float duckLineUnit = 2.2f;      // line thicknesses are multiples of this, times the knob's scale
constexpr float duckKnobTop = 0.9999f;    // a duck knob at its top (0 dB) ducks nothing and shows no ring
// The top end of the knob's sweep, +135 degrees clockwise from twelve o'clock; the arc grows back from it toward the
// knob's bottom end, 270 degrees at full ducking.
constexpr float sweepTop = 2.3561945f;
constexpr float degree = 0.017453292f;
const juce::Colour ringGlow{0x1f4a90e2};
const juce::Colour ringLine{0x994a90e2};
const juce::Colour arcGlow{0x40a9d4ff};
const juce::Colour arcLine{0xffa9d4ff};

// The IN lamp eases 30 % of the way to its target per tick and settles once within 0.01: 13 ticks (about 0.43 s)
// from lit to dark.
constexpr float lampStep = 0.3f;
constexpr float lampSettle = 0.01f;

// The MIX padlock: beside the last printed value of the MIX knob's scale.
constexpr float padlockGap = 4.0f;
constexpr float padlockWidth = 18.0f;
constexpr float padlockHeight = 20.0f;
const juce::Colour padlockLocked{0xfffff3cf};
const juce::Colour padlockOpen{0xffeba73a};
constexpr juce::uint8 padlockOpenAlpha = 178; // 0.7; full while hovered

// The lamp's target: dark while the effect is bypassed.
float lampTarget(const std::atomic<float>* bypassValue)
{
    return bypassValue != nullptr && bypassValue->load() >= 0.5f ? 0.0f : 1.0f;
}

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
      tooltipWindow(this, 700)
{
    lookAndFeel.setDefaultSansSerifTypeface(karsvel::resources::makeTypeface());

    faceplate.panel = karsvel::resources::image(BinaryData::panel_bg_jpg, BinaryData::panel_bg_jpgSize);

    // TODO(legend, update notice, preset bar): the printed legend and the update notice get their typefaces here,
    // the notice starting the process's update check once; the preset bar is made with the processor's preset
    // manager and its own typeface.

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

    faceplate.overlay = [this](juce::Graphics& g) { paintDuckRing(g); };

    pingPongWidth.mode = tree.getParameter(karsvel::ids::delayMode);
    pingPongWidth.width = tree.getParameter(karsvel::ids::delayWidth);
    if (pingPongWidth.mode != nullptr && pingPongWidth.width != nullptr)
        pingPongWidth.mode->addListener(&pingPongWidth);

    const int W = juce::roundToInt(layout.width);
    const int H = juce::roundToInt(layout.height);
    faceplate.setBounds(0, juce::roundToInt(presetBarHeight), W, H);
    addAndMakeVisible(faceplate);

    // TODO(controls): the knobs, IN buttons and lever switches are made here from the layout and bound to their
    // parameters, then the printed scales are chosen once.

    bypassValue = tree.getRawParameterValue(karsvel::ids::masterBypass);
    lit = lampTarget(bypassValue);
    // TODO(controls): every IN button's lamp starts at `lit`.

    // TODO(legend, update notice): placed on the faceplate here, the legend at (74, 71, 300, 20) and the notice at
    // (74, 115, 230, 20).

    // The MIX padlock, beside the last printed value of the last MIX knob with a printed scale.
    for (const auto& knob : layout.knobs)
    {
        if ((knob.param != karsvel::ids::delayMix && knob.param != "reverbMix") || knob.labels.isEmpty())
            continue;
        mixLock = std::make_unique<MixLock>(p.presetManager, knob.param);
        const auto label = knob.labels.getLast();
        mixLock->setBounds(juce::Rectangle<float>(label.getRight() + padlockGap,
                                                  label.getY() + label.getHeight() * 0.5f - padlockHeight * 0.5f,
                                                  padlockWidth, padlockHeight)
                               .getSmallestIntegerContainer());
    }
    if (mixLock != nullptr)
        faceplate.addAndMakeVisible(*mixLock);

    presetBar.setBounds(0, 0, W, juce::roundToInt(presetBarHeight));
    // TODO(preset bar): the version line, the three further tips and the help sections are given to the bar here.
    addAndMakeVisible(presetBar);

    startTimer(33);

    // TODO(window size): the size stored in the settings file (or the one the display suggests) is restored here and
    // the preset bar's size menu is connected; until then the window opens at 100 %.
    applySize(100);
}

KarsvelEffectsAudioProcessorEditor::~KarsvelEffectsAudioProcessorEditor()
{
    if (pingPongWidth.mode != nullptr && pingPongWidth.width != nullptr)
        pingPongWidth.mode->removeListener(&pingPongWidth);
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
    // TODO(controls): the knobs' printed scales are re-chosen first, by updateScales().

    // The duck ring follows the ducking amount the render thread publishes (a relaxed read: a stale value only
    // delays the ring by a tick). Bypassed, the amount counts as the lamp's share, so the ring empties as the lamp
    // goes dark.
    if (duckKnob != nullptr && duckParameter != nullptr && duckSource != nullptr)
    {
        float amount = duckSource->duckAmounts[duckIsReverb ? 1 : 0].load(std::memory_order_relaxed);
        amount = std::isfinite(amount) ? amount * lit : 0.0f;

        const float k = amount > duckLevel ? duckRiseExponent : duckFallExponent;
        const float before = duckLevel;
        duckLevel += (amount - duckLevel) * (1.0f - std::exp(k));

        const float value = duckParameter->getValue();
        if (std::abs(duckLevel - before) > duckRepaintStep ||
            !karsvel::compat::approximatelyEqual(value, lastDuckValue))
        {
            lastDuckValue = value;
            faceplate.repaint(duckRingArea());
        }
    }

    // The IN lamp eases toward its target; at rest nothing is repainted.
    const float target = lampTarget(bypassValue);
    if (karsvel::compat::approximatelyEqual(lit, target))
        return;
    lit += (target - lit) * lampStep;
    if (std::abs(target - lit) < lampSettle)
        lit = target;
    // TODO(controls): every IN button takes the new `lit` as its lamp and is repainted whole.
}

juce::Rectangle<int> KarsvelEffectsAudioProcessorEditor::duckRingArea() const
{
    if (duckKnob == nullptr)
        return {};
    const float side = duckRingSide * duckKnob->scale;
    return juce::Rectangle<float>(side, side)
        .withCentre(duckKnob->centre)
        .getSmallestIntegerContainer()
        .getIntersection(faceplate.getLocalBounds());
}

void KarsvelEffectsAudioProcessorEditor::paintDuckRing(juce::Graphics& g)
{
    if (duckKnob == nullptr || duckParameter == nullptr || duckParameter->getValue() >= duckKnobTop)
        return;

    const float s = duckKnob->scale;
    const auto centre = duckKnob->centre;
    const float r = duckRingRadius * s;
    const float line = duckLineUnit * s;

    // The ring: a soft glow under a fine line.
    const auto box = juce::Rectangle<float>(2.0f * r, 2.0f * r).withCentre(centre);
    g.setColour(ringGlow);
    g.drawEllipse(box, 2.6f * line);
    g.setColour(ringLine);
    g.drawEllipse(box, 0.6f * line);

    if (!(duckLevel > duckRepaintStep))
        return;
    const float start = (std::min(1.0f, duckLevel) * -270.0f) * degree + sweepTop;
    if (sweepTop - start <= 0.01f)
        return;

    // The arc, from the knob's top end back by the ducked share of the sweep.
    juce::Path arc;
    arc.addCentredArc(centre.x, centre.y, r, r, 0.0f, start, sweepTop, true);
    g.setColour(arcGlow);
    g.strokePath(arc, juce::PathStrokeType(3.2f * line, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour(arcLine);
    g.strokePath(arc, juce::PathStrokeType(1.5f * line, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

//======================================================================================================================
KarsvelEffectsAudioProcessorEditor::MixLock::MixLock(karsvel::presets::PresetManager& manager,
                                                     const juce::String& parameter)
    : presetManager(&manager), parameterId(parameter)
{
    setRepaintsOnMouseActivity(true);
    setTitle("Lock MIX");
    setTooltip("Lock MIX between presets");
}

KarsvelEffectsAudioProcessorEditor::MixLock::~MixLock() = default;

void KarsvelEffectsAudioProcessorEditor::MixLock::mouseUp(const juce::MouseEvent& e)
{
    // A press that moved is not a click, wherever it ends. A press held still is one, however long it lasts (the
    // framework's own drag test also counts a press held over 300 ms as a drag, which would ignore a slow click).
    if (e.source.hasMovedSignificantlySincePressed())
        return;
    presetManager->toggleLocked(parameterId);
    repaint();
}

void KarsvelEffectsAudioProcessorEditor::MixLock::paint(juce::Graphics& g)
{
    drawPadlock(g, static_cast<float>(getWidth()), static_cast<float>(getHeight()),
                presetManager->isLocked(parameterId), isMouseOver());
}

void KarsvelEffectsAudioProcessorEditor::MixLock::drawPadlock(juce::Graphics& g, float w, float h, bool locked,
                                                              bool hovered)
{
    const auto colour = locked ? padlockLocked : padlockOpen.withAlpha(hovered ? juce::uint8(255) : padlockOpenAlpha);
    const float lift = locked ? 0.0f : 3.0f;
    const float cx = w * 0.5f;

    const auto body = juce::Rectangle<float>(11.0f, 8.5f).withCentre({cx, h - 6.0f});
    const float bodyTop = h - 10.25f;
    const float shackleTop = bodyTop - 3.0f - lift;

    // The shackle: up from the body's left, over the top; closed into the body when locked, raised and open on the
    // right when not.
    juce::Path shackle;
    shackle.startNewSubPath(cx - 3.5f, bodyTop);
    shackle.lineTo(cx - 3.5f, shackleTop);
    shackle.addCentredArc(cx, shackleTop, 3.4f, 3.4f, 0.0f, -juce::MathConstants<float>::halfPi,
                          juce::MathConstants<float>::halfPi, false);
    if (locked)
        shackle.lineTo(cx + 3.5f, bodyTop);

    g.setColour(colour);
    g.strokePath(shackle, juce::PathStrokeType(1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    g.fillRoundedRectangle(body, 1.5f);
}

//======================================================================================================================
KarsvelEffectsAudioProcessorEditor::PingPongWidth::~PingPongWidth() = default;

// The link writes "delayWidth" as a complete host-visible change (open a gesture, set the value, close it), and a
// parameter calls its listeners synchronously on the thread that changed it. A host may deliver a change of
// "delayMode" on its render thread, inside the process call (automation playing back while the user holds the mode
// knob, say); opening a gesture and writing a parameter there would call the host's edit functions from the audio
// thread, where they may lock or allocate and where many hosts do not accept them. So the link acts only on the
// message thread, where the user's own turn of the knob arrives: the knob's gesture and its writes come from there.
//
// A change or a gesture arriving on any other thread is not the user's hand on the knob. It is treated like a plain
// automation write: the width stays where it is, and the gesture state is left as the message thread last set it,
// so a host thread that opens and closes a gesture of its own (a preset load it asked for on its own thread) cannot
// cancel a turn the user is making at the same time.
void KarsvelEffectsAudioProcessorEditor::PingPongWidth::parameterValueChanged(int, float)
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
        return;
    if (!userGesture.load() || mode == nullptr || width == nullptr)
        return;
    if (mode->convertFrom0to1(mode->getValue()) != 1.0f) // the choice "Ping-Pong"
        return;
    if (!(width->getValue() < 1.0f))
        return;

    width->beginChangeGesture();
    width->setValueNotifyingHost(1.0f);
    width->endChangeGesture();
}

void KarsvelEffectsAudioProcessorEditor::PingPongWidth::parameterGestureChanged(int, bool gestureIsStarting)
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
        return;
    userGesture.exchange(gestureIsStarting);
}
