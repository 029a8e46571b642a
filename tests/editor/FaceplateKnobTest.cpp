#include "TestSupport.h"
#include "editor/WidgetEvents.h"

#include "editor/EmbeddedResources.h"
#include "editor/FaceplateLayout.h"
#include "editor/FaceplateWidgets.h"
#include "engine/shell/ParameterIds.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cmath>

using karsvel::test::click;
using karsvel::test::drag;
using karsvel::test::HostView;
using karsvel::test::mouseAt;
using karsvel::test::PreparedProcessor;
using karsvel::test::wheelNotch;

namespace
{
using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

const juce::ModifierKeys alt{juce::ModifierKeys::altModifier};
const juce::ModifierKeys shift{juce::ModifierKeys::shiftModifier};

// One knob of the shipped layout on a faceplate-sized parent, bound to its parameter as the editor binds it.
struct KnobBench
{
    explicit KnobBench(const juce::String& id, std::function<void(FaceplateLayout::Knob&)> edit = {})
    {
        parent.setBounds(0, 0, 1600, 720);
        for (const auto& k : layout.knobs)
            if (k.param == id)
                record = k;
        EXPECT_EQ(record.param, id);
        if (edit)
            edit(record);

        parameter = tree().getParameter(record.param);
        knob = std::make_unique<FaceplateKnob>(
            record, *parameter, karsvel::resources::image(BinaryData::cap_dark_png, BinaryData::cap_dark_pngSize),
            karsvel::resources::image(BinaryData::cap_light_png, BinaryData::cap_light_pngSize),
            karsvel::resources::image(BinaryData::panel_lit_png, BinaryData::panel_lit_pngSize), layout.assetScale);
        parent.addAndMakeVisible(*knob);
        attachment = std::make_unique<SliderAttachment>(tree(), record.param, *knob);
        knob->setDoubleClickReturnValue(true, parameter->convertFrom0to1(parameter->getDefaultValue()),
                                        juce::ModifierKeys::altModifier);
        knob->setPopupDisplayEnabled(true, true, &parent, 1500);
    }

    ~KnobBench()
    {
        attachment.reset();
        knob.reset();
    }

    juce::AudioProcessorValueTreeState& tree() { return fixture.processor->parameters; }
    float value() const { return parameter->convertFrom0to1(parameter->getValue()); }
    void set(float v) { fixture.set(record.param, v); }

    // The centre of printed value `i` in the knob's coordinates.
    juce::Point<float> printed(int i) const { return knob->printedValues()[i].getCentre() - knob->origin; }
    juce::Point<float> cap() const { return knob->centre; }

    PreparedProcessor fixture;
    FaceplateLayout layout = FaceplateLayout::parse(karsvel::resources::layoutText());
    FaceplateLayout::Knob record;
    juce::Component parent;
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<FaceplateKnob> knob;
    std::unique_ptr<SliderAttachment> attachment;
    HostView host{*fixture.processor};
};
} // namespace

