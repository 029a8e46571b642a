/*
 * Checks FaceplateLayout in three ways: the starting values of a default-built layout, the
 * embedded layout text parsed and compared against a table of expected knobs, buttons and
 * switches, and a table of small JSON strings each run through FaceplateLayout::parse with its own
 * check. The helpers expectRect, expectEmpty and expectDefaultMeter hold the comparisons that many
 * cases share. Each ParseCase carries a readable name, which caseName turns into a gtest
 * identifier and PrintTo shows in failure output. A final test feeds deeply nested arrays to the
 * parser and checks that it still reads the keys that follow.
 */
#include "editor/EmbeddedResources.h"
#include "editor/FaceplateLayout.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace
{
// Layout numbers are written with two decimals and stored as float.
constexpr float unitTolerance = 1.0e-3f;

// Compares each of x, y, width and height within unitTolerance, so a value written as 221.66 and
// stored as float still matches exactly as written.
void expectRect(const juce::Rectangle<float>& r, float x, float y, float w, float h)
{
    EXPECT_NEAR(r.getX(), x, unitTolerance);
    EXPECT_NEAR(r.getY(), y, unitTolerance);
    EXPECT_NEAR(r.getWidth(), w, unitTolerance);
    EXPECT_NEAR(r.getHeight(), h, unitTolerance);
}

// The result parse gives when it reads nothing: zero size and asset scale and empty lists, not the
// record defaults of 1600, 720 and 2. Meters are not checked here.
void expectEmpty(const FaceplateLayout& layout)
{
    EXPECT_EQ(layout.width, 0.0f);
    EXPECT_EQ(layout.height, 0.0f);
    EXPECT_EQ(layout.assetScale, 0.0f);
    EXPECT_TRUE(layout.knobs.empty());
    EXPECT_TRUE(layout.buttons.empty());
    EXPECT_TRUE(layout.switches.empty());
}

// The values a Meter keeps when the layout text has no entry for it. An ARGB of 0 is fully
// transparent black. Sweep, rect and pivot are not checked.
void expectDefaultMeter(const FaceplateLayout::Meter& meter)
{
    EXPECT_EQ(meter.needleLength, 0.0f);
    EXPECT_EQ(meter.needleWidth, 2.0f);
    EXPECT_EQ(meter.hubRadius, 5.0f);
    EXPECT_EQ(meter.cornerRadius, 5.0f);
    EXPECT_EQ(meter.needleColour.getARGB(), 0u);
    EXPECT_EQ(meter.hubColour.getARGB(), 0u);
    EXPECT_FALSE(meter.hasVuRange);
    EXPECT_EQ(meter.vuMin, -20.0f);
    EXPECT_EQ(meter.vuMax, 3.0f);
    EXPECT_EQ(meter.referenceDbfs, -18.0f);
    EXPECT_TRUE(meter.tickValues.isEmpty());
}

// One row of expected values per knob. labels is only the number of label rectangles, not their
// positions.
struct ShippedKnob
{
    const char* param;
    const char* colour;
    float x, y, scale, hitRadius;
    int labels;
};

// The knobs of the embedded layout, in file order.
constexpr ShippedKnob shippedKnobs[] = {
    {"delayLowCut", "red", 221.66f, 297.0f, 0.86f, 37.84f, 6},
    {"delayHighCut", "red", 221.66f, 527.0f, 0.86f, 37.84f, 6},
    {"delayDuck", "dark", 916.59f, 527.0f, 0.86f, 37.84f, 5},
    {"delaySaturation", "dark", 395.39f, 527.0f, 0.86f, 37.84f, 6},
    {"delayHeads", "dark", 569.13f, 297.0f, 0.86f, 37.84f, 4},
    {"delayWowFlutter", "dark", 742.86f, 527.0f, 0.86f, 37.84f, 5},
    {"delayFeedback", "dark", 742.86f, 297.0f, 0.86f, 37.84f, 5},
    {"delayTone", "dark", 569.13f, 527.0f, 0.86f, 37.84f, 6},
    {"delayTime", "red", 1090.33f, 297.0f, 0.86f, 37.84f, 10},
    {"delayMix", "blue", 1090.33f, 527.0f, 0.86f, 37.84f, 5},
    {"delayMode", "dark", 395.39f, 297.0f, 0.86f, 37.84f, 4},
    {"delayWidth", "dark", 1387.0f, 295.0f, 0.86f, 37.84f, 5},
    {"outputGain", "blue", 1387.0f, 531.0f, 0.98f, 43.12f, 13},
};
} // namespace

