#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

// Where each control sits on the faceplate, how large it is and which parameter it drives, read from the embedded
// layout description (layout.json). Coordinates are layout units: the faceplate is `width` x `height` units and the
// images are made at `assetScale` pixels per unit. Plain values, never changed after parsing.
struct FaceplateLayout
{
    struct Knob
    {
        // A second printed scale that replaces the base scale while a switch parameter is at or above `showFrom`.
        struct Alternate
        {
            juce::String param;       // the parameter the knob drives while this scale shows
            juce::String switchParam; // the parameter whose value selects this scale (file key "switch")
            juce::Array<juce::Rectangle<float>> labels;
            juce::Array<juce::Rectangle<float>> patches; // areas of the alternate print copied over the base print
            bool reversed = false;
            float showFrom = 0.5f;
        };

        juce::String param;  // parameter id; also the knob's component name
        juce::String colour; // cap colour word
        juce::Point<float> centre;
        float scale = 1.0f;                         // cap size factor
        float hitRadius = 0.0f;                     // radius of the hit area, bounds and focus ring
        bool reversed = false;                      // the printed scale runs against the value
        juce::Array<juce::Rectangle<float>> labels; // printed values of the base scale, in scale order
        std::optional<Alternate> alternate, alternate2, alternate3, alternate4;
    };

    struct Button
    {
        juce::String param;
        juce::Rectangle<float> rect; // the printed button
    };

    struct Switch
    {
        juce::String param;
        juce::Rectangle<float> slot; // the printed lever slot; horizontal when wider than high
    };

    // A needle meter: parsed when present, drawn by nothing in this product.
    struct Meter
    {
        juce::Rectangle<float> rect;
        juce::Rectangle<float> face;
        juce::Point<float> pivot;
        float needleLength = 0.0f;
        float needleWidth = 2.0f;
        float hubRadius = 5.0f;
        float cornerRadius = 5.0f;
        juce::Colour needleColour;
        juce::Colour hubColour;
        float sweepMin = 0.0f; // degrees
        float sweepMax = 0.0f; // degrees, the larger sweep angle
        juce::Array<float> tickValues;
        bool hasVuRange = false;
        float vuMin = -20.0f;
        float vuMax = 3.0f;
        float referenceDbfs = -18.0f;
    };

    float width = 1600.0f;
    float height = 720.0f;
    float assetScale = 2.0f;
    std::vector<Knob> knobs;
    std::vector<Button> buttons;
    std::vector<Switch> switches;
    Meter meter;
    Meter outputMeter;

    // Reads a layout description. Never fails: whatever is missing, malformed or of the wrong type reads as 0, the
    // empty string, false or an empty list (a text that is not JSON gives a layout of size 0 x 0 and no controls).
    static FaceplateLayout parse(const juce::String& json);

    // Reads one meter object; an array element it indexes that is missing reads as 0.
    static Meter readMeter(const juce::var& object);
};
