#pragma once

#include "editor/FaceplateLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// The faceplate's rotary control. It draws no dial of its own: the photograph already shows the printed scale. Inside
// its bounds it paints a lit copy of the printed value nearest its position, two soft shadows, the photographed cap
// rotated to its position, two rim highlights and an unrotated light overlay. The printed values are hot: a click on
// one jumps the knob to it. A knob can carry up to four alternate printed scales; while one shows (`activeScale`),
// the knob copies its print over the base print in patches and uses its values and lit print.
//
// The sweep is fixed: position 0 is -135 degrees and position 1 is +135 degrees, clockwise from twelve o'clock.
// Coordinates are layout units; `origin` is the knob's top-left on the faceplate.
class FaceplateKnob : public juce::Slider
{
public:
    struct PrintPair
    {
        juce::Image print; // the alternate scale's print
        juce::Image lit;   // the same scale in its lit colour
    };

    FaceplateKnob(const FaceplateLayout::Knob& layout, juce::RangedAudioParameter& parameter, juce::Image cap,
                  juce::Image light, juce::Image litPanel, float assetScale);
    ~FaceplateKnob() override;

    // The position 0..1 the cap shows (reversed scales run the other way; 0 for an empty range).
    float scalePosition() const;
    // The printed value within 8 units of `faceplatePoint` (faceplate coordinates), the nearest by edge distance
    // plus 0.01 x centre distance; -1 when none is.
    int labelAt(juce::Point<float> faceplatePoint) const;
    // The position 0..1 the printed value `index` stands for, from its angle around the knob.
    double labelPosition(int index) const;
    // The rectangles of the printed values hit-tested now (of `scaleOverride` when set, else of `activeScale`).
    const juce::Array<juce::Rectangle<float>>& printedValues() const;
    // Whether the scale in use runs against the value.
    bool isReversed() const;
    // The printed value lit for the current position; -1 when the scale has none.
    int litValue() const;
    // Whether the layout gives the knob alternate scale `k` (1 to 4).
    bool hasScale(int k) const;

    // Binds the knob to another parameter: `scale` becomes the printed scale in use (0 when the knob lacks it), the
    // component is renamed, the accessibility title follows the parameter and the wheel forgets its count. The
    // caller replaces the slider attachment around this call.
    void rebind(juce::RangedAudioParameter& newParameter, int scale, const juce::String& name);

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool hitTest(int x, int y) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;

    // A second parameter that drag, wheel and double-click drive directly in linked mode; unused by this editor.
    juce::AudioProcessorParameter* linkedParam = nullptr;
    std::function<void(bool)> onLinkedDrag;
    // Take a popup-menu click, or a command-click on an enabled knob, instead of the knob.
    std::function<void(const juce::MouseEvent&)> onPopupClick;
    std::function<void(const juce::MouseEvent&)> onCommandClick;

    FaceplateLayout::Knob layout;
    // The parameter the knob drives now; replaced when the editor re-binds the knob.
    juce::RangedAudioParameter* parameter = nullptr;
    juce::Image capImage;
    juce::Image lightImage;
    // The faceplate print in its lit colour: source of the lit base-scale value.
    juce::Image litPanel;
    // Pair k - 1 belongs to alternate scale k.
    std::array<PrintPair, 4> alternatePanels;
    // The printed scale in use: 0 base, 1 to 4 the alternates; set by the editor.
    int activeScale = 0;
    // Focus came by the Tab key: the focus ring shows.
    bool keyboardFocused = false;
    // When >= 0, the scale hit-tested and patched instead of `activeScale`.
    int scaleOverride = -1;
    float assetScale = 2.0f;
    juce::Point<float> centre;
    juce::Point<float> origin;
    // The current press was consumed (a callback, a printed-value click or a single-click reset), so drag and the
    // slider's mouse-up are skipped.
    bool pressHandled = false;
    // Remembered 0..1 wheel position; -1 = unset.
    double wheelPosition = -1.0;
    double linkedWheelPosition = -1.0;
    double dragPosition = 0.0;
    bool linkedDragging = false;
    bool linkedByDefault = false;
    juce::Point<float> lastMousePosition;

    // A mouse button is down on the knob (from its mouse-down to its mouse-up): the editor waits with re-binding,
    // so a gesture the press opened always ends on the parameter it began on, and the wheel and the arrow keys do
    // nothing, so they never open a gesture inside it.
    bool held = false;
    // The last press jumped to a printed value: a double-click that ends on it keeps that value.
    bool printedValuePress = false;
    // Where this knob's own last wheel step left its position (scale space); -1 = none yet. The wheel starts again
    // from the knob's position only when something else moved it more than 0.02 away from here, so steps smaller
    // than one stop of a stepped parameter add up.
    double wheelLanding = -1.0;
    double linkedWheelLanding = -1.0;

private:
    bool linkedModeFor(const juce::ModifierKeys& mods) const;
    const FaceplateLayout::Knob::Alternate* scaleRecord(int k) const;
    const juce::Image& litPrint() const;
    void drawPatch(juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area) const;
    void drawRimHighlight(juce::Graphics& g, float radius, float width, float intensity) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FaceplateKnob)
};