TEST(FaceplateLayout, DefaultRecordsHoldTheirStartingValues)
{
    const FaceplateLayout layout;
    EXPECT_EQ(layout.width, 1600.0f);
    EXPECT_EQ(layout.height, 720.0f);
    EXPECT_EQ(layout.assetScale, 2.0f);
    expectDefaultMeter(layout.meter);
    expectDefaultMeter(layout.outputMeter);

    const FaceplateLayout::Knob knob;
    EXPECT_EQ(knob.scale, 1.0f);
    EXPECT_FALSE(knob.alternate.has_value());
    // Parse uses the same 0.5 when an alternate has no showFrom, as the parse cases below show.
    EXPECT_EQ(FaceplateLayout::Knob::Alternate{}.showFrom, 0.5f);
}

TEST(FaceplateLayout, EmbeddedLayoutDescribesThisFaceplate)
{
    const auto layout = FaceplateLayout::parse(karsvel::resources::layoutText());

    EXPECT_EQ(layout.width, 1600.0f);
    EXPECT_EQ(layout.height, 720.0f);
    EXPECT_EQ(layout.assetScale, 2.0f);
    expectDefaultMeter(layout.meter);
    expectDefaultMeter(layout.outputMeter);

    // ASSERT rather than EXPECT, so that the index loop below never reads past the end of
    // shippedKnobs.
    ASSERT_EQ(layout.knobs.size(), std::size(shippedKnobs));
    for (size_t i = 0; i < layout.knobs.size(); ++i)
    {
        const auto& knob = layout.knobs[i];
        const auto& expected = shippedKnobs[i];
        // Puts the knob's parameter name into every failure message from this iteration.
        SCOPED_TRACE(expected.param);
        EXPECT_EQ(knob.param, expected.param);
        EXPECT_EQ(knob.colour, expected.colour);
        EXPECT_NEAR(knob.centre.x, expected.x, unitTolerance);
        EXPECT_NEAR(knob.centre.y, expected.y, unitTolerance);
        EXPECT_NEAR(knob.scale, expected.scale, unitTolerance);
        EXPECT_NEAR(knob.hitRadius, expected.hitRadius, unitTolerance);
        EXPECT_FALSE(knob.reversed);
        ASSERT_EQ(knob.labels.size(), expected.labels);
        for (const auto& label : knob.labels)
            EXPECT_NEAR(label.getHeight(), i == 12 ? 13.72f : 11.18f, unitTolerance);
        // Only the delayTime knob has a first alternate scale; none has a second, third or fourth.
        EXPECT_EQ(knob.alternate.has_value(), knob.param == "delayTime");
        EXPECT_FALSE(knob.alternate2.has_value());
        EXPECT_FALSE(knob.alternate3.has_value());
        EXPECT_FALSE(knob.alternate4.has_value());
    }

    // The low-cut knob's printed values OFF, 50, 100, 200, 500, 1k.
    const auto& lowCut = layout.knobs[0].labels;
    // Labels come in file order around the knob. The centre of label 0 (168.69 + 9.17 = 177.86)
    // and of label 5 (260.34 + 5.1 = 265.44) lie about 43.8 left and right of the knob's x of
    // 221.66.
    expectRect(lowCut[0], 168.69f, 335.19f, 18.34f, 11.18f);
    expectRect(lowCut[1], 155.4f, 281.72f, 10.2f, 11.18f);
    expectRect(lowCut[2], 185.89f, 236.25f, 15.31f, 11.18f);
    expectRect(lowCut[3], 242.1f, 236.25f, 15.31f, 11.18f);
    expectRect(lowCut[4], 275.16f, 281.72f, 15.31f, 11.18f);
    expectRect(lowCut[5], 260.34f, 335.19f, 10.2f, 11.18f);

    // The delay-time knob's note scale, selected by the sync switch; its patches lie on the knob's part of the panel.
    const auto& note = *layout.knobs[8].alternate;
    EXPECT_EQ(note.param, "delayNote");
    EXPECT_EQ(note.switchParam, "delaySync");
    EXPECT_EQ(note.showFrom, 0.5f);
    EXPECT_FALSE(note.reversed);
    EXPECT_EQ(note.labels.size(), 9);
    ASSERT_FALSE(note.patches.isEmpty());
    // A 240 by 240 square centred on the delayTime knob at (1090.33, 297), spanning x 970.33 to
    // 1210.33 and y 177 to 417.
    const juce::Rectangle<float> knobArea(1090.33f - 120.0f, 297.0f - 120.0f, 240.0f, 240.0f);
    for (const auto& patch : note.patches)
        EXPECT_TRUE(knobArea.contains(patch)) << patch.toString();

    ASSERT_EQ(layout.buttons.size(), 1u);
    EXPECT_EQ(layout.buttons[0].param, "delayOn");
    expectRect(layout.buttons[0].rect, 624.28f, 635.0f, 40.0f, 40.0f);

    ASSERT_EQ(layout.switches.size(), 2u);
    EXPECT_EQ(layout.switches[0].param, "masterBypass");
    expectRect(layout.switches[0].slot, 1369.0f, 77.0f, 36.0f, 56.0f);
    EXPECT_EQ(layout.switches[1].param, "delaySync");
    // The second switch is delaySync, the one the delay-time alternate names as its switchParam.
    expectRect(layout.switches[1].slot, 898.59f, 272.0f, 36.0f, 56.0f);
}