TEST(FaceplateKnob, BoundsHitCircleAndNameFromTheLayout)
{
    struct Case
    {
        const char* id;
        juce::Rectangle<int> bounds;
        const char* title;
    };
    const Case cases[] = {{karsvel::ids::delayLowCut, {146, 227, 154, 129}, "Delay Low Cut"},
                          {karsvel::ids::delayTime, {1011, 220, 157, 136}, "Delay Time"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        KnobBench bench(c.id);
        EXPECT_EQ(bench.knob->getBounds(), c.bounds);
        EXPECT_EQ(bench.knob->getName(), c.id);
        EXPECT_EQ(bench.knob->getTitle(), c.title);
        EXPECT_EQ(bench.knob->origin, c.bounds.getPosition().toFloat());
        EXPECT_EQ(bench.knob->centre, bench.record.centre - c.bounds.getPosition().toFloat());
        EXPECT_EQ(bench.knob->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ(bench.knob->getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_TRUE(bench.knob->getWantsKeyboardFocus());
        EXPECT_TRUE(bench.knob->isScrollWheelEnabled());
    }

    // The hit circle is 1.45 x 37.84 = 54.868 units around the centre (75.66, 70) of the first knob; straight below
    // it no printed value is near.
    KnobBench bench(karsvel::ids::delayLowCut);
    EXPECT_TRUE(bench.knob->hitTest(76, 124));  // 54.001 from the centre
    EXPECT_FALSE(bench.knob->hitTest(76, 125)); // 55.001
    EXPECT_FALSE(bench.knob->hitTest(2, 2));    // a corner of the bounds: falls through to the faceplate
    // Printed values are hot, also beyond the circle.
    const auto off = bench.printed(0).roundToInt();
    EXPECT_TRUE(bench.knob->hitTest(off.x, off.y));
}

TEST(FaceplateKnob, PrintedValueReachIsEightUnits)
{
    KnobBench bench(karsvel::ids::delayLowCut);
    const auto first = bench.record.labels[0]; // "OFF", below left
    const float y = first.getCentreY();
    EXPECT_EQ(bench.knob->labelAt({first.getX() - 8.0f, y}), 0);
    EXPECT_EQ(bench.knob->labelAt({first.getX() - 8.01f, y}), -1);
    EXPECT_EQ(bench.knob->labelAt(first.getCentre()), 0);

    // Through the mouse: 8 units off it jumps to "OFF", 8.01 units off it is an ordinary press (no change).
    bench.set(500.0f);
    click(*bench.knob, juce::Point<float>(first.getX() - 8.01f, y) - bench.knob->origin);
    EXPECT_NEAR(bench.value(), 500.0f, 0.5f);
    click(*bench.knob, juce::Point<float>(first.getX() - 8.0f, y) - bench.knob->origin);
    EXPECT_NEAR(bench.value(), 20.0f, 0.01f); // the box's angle stands for the scale's start within 0.005 Hz
    EXPECT_EQ(bench.parameter->getCurrentValueAsText(), "Off");
}

TEST(FaceplateKnob, NearestPrintedValueWinsAndTiesKeepTheEarlier)
{
    KnobBench bench(karsvel::ids::delayFeedback,
                    [](FaceplateLayout::Knob& k)
                    {
                        k.labels.clear();
                        k.labels.add({700.0f, 230.0f, 10.0f, 10.0f});
                        k.labels.add({720.0f, 230.0f, 10.0f, 10.0f});
                    });
    EXPECT_EQ(bench.knob->labelAt({715.0f, 235.0f}), 0); // exactly between: the earlier one
    EXPECT_EQ(bench.knob->labelAt({714.0f, 235.0f}), 0);
    EXPECT_EQ(bench.knob->labelAt({716.0f, 235.0f}), 1);
    // Both inside reach with equal edge distance, the nearer centre decides.
    EXPECT_EQ(bench.knob->labelAt({715.0f, 229.0f}), 0);
}

namespace
{
struct PrintedValue
{
    const char* id;
    int label;
    const char* text; // the parameter's value text after the click
};

void PrintTo(const PrintedValue& v, std::ostream* os)
{
    *os << v.id << " #" << v.label;
}

class PrintedValueClick : public ::testing::TestWithParam<PrintedValue>
{
};
} // namespace

// A click on a printed value sets exactly the value printed there, as one complete host-visible change.
TEST_P(PrintedValueClick, LandsOnTheValuePrinted)
{
    const auto expected = GetParam();
    KnobBench bench(expected.id);
    bench.host.clear();
    click(*bench.knob, bench.printed(expected.label));
    EXPECT_EQ(bench.parameter->getCurrentValueAsText(), expected.text);
    EXPECT_EQ(bench.host.sequence(expected.id), "bce");
    EXPECT_EQ(bench.knob->litValue(), expected.label);
    EXPECT_FALSE(bench.knob->held);
}

INSTANTIATE_TEST_SUITE_P(ShippedScales, PrintedValueClick,
                         ::testing::Values(PrintedValue{karsvel::ids::delayLowCut, 4, "500 Hz"},
                                           PrintedValue{karsvel::ids::delayHighCut, 1, "3.00 kHz"},
                                           PrintedValue{karsvel::ids::delayFeedback, 3, "75"},
                                           PrintedValue{karsvel::ids::delayMix, 4, "100"},
                                           PrintedValue{karsvel::ids::delayMode, 2, "Reverse"},
                                           PrintedValue{karsvel::ids::delayHeads, 2, "2+3"},
                                           PrintedValue{karsvel::ids::delayTone, 2, "4.0"},
                                           PrintedValue{karsvel::ids::delayDuck, 2, "-20.0"},
                                           PrintedValue{karsvel::ids::outputGain, 9, "6.0"},
                                           PrintedValue{karsvel::ids::delayTime, 5, "300 ms"}),
                         [](const ::testing::TestParamInfo<PrintedValue>& v)
                         { return std::string(v.param.id) + std::to_string(v.param.label); });

TEST(FaceplateKnob, ReversedScaleClickSetsTheMirroredValue)
{
    KnobBench bench(karsvel::ids::delayFeedback, [](FaceplateLayout::Knob& k) { k.reversed = true; });
    click(*bench.knob, bench.printed(1)); // the "25" mark, read backwards
    EXPECT_NEAR(bench.value(), 75.0f, 1e-3f);
    EXPECT_EQ(bench.knob->litValue(), 1);
}

TEST(FaceplateKnob, OnePrintedValueIsAnOrdinaryPressButStillHotAndLit)
{
    KnobBench bench(karsvel::ids::delayFeedback,
                    [](FaceplateLayout::Knob& k) { k.labels.removeRange(1, k.labels.size() - 1); });
    bench.set(60.0f);
    bench.host.clear();
    const auto at = bench.printed(0);
    click(*bench.knob, at);
    EXPECT_NEAR(bench.value(), 60.0f, 1e-3f);
    EXPECT_EQ(bench.host.count('c', karsvel::ids::delayFeedback), 0);

    bench.knob->mouseMove(mouseAt(*bench.knob, at, {}));
    EXPECT_TRUE(bench.knob->getMouseCursor() == juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
    EXPECT_EQ(bench.knob->litValue(), 0);
    bench.knob->mouseMove(mouseAt(*bench.knob, bench.cap(), {}));
    EXPECT_TRUE(bench.knob->getMouseCursor() == juce::MouseCursor(juce::MouseCursor::NormalCursor));
}

TEST(FaceplateKnob, DragCoversTheRangeIn220UnitsOr1100WithShift)
{
    struct Case
    {
        const char* name;
        juce::ModifierKeys mods;
        juce::Point<float> step; // per drag event
        int events;
        bool reversed;
        float expected; // value after the drag, from the minimum
    };
    const Case cases[] = {
        {"right", {}, {22.0f, 0.0f}, 10, false, 100.0f},
        {"up", {}, {0.0f, -22.0f}, 10, false, 100.0f},
        {"half way", {}, {11.0f, 0.0f}, 10, false, 50.0f},
        {"shift", shift, {22.0f, 0.0f}, 10, false, 20.0f},
        {"shift, whole way", shift, {110.0f, 0.0f}, 10, false, 100.0f},
        {"reversed knob, left", {}, {-22.0f, 0.0f}, 10, true, 100.0f},
        {"reversed knob, right", {}, {22.0f, 0.0f}, 10, true, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        KnobBench bench(karsvel::ids::delayFeedback, [&](FaceplateLayout::Knob& k) { k.reversed = c.reversed; });
        bench.set(0.0f);
        bench.host.clear();

        std::vector<juce::Point<float>> path;
        auto p = bench.cap();
        for (int i = 0; i < c.events; ++i)
            path.push_back(p += c.step);
        drag(*bench.knob, bench.cap(), path, c.mods);

        EXPECT_NEAR(bench.value(), c.expected, 1e-3f);
        // One gesture for the whole drag, every write inside it.
        const auto seq = bench.host.sequence(karsvel::ids::delayFeedback);
        EXPECT_EQ(seq.front(), 'b');
        EXPECT_EQ(seq.back(), 'e');
        EXPECT_EQ(bench.host.count('b', karsvel::ids::delayFeedback), 1);
        EXPECT_EQ(bench.host.faults(), "");
        EXPECT_FALSE(bench.knob->held);
    }
}

TEST(FaceplateKnob, AltClickResetsAsOneGestureAndEndsThePress)
{
    KnobBench bench(karsvel::ids::delayFeedback);
    bench.set(80.0f);
    bench.host.clear();

    // Alt-press on the cap, then a drag and a release: the knob returns to 25 and stays there.
    auto& knob = *bench.knob;
    const auto altButton = alt.withFlags(juce::ModifierKeys::leftButtonModifier);
    knob.mouseDown(mouseAt(knob, bench.cap(), altButton));
    EXPECT_NEAR(bench.value(), 25.0f, 1e-3f);
    EXPECT_TRUE(knob.held);
    for (int i = 1; i <= 5; ++i)
        knob.mouseDrag(mouseAt(knob, bench.cap() + juce::Point<float>(10.0f * i, 0.0f),
                               juce::ModifierKeys::leftButtonModifier, bench.cap()));
    knob.mouseUp(mouseAt(knob, bench.cap() + juce::Point<float>(50.0f, 0.0f), {}, bench.cap()));

    EXPECT_NEAR(bench.value(), 25.0f, 1e-3f);
    EXPECT_EQ(bench.host.sequence(karsvel::ids::delayFeedback), "bce");
    EXPECT_FALSE(knob.held);

    // Alt on a printed value jumps to that value instead.
    bench.host.clear();
    click(knob, bench.printed(4), alt);
    EXPECT_NEAR(bench.value(), 100.0f, 1e-3f);
    EXPECT_EQ(bench.host.sequence(karsvel::ids::delayFeedback), "bce");
}

namespace
{
// Two clicks at one place as the mouse source delivers them: the double-click comes after the second release.
void doubleClick(juce::Component& c, juce::Point<float> at)
{
    const juce::ModifierKeys button{juce::ModifierKeys::leftButtonModifier};
    c.mouseDown(mouseAt(c, at, button));
    c.mouseUp(mouseAt(c, at, {}));
    c.mouseDown(mouseAt(c, at, button, at, 2));
    c.mouseUp(mouseAt(c, at, {}, at, 2));
    c.mouseDoubleClick(mouseAt(c, at, {}, at, 2));
}
} // namespace

TEST(FaceplateKnob, DoubleClickReturnsToDefaultExceptOnAPrintedValue)
{
    KnobBench bench(karsvel::ids::delayFeedback);
    bench.set(80.0f);
    bench.host.clear();
    doubleClick(*bench.knob, bench.cap());
    EXPECT_NEAR(bench.value(), 25.0f, 1e-3f);
    EXPECT_EQ(bench.host.faults(), "");

    // On a printed value the knob jumps there and stays.
    bench.host.clear();
    doubleClick(*bench.knob, bench.printed(3));
    EXPECT_NEAR(bench.value(), 75.0f, 1e-3f);
    EXPECT_EQ(bench.host.sequence(karsvel::ids::delayFeedback), "bcebe");
}

TEST(FaceplateKnob, WheelStepsAreCompleteGesturesOfPointSixPerUnit)
{
    KnobBench bench(karsvel::ids::delayFeedback);
    auto& knob = *bench.knob;
    const auto at = mouseAt(knob, bench.cap(), {});
    bench.set(50.0f);
    bench.host.clear();

    knob.mouseWheelMove(at, wheelNotch(0.05f)); // 0.03 of the travel
    EXPECT_NEAR(bench.value(), 53.0f, 1e-3f);
    knob.mouseWheelMove(at, wheelNotch(0.05f));
    EXPECT_NEAR(bench.value(), 56.0f, 1e-3f);
    EXPECT_EQ(bench.host.sequence(karsvel::ids::delayFeedback), "bcebce");

    // Horizontal wheels count leftward as up; a reversed wheel runs the other way.
    knob.mouseWheelMove(at, wheelNotch(0.0f, -0.05f));
    EXPECT_NEAR(bench.value(), 59.0f, 1e-3f);
    knob.mouseWheelMove(at, wheelNotch(0.05f, 0.0f, true));
    EXPECT_NEAR(bench.value(), 56.0f, 1e-3f);

    // The host moves the knob more than 0.02 away: the next notch starts from there.
    bench.set(20.0f);
    knob.mouseWheelMove(at, wheelNotch(0.05f));
    EXPECT_NEAR(bench.value(), 23.0f, 1e-3f);
    // A move of 0.02 or less keeps the wheel's own count: tiny steps still add up.
    knob.mouseWheelMove(at, wheelNotch(0.005f)); // 0.003: 23.3, shown as 23
    knob.mouseWheelMove(at, wheelNotch(0.005f)); // 23.6, shown as 24
    EXPECT_NEAR(bench.value(), 24.0f, 1e-3f);
    EXPECT_EQ(bench.host.faults(), "");

    // Disabled: nothing.
    knob.setEnabled(false);
    knob.mouseWheelMove(at, wheelNotch(0.5f));
    EXPECT_NEAR(bench.value(), 24.0f, 1e-3f);
}

TEST(FaceplateKnob, LinuxWheelNotchesStepAChoice)
{
    KnobBench bench(karsvel::ids::delayMode);
    auto& knob = *bench.knob;
    const auto at = mouseAt(knob, bench.cap(), {});
    EXPECT_EQ(bench.parameter->getCurrentValueAsText(), "Tape");

    // One notch is 50/256 of wheel delta, 0.117 of the travel: less than a stop. Two notches reach Ping-Pong.
    knob.mouseWheelMove(at, wheelNotch(karsvel::test::linuxWheelNotch));
    EXPECT_EQ(bench.parameter->getCurrentValueAsText(), "Tape");
    knob.mouseWheelMove(at, wheelNotch(karsvel::test::linuxWheelNotch));
    EXPECT_EQ(bench.parameter->getCurrentValueAsText(), "Ping-Pong");
    for (int i = 0; i < 6; ++i)
        knob.mouseWheelMove(at, wheelNotch(karsvel::test::linuxWheelNotch));
    EXPECT_EQ(bench.parameter->getCurrentValueAsText(), "Octave");
    for (int i = 0; i < 9; ++i)
        knob.mouseWheelMove(at, wheelNotch(-karsvel::test::linuxWheelNotch));
    EXPECT_EQ(bench.parameter->getCurrentValueAsText(), "Tape");
    EXPECT_EQ(bench.host.faults(), "");
}

TEST(FaceplateKnob, ArrowKeysStepByTheParametersStops)
{
    struct Case
    {
        const char* id;
        float from;
        juce::KeyPress key;
        float expectedNormalised;
    };
    const Case cases[] = {
        {karsvel::ids::delayMode, 0.0f, juce::KeyPress(juce::KeyPress::upKey), 1.0f / 3.0f},
        {karsvel::ids::delayMode, 0.0f, juce::KeyPress(juce::KeyPress::rightKey), 1.0f / 3.0f},
        {karsvel::ids::delayMode, 3.0f, juce::KeyPress(juce::KeyPress::leftKey), 2.0f / 3.0f},
        {karsvel::ids::delayMode, 3.0f, juce::KeyPress(juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0),
         1.0f},
        {karsvel::ids::delayFeedback, 50.0f, juce::KeyPress(juce::KeyPress::upKey), 0.52f},
        {karsvel::ids::delayFeedback, 50.0f, juce::KeyPress(juce::KeyPress::downKey), 0.48f},
        {karsvel::ids::delayFeedback, 0.0f, juce::KeyPress(juce::KeyPress::downKey), 0.0f},
        // Shift: 0.004 of the travel, but at least one step of the value's own grid (a whole percent here).
        {karsvel::ids::delayMix, 50.0f, juce::KeyPress(juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0),
         0.51f},
        {karsvel::ids::delayLowCut, 20.0f, juce::KeyPress(juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0),
         0.004f},
        {karsvel::ids::delayDuck, -20.0f, // 0.004 of 40 dB, snapped to the 0.1 dB grid: -20.2 dB
         juce::KeyPress(juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0), 0.495f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.id) + " " + c.key.getTextDescription().toStdString());
        KnobBench bench(c.id);
        bench.set(c.from);
        bench.host.clear();
        EXPECT_TRUE(bench.knob->keyPressed(c.key));
        EXPECT_NEAR(bench.parameter->getValue(), c.expectedNormalised, 1e-6f);
        EXPECT_EQ(bench.host.sequence(c.id).substr(0, 1), "b");
        EXPECT_EQ(bench.host.faults(), "");
    }

    // A boolean steps by its whole range; other keys are the slider's.
    KnobBench sync(karsvel::ids::delayFeedback, [](FaceplateLayout::Knob& k) { k.param = karsvel::ids::delaySync; });
    sync.set(0.0f);
    EXPECT_TRUE(sync.knob->keyPressed(juce::KeyPress(juce::KeyPress::upKey)));
    EXPECT_EQ(sync.parameter->getValue(), 1.0f);
    EXPECT_FALSE(sync.knob->keyPressed(juce::KeyPress('a')));
}

// A wheel step or an arrow key while a press holds the knob opens no second gesture inside the one the press holds
// (a host that does not count nesting would end the drag's gesture early): they do nothing until the release, the drag
// goes on from where it was, and afterwards they are complete gestures again.
TEST(FaceplateKnob, WheelAndKeysLeaveAHeldKnobsGestureAlone)
{
    struct Case
    {
        const char* name;
        bool linked; // an Alt-drag of the linked parameter instead of an ordinary drag
    };
    for (const auto& c : {Case{"ordinary drag", false}, Case{"linked drag", true}})
    {
        SCOPED_TRACE(c.name);
        KnobBench bench(karsvel::ids::delayFeedback);
        auto& knob = *bench.knob;
        auto* linked = bench.tree().getParameter(karsvel::ids::delayMix);
        if (c.linked)
            knob.linkedParam = linked;
        linked->setValueNotifyingHost(0.0f);
        bench.set(0.0f);
        bench.host.clear();
        const auto& driven = c.linked ? karsvel::ids::delayMix : karsvel::ids::delayFeedback;
        const auto mods = c.linked ? alt : juce::ModifierKeys();

        const auto button = mods.withFlags(juce::ModifierKeys::leftButtonModifier);
        const auto step = juce::Point<float>(44.0f, 0.0f);
        knob.mouseDown(mouseAt(knob, bench.cap(), button));
        knob.mouseDrag(mouseAt(knob, bench.cap() + step, button, bench.cap()));
        knob.mouseWheelMove(mouseAt(knob, bench.cap() + step, mods), wheelNotch(0.5f));
        EXPECT_TRUE(knob.keyPressed(juce::KeyPress(juce::KeyPress::upKey)));
        EXPECT_TRUE(knob.keyPressed(juce::KeyPress(juce::KeyPress::leftKey)));
        knob.mouseDrag(mouseAt(knob, bench.cap() + step * 2.0f, button, bench.cap()));
        knob.mouseUp(mouseAt(knob, bench.cap() + step * 2.0f, mods, bench.cap()));

        // The drag alone moved the value: 88 units of the travel (220 units, or 352 for the linked parameter).
        EXPECT_NEAR(c.linked ? linked->getValue() : bench.parameter->getValue(), c.linked ? 0.25f : 0.4f, 1e-6f);
        EXPECT_EQ(bench.host.sequence(driven), "bcce");
        EXPECT_EQ(bench.host.faults(), "");

        // Released: a wheel step and a key are one complete gesture each again.
        bench.host.clear();
        knob.mouseWheelMove(mouseAt(knob, bench.cap(), mods), wheelNotch(0.05f));
        EXPECT_TRUE(knob.keyPressed(juce::KeyPress(juce::KeyPress::upKey)));
        EXPECT_EQ(bench.host.sequence(driven) + "|" + bench.host.sequence(karsvel::ids::delayFeedback),
                  c.linked ? "bce|bce" : "bcebce|bcebce");
    }
}

TEST(FaceplateKnob, FocusRingOnlyForTheTabKey)
{
    KnobBench bench(karsvel::ids::delayFeedback);
    bench.knob->focusGained(juce::Component::focusChangedByTabKey);
    EXPECT_TRUE(bench.knob->keyboardFocused);
    bench.knob->focusLost(juce::Component::focusChangedDirectly);
    EXPECT_FALSE(bench.knob->keyboardFocused);
    bench.knob->focusGained(juce::Component::focusChangedByMouseClick);
    EXPECT_FALSE(bench.knob->keyboardFocused);
}

TEST(FaceplateKnob, CallbacksTakeTheirClicksOnLinux)
{
    KnobBench bench(karsvel::ids::delayFeedback);
    int popups = 0, commands = 0;
    bench.knob->onPopupClick = [&](const juce::MouseEvent&) { ++popups; };
    bench.knob->onCommandClick = [&](const juce::MouseEvent&) { ++commands; };
    bench.set(40.0f);

    bench.knob->mouseDown(mouseAt(*bench.knob, bench.printed(4), juce::ModifierKeys::rightButtonModifier));
    bench.knob->mouseUp(mouseAt(*bench.knob, bench.printed(4), {}));
    // Command is the Ctrl key here.
    click(*bench.knob, bench.printed(4), juce::ModifierKeys::commandModifier);
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(commands, 1);
    EXPECT_NEAR(bench.value(), 40.0f, 1e-3f);

    // Without callbacks a right-click on a printed value is no jump.
    bench.knob->onPopupClick = nullptr;
    bench.knob->mouseDown(mouseAt(*bench.knob, bench.printed(4), juce::ModifierKeys::rightButtonModifier));
    bench.knob->mouseUp(mouseAt(*bench.knob, bench.printed(4), {}));
    EXPECT_NEAR(bench.value(), 40.0f, 1e-3f);
}

TEST(FaceplateKnob, LinkedModeDrivesTheSecondParameterWithAlt)
{
    KnobBench bench(karsvel::ids::delayFeedback);
    auto* linked = bench.tree().getParameter(karsvel::ids::delayMix);
    bench.knob->linkedParam = linked;
    std::vector<bool> dragNotes;
    bench.knob->onLinkedDrag = [&](bool starting) { dragNotes.push_back(starting); };
    linked->setValueNotifyingHost(0.0f);
    bench.set(50.0f);
    bench.host.clear();

    // Alt-drag 176 units right: half of the linked travel of 352.
    drag(*bench.knob, bench.cap(),
         {bench.cap() + juce::Point<float>(88.0f, 0.0f), bench.cap() + juce::Point<float>(176.0f, 0.0f)}, alt);
    EXPECT_NEAR(linked->getValue(), 0.5f, 1e-6f);
    EXPECT_NEAR(bench.value(), 50.0f, 1e-3f);
    EXPECT_EQ(dragNotes, (std::vector<bool>{true, false}));
    EXPECT_EQ(bench.host.faults(), "");
    EXPECT_EQ(bench.host.count('b', karsvel::ids::delayMix), 1);

    // Alt-double-click returns the linked parameter to its default.
    bench.knob->mouseDoubleClick(mouseAt(*bench.knob, bench.cap(), alt, bench.cap(), 2));
    EXPECT_NEAR(linked->getValue(), linked->getDefaultValue(), 1e-6f);
}

namespace
{
juce::Image paintKnob(FaceplateKnob& knob)
{
    juce::Image image(juce::Image::ARGB, knob.getWidth() * 2, knob.getHeight() * 2, true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(2.0f));
    knob.paint(g);
    return image;
}

// The share of pixels in `area` (knob units) that are opaque and bright, as the lit print is.
float litShare(const juce::Image& image, juce::Rectangle<float> area)
{
    int lit = 0, all = 0;
    const auto pixels = (area * 2.0f).getSmallestIntegerContainer().getIntersection(image.getBounds());
    for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
        for (int x = pixels.getX(); x < pixels.getRight(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            ++all;
            lit += c.getAlpha() > 200 && c.getBrightness() > 0.85f ? 1 : 0;
        }
    return all > 0 ? static_cast<float>(lit) / static_cast<float>(all) : 0.0f;
}
} // namespace

TEST(FaceplateKnob, PaintsTheLitValueAndTurnsTheCap)
{
    KnobBench bench(karsvel::ids::delayFeedback);
    auto box = [&](int i) { return bench.knob->printedValues()[i] - bench.knob->origin; };

    bench.set(75.0f);
    const auto at75 = paintKnob(*bench.knob);
    EXPECT_GT(litShare(at75, box(3)), 0.05f);
    EXPECT_EQ(litShare(at75, box(1)), 0.0f);

    bench.set(25.0f);
    const auto at25 = paintKnob(*bench.knob);
    EXPECT_GT(litShare(at25, box(1)), 0.05f);
    EXPECT_EQ(litShare(at25, box(3)), 0.0f);

    // The cap turns: its pointer side differs between the two positions; the cap's middle has the cap's pixels.
    const auto c = (bench.knob->centre * 2.0f).roundToInt();
    EXPECT_EQ(at75.getPixelAt(c.x, c.y).getAlpha(), 255);
    int differing = 0;
    for (int y = c.y - 60; y < c.y + 60; ++y)
        for (int x = c.x - 60; x < c.x + 60; ++x)
            differing += at75.getPixelAt(x, y) != at25.getPixelAt(x, y) ? 1 : 0;
    EXPECT_GT(differing, 500);

    // With a scale override nothing is lit.
    bench.knob->scaleOverride = 0;
    EXPECT_EQ(litShare(paintKnob(*bench.knob), box(1)), 0.0f);
}

TEST(FaceplateKnob, AlternatePrintIsPatchedOverTheBase)
{
    KnobBench bench(karsvel::ids::delayTime);
    auto& knob = *bench.knob;
    knob.alternatePanels[0] = {
        karsvel::resources::image(BinaryData::panel_alt_png, BinaryData::panel_alt_pngSize),
        karsvel::resources::image(BinaryData::panel_lit_alt_png, BinaryData::panel_lit_alt_pngSize)};
    knob.capImage = {};
    knob.lightImage = {};

    // On the base scale only the lit value is drawn; on the alternate every patch is covered with the note print.
    const auto& patch = bench.record.alternate->patches[0];
    const auto inPatch = ((patch.getCentre() - knob.origin) * 2.0f).roundToInt();
    knob.scaleOverride = 0;
    EXPECT_EQ(paintKnob(knob).getPixelAt(inPatch.x, inPatch.y).getAlpha(), 0);
    knob.scaleOverride = -1;
    knob.activeScale = 1;
    EXPECT_EQ(paintKnob(knob).getPixelAt(inPatch.x, inPatch.y).getAlpha(), 255);
    EXPECT_EQ(&knob.printedValues(), &knob.layout.alternate->labels);
}

TEST(FaceplateKnob, PressWithoutMovingWritesNothing)
{
    const std::pair<const char*, float> cases[] = {
        {karsvel::ids::delayLowCut, 137.0f},  {karsvel::ids::delayHighCut, 4321.0f}, {karsvel::ids::delayTime, 3.3f},
        {karsvel::ids::delayFeedback, 37.0f}, {karsvel::ids::delayDuck, -13.7f},     {karsvel::ids::outputGain, 2.3f},
        {karsvel::ids::delayMode, 2.0f},      {karsvel::ids::delayTone, 7.1f}};
    for (const auto& [id, v] : cases)
    {
        SCOPED_TRACE(id);
        KnobBench bench(id);
        bench.set(v);
        bench.host.clear();
        click(*bench.knob, bench.cap());
        EXPECT_EQ(bench.host.count('c', id), 0);
        EXPECT_EQ(bench.host.sequence(id), "be");
    }
}
