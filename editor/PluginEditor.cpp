#include "editor/PluginEditor.h"

#include "compat/JuceCompat.h"
#include "editor/EmbeddedResources.h"
#include "editor/WindowSize.h"
#include "engine/shell/ParameterIds.h"
#include "platform/HostWindow.h"
#include "platform/System.h"
#include "presets/PresetManager.h"

#include <BinaryData.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace
{
// The fill behind everything.
const juce::Colour backdrop{0xff140d10};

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

// The printed controls take clicks a little beyond their artwork: the IN button 26 units around its print, a lever
// 40 units around its slot (their own hit tests narrow this down).
constexpr float buttonMargin = 26.0f;
constexpr float leverMargin = 40.0f;

// Modulation knobs whose parameter and print follow the seven-way "modMode" (parameter id and print index per mode,
// print -1 = the switch decides). Knobs of other editions; idle with this build's layout.
struct PerMode
{
    std::array<juce::String, 7> ids;
    std::array<int, 7> scales;
};

const std::map<juce::String, PerMode>& perModeTable()
{
    // Kept by hand in columns.
    // clang-format off
    static const std::map<juce::String, PerMode> table{
        {"modRate", {{"modRate", "vibratoRate", "chorusRate", "flangerRate", "modTremoloRate", "rotaryRate", "filterRate"},
                     {-1, -1, -1, -1, -1, -1, -1}}},
        {"modDepth", {{"modDepth", "vibratoDepth", "chorusDepth", "flangerDepth", "tremoloBalance", "rotaryBalance", "filterDepth"},
                      {0, 0, 0, 0, 1, 1, 0}}},
        {"modLag", {{"modLag", "vibratoLag", "chorusVoices", "modManual", "tremoloCrossover", "rotaryCrossover", "filterFreq"},
                    {0, 0, 1, 2, 3, 3, 4}}},
        {"modShape", {{"modShape", "vibratoShape", "chorusShape", "flangerShape", "tremoloShape", "rotaryRamp", "filterShape"},
                      {0, 0, 0, 0, 1, 2, 3}}},
        {"modDrive", {{"modDrive", "modDrive", "modDrive", "modFeedback", "modDrive", "modDrive", "filterResonance"},
                      {0, 0, 0, 1, 0, 0, 2}}},
        {"modTone", {{"modTone", "modTone", "modTone", "modTone", "modTone", "modTone", "filterType"},
                     {0, 0, 0, 0, 0, 0, 1}}},
    };
    // clang-format on
    return table;
}

// Knobs whose parameter follows a mode parameter: the knob's id, the mode parameter, the id the tree must have for
// the record to be made, the ids per mode and the mode the knob starts bound for. Knobs of other editions.
struct ModeKnobCase
{
    const char* knob;
    const char* modeParameter;
    const char* needs;
    std::array<const char*, 7> ids;
    int startMode;
};

// clang-format off
const ModeKnobCase modeKnobCases[] = {
    {"springLowCut", "reverbType", "reverbType",
     {"springLowCut", "plateLowCut", "hallLowCut", "roomLowCut", "roomLowCut", "roomLowCut", "roomLowCut"}, 0},
    {"platePreDelay", "reverbType", "springPreDelay",
     {"springPreDelay", "platePreDelay", "platePreDelay", "platePreDelay", "platePreDelay", "platePreDelay", "platePreDelay"}, 1},
    {"vibeBlend", "modMode", "modMode",
     {"vibeBlend", "vibratoBlend", "chorusMix", "flangerMix", "tremoloMix", "rotaryMix", "filterMix"}, 0},
};
// clang-format on

// The cap photograph for a layout colour word.
juce::Image capFor(const juce::String& colour)
{
    if (colour == "red")
        return karsvel::resources::image(BinaryData::cap_red_png, BinaryData::cap_red_pngSize);
    if (colour == "blue")
        return karsvel::resources::image(BinaryData::cap_blue_png, BinaryData::cap_blue_pngSize);
    if (colour.startsWith("knurl"))
    {
        auto knurled = karsvel::resources::image(("cap_" + colour + "_png").toRawUTF8());
        if (knurled.isValid())
            return knurled;
    }
    return karsvel::resources::image(BinaryData::cap_dark_png, BinaryData::cap_dark_pngSize);
}

// The knob's parameter default, in the parameter's own units: what a double-click or an Alt-click returns to.
void setReturnToDefault(FaceplateKnob& knob, const juce::RangedAudioParameter& parameter)
{
    knob.setDoubleClickReturnValue(true, parameter.convertFrom0to1(parameter.getDefaultValue()),
                                   juce::ModifierKeys::altModifier);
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
    : juce::AudioProcessorEditor(p), windowLimits(*this, p.wrapperType == juce::AudioProcessor::wrapperType_LV2),
      lookAndFeel(karsvel::resources::makeTypeface()),
      layout(withUsableSize(FaceplateLayout::parse(karsvel::resources::layoutText()))),
      legend("SERIAL VQN00026", karsvel::resources::makeTypeface()),
      updateNotice(p.updateCheckHolder->check.get(), karsvel::resources::makeTypeface()), tooltipWindow(this, 700),
      presetBar(p.presetManager, karsvel::resources::makeTypeface())
{
    faceplate.panel = karsvel::resources::image(BinaryData::panel_bg_jpg, BinaryData::panel_bg_jpgSize);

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

    createControls();
    updateScales();

    bypassValue = tree.getRawParameterValue(karsvel::ids::masterBypass);
    lit = lampTarget(bypassValue);
    for (auto& button : buttons)
        button->lit = lit;

    legend.setBounds(74, 71, 300, 20);
    faceplate.addAndMakeVisible(legend);

    updateNotice.setBounds(74, 115, 230, 20);
    faceplate.addAndMakeVisible(updateNotice);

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
    giveHelpTexts(presetBar);
    addAndMakeVisible(presetBar);

    keyboardHome = std::make_unique<KeyboardHome>(*this);

    startTimer(33);

    // The size remembered in the settings file, or the one the display suggests (which is not written back).
    windowSizePercent =
        karsvel::window::choosePercent(karsvel::window::storedPercent(karsvel::window::settings()),
                                       karsvel::platform::displayArea().primaryUserAreaWidth(), layout.width);
    // The bar's "Size" menu ticks the size in use and applies a new one.
    presetBar.sizePercent = windowSizePercent;
    presetBar.onSizeChange = [this](int percent) { applyWindowSize(percent); };
    applySize(windowSizePercent);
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

    windowLimits.setSizeLimits(roundHalfEven(0.625 * W), roundHalfEven(0.625 * W / a), roundHalfEven(1.5 * W),
                               roundHalfEven(1.5 * W / a));
    windowLimits.setFixedAspectRatio(a);
    setConstrainer(&windowLimits);
    setResizable(true, true);

    const double s = percent * pixelsPerUnitAt100 / 100.0 * W;
    setSize(roundHalfEven(s), roundHalfEven(s / a));
}

KarsvelEffectsAudioProcessorEditor::WindowLimits::WindowLimits(juce::Component& e, bool followsHost)
    : editor(e), followsHostWindow(followsHost)
{
}

void KarsvelEffectsAudioProcessorEditor::WindowLimits::checkBounds(juce::Rectangle<int>& bounds,
                                                                   const juce::Rectangle<int>& previous,
                                                                   const juce::Rectangle<int>& limits,
                                                                   bool isStretchingTop, bool isStretchingLeft,
                                                                   bool isStretchingBottom, bool isStretchingRight)
{
    if (auto* window = editor.getParentComponent(); followsHostWindow && window != nullptr)
    {
        const auto windowSize = editor.getLocalArea(window, window->getLocalBounds());
        if (bounds.getWidth() == windowSize.getWidth() && bounds.getHeight() == windowSize.getHeight())
        {
            bounds.setSize(juce::jlimit(getMinimumWidth(), getMaximumWidth(), bounds.getWidth()),
                           juce::jlimit(getMinimumHeight(), getMaximumHeight(), bounds.getHeight()));
            return;
        }
    }
    juce::ComponentBoundsConstrainer::checkBounds(bounds, previous, limits, isStretchingTop, isStretchingLeft,
                                                  isStretchingBottom, isStretchingRight);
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

    watchingHostWindow = processor.wrapperType == juce::AudioProcessor::wrapperType_LV2;
    hostWindowTicks = 0;
    lastHostWindow.reset();
}

void KarsvelEffectsAudioProcessorEditor::fillWindowTheHostKept()
{
    if (!watchingHostWindow)
        return;
    auto* window = getParentComponent();
    const auto around = window != nullptr ? karsvel::platform::areaOfWindowAround(*window) : std::nullopt;
    if (!around || *around == window->getLocalBounds())
    {
        watchingHostWindow = false; // no window around, or the host followed
        return;
    }
    // The host's window keeps another size: taken once it has stayed for three ticks (about 0.1 s), so a host that
    // follows a moment later is not raced.
    const bool kept = around == lastHostWindow;
    lastHostWindow = around;
    if (++hostWindowTicks < 3 || !kept)
        return;
    watchingHostWindow = false;
    // The window around the editor (the LV2 wrapper's) takes the host window's size and hands it to the editor as a
    // size the host gives (within the size limits, see WindowLimits), so nothing is asked of the host.
    window->setSize(around->getWidth(), around->getHeight());
}

void KarsvelEffectsAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(backdrop);
}

namespace
{
// JUCE's keyboard focus order without the editor itself, which holds the keys only after a click on a part that takes
// none.
class ControlsOnly final : public juce::KeyboardFocusTraverser
{
public:
    explicit ControlsOnly(juce::Component& e) : editor(e) {}

    juce::Component* getNextComponent(juce::Component* current) override
    {
        auto* next = juce::KeyboardFocusTraverser::getNextComponent(current);
        return next == &editor ? juce::KeyboardFocusTraverser::getNextComponent(next) : next;
    }

    juce::Component* getPreviousComponent(juce::Component* current) override
    {
        auto* previous = juce::KeyboardFocusTraverser::getPreviousComponent(current);
        return previous == &editor ? juce::KeyboardFocusTraverser::getPreviousComponent(previous) : previous;
    }

    std::vector<juce::Component*> getAllComponents(juce::Component* parent) override
    {
        auto all = juce::KeyboardFocusTraverser::getAllComponents(parent);
        all.erase(std::remove(all.begin(), all.end(), &editor), all.end());
        return all;
    }

private:
    juce::Component& editor;
};
} // namespace

std::unique_ptr<juce::ComponentTraverser> KarsvelEffectsAudioProcessorEditor::createKeyboardFocusTraverser()
{
    return std::make_unique<ControlsOnly>(*this);
}

KarsvelEffectsAudioProcessorEditor::KeyboardHome::KeyboardHome(KarsvelEffectsAudioProcessorEditor& e) : editor(e)
{
    editor.setWantsKeyboardFocus(true);
    // The parts that take no keys no longer hand a click's keys to the first control JUCE finds; mouseDown gives them
    // to the editor instead.
    for (auto* part : std::initializer_list<juce::Component*>{&editor.faceplate, &editor.legend, &editor.updateNotice,
                                                              editor.mixLock.get(), &editor.presetBar})
        if (part != nullptr)
            part->setMouseClickGrabsKeyboardFocus(false);
    editor.addMouseListener(this, true);
    // A control's own key handling comes before its parents' listeners: each control's keys are heard here first.
    for (const auto& knob : editor.knobs)
        controls.emplace_back(knob.get());
    for (const auto& button : editor.buttons)
        controls.emplace_back(button.get());
    for (const auto& lever : editor.switches)
        controls.emplace_back(lever.get());
    for (auto& control : controls)
        control->addKeyListener(this);
    editor.addKeyListener(this);
    juce::Desktop::getInstance().addFocusChangeListener(this);
}

KarsvelEffectsAudioProcessorEditor::KeyboardHome::~KeyboardHome()
{
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    editor.removeKeyListener(this);
    for (auto& control : controls)
        if (control != nullptr)
            control->removeKeyListener(this);
    editor.removeMouseListener(this);
}

bool KarsvelEffectsAudioProcessorEditor::KeyboardHome::isEditorOrControl(const juce::Component* c) const
{
    return c == &editor || (c != nullptr && editor.faceplate.isParentOf(c));
}

void KarsvelEffectsAudioProcessorEditor::KeyboardHome::mouseDown(const juce::MouseEvent& e)
{
    // A click on a component that takes keys (or inside one) has given them to it.
    for (auto* c = e.originalComponent; c != nullptr && c != &editor; c = c->getParentComponent())
        if (c->getWantsKeyboardFocus())
        {
            chosen = c;
            return;
        }
    // Anywhere else the editor takes them; a control inside lets go of them first, as taking them needs the window
    // system's focus, which a host's window manager may hold for a moment (then nothing here holds them).
    chosen = &editor;
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent();
        focused != nullptr && editor.isParentOf(focused))
        focused->giveAwayKeyboardFocus();
    editor.grabKeyboardFocus();
}