namespace
{
// One layout text and what the parser must make of it.
struct ParseCase
{
    const char* name;
    const char* json;
    std::function<void(const FaceplateLayout&)> check;
};

// Reading rules come first, then malformed input. Each check gets the result of parsing its json
// and asserts on it.
const ParseCase parseCases[] = {
    // Reading rules.
    {"knob without scale or hit radius reads 0", R"({"knobs": [{"param": "delayTime"}]})",
     [](const FaceplateLayout& l)
     {
         ASSERT_EQ(l.knobs.size(), 1u);
         EXPECT_EQ(l.knobs[0].param, "delayTime");
         // A knob read from text gets 0 for a missing scale, not the Knob default of 1.0.
         EXPECT_EQ(l.knobs[0].scale, 0.0f);
         EXPECT_EQ(l.knobs[0].hitRadius, 0.0f);
         EXPECT_EQ(l.knobs[0].colour, "");
         EXPECT_FALSE(l.knobs[0].reversed);
         EXPECT_TRUE(l.knobs[0].labels.isEmpty());
     }},
    {"missing top-level numbers read 0, not the record defaults", R"({"knobs": []})",
     [](const FaceplateLayout& l) { expectEmpty(l); }},
    {"alternate without showFrom shows from 0.5, with showFrom 0 from 0",
     R"({"knobs": [{"alternate": {"param": "a", "switch": "s"}}, {"alternate": {"param": "b", "showFrom": 0}}]})",
     [](const FaceplateLayout& l)
     {
         ASSERT_EQ(l.knobs.size(), 2u);
         ASSERT_TRUE(l.knobs[0].alternate.has_value());
         EXPECT_EQ(l.knobs[0].alternate->param, "a");
         EXPECT_EQ(l.knobs[0].alternate->switchParam, "s");
         // With showFrom missing, the alternate gets 0.5; an explicit 0 in the second knob is kept
         // as 0.
         EXPECT_EQ(l.knobs[0].alternate->showFrom, 0.5f);
         ASSERT_TRUE(l.knobs[1].alternate.has_value());
         EXPECT_EQ(l.knobs[1].alternate->showFrom, 0.0f);
     }},
    {"alternate3 without alternate2 fills only the third", R"({"knobs": [{"alternate3": {"param": "c"}}]})",
     [](const FaceplateLayout& l)
     {
         ASSERT_EQ(l.knobs.size(), 1u);
         EXPECT_FALSE(l.knobs[0].alternate.has_value());
         EXPECT_FALSE(l.knobs[0].alternate2.has_value());
         // Each alternate key fills only its own slot, so a gap before it is allowed.
         ASSERT_TRUE(l.knobs[0].alternate3.has_value());
         EXPECT_EQ(l.knobs[0].alternate3->param, "c");
         EXPECT_FALSE(l.knobs[0].alternate4.has_value());
     }},
    {"alternate labels are rects of their rect member, patches are rects themselves",
     R"({"knobs": [{"alternate4": {"reversed": true,
                                  "labels": [{"text": "1/4", "rect": {"x": 1, "y": 2, "w": 3, "h": 4}}],
                                  "patches": [{"x": 5, "y": 6, "w": 7, "h": 8}, {"rect": {"x": 9}}]}}]})",
     [](const FaceplateLayout& l)
     {
         ASSERT_EQ(l.knobs.size(), 1u);
         ASSERT_TRUE(l.knobs[0].alternate4.has_value());
         const auto& a = *l.knobs[0].alternate4;
         EXPECT_TRUE(a.reversed);
         ASSERT_EQ(a.labels.size(), 1);
         expectRect(a.labels[0], 1, 2, 3, 4);
         ASSERT_EQ(a.patches.size(), 2);
         expectRect(a.patches[0], 5, 6, 7, 8);
         // The second patch has a rect member instead of its own x, y, w and h. Patches are read
         // as rectangles directly, so it reads as all zeros.
         expectRect(a.patches[1], 0, 0, 0, 0);
     }},
    {"no meter keeps the meter defaults", R"({"width": 10, "height": 20, "assetScale": 3})",
     [](const FaceplateLayout& l)
     {
         EXPECT_EQ(l.width, 10.0f);
         EXPECT_EQ(l.height, 20.0f);
         EXPECT_EQ(l.assetScale, 3.0f);
         // With no meter keys, both meters keep their defaults, unlike the top-level numbers,
         // which read 0 when missing.
         expectDefaultMeter(l.meter);
         expectDefaultMeter(l.outputMeter);
     }},
    {"a present meter reads missing numbers as 0 and sorts its sweep",
     R"({"meter": {"sweepDegrees": [40, -40], "needleColour": "7f102030", "tickValues": [-20, -10, 0, 3],
                   "rect": {"x": 1, "y": 2, "w": 3, "h": 4}, "pivot": {"x": 5, "y": 6}, "needleLength": 50}})",
     [](const FaceplateLayout& l)
     {
         const auto& m = l.meter;
         // Once a meter object is present, its missing numbers read 0 rather than the defaults of
         // 2, 5 and 5.
         EXPECT_EQ(m.needleWidth, 0.0f);
         EXPECT_EQ(m.hubRadius, 0.0f);
         EXPECT_EQ(m.cornerRadius, 0.0f);
         EXPECT_EQ(m.needleLength, 50.0f);
         EXPECT_EQ(m.sweepMin, 40.0f);
         EXPECT_EQ(m.sweepMax, 40.0f);
         EXPECT_EQ(m.needleColour.getARGB(), 0xff102030u);
         // A missing hubColour in a present meter reads as opaque black, 0xff000000, not the
         // default transparent 0.
         EXPECT_EQ(m.hubColour.getARGB(), 0xff000000u);
         expectRect(m.rect, 1, 2, 3, 4);
         EXPECT_EQ(m.pivot, juce::Point<float>(5, 6));
         EXPECT_EQ(m.tickValues, juce::Array<float>({-20.0f, -10.0f, 0.0f, 3.0f}));
         // Without vuRange, the vu fields keep their defaults even though the meter itself is
         // present.
         EXPECT_FALSE(m.hasVuRange);
         EXPECT_EQ(m.vuMin, -20.0f);
         EXPECT_EQ(m.vuMax, 3.0f);
         EXPECT_EQ(m.referenceDbfs, -18.0f);
         expectDefaultMeter(l.outputMeter);
     }},
    {"a vu range replaces the defaults, without referenceDbfs it reads 0",
     R"({"outputMeter": {"sweepDegrees": [-50, 50], "vuRange": [6, -30]}})",
     [](const FaceplateLayout& l)
     {
         const auto& m = l.outputMeter;
         EXPECT_EQ(m.sweepMin, -50.0f);
         EXPECT_EQ(m.sweepMax, 50.0f);
         EXPECT_TRUE(m.hasVuRange);
         EXPECT_EQ(m.vuMin, 6.0f);
         EXPECT_EQ(m.vuMax, 6.0f);
         // When a vuRange is given, a missing referenceDbfs reads 0 rather than -18.
         EXPECT_EQ(m.referenceDbfs, 0.0f);
         expectDefaultMeter(l.meter);
     }},
    {"buttons and switches in file order",
     R"({"buttons": [{"param": "delayOn", "rect": {"x": 1, "y": 2, "w": 3, "h": 4}}],
        "switches": [{"param": "a", "slot": {"x": 5, "y": 6, "w": 7, "h": 8}}, {"param": "b"}]})",
     [](const FaceplateLayout& l)
     {
         ASSERT_EQ(l.buttons.size(), 1u);
         EXPECT_EQ(l.buttons[0].param, "delayOn");
         expectRect(l.buttons[0].rect, 1, 2, 3, 4);
         ASSERT_EQ(l.switches.size(), 2u);
         EXPECT_EQ(l.switches[0].param, "a");
         expectRect(l.switches[0].slot, 5, 6, 7, 8);
         EXPECT_EQ(l.switches[1].param, "b");
         // A switch without a slot reads a zero rectangle.
         expectRect(l.switches[1].slot, 0, 0, 0, 0);
     }},

    // Malformed and hostile input: no crash, zeros and empties.
    {"empty text", "", [](const FaceplateLayout& l) { expectEmpty(l); }},
    {"not JSON", "width = 1600", [](const FaceplateLayout& l) { expectEmpty(l); }},
    {"truncated document", R"({"width": 1600, "height": 720, "knobs": [{"param": "delayTime", "centre": {"x": 1)",
     [](const FaceplateLayout& l) { expectEmpty(l); }},
    {"top level is an array", "[1600, 720, 2]", [](const FaceplateLayout& l) { expectEmpty(l); }},
    {"top level is a number", "1600", [](const FaceplateLayout& l) { expectEmpty(l); }},
    {"top level is a string", R"("layout")", [](const FaceplateLayout& l) { expectEmpty(l); }},
    {"top level is null", "null", [](const FaceplateLayout& l) { expectEmpty(l); }},
    {"numbers of the wrong type", R"({"width": [1600], "height": {"h": 720}, "assetScale": null})",
     [](const FaceplateLayout& l) { expectEmpty(l); }},
    {"numbers written as text or booleans convert", R"({"width": "1600", "height": true, "assetScale": "abc"})",
     [](const FaceplateLayout& l)
     {
         // Text "1600" converts to 1600 and true to 1; text that is not a number, "abc", converts
         // to 0.
         EXPECT_EQ(l.width, 1600.0f);
         EXPECT_EQ(l.height, 1.0f);
         EXPECT_EQ(l.assetScale, 0.0f);
     }},
    {"lists that are not arrays read empty",
     R"({"knobs": {"param": "delayTime"}, "buttons": 5, "switches": "masterBypass"})",
     [](const FaceplateLayout& l) { expectEmpty(l); }},
    {"list elements that are not objects read as empty records", R"({"knobs": [5, "x", null, [], true],
        "buttons": [1], "switches": [[1, 2]]})",
     [](const FaceplateLayout& l)
     {
         // Each element that is not an object still adds one empty record, so the count matches
         // the array's five elements.
         ASSERT_EQ(l.knobs.size(), 5u);
         for (const auto& k : l.knobs)
         {
             EXPECT_TRUE(k.param.isEmpty());
             EXPECT_EQ(k.centre, juce::Point<float>());
             EXPECT_EQ(k.scale, 0.0f);
             EXPECT_TRUE(k.labels.isEmpty());
             EXPECT_FALSE(k.alternate.has_value());
         }
         ASSERT_EQ(l.buttons.size(), 1u);
         EXPECT_TRUE(l.buttons[0].param.isEmpty());
         ASSERT_EQ(l.switches.size(), 1u);
         EXPECT_TRUE(l.switches[0].slot.isEmpty());
     }},
    {"points, rectangles and labels of the wrong shape read 0",
     R"({"knobs": [{"param": 12, "centre": [1, 2], "labels": [5, {"rect": "x"}, {}, {"rect": {"x": "3", "w": [4]}}]},
                   {"centre": {"x": 1}, "labels": "OFF"}]})",
     [](const FaceplateLayout& l)
     {
         ASSERT_EQ(l.knobs.size(), 2u);
         // A numeric param is read as the text "12".
         EXPECT_EQ(l.knobs[0].param, "12");
         EXPECT_EQ(l.knobs[0].centre, juce::Point<float>());
         ASSERT_EQ(l.knobs[0].labels.size(), 4);
         expectRect(l.knobs[0].labels[0], 0, 0, 0, 0);
         expectRect(l.knobs[0].labels[1], 0, 0, 0, 0);
         expectRect(l.knobs[0].labels[2], 0, 0, 0, 0);
         // In the last label, x comes from the text "3" and w from an array reads 0, giving (3, 0,
         // 0, 0).
         expectRect(l.knobs[0].labels[3], 3, 0, 0, 0);
         // A centre with only x reads (1, 0); a labels value that is text, not an array, reads as
         // no labels.
         EXPECT_EQ(l.knobs[1].centre, juce::Point<float>(1, 0));
         EXPECT_TRUE(l.knobs[1].labels.isEmpty());
     }},
    {"an alternate that is not an object is present and empty", R"({"knobs": [{"alternate": 5, "alternate2": null}]})",
     [](const FaceplateLayout& l)
     {
         ASSERT_EQ(l.knobs.size(), 1u);
         // A non-object alternate still counts as present, with the defaults of an empty
         // Alternate; a null alternate2 is present as well.
         ASSERT_TRUE(l.knobs[0].alternate.has_value());
         EXPECT_TRUE(l.knobs[0].alternate->param.isEmpty());
         EXPECT_EQ(l.knobs[0].alternate->showFrom, 0.5f);
         EXPECT_TRUE(l.knobs[0].alternate->patches.isEmpty());
         ASSERT_TRUE(l.knobs[0].alternate2.has_value());
     }},
    {"short or missing meter arrays read the missing elements as 0",
     R"({"meter": {"sweepDegrees": [30], "vuRange": []}, "outputMeter": {"sweepDegrees": "wide", "vuRange": [-7]}})",
     [](const FaceplateLayout& l)
     {
         EXPECT_EQ(l.meter.sweepMin, 30.0f);
         EXPECT_EQ(l.meter.sweepMax, 30.0f);
         // An empty vuRange array still sets hasVuRange, and its missing elements read 0.
         EXPECT_TRUE(l.meter.hasVuRange);
         EXPECT_EQ(l.meter.vuMin, 0.0f);
         EXPECT_EQ(l.meter.vuMax, 0.0f);
         EXPECT_EQ(l.outputMeter.sweepMin, 0.0f);
         EXPECT_EQ(l.outputMeter.sweepMax, 0.0f);
         // The one-element range [-7] gives vuMin -7 and a missing vuMax of 0.
         EXPECT_EQ(l.outputMeter.vuMin, -7.0f);
         EXPECT_EQ(l.outputMeter.vuMax, 0.0f);
     }},
    {"a meter that is not an object reads as an all-zero meter", R"({"meter": 7})",
     [](const FaceplateLayout& l)
     {
         // The vu fields keep -20 because there is no vuRange, while needle width and hub radius
         // read 0 and colours read opaque black.
         EXPECT_EQ(l.meter.needleWidth, 0.0f);
         EXPECT_EQ(l.meter.hubRadius, 0.0f);
         EXPECT_EQ(l.meter.needleColour.getARGB(), 0xff000000u);
         EXPECT_FALSE(l.meter.hasVuRange);
         EXPECT_EQ(l.meter.vuMin, -20.0f);
     }},
    {"meter values of the wrong type", R"({"meter": {"tickValues": [1, "2", null, [3], {"v": 4}], "needleColour": 5,
        "hubColour": "not a colour", "needleWidth": "wide"}})",
     [](const FaceplateLayout& l)
     {
         // Each tick element yields one value: the text "2" converts to 2, while null, an array
         // and an object read 0.
         EXPECT_EQ(l.meter.tickValues, juce::Array<float>({1.0f, 2.0f, 0.0f, 0.0f, 0.0f}));
         // A numeric colour is taken as the ARGB value 5 and made opaque: 0xff000005.
         EXPECT_EQ(l.meter.needleColour.getARGB(), 0xff000005u);
         EXPECT_EQ(l.meter.needleWidth, 0.0f);
     }},
    {"deeply nested arrays in a list",
     R"({"knobs": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})",
     [](const FaceplateLayout& l) { EXPECT_EQ(l.knobs.size(), 1u); }},
    {"unknown keys are ignored", R"({"width": 5, "sections": [{"title": "X"}], "scaleArcDegrees": [-1, 1],
        "knobs": [{"param": "a", "name": {"x": 1}, "labels": [{"text": "0", "rect": {"x": 1, "y": 1, "w": 1, "h": 1}}]}]})",
     [](const FaceplateLayout& l)
     {
         // Keys the layout does not use are skipped, and the known keys beside them are still
         // read.
         EXPECT_EQ(l.width, 5.0f);
         ASSERT_EQ(l.knobs.size(), 1u);
         EXPECT_EQ(l.knobs[0].labels.size(), 1);
     }},
};

