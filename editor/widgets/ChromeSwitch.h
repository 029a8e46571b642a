#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The faceplate's chrome toggle lever, drawn from a filmstrip photograph of the lever in its travel. A two-position
// switch is bound to a boolean parameter through a button attachment (its toggle state); a three-position selector
// is bound to a three-choice parameter through `attachSelector`. The drawn lever glides toward its resting place by
// 0.25 per 8 ms tick, -1 (first frame) to +1 (last frame). Dragging right or down moves toward on / the last
// position, by the distance from the press point; a press that never moves 4 units acts as a click at release.
class ChromeSwitch : public juce::ToggleButton, private juce::Timer
{
public:
    ChromeSwitch();
    ~ChromeSwitch() override;

    // Binds a three-choice parameter (no undo manager); the lever takes the parameter's choice at once.
    void attachSelector(juce::RangedAudioParameter& parameter);

    // Horizontal when the slot is wider than high; the lever moves along x then, else along y.
    bool isHorizontal() const;
    // Where the lever rests for the current choice or toggle state: -1, 0 or +1.
    float restingPosition() const;
    // The filmstrip frame shown for `position`.
    int frameIndex() const;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    // Inside the slot grown by 18 units along the lever and 12 across.
    bool hitTest(int x, int y) override;
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    // One step of the glide (every 8 ms).
    void timerCallback() override;
    using juce::Timer::getTimerInterval;
    using juce::Timer::isTimerRunning;

    // The printed slot in the switch's own coordinates.
    juce::Rectangle<float> slot;
    // Square frames side by side, each as high as the image.
    juce::Image filmstrip;
    // The drawn lever position, -1 .. +1.
    float position = -1.0f;
    std::unique_ptr<juce::ParameterAttachment> selectorAttachment;
    // The three-choice parameter; null for a two-position switch.
    juce::RangedAudioParameter* selectorParameter = nullptr;
    // The chosen position 0, 1 or 2 of a three-position switch.
    int selectedIndex = 0;
    int dragStartIndex = 0;
    // The current press has moved at least 4 units along the lever.
    bool dragged = false;

private:
    void select(int index);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ChromeSwitch)
};