bool KarsvelEffectsAudioProcessorEditor::KeyboardHome::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    const bool tab = key.getKeyCode() == juce::KeyPress::tabKey;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (!isEditorOrControl(focused))
    {
        // The help panel's own keys: Tab follows JUCE's order from there.
        if (tab)
            chosen = nullptr;
        return false;
    }

    // The window's focus came back late and JUCE gave the keys to what held them before the last click or Tab, and the
    // focus listener has not had its turn yet: the key goes where the user put the keys, from there.
    if (auto* wanted = chosen.getComponent(); wanted != nullptr && wanted != focused && wanted->isShowing())
    {
        wanted->grabKeyboardFocus();
        if (auto* peer = wanted->getPeer();
            peer != nullptr && juce::Component::getCurrentlyFocusedComponent() == wanted)
        {
            peer->handleKeyPress(key);
            return true;
        }
        return false;
    }

    // As JUCE moves the keys on a Tab nothing used, remembering where they went.
    if (tab)
    {
        focused->moveKeyboardFocusToSibling(!key.getModifiers().isShiftDown());
        auto* reached = juce::Component::getCurrentlyFocusedComponent();
        chosen = isEditorOrControl(reached) ? reached : nullptr;
        return true;
    }
    return false;
}

void KarsvelEffectsAudioProcessorEditor::KeyboardHome::globalFocusChanged(juce::Component* focused)
{
    // Runs on the message loop's next turn after the change. Only a move between the editor and its controls is turned
    // back: the help panel, the preset dialogs and other windows keep what they take.
    auto* wanted = chosen.getComponent();
    if (wanted != nullptr && focused != wanted && isEditorOrControl(focused) && wanted->isShowing())
        wanted->grabKeyboardFocus();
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
    fillWindowTheHostKept();

    // The knobs' printed scales first: a switch or mode may have selected another parameter or print.
    updateScales();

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
    for (auto& button : buttons)
    {
        button->lit = lit;
        button->repaint();
    }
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
//
// A preset load or a restored state on the message thread is not the user's hand either: it applies exactly the
// values it carries (a sibling's file may list a narrower width before Ping-Pong), and the gesture it opens and closes
// around its change of the mode must not end a turn the user is holding.
void KarsvelEffectsAudioProcessorEditor::PingPongWidth::parameterValueChanged(int, float)
{
    if (!juce::MessageManager::existsAndIsCurrentThread() || karsvel::presets::PresetManager::isApplyingPresetValues())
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
    if (!juce::MessageManager::existsAndIsCurrentThread() || karsvel::presets::PresetManager::isApplyingPresetValues())
        return;
    userGesture.exchange(gestureIsStarting);
}

//======================================================================================================================
juce::AudioProcessorValueTreeState& KarsvelEffectsAudioProcessorEditor::tree()
{
    return static_cast<KarsvelEffectsAudioProcessor&>(processor).parameters;
}

void KarsvelEffectsAudioProcessorEditor::createControls()
{
    auto& parameters = tree();

    // The lit print and the cap light are shared by every knob.
    const auto litPanel = karsvel::resources::image(BinaryData::panel_lit_png, BinaryData::panel_lit_pngSize);
    const auto capLight = karsvel::resources::image(BinaryData::cap_light_png, BinaryData::cap_light_pngSize);

    for (const auto& record : layout.knobs)
    {
        auto* parameter = parameters.getParameter(record.param);
        if (parameter == nullptr)
            continue;

        auto knob = std::make_unique<FaceplateKnob>(record, *parameter, capFor(record.colour), capLight, litPanel,
                                                    layout.assetScale);
        faceplate.addAndMakeVisible(*knob);
        knobAttachments.push_back(
            std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(parameters, record.param, *knob));
        setReturnToDefault(*knob, *parameter);
        // The value bubble opens inside the faceplate, while dragging and while the mouse rests on the knob.
        knob->setPopupDisplayEnabled(true, true, &faceplate, 1500);

        if (record.alternate)
        {
            knob->alternatePanels[0] = {
                karsvel::resources::image(BinaryData::panel_alt_png, BinaryData::panel_alt_pngSize),
                karsvel::resources::image(BinaryData::panel_lit_alt_png, BinaryData::panel_lit_alt_pngSize)};

            DualScale scale;
            scale.knob = knob.get();
            scale.attachmentIndex = knobAttachments.size() - 1;
            scale.switchValue = parameters.getRawParameterValue(record.alternate->switchParam);
            scale.ids[0] = record.param;
            const std::optional<FaceplateLayout::Knob::Alternate>* alternates[] = {
                &record.alternate, &record.alternate2, &record.alternate3};
            for (size_t i = 0; i < 3; ++i)
                if (alternates[i]->has_value())
                {
                    scale.showFrom[i] = (*alternates[i])->showFrom;
                    scale.ids[i + 1] = (*alternates[i])->param;
                }

            const std::pair<const std::optional<FaceplateLayout::Knob::Alternate>*, const char*> morePrints[] = {
                {&record.alternate2, "2"}, {&record.alternate3, "3"}, {&record.alternate4, "4"}};
            for (size_t i = 0; i < 3; ++i)
                if (morePrints[i].first->has_value())
                {
                    const juce::String n = morePrints[i].second;
                    knob->alternatePanels[i + 1] = {
                        karsvel::resources::image(("panel_alt" + n + "_png").toRawUTF8()),
                        karsvel::resources::image(("panel_lit_alt" + n + "_png").toRawUTF8())};
                }

            const auto& table = perModeTable();
            const auto entry = table.find(record.param);
            if (entry != table.end() && parameters.getParameter(entry->second.ids[1]) != nullptr)
            {
                scale.modeValue = parameters.getRawParameterValue("modMode");
                scale.perModeIds = entry->second.ids;
                scale.perModeScales = entry->second.scales;
            }
            dualScales.push_back(scale);
        }

        for (const auto& row : modeKnobCases)
        {
            if (record.param != row.knob || parameters.getParameter(row.needs) == nullptr)
                continue;
            // Without its mode parameter the knob simply stays on its own.
            auto* modeValue = parameters.getRawParameterValue(row.modeParameter);
            if (modeValue == nullptr)
                continue;
            ModeKnob modeKnob;
            modeKnob.knob = knob.get();
            modeKnob.attachmentIndex = knobAttachments.size() - 1;
            modeKnob.modeValue = modeValue;
            for (size_t i = 0; i < row.ids.size(); ++i)
                modeKnob.ids[i] = row.ids[i];
            modeKnob.currentMode = row.startMode;
            modeKnobs.push_back(modeKnob);
        }

        knobs.push_back(std::move(knob));
    }

    for (const auto& record : layout.buttons)
    {
        if (parameters.getParameter(record.param) == nullptr)
            continue;
        auto button = std::make_unique<InButton>();
        const auto bounds = record.rect.expanded(buttonMargin).getSmallestIntegerContainer();
        button->setBounds(bounds);
        button->rect = record.rect - bounds.getPosition().toFloat();
        button->setTitle(record.param);
        faceplate.addAndMakeVisible(*button);
        buttonAttachments.push_back(
            std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(parameters, record.param, *button));
        buttons.push_back(std::move(button));
    }

    for (const auto& record : layout.switches)
    {
        auto* parameter = parameters.getParameter(record.param);
        if (parameter == nullptr)
            continue;
        auto lever = std::make_unique<ChromeSwitch>();
        const auto bounds = record.slot.expanded(leverMargin).getSmallestIntegerContainer();
        lever->setBounds(bounds);
        lever->slot = record.slot - bounds.getPosition().toFloat();
        lever->filmstrip =
            lever->isHorizontal()
                ? karsvel::resources::image(BinaryData::toggle_horizontal_png, BinaryData::toggle_horizontal_pngSize)
                : karsvel::resources::image(BinaryData::toggle_vertical_png, BinaryData::toggle_vertical_pngSize);
        lever->setTitle(record.param);
        faceplate.addAndMakeVisible(*lever);

        auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter);
        if (choice != nullptr && choice->choices.size() == 3)
            lever->attachSelector(*parameter);
        else
            buttonAttachments.push_back(std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
                parameters, record.param, *lever));

        // The lever opens at rest, without gliding.
        lever->position = lever->restingPosition();
        switches.push_back(std::move(lever));
    }
}

