/*
 * Exercises ChromeSwitch, the faceplate lever: how its position picks a filmstrip frame, its
 * eight-tick glide to rest, a short press as a click against a move of 4 units or more along the
 * lever as a drag, its hit area, its use as a three-way selector and where it draws. LeverBench
 * binds one lever to the processor's "delaySync" and keeps a HostView of what the host sees.
 * Selector stands for a three-choice parameter and counts every change made outside a gesture.
 */
#include "TestSupport.h"
#include "editor/WidgetEvents.h"

#include "editor/EmbeddedResources.h"
#include "editor/FaceplateWidgets.h"
#include "engine/shell/ParameterIds.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

using karsvel::test::HostView;
using karsvel::test::mouseAt;
using karsvel::test::PreparedProcessor;

namespace
{
using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

// A lever on the shipped vertical slot of "delaySync" (898.59, 272, 36, 56), bound as the editor binds it.
struct LeverBench
{
    LeverBench()
    {
        lever.setBounds(858, 232, 117, 136);
        // The slot moves from editor coordinates into the lever's own: (898.59 − 858, 272 − 232) =
        // (40.59, 40), so its centre is (58.59, 68).
        lever.slot = juce::Rectangle<float>(898.59f, 272.0f, 36.0f, 56.0f) - juce::Point<float>(858.0f, 232.0f);
        lever.filmstrip =
            karsvel::resources::image(BinaryData::toggle_vertical_png, BinaryData::toggle_vertical_pngSize);
        attachment = std::make_unique<ButtonAttachment>(fixture.processor->parameters, karsvel::ids::delaySync, lever);
        // Starts the lever at the resting position of the attached state, so a test sees no glide
        // toward it.
        lever.position = lever.restingPosition();
        // Drops what attaching reported, so the counts cover only the test's own actions.
        host.clear();
    }

    bool on() const
    {
        return fixture.processor->parameters.getRawParameterValue(karsvel::ids::delaySync)->load() >= 0.5f;
    }

    // A press at `from`, a drag to each point of `path`, a release at the last point (switch coordinates).
    void gesture(juce::Point<float> from, const std::vector<juce::Point<float>>& path)
    {
        const juce::ModifierKeys button{juce::ModifierKeys::leftButtonModifier};
        lever.mouseDown(mouseAt(lever, from, button));
        // The drags and the release carry the press point `from`; `last` keeps the final drag
        // point so the release lands where the drag ended, and an empty path releases at the press
        // point.
        auto last = from;
        for (const auto& p : path)
            lever.mouseDrag(mouseAt(lever, last = p, button, from));
        lever.mouseUp(mouseAt(lever, last, {}, from));
    }

    juce::Point<float> middle() const { return lever.slot.getCentre(); }

    // The order matters: host is built from the processor and attachment from its parameters, and
    // destruction runs backwards, so host and attachment go before lever and processor.
    PreparedProcessor fixture;
    ChromeSwitch lever;
    std::unique_ptr<ButtonAttachment> attachment;
    HostView host{*fixture.processor};
};

// A lone three-choice parameter and a listener that checks every change lies in a gesture.
struct Selector : juce::AudioProcessorParameter::Listener
{
    Selector() { parameter.addListener(this); }
    ~Selector() override { parameter.removeListener(this); }

    void parameterValueChanged(int, float) override
    {
        ++changes;
        // Every value change counts; one arriving while no gesture is open is also a stray change.
        if (!inGesture)
            ++strayChanges;
    }
    void parameterGestureChanged(int, bool starting) override
    {
        inGesture = starting;
        // Only starts are counted, so a test can compare gestures with changes.
        gestures += starting ? 1 : 0;
    }

    int choice() const { return parameter.getIndex(); }

    // Puts the parameter at `index` outside the counts.
    void start(int index)
    {
        parameter = index;
        // Assigning the index notified this listener outside a gesture, so the counts are zeroed
        // after it.
        changes = strayChanges = gestures = 0;
    }

    juce::AudioParameterChoice parameter{juce::ParameterID{"testSelector", 1}, "Selector",
                                         juce::StringArray{"A", "B", "C"}, 0};
    bool inGesture = false;
    int changes = 0, strayChanges = 0, gestures = 0;
};
} // namespace