// gtest calls this to print a parameter, so failure messages show the case's name instead of raw
// bytes.
void PrintTo(const ParseCase& parseCase, std::ostream* os)
{
    *os << parseCase.name;
}

class FaceplateLayoutParse : public ::testing::TestWithParam<ParseCase>
{
};

// Replaces each character that is not a letter or digit with '_', because gtest names may only
// contain letters, digits and underscores. For example, "empty text" becomes "empty_text". Names
// must stay distinct after this mapping.
juce::String caseName(const ::testing::TestParamInfo<ParseCase>& info)
{
    juce::String name;
    for (auto c : juce::String(info.param.name))
        name += juce::CharacterFunctions::isLetterOrDigit(c) ? juce::String::charToString(c) : juce::String("_");
    return name;
}
} // namespace

TEST_P(FaceplateLayoutParse, ReadsWhatIsThereAndZeroForTheRest)
{
    // Parses the case's JSON and hands the whole result to the case's own check.
    GetParam().check(FaceplateLayout::parse(GetParam().json));
}

// Runs every entry of parseCases as its own test under the prefix Cases, named by caseName.
INSTANTIATE_TEST_SUITE_P(Cases, FaceplateLayoutParse, ::testing::ValuesIn(parseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& parseCase)
                         { return caseName(parseCase).toStdString(); });

TEST(FaceplateLayout, DeepNestingDoesNotCrash)
{
    // A few hundred levels of nesting stay well within the parser's stack use.
    const auto depth = 400;
    // Builds {"knobs": [[[...]]], "width": 3} with 400 levels of nesting. The outer array has one
    // element, and width follows the nesting, so reading 3 shows that parsing went on past it.
    const auto json = "{\"knobs\": " + juce::String::repeatedString("[", depth) +
                      juce::String::repeatedString("]", depth) + ", \"width\": 3}";
    const auto layout = FaceplateLayout::parse(json);
    EXPECT_EQ(layout.width, 3.0f);
    EXPECT_EQ(layout.knobs.size(), 1u);
}
