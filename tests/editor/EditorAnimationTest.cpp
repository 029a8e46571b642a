// The editor's 33 ms tick: the duck ring following the published ducking amount, and the IN lamp fading with the
// bypass. Ticks are counted by calling the timer callback directly.
#include "TestSupport.h"

#include "editor/PluginEditor.h"
#include "editor/RecordingPeer.h"
#include "engine/shell/ParameterIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using karsvel::test::PreparedProcessor;
using karsvel::test::RecordingWindow;
namespace ids = karsvel::ids;

namespace
{
using Editor = KarsvelEffectsAudioProcessorEditor;

struct EditorRig
{
    PreparedProcessor fixture;
    KarsvelEffectsAudioProcessor& processor = *fixture.processor;
    std::unique_ptr<Editor> editor{dynamic_cast<Editor*>(processor.createEditorIfNeeded())};

    EditorRig() { editor->stopTimer(); } // ticks come only from the test

    void publishDucking(float amount) { processor.duckAmounts[0].store(amount); }

    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            editor->timerCallback();
    }

    // Ticks until the lamp stops moving; the number of ticks that changed it.
    int ticksUntilLampRests()
    {
        int ticks = 0;
        for (float before = editor->lit; ticks < 100; ++ticks, before = editor->lit)
        {
            tick();
            if (editor->lit == before)
                break;
        }
        return ticks;
    }
};

// The delay's duck knob in this build's layout: centre (916.59, 527), scale 0.86.
constexpr float ringRadius = 46.5f * 0.86f;
} // namespace

TEST(DuckRing, RisesAtOnceAndFallsBackSlowly)
{
    EditorRig rig;
    auto& editor = *rig.editor;

    // A step from no ducking to full ducking: 1 - e^(-10/3) of the way in one tick.
    rig.publishDucking(1.0f);
    rig.tick();
    EXPECT_NEAR(editor.duckLevel, 0.96433f, 1.0e-5f);
    rig.tick(20);
    EXPECT_NEAR(editor.duckLevel, 1.0f, 1.0e-5f);

    // Back to none: e^(-2/9) of the level remains per tick; below 10 % after 11 ticks, not after 10.
    rig.publishDucking(0.0f);
    rig.tick(10);
    EXPECT_GT(editor.duckLevel, 0.1f);
    rig.tick();
    EXPECT_LT(editor.duckLevel, 0.1f);
    EXPECT_NEAR(editor.duckLevel, std::exp(-22.0f / 9.0f), 1.0e-4f);
}

TEST(DuckRing, NonFiniteAmountCountsAsNone)
{
    for (const float amount : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE(amount);
        EditorRig rig;
        rig.editor->duckLevel = 0.5f;
        rig.publishDucking(amount);
        rig.tick();
        EXPECT_NEAR(rig.editor->duckLevel, 0.5f * std::exp(-2.0f / 9.0f), 1.0e-6f);
    }
}

TEST(DuckRing, ReadsTheReverbsAmountForAReverbDuckKnob)
{
    EditorRig rig;
    rig.processor.duckAmounts[0].store(0.0f);
    rig.processor.duckAmounts[1].store(1.0f);
    rig.editor->duckIsReverb = true;
    rig.tick();
    EXPECT_NEAR(rig.editor->duckLevel, 0.96433f, 1.0e-5f);
}

// The ring repaints only the square of 104 x 0.86 units around the duck knob, and only when it has something new to
// show: the level moved by more than 0.002, or the knob was turned.
TEST(DuckRing, RepaintsOnlyTheKnobsSquareAndOnlyWhenSomethingChanged)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    EXPECT_EQ(editor.duckRingArea(), juce::Rectangle<int>(871, 482, 91, 90));

    RecordingWindow window(editor);
    const auto square = editor.getLocalArea(&editor.faceplate, editor.duckRingArea());

    // The first tick draws the ring for the knob's value.
    rig.tick();
    auto repaints = window.takeRepaints();
    ASSERT_EQ(repaints.size(), 1u);
    EXPECT_EQ(repaints[0], square);

    // Idle: no ducking, knob untouched, lamp at rest.
    rig.tick(5);
    EXPECT_TRUE(window.takeRepaints().empty());

    // A move of the level of at most 0.002 is not worth a repaint; a larger one is.
    struct Step
    {
        float amount;
        bool repaints;
    };
    for (const auto& step : {Step{0.002f, false}, Step{0.0025f, true}, Step{1.0f, true}})
    {
        SCOPED_TRACE(step.amount);
        editor.duckLevel = 0.0f;
        rig.publishDucking(step.amount);
        rig.tick();
        repaints = window.takeRepaints();
        ASSERT_EQ(repaints.size(), step.repaints ? 1u : 0u);
        if (step.repaints)
        {
            EXPECT_EQ(repaints[0], square);
        }
    }

    // Turning the duck knob repaints the square even with the level at rest (what the knob repaints of itself is
    // its own business).
    rig.publishDucking(editor.duckLevel);
    rig.tick();
    window.takeRepaints();
    rig.fixture.set(ids::delayDuck, -12.0f);
    window.takeRepaints();
    rig.tick();
    repaints = window.takeRepaints();
    ASSERT_EQ(repaints.size(), 1u);
    EXPECT_EQ(repaints[0], square);
    rig.tick();
    EXPECT_TRUE(window.takeRepaints().empty());
}