KarsvelEffectsAudioProcessorEditor::ScaleChoice
KarsvelEffectsAudioProcessorEditor::DualScale::choose(const std::atomic<float>* filterShape) const
{
    // Comparisons with a NaN are false: such a switch shows the base print.
    const float v = switchValue != nullptr ? switchValue->load() : 0.0f;
    ScaleChoice choice{0, ids[0]};
    if (ids[3].isNotEmpty() && v >= showFrom[2])
        choice = {3, ids[3]};
    else if (ids[2].isNotEmpty() && v >= showFrom[1])
        choice = {2, ids[2]};
    else if (v >= showFrom[0])
        choice = {1, ids[1]};

    if (modeValue == nullptr)
        return choice;

    const int t = juce::roundToInt(modeValue->load());
    const auto mode = static_cast<size_t>(juce::jlimit(0, 6, t));
    const int print = perModeScales[mode];
    if (print >= 0)
        choice = {print, perModeIds[mode]};
    else if (choice.print == 0)
        choice = {0, perModeIds[mode]};

    // The filter's rate knob shows its third print for the filter's fourth shape.
    if (t >= 6 && ids[0] == "modRate" && filterShape != nullptr && juce::roundToInt(filterShape->load()) == 3 &&
        ids[2].isNotEmpty())
        choice = {2, ids[2]};
    return choice;
}