TEST(ChromeSwitch, FilmstripFrameFollowsThePosition)
{
    ChromeSwitch lever;
    lever.filmstrip = karsvel::resources::image(BinaryData::toggle_vertical_png, BinaryData::toggle_vertical_pngSize);
    // The pairs fit frame = (position + 1) × 12, from 0 at −1 to 24 at 1: 0.5 gives 1.5 × 12 = 18.
    const std::pair<float, int> frames[] = {{-1.0f, 0}, {-0.75f, 3}, {0.0f, 12}, {0.5f, 18}, {1.0f, 24}};
    for (const auto& [position, frame] : frames)
    {
        lever.position = position;
        EXPECT_EQ(lever.frameIndex(), frame) << position;
    }

    // A square image is one frame, shown at every position.
    lever.filmstrip = juce::Image(juce::Image::ARGB, 240, 240, true);
    lever.position = 1.0f;
    EXPECT_EQ(lever.frameIndex(), 0);
}

TEST(ChromeSwitch, GlidesAFullThrowInEightTicks)
{
    LeverBench bench;
    EXPECT_TRUE(bench.lever.isTimerRunning());
    EXPECT_EQ(bench.lever.position, 1.0f); // "delaySync" is on by default: the lever rests down

    bench.fixture.set(karsvel::ids::delaySync, 0.0f);
    // The attachment has already passed the change to the lever before any tick, so only the glide
    // from 1 to −1 remains.
    EXPECT_FALSE(bench.lever.getToggleState());
    int ticks = 0;
    // The 100-tick cap makes a glide that never settles fail the count instead of hanging the
    // test.
    while (bench.lever.position != -1.0f && ticks < 100)
    {
        bench.lever.timerCallback();
        ++ticks;
    }
    EXPECT_EQ(ticks, 8);
    // At rest a tick changes nothing.
    bench.lever.timerCallback();
    EXPECT_EQ(bench.lever.position, -1.0f);
}

