#pragma once

#include "editor/FaceplateLayout.h"
#include "editor/UpdateNotice.h"
#include "engine/shell/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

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

    // Stands in the preset bar's place until the preset bar itself is built: the bar's background and bottom rule,
    // at the bar's size, under the same transform as the faceplate.
    // TODO(preset bar): removed when karsvel::presets::PresetBar comes.
    class PresetBarStrip : public juce::Component
    {
    public:
        PresetBarStrip();
        void paint(juce::Graphics& g) override;
    };

    // Members in construction order; destruction runs in reverse, so attachments go before the controls they drive
    // and the look-and-feel outlives every component that uses it.

    // The editor's look-and-feel, drawing text with the embedded typeface.
    // TODO(look-and-feel): FaceplateLookAndFeel takes this place.
    juce::LookAndFeel_V4 lookAndFeel;
    FaceplateLayout layout;
    Faceplate faceplate;

    // TODO(controls): the controls bound to the parameters come here, in this order: knobs, knobAttachments,
    // buttons, switches, dualScales, modeKnobs.

    std::atomic<float>* bypassValue = nullptr;           // raw value of "masterBypass"; null when the tree has none
    float lit = 1.0f;                                    // lamp brightness of the IN buttons, 0..1
    KarsvelEffectsAudioProcessor* duckSource = nullptr;  // whose duckAmounts feed the duck ring
    const FaceplateLayout::Knob* duckKnob = nullptr;     // layout record of the duck knob
    juce::RangedAudioParameter* duckParameter = nullptr; // parameter of duckKnob
    float duckLevel = 0.0f;                              // smoothed ducking amount shown by the ring
    float lastDuckValue = -1.0f;                         // duck parameter value at the last ring repaint
    bool duckIsReverb = false;                           // the duck knob's parameter is "reverbDuck"

    // TODO(Ping-Pong width, controls, legend): here follow, in this order: pingPongWidth, buttonAttachments and
    // legend (the printed serial line).

    // "UPDATE AVAILABLE" under the legend; starts the process's update check once.
    UpdateNotice updateNotice;

    // TODO(MIX padlock): mixLock follows here.

    juce::TooltipWindow tooltipWindow;

    // The last member.
    // TODO(preset bar): karsvel::presets::PresetBar takes this place.
    PresetBarStrip presetBar;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KarsvelEffectsAudioProcessorEditor)
};