int KarsvelEffectsAudioProcessorEditor::ModeKnob::mode() const
{
    return juce::jlimit(0, 6, juce::roundToInt(modeValue->load()));
}

void KarsvelEffectsAudioProcessorEditor::updateScales()
{
    const auto* filterShape = tree().getRawParameterValue("filterShape");

    for (auto& record : modeKnobs)
    {
        const int mode = record.mode();
        if (mode == record.currentMode || record.knob->held)
            continue;
        record.currentMode = mode;
        rebindKnob(*record.knob, record.attachmentIndex, record.ids[static_cast<size_t>(mode)], 0, false);
    }

    for (auto& record : dualScales)
    {
        if (record.knob->held)
            continue;
        const auto choice = record.choose(filterShape);
        // Compared with the print the knob can show: a print it lacks shows as the base print.
        const int shown = record.knob->hasScale(choice.print) ? choice.print : 0;
        if (shown == record.knob->activeScale && choice.id == record.currentId)
            continue;
        record.currentId = choice.id;
        rebindKnob(*record.knob, record.attachmentIndex, choice.id, choice.print, true);
    }
}

bool KarsvelEffectsAudioProcessorEditor::rebindKnob(FaceplateKnob& knob, size_t attachmentIndex, const juce::String& id,
                                                    int print, bool nameAfterScale)
{
    auto& parameters = tree();
    auto* parameter = parameters.getParameter(id);
    if (parameter == nullptr)
        return false;

    auto& attachment = knobAttachments[attachmentIndex];
    attachment.reset();

    const int scale = knob.hasScale(print) ? print : 0;
    const std::optional<FaceplateLayout::Knob::Alternate>* alternates[] = {
        &knob.layout.alternate, &knob.layout.alternate2, &knob.layout.alternate3, &knob.layout.alternate4};
    const auto name = nameAfterScale && scale > 0 ? (*alternates[scale - 1])->param : knob.layout.param;
    knob.rebind(*parameter, scale, name);

    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(parameters, id, knob);
    setReturnToDefault(knob, *parameter);
    return true;
}