TEST(ChromeSwitch, ShortPressIsAClickLongerOneADragByDirection)
{
    struct Case
    {
        const char* name;
        bool startOn;
        std::vector<juce::Point<float>> path; // offsets from the slot's middle
        bool endOn;
        int changes; // host-visible changes of "delaySync"
    };
    // Along this vertical slot down (positive y) means on. Under 4 units the release acts as a
    // click, from 4 the direction decides at once and the release adds nothing, and sideways
    // motion never counts.
    const Case cases[] = {
        {"click", true, {}, false, 1},
        {"3 units then release: a click", false, {{0.0f, 3.0f}}, true, 1},
        {"4 down: on, nothing more at release", false, {{0.0f, 4.0f}}, true, 1},
        {"4 up: off", true, {{0.0f, -4.0f}}, false, 1},
        {"down 4, back to 3: stays on", false, {{0.0f, 4.0f}, {0.0f, 3.0f}}, true, 1},
        {"down 4 then up 4: off again", false, {{0.0f, 4.0f}, {0.0f, -4.0f}}, false, 2},
        {"sideways 20: a click", false, {{20.0f, 0.0f}}, true, 1},
        {"down while on: no change", true, {{0.0f, 20.0f}}, true, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LeverBench bench;
        bench.fixture.set(karsvel::ids::delaySync, c.startOn ? 1.0f : 0.0f);
        // Clears the record of the setup change so only the gesture's changes are counted.
        bench.host.clear();
        std::vector<juce::Point<float>> path;
        for (const auto& p : c.path)
            path.push_back(bench.middle() + p);
        bench.gesture(bench.middle(), path);
        EXPECT_EQ(bench.on(), c.endOn);
        // Both counts the host view keeps for delaySync must match the number of changes, with no
        // fault logged.
        EXPECT_EQ(bench.host.count('c', karsvel::ids::delaySync), c.changes);
        EXPECT_EQ(bench.host.count('b', karsvel::ids::delaySync), c.changes);
        EXPECT_EQ(bench.host.faults(), "");
        EXPECT_FALSE(bench.lever.dragged);
    }
}

TEST(ChromeSwitch, ReleaseAwayFromTheLeverDoesNothing)
{
    LeverBench bench;
    const bool before = bench.on();
    const juce::ModifierKeys button{juce::ModifierKeys::leftButtonModifier};
    const auto m = bench.middle();

    // Pressed on the lever, released outside the component (without moving along the lever): nothing.
    bench.lever.mouseDown(mouseAt(bench.lever, m, button));
    bench.lever.mouseUp(mouseAt(bench.lever, {200.0f, m.y}, {}, m));
    EXPECT_EQ(bench.on(), before);
    // Released inside the bounds but off the hit area (the slot grown by 12 across): nothing either.
    bench.lever.mouseDown(mouseAt(bench.lever, m, button));
    // The slot's right edge is 40.59 + 36 = 76.59 and the hit area reaches 88.59: +13 gives 89.59,
    // outside, and +11 below gives 87.59, inside.
    bench.lever.mouseUp(mouseAt(bench.lever, {bench.lever.slot.getRight() + 13.0f, m.y}, {}, m));
    EXPECT_EQ(bench.on(), before);
    // Just inside the hit area: a click.
    bench.lever.mouseDown(mouseAt(bench.lever, m, button));
    bench.lever.mouseUp(mouseAt(bench.lever, {bench.lever.slot.getRight() + 11.0f, m.y}, {}, m));
    EXPECT_NE(bench.on(), before);
}

TEST(ChromeSwitch, HitAreaIsTheSlotGrownAlongAndAcross)
{
    ChromeSwitch lever;
    lever.setBounds(0, 0, 116, 136);
    // Grown by 12 across and 18 along, the hit area spans x 28..88 and y 22..114.
    lever.slot = {40.0f, 40.0f, 36.0f, 56.0f}; // vertical: 12 across (x), 18 along (y)
    EXPECT_TRUE(lever.hitTest(28, 22));
    EXPECT_FALSE(lever.hitTest(27, 22));
    EXPECT_FALSE(lever.hitTest(28, 21));
    EXPECT_TRUE(lever.hitTest(87, 113));
    EXPECT_FALSE(lever.hitTest(88, 113)); // right edge exclusive
    EXPECT_FALSE(lever.hitTest(87, 114)); // bottom edge exclusive

    // Swapping width and height makes the lever horizontal, so the growth swaps too: x from 22, y
    // from 28.
    lever.slot = {40.0f, 40.0f, 56.0f, 36.0f}; // horizontal: 18 along (x), 12 across (y)
    EXPECT_TRUE(lever.isHorizontal());
    EXPECT_TRUE(lever.hitTest(22, 28));
    EXPECT_FALSE(lever.hitTest(21, 28));
    EXPECT_FALSE(lever.hitTest(22, 27));
}

TEST(ChromeSwitch, SelectorMovesOneOrTwoPositionsByDistance)
{
    struct Case
    {
        int from;
        float distance; // along the lever from the press point
        int to;
    };
    // Positive distance is down and raises the index. 4 units step once and 28 step twice,
    // stopping at the ends, so 28 from 0 reaches 2 and 60 from 1 still ends at 2.
    const Case cases[] = {{0, 4.0f, 1},   {0, 27.0f, 1}, {0, 28.0f, 2}, {2, -4.0f, 1},
                          {2, -28.0f, 0}, {1, 60.0f, 2}, {1, 3.0f, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.from) + " by " + std::to_string(c.distance));
        Selector selector;
        selector.start(c.from);
        ChromeSwitch lever;
        lever.setBounds(0, 0, 116, 136);
        lever.slot = {40.0f, 40.0f, 36.0f, 56.0f};
        lever.attachSelector(selector.parameter);
        EXPECT_EQ(lever.selectedIndex, c.from);
        // The resting position is index − 1: −1, 0 and 1 for the three choices.
        EXPECT_EQ(lever.restingPosition(), static_cast<float>(c.from - 1));

        const auto from = lever.slot.getCentre();
        const juce::ModifierKeys button{juce::ModifierKeys::leftButtonModifier};
        lever.mouseDown(mouseAt(lever, from, button));
        lever.mouseDrag(mouseAt(lever, from + juce::Point<float>(0.0f, c.distance), button, from));
        lever.mouseUp(mouseAt(lever, from + juce::Point<float>(0.0f, c.distance), {}, from));
        // A 3-unit move is a click, whose step the next test covers; here it must only keep its
        // changes inside gestures.
        if (std::abs(c.distance) >= 4.0f)
        {
            EXPECT_EQ(selector.choice(), c.to);
        }
        EXPECT_EQ(selector.strayChanges, 0);
        // As many gesture starts as changes, and none of the changes outside a gesture.
        EXPECT_EQ(selector.gestures, selector.changes);
    }
}