namespace
{
// The ring drawn alone onto a transparent faceplate-sized picture.
juce::Image drawRing(Editor& editor)
{
    juce::Image image(juce::Image::ARGB, 1600, 720, true);
    juce::Graphics g(image);
    editor.paintDuckRing(g);
    return image;
}

// The pixel on the ring at `degrees` clockwise from twelve o'clock.
juce::Colour onRing(const juce::Image& image, const FaceplateLayout::Knob& knob, float degrees)
{
    const float a = juce::degreesToRadians(degrees);
    return image.getPixelAt(juce::roundToInt(knob.centre.x + ringRadius * std::sin(a)),
                            juce::roundToInt(knob.centre.y - ringRadius * std::cos(a)));
}

enum class Look
{
    nothing, // not drawn at all
    faint,   // the thin blue ring only
    arc,     // the bright arc
};

Look lookOf(juce::Colour c)
{
    if (c.getAlpha() == 0)
        return Look::nothing;
    // The arc's line is opaque 0xa9d4ff; the ring's two translucent blues never reach an alpha of 0xb0.
    if (c.getAlpha() == 0xff && c.getRed() > 0x90)
        return Look::arc;
    return c.getAlpha() < 0xb0 ? Look::faint : Look::arc;
}

struct RingCase
{
    const char* name;
    float knob;  // normalised duck value
    float level; // the ring's level
    // The look at -120, -60, 0, 60, 120 and 180 degrees.
    Look looks[6];
};
} // namespace

TEST(DuckRing, ArcGrowsFromTheKnobsTopEndByTheDuckedShareOfTheSweep)
{
    const RingCase cases[] = {
        {"full ducking: 270 degrees", 0.5f, 1.0f, {Look::arc, Look::arc, Look::arc, Look::arc, Look::arc, Look::faint}},
        {"above full counts as full", 0.5f, 3.0f, {Look::arc, Look::arc, Look::arc, Look::arc, Look::arc, Look::faint}},
        {"half: from twelve o'clock",
         0.5f,
         0.5f,
         {Look::faint, Look::faint, Look::arc, Look::arc, Look::arc, Look::faint}},
        {"no ducking yet: the ring only",
         0.5f,
         0.002f,
         {Look::faint, Look::faint, Look::faint, Look::faint, Look::faint, Look::faint}},
        {"knob one step below 0 dB",
         0.9975f,
         1.0f,
         {Look::arc, Look::arc, Look::arc, Look::arc, Look::arc, Look::faint}},
        {"knob at 0 dB: nothing at all",
         1.0f,
         1.0f,
         {Look::nothing, Look::nothing, Look::nothing, Look::nothing, Look::nothing, Look::nothing}},
    };
    const float angles[] = {-120.0f, -60.0f, 0.0f, 60.0f, 120.0f, 180.0f};

    EditorRig rig;
    auto& editor = *rig.editor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        editor.duckParameter->setValueNotifyingHost(c.knob);
        editor.duckLevel = c.level;
        const auto image = drawRing(editor);
        for (int i = 0; i < 6; ++i)
        {
            SCOPED_TRACE(angles[i]);
            EXPECT_EQ(lookOf(onRing(image, *editor.duckKnob, angles[i])), c.looks[i]);
        }
    }

    // At 0 dB the picture stays untouched everywhere, whatever the engine reports.
    editor.duckParameter->setValueNotifyingHost(1.0f);
    editor.duckLevel = 1.0f;
    const auto image = drawRing(editor);
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    int drawn = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            drawn += pixels.getPixelColour(x, y).getAlpha() != 0 ? 1 : 0;
    EXPECT_EQ(drawn, 0);
}

