#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The faceplate's lit push button (the effect's IN switch), drawn in vector graphics: a metal border, a dark blue
// face with an inner shadow and, while the button is on, a blue glow and a lit face whose strength follows the lamp
// value `lit`, which the editor eases. Clicking, toggling, hover, focus and accessibility are the toggle button's.
class InButton : public juce::ToggleButton
{
public:
    InButton();
    ~InButton() override;

    // Inside the printed button grown by 3 units on every side.
    bool hitTest(int x, int y) override;
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    // The printed button in the button's own coordinates.
    juce::Rectangle<float> rect;
    // Lamp brightness 0..1, written by the editor.
    float lit = 1.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(InButton)
};