TEST(ChromeSwitch, SelectorClickStepsTowardTheClickedHalf)
{
    struct Case
    {
        int from;
        float y; // click position along the slot (40 .. 96, middle 68)
        int to;
    };
    // The middle at y 68 counts as the upper half. At an end of the range a click steps the only
    // way open, so from 2 or 0 it goes to 1 wherever it lands.
    const Case cases[] = {{1, 80.0f, 2}, {1, 50.0f, 0}, {1, 68.0f, 0}, {2, 80.0f, 1}, {0, 50.0f, 1}, {0, 80.0f, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.from) + " at " + std::to_string(c.y));
        Selector selector;
        selector.start(c.from);
        ChromeSwitch lever;
        lever.setBounds(0, 0, 116, 136);
        lever.slot = {40.0f, 40.0f, 36.0f, 56.0f};
        lever.attachSelector(selector.parameter);
        karsvel::test::click(lever, {58.0f, c.y});
        EXPECT_EQ(selector.choice(), c.to);
        EXPECT_EQ(lever.selectedIndex, c.to);
        EXPECT_EQ(selector.strayChanges, 0);
    }

    // A selector without an attachment changes nothing.
    ChromeSwitch loose;
    loose.setBounds(0, 0, 116, 136);
    loose.slot = {40.0f, 40.0f, 36.0f, 56.0f};
    Selector selector;
    loose.selectorParameter = &selector.parameter;
    karsvel::test::click(loose, {58.0f, 80.0f});
    EXPECT_EQ(loose.selectedIndex, 0);
}

TEST(ChromeSwitch, DrawsTheFrameCentredOnTheSlot)
{
    LeverBench bench;
    auto& lever = bench.lever;
    auto paint = [&](bool down)
    {
        juce::Image image(juce::Image::ARGB, lever.getWidth(), lever.getHeight(), true);
        juce::Graphics g(image);
        lever.paintButton(g, false, down);
        return image;
    };

    // The lever image is 108 units square around the slot's centre: nothing is drawn farther out.
    const auto image = paint(false);
    juce::Rectangle<int> drawn;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 0)
                drawn = drawn.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1)
                                        : drawn.getUnion(juce::Rectangle<int>(x, y, 1, 1));
    const auto frame = juce::Rectangle<float>(108.0f, 108.0f).withCentre(lever.slot.getCentre());
    // One unit of slack allows for pixels at the frame's edge.
    EXPECT_TRUE(frame.expanded(1.0f).contains(drawn.toFloat())) << drawn.toString();
    // Also requires a sizeable drawing, so a blank or tiny image cannot pass the containment
    // check.
    EXPECT_GT(drawn.getWidth(), 20) << drawn.toString();
    EXPECT_GT(drawn.getHeight(), 40) << drawn.toString();

    // Pressed (by the keyboard) the lever is drawn at 0.92 opacity.
    const auto c = lever.slot.getCentre().roundToInt();
    const auto pressed = paint(true);
    EXPECT_EQ(image.getPixelAt(c.x, c.y).getAlpha(), 255);
    // 0.92 × 255 = 234.6, so 235 within one.
    EXPECT_NEAR(pressed.getPixelAt(c.x, c.y).getAlpha(), 235, 1);

    // Without a filmstrip nothing is drawn, but the lever still takes clicks.
    lever.filmstrip = {};
    const auto empty = paint(false);
    EXPECT_EQ(empty.getPixelAt(c.x, c.y).getAlpha(), 0);
    // The hit area comes from the slot, not from the image.
    EXPECT_TRUE(lever.hitTest(c.x, c.y));
}