TEST(DuckRing, IsPartOfTheFaceplatesPicture)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    editor.duckParameter->setValueNotifyingHost(0.5f);
    const auto& knob = *editor.duckKnob;
    const juce::Point<int> onArc(juce::roundToInt(knob.centre.x + ringRadius), juce::roundToInt(knob.centre.y));

    editor.duckLevel = 0.0f;
    const auto before = editor.faceplate.createComponentSnapshot(editor.faceplate.getLocalBounds());
    editor.duckLevel = 1.0f;
    const auto after = editor.faceplate.createComponentSnapshot(editor.faceplate.getLocalBounds());

    // Where the arc runs the panel turns light blue; far from the knob nothing changes.
    const auto was = before.getPixelAt(onArc.x, onArc.y);
    const auto is = after.getPixelAt(onArc.x, onArc.y);
    EXPECT_GT(is.getFloatBlue(), was.getFloatBlue() + 0.2f);
    EXPECT_GT(is.getBrightness(), was.getBrightness());
    EXPECT_EQ(before.getPixelAt(200, 600), after.getPixelAt(200, 600));
}

TEST(InLamp, FadesInThirteenTicksEachWayAndRestsOtherwise)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    ASSERT_EQ(editor.lit, 1.0f);

    // At rest the tick leaves it alone.
    rig.tick(3);
    EXPECT_EQ(editor.lit, 1.0f);

    // Bypassed: 30 % of the way per tick, 0.7^12 = 0.014 after 12 ticks, settled at 0 by the 13th.
    rig.fixture.set(ids::masterBypass, 1.0f);
    rig.tick();
    EXPECT_NEAR(editor.lit, 0.7f, 1.0e-6f);
    rig.tick(11);
    EXPECT_NEAR(editor.lit, std::pow(0.7f, 12.0f), 1.0e-5f);
    rig.tick();
    EXPECT_EQ(editor.lit, 0.0f);
    rig.tick(3);
    EXPECT_EQ(editor.lit, 0.0f);

    // Back in: the same 13 ticks up.
    rig.fixture.set(ids::masterBypass, 0.0f);
    EXPECT_EQ(rig.ticksUntilLampRests(), 13);
    EXPECT_EQ(editor.lit, 1.0f);
}

// Every IN button carries the editor's lamp and is repainted whole on each step of a fade; at rest the tick
// repaints none of them.
TEST(InLamp, ReachesEveryInButtonAndRepaintsItWholeWhileFading)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    ASSERT_FALSE(editor.buttons.empty());
    RecordingWindow window(editor);

    auto repaintedWhole = [&](const std::vector<juce::Rectangle<int>>& repaints, const InButton& button)
    {
        const auto whole = editor.getLocalArea(&button, button.getLocalBounds());
        for (const auto& r : repaints)
            if (r.contains(whole))
                return true;
        return false;
    };

    rig.fixture.set(ids::masterBypass, 1.0f);
    window.takeRepaints(); // what the lever and the button do of themselves is their own business
    for (int tick = 1; tick <= 13; ++tick)
    {
        SCOPED_TRACE(tick);
        rig.tick();
        const auto repaints = window.takeRepaints();
        for (const auto& button : editor.buttons)
        {
            EXPECT_EQ(button->lit, editor.lit);
            EXPECT_TRUE(repaintedWhole(repaints, *button));
        }
    }
    EXPECT_EQ(editor.buttons[0]->lit, 0.0f);

    rig.tick(2);
    for (const auto& r : window.takeRepaints())
        for (const auto& button : editor.buttons)
            EXPECT_FALSE(r.intersects(editor.getLocalArea(button.get(), button->getLocalBounds())));
}

// The ring reads the lamp before the lamp steps: bypassing lets the ring fall back with the release ballistics as the
// lamp darkens, down to nothing once the lamp is dark.
TEST(InLamp, BypassEmptiesTheDuckRingAsTheLampDarkens)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    rig.publishDucking(1.0f);
    rig.tick(20);
    ASSERT_NEAR(editor.duckLevel, 1.0f, 1.0e-5f);

    rig.fixture.set(ids::masterBypass, 1.0f);
    rig.tick(); // the ring still sees the lamp lit
    EXPECT_NEAR(editor.duckLevel, 1.0f, 1.0e-5f);
    EXPECT_NEAR(editor.lit, 0.7f, 1.0e-6f);

    float previous = editor.duckLevel;
    for (int i = 0; i < 40; ++i)
    {
        rig.tick();
        EXPECT_LT(editor.duckLevel, previous) << "tick " << i;
        previous = editor.duckLevel;
    }
    EXPECT_EQ(editor.lit, 0.0f);
    EXPECT_LT(editor.duckLevel, 0.01f);
}
