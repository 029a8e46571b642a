#pragma once

#include "editor/FaceplateLayout.h"
#include "editor/FaceplateWidgets.h"
#include "editor/UpdateNotice.h"
#include "engine/shell/PluginProcessor.h"
#include "presets/bar/PresetBar.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The plug-in's editor window: the photographic faceplate with every control laid out on it from the embedded layout
// description, and the preset bar as a strip above it. Its own coordinate space is W x (H + 54) units (W and H the
// layout's width and height, 54 the preset bar's height); one transform scales faceplate and bar to the window.
// The editor holds a reference to its processor and never outlives it.
class KarsvelEffectsAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit KarsvelEffectsAudioProcessorEditor(KarsvelEffectsAudioProcessor& processor);
    ~KarsvelEffectsAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // Tab goes from control to control in JUCE's order, never stopping on the editor itself, which holds the keys only
    // after a click on a part that takes none (KeyboardHome).
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    // The duck ring, drawn as the faceplate's overlay (above the panel, below the knobs): a faint blue circle around
    // the duck knob and an arc that grows from the knob's 0 dB end as the echoes are ducked.
    void paintDuckRing(juce::Graphics& g);

    // The part of the faceplate the duck ring repaints: the square around the duck knob, in whole units, within the
    // faceplate. Empty when there is no duck knob.
    juce::Rectangle<int> duckRingArea() const;

    // Height of the preset bar in layout units.
    static constexpr float presetBarHeight = 54.0f;

    // The window size as a percentage: 100 % shows one layout unit as 0.75 pixels. Makes the editor resizable by
    // the host within 62.5 % .. 150 % of W at the fixed aspect ratio W / (H + 54), then sets the size.
    void applySize(int percent);

    // W / (H + 54), in single precision: the window's fixed aspect ratio.
    float aspectRatio() const;

    // The size chosen from the preset bar's "Size" menu (100, 125 or 150): remembered in the settings file for the
    // editors opened later, then applied to this window.
    void applyWindowSize(int percent);

    // The window size in use, in percent: the one restored when the editor opened, or the one chosen since. The
    // preset bar's "Size" menu ticks it.
    int windowSizePercent = 100;

    // LV2 only, on the timer after a size chosen from the menu: whether the host's window followed the size the editor
    // asked for. A host that keeps its window (maximised, say) leaves the editor smaller or larger than the window
    // around it; the editor then takes the window's size, within the size limits, as when the host resizes the window
    // itself, and the picture stretches. The chosen size stays stored, and the host still holds it as the size asked
    // for, so the window takes it once it can follow (un-maximised) and the editor with it.
    void fillWindowTheHostKept();
    bool watchingHostWindow = false;
    int hostWindowTicks = 0;
    std::optional<juce::Rectangle<int>> lastHostWindow;

    // The faceplate: the panel photograph filling the component, the controls as its children, and the lighting
    // (warm light from above, vignette, floor shade) drawn over them.
    class Faceplate : public juce::Component
    {
    public:
        Faceplate();
        ~Faceplate() override;

        void paint(juce::Graphics& g) override;
        void paintOverChildren(juce::Graphics& g) override;

        // Drawn at the end of paint: above the panel, below the controls.
        std::function<void(juce::Graphics&)> overlay;
        juce::Image panel;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Faceplate)
    };

    // The small padlock beside the MIX knob's last printed value. Locked, it keeps the MIX parameter where it is
    // when a preset loads. Its state is not its own: it is whether the preset manager's locked list holds the
    // parameter, which outlives the editor in the processor and the host's saved state.
    class MixLock : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        MixLock(karsvel::presets::PresetManager& manager, const juce::String& parameter);
        ~MixLock() override;

        // A click (any button) toggles the lock; a press that moved before its release changes nothing.
        void mouseUp(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;

        // Draws the padlock into a w x h area at the origin: cream and closed when locked, amber with the shackle
        // raised and open when not, brighter while hovered.
        static void drawPadlock(juce::Graphics& g, float w, float h, bool locked, bool hovered);

        karsvel::presets::PresetManager* presetManager; // not owned
        juce::String parameterId;                       // the MIX knob's parameter

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MixLock)
    };

    // Widens the echoes when the user turns the mode knob to Ping-Pong: a change of "delayMode" to Ping-Pong made
    // while a change gesture on it is open sets "delayWidth" to 100 %, as one host-visible change. It follows only
    // what happens on the message thread; see parameterValueChanged.
    class PingPongWidth : public juce::AudioProcessorParameter::Listener
    {
    public:
        PingPongWidth() = default;
        ~PingPongWidth() override;

        // Both arguments are ignored: the values are read from the parameters themselves.
        void parameterValueChanged(int parameterIndex, float newValue) override;
        void parameterGestureChanged(int parameterIndex, bool gestureIsStarting) override;

        juce::RangedAudioParameter* mode = nullptr;  // "delayMode", not owned; null until registered
        juce::RangedAudioParameter* width = nullptr; // "delayWidth", not owned
        std::atomic<bool> userGesture{false};        // a change gesture on "delayMode" is open

    private:
        JUCE_DECLARE_NON_COPYABLE(PingPongWidth)
    };

    // A printed scale and the parameter a knob is bound to with it: 0 the base print, 1 to 4 the alternates.
    struct ScaleChoice
    {
        int print = 0;
        juce::String id;
    };

    // A knob whose printed scale and parameter follow a switch parameter (its layout record has an `alternate`), and
    // in addition, through the per-mode table, a seven-way mode parameter.
    struct DualScale
    {
        FaceplateKnob* knob = nullptr;
        size_t attachmentIndex = 0;                            // the knob's entry in knobAttachments
        std::atomic<float>* switchValue = nullptr;             // raw value of the alternate's switch; null reads as 0
        std::array<float, 3> showFrom{1.0e9f, 1.0e9f, 1.0e9f}; // of alternate .. alternate3; 1e9 when absent
        std::array<juce::String, 4> ids;         // the knob's parameter, then those of alternate .. alternate3
        std::atomic<float>* modeValue = nullptr; // raw value of "modMode" when the per-mode table applies
        std::array<juce::String, 7> perModeIds;
        std::array<int, 7> perModeScales{-1, -1, -1, -1, -1, -1, -1}; // -1: the table does not decide
        juce::String currentId; // the id the knob was last bound to by this record

        // What the switch, the mode and "filterShape" (null when absent) select now.
        ScaleChoice choose(const std::atomic<float>* filterShape) const;
    };

    // A knob whose parameter follows a mode parameter.
    struct ModeKnob
    {
        FaceplateKnob* knob = nullptr;
        size_t attachmentIndex = 0;
        std::atomic<float>* modeValue = nullptr;
        std::array<juce::String, 7> ids; // parameter id per mode 0..6
        int currentMode = 0;

        // The rounded mode value, 0..6.
        int mode() const;
    };

    // The window's size limits and fixed aspect ratio, set by applySize. In an LV2 host, a size asked for that is
    // exactly the one of the window around the editor is taken within the limits only: JUCE's LV2 UI wrapper hands the
    // host's window size down through here, and a host may force the window into another shape (maximised, an edge
    // dragged), which the picture then stretches to fill. Any other size (the corner resizer) keeps the aspect ratio.
    class WindowLimits final : public juce::ComponentBoundsConstrainer
    {
    public:
        WindowLimits(juce::Component& editor, bool followsHostWindow);

        void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                         const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                         bool isStretchingBottom, bool isStretchingRight) override;

    private:
        juce::Component& editor;
        const bool followsHostWindow;
    };

    // Where the keys go. A click on a part of the window that takes no keys (the faceplate's background, its printed
    // legend, the update notice, the MIX padlock, the preset bar) gives them to the editor itself, which uses none, so
    // no control holds them unseen: JUCE would hand them to the first control it finds, and Return would flip that
    // switch. A knob or switch that is clicked keeps its keys, as one reached by Tab does. And where the last click or
    // Tab put them they stay: a window manager that takes the window system's focus for the host's window on every
    // click makes JUCE (7.0.5, X11) give them back, when that focus returns a moment later, to whatever held them
    // before the click; such a move between the editor and its controls is turned back. The return may reach JUCE
    // late, in the same turn of the message loop as the next key (X events that another Xlib call read ahead wait for
    // the next one): a key then still goes where the user put the keys.
    class KeyboardHome final : public juce::MouseListener, public juce::KeyListener, private juce::FocusChangeListener
    {
    public:
        // Listens to every click inside the editor and to the keys that reach it; call once its parts exist.
        explicit KeyboardHome(KarsvelEffectsAudioProcessorEditor& editor);
        ~KeyboardHome() override;

        void mouseDown(const juce::MouseEvent& e) override;
        // Hears every key before the control holding the keys or the editor uses it. A key that meets the keys
        // elsewhere than where the last click or Tab put them goes there first; Tab moves them along the focus order
        // and remembers where.
        bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;

    private:
        void globalFocusChanged(juce::Component* focused) override;
        // The editor itself or a control of the faceplate: where a click or Tab puts the keys.
        bool isEditorOrControl(const juce::Component* c) const;

        KarsvelEffectsAudioProcessorEditor& editor;
        // The controls whose keys this hears first.
        std::vector<juce::Component::SafePointer<juce::Component>> controls;
        // Where the last click or Tab put the keys: the editor or a component that takes keys; none after a Tab
        // elsewhere (the help panel).
        juce::Component::SafePointer<juce::Component> chosen;

        JUCE_DECLARE_NON_COPYABLE(KeyboardHome)
    };

    // Members in construction order; destruction runs in reverse, so attachments go before the controls they drive
    // and the look-and-feel outlives every component that uses it. The window limits come first: the corner resizer
    // and the window keep a pointer to them while the editor lives.
    WindowLimits windowLimits;

    // The editor's look-and-feel, drawing text with the embedded typeface.
    FaceplateLookAndFeel lookAndFeel;
    FaceplateLayout layout;
    Faceplate faceplate;

    // One knob per usable layout knob, in layout order, and its attachment (entry i belongs to knob i; a record finds
    // it by index, never through the knob).
    std::vector<std::unique_ptr<FaceplateKnob>> knobs;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> knobAttachments;
    std::vector<std::unique_ptr<InButton>> buttons;
    std::vector<std::unique_ptr<ChromeSwitch>> switches;
    std::vector<DualScale> dualScales;
    std::vector<ModeKnob> modeKnobs;

    std::atomic<float>* bypassValue = nullptr;           // raw value of "masterBypass"; null when the tree has none
    float lit = 1.0f;                                    // lamp brightness of the IN buttons, 0..1
    KarsvelEffectsAudioProcessor* duckSource = nullptr;  // whose duckAmounts feed the duck ring
    const FaceplateLayout::Knob* duckKnob = nullptr;     // layout record of the duck knob
    juce::RangedAudioParameter* duckParameter = nullptr; // parameter of duckKnob
    float duckLevel = 0.0f;                              // smoothed ducking amount shown by the ring
    float lastDuckValue = -1.0f;                         // duck parameter value at the last ring repaint
    bool duckIsReverb = false;                           // the duck knob's parameter is "reverbDuck"

    PingPongWidth pingPongWidth;

    // Attachments of the IN buttons and the two-position lever switches.
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;
    // The printed serial line.
    PrintedLegend legend;

    // "UPDATE AVAILABLE" under the legend; starts the process's update check once.
    UpdateNotice updateNotice;

    std::unique_ptr<MixLock> mixLock; // the padlock beside the MIX knob; null when the layout has none

    juce::TooltipWindow tooltipWindow;

    // The preset bar above the faceplate, scaled with it.
    karsvel::presets::PresetBar presetBar;

    // Made once every part exists; it leaves the editor's listener lists first.
    std::unique_ptr<KeyboardHome> keyboardHome;

private:
    juce::AudioProcessorValueTreeState& tree();

    // Creates the knobs, IN buttons and lever switches of the layout, bound to their parameters.
    void createControls();
    // Re-binds every knob whose switch or mode now selects another parameter or print. Not while the knob is held:
    // a press keeps its parameter until it ends, and the re-bind follows on the first tick after.
    void updateScales();
    // Binds `knob` to parameter `id` with print `print`: the old attachment goes first, so nothing writes into the
    // old parameter. An id the tree lacks is skipped and the knob keeps its binding.
    bool rebindKnob(FaceplateKnob& knob, size_t attachmentIndex, const juce::String& id, int print,
                    bool nameAfterScale);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KarsvelEffectsAudioProcessorEditor)
};
