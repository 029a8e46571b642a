// The MIX padlock: where it sits, what a click does to the preset manager's locked list, and how it looks. Mouse
// events go through the window's peer, so the framework itself works out the target, enter and exit, and drags. The
// display's real pointer is never moved: every test process on the display shares it, and the Standalone tests click
// through it. (Whether the padlock is drawn hovered follows the real pointer; the hovered look is checked on the
// drawing itself.)
#include "TestSupport.h"

#include "editor/PluginEditor.h"
#include "editor/RecordingPeer.h"
#include "engine/shell/ParameterIds.h"

#include <gtest/gtest.h>

using karsvel::test::PreparedProcessor;
using karsvel::test::RecordingWindow;
namespace ids = karsvel::ids;

namespace
{
using Editor = KarsvelEffectsAudioProcessorEditor;

juce::StringArray lockedIds(karsvel::presets::PresetManager& manager)
{
    const juce::ScopedLock sl(manager.lock);
    return manager.lockedIds;
}

void setLockedIds(karsvel::presets::PresetManager& manager, const juce::StringArray& locked)
{
    const juce::ScopedLock sl(manager.lock);
    manager.lockedIds = locked;
}

// An editor in a recording window, with a mouse that moves and clicks through the window's peer.
struct PadlockRig
{
    PreparedProcessor fixture;
    KarsvelEffectsAudioProcessor& processor = *fixture.processor;
    karsvel::presets::PresetManager& manager = processor.presetManager;
    std::unique_ptr<Editor> editor{dynamic_cast<Editor*>(processor.createEditorIfNeeded())};
    RecordingWindow window{*editor};
    juce::int64 time = juce::Time::currentTimeMillis();

    PadlockRig()
    {
        editor->stopTimer();
        move(awayFromThePadlock()); // start over the faceplate, away from the padlock and the preset bar
    }

    ~PadlockRig() { move(awayFromThePadlock()); }

    // A point of the faceplate that nothing reacts to when the mouse passes (the preset bar repaints on hover).
    juce::Point<float> awayFromThePadlock()
    {
        return editor->getLocalPoint(&editor->faceplate, juce::Point<float>(1300.0f, 650.0f));
    }

    Editor::MixLock& padlock() { return *editor->mixLock; }

    // A point of the padlock's own space (or of the faceplate, for points off the padlock) in the window.
    juce::Point<float> onPadlock(juce::Point<float> p = {9.5f, 10.5f}) { return editor->getLocalPoint(&padlock(), p); }

    void send(juce::Point<float> at, juce::ModifierKeys buttons, int millisecondsLater)
    {
        time += millisecondsLater;
        window.peer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, buttons, 0.0f, 0.0f, time);
    }

    void move(juce::Point<float> at) { send(at, {}, 10); }

    // Press at `from`, move through `path`, release at the last point; each step `stepMs` after the previous one.
    void press(juce::Point<float> from, std::initializer_list<juce::Point<float>> path = {},
               juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier, int stepMs = 40)
    {
        move(from);
        send(from, button, stepMs);
        auto last = from;
        for (auto p : path)
        {
            send(p, button, stepMs);
            last = p;
        }
        send(last, {}, stepMs);
    }
};

struct ClickCase
{
    const char* name;
    juce::StringArray before;
    int clicks;
    juce::StringArray after;
};
} // namespace

TEST(MixLock, SitsBesideTheMixKnobsLastPrintedValue)
{
    PreparedProcessor fixture;
    std::unique_ptr<Editor> editor(dynamic_cast<Editor*>(fixture.processor->createEditorIfNeeded()));
    ASSERT_NE(editor->mixLock, nullptr);
    auto& padlock = *editor->mixLock;

    // Last "delayMix" label (1126.45, 565.19, 15.31, 11.18): 4 units right of it, centred on it, 18 x 20 units,
    // rounded out.
    EXPECT_EQ(padlock.getBounds(), juce::Rectangle<int>(1145, 560, 19, 21));
    EXPECT_EQ(padlock.getParentComponent(), &editor->faceplate);
    EXPECT_TRUE(padlock.isVisible());
    EXPECT_EQ(padlock.getTitle(), "Lock MIX");
    EXPECT_EQ(padlock.getTooltip(), "Lock MIX between presets");
    EXPECT_EQ(padlock.parameterId, ids::delayMix);
    EXPECT_EQ(padlock.presetManager, &fixture.processor->presetManager);
}

TEST(MixLock, AClickTogglesTheMixParameterInTheLockedList)
{
    const ClickCase cases[] = {
        {"locks", {}, 1, {"delayMix"}},
        {"unlocks", {"delayMix"}, 1, {}},
        {"keeps other locks", {"delayFeedback"}, 1, {"delayFeedback", "delayMix"}},
        {"two clicks return to the start", {"delayFeedback", "delayMix"}, 2, {"delayFeedback", "delayMix"}},
        {"one click drops every copy", {"delayMix", "delayTone", "delayMix"}, 1, {"delayTone"}},
        {"exact case only", {"DELAYMIX"}, 1, {"DELAYMIX", "delayMix"}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PadlockRig rig;
        setLockedIds(rig.manager, c.before);
        for (int i = 0; i < c.clicks; ++i)
            rig.press(rig.onPadlock());
        EXPECT_EQ(lockedIds(rig.manager), c.after);
    }
}

TEST(MixLock, AnyButtonAndASlowClickCountButADragDoesNot)
{
    struct Press
    {
        const char* name;
        juce::ModifierKeys button;
        std::vector<juce::Point<float>> path; // in the padlock's own space
        int stepMs;
        bool toggles;
    };
    const Press presses[] = {
        {"right button", juce::ModifierKeys::rightButtonModifier, {}, 40, true},
        {"middle button", juce::ModifierKeys::middleButtonModifier, {}, 40, true},
        {"held still for half a second", juce::ModifierKeys::leftButtonModifier, {}, 500, true},
        {"a wobble of 2 pixels", juce::ModifierKeys::leftButtonModifier, {{11.0f, 11.5f}}, 40, true},
        {"dragged across the padlock",
         juce::ModifierKeys::leftButtonModifier,
         {{3.0f, 4.0f}, {15.0f, 16.0f}},
         40,
         false},
        {"dragged off and released outside", juce::ModifierKeys::leftButtonModifier, {{-40.0f, 10.0f}}, 40, false},
        {"dragged off and back", juce::ModifierKeys::leftButtonModifier, {{60.0f, 10.0f}, {9.5f, 10.5f}}, 40, false},
    };

    for (const auto& p : presses)
    {
        SCOPED_TRACE(p.name);
        PadlockRig rig;
        rig.move(rig.onPadlock());
        rig.send(rig.onPadlock(), p.button, p.stepMs);
        auto last = rig.onPadlock();
        for (auto point : p.path)
        {
            last = rig.onPadlock(point);
            rig.send(last, p.button, p.stepMs);
        }
        rig.send(last, {}, p.stepMs);
        EXPECT_EQ(rig.manager.isLocked(ids::delayMix), p.toggles);
    }
}

TEST(MixLock, LockedMixStaysThroughPresetLoadsAndTheSavedState)
{
    PadlockRig rig;
    rig.press(rig.onPadlock());
    rig.fixture.set(ids::delayMix, 77.0f);

    rig.manager.loadFactory(12); // "Ping-Pong Eighths" lists a mix of 30
    EXPECT_EQ(rig.processor.parameters.getRawParameterValue(ids::delayMix)->load(), 77.0f);
    EXPECT_EQ(rig.processor.parameters.getRawParameterValue(ids::delayMode)->load(), 1.0f);

    // The lock is the processor's, not the editor's: it is saved with the state and outlives the editor.
    juce::MemoryBlock state;
    rig.processor.getStateInformation(state);
    KarsvelEffectsAudioProcessor restored;
    restored.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_TRUE(restored.presetManager.isLocked(ids::delayMix));

    // Unlocked again, the next preset load sets the mix.
    rig.press(rig.onPadlock());
    rig.manager.loadFactory(3); // "Quarter Echo": mix 25
    EXPECT_EQ(rig.processor.parameters.getRawParameterValue(ids::delayMix)->load(), 25.0f);
}

TEST(MixLock, RepaintsItselfOnHoverAndClick)
{
    PadlockRig rig;
    const auto area = rig.editor->getLocalArea(&rig.padlock(), rig.padlock().getLocalBounds());
    auto onlyThePadlock = [&](const std::vector<juce::Rectangle<int>>& repaints)
    {
        if (repaints.empty())
            return false;
        for (const auto& r : repaints)
            if (!area.contains(r))
                return false;
        return true;
    };

    rig.window.takeRepaints();
    rig.move(rig.onPadlock());
    EXPECT_TRUE(onlyThePadlock(rig.window.takeRepaints()));

    rig.send(rig.onPadlock(), juce::ModifierKeys::leftButtonModifier, 40);
    rig.window.takeRepaints();
    rig.send(rig.onPadlock(), {}, 40);
    EXPECT_TRUE(rig.manager.isLocked(ids::delayMix));
    EXPECT_TRUE(onlyThePadlock(rig.window.takeRepaints()));

    rig.move(rig.editor->getLocalPoint(&rig.editor->faceplate, juce::Point<float>(1300.0f, 650.0f)));
    EXPECT_TRUE(onlyThePadlock(rig.window.takeRepaints()));
}

namespace
{
// What a picture of the padlock holds: pixels near each of its two colours, and where its ink reaches.
struct Ink
{
    int cream = 0, amber = 0;
    juce::uint8 maxAlpha = 0;
    int top = 1000;     // first row with ink
    int rightLeg = 0;   // ink pixels in the column of the shackle's right leg, just above the body
    bool other = false; // ink of a third colour
};

Ink inkOf(const juce::Image& image, float scale)
{
    Ink ink;
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    const int legX = juce::roundToInt((image.getWidth() / scale * 0.5f + 3.5f) * scale);
    const int legTop = juce::roundToInt((image.getHeight() / scale - 10.25f - 2.5f) * scale);
    const int legBottom = juce::roundToInt((image.getHeight() / scale - 10.25f - 0.5f) * scale);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = pixels.getPixelColour(x, y);
            if (c.getAlpha() < 0x40)
                continue;
            ink.top = std::min(ink.top, y);
            ink.maxAlpha = std::max(ink.maxAlpha, c.getAlpha());
            const auto opaque = c.withAlpha(juce::uint8(255));
            auto near = [&](juce::uint32 rgb)
            {
                const juce::Colour t(0xff000000 | rgb);
                return std::abs(opaque.getRed() - t.getRed()) < 12 && std::abs(opaque.getGreen() - t.getGreen()) < 12 &&
                       std::abs(opaque.getBlue() - t.getBlue()) < 12;
            };
            if (near(0xfff3cf))
                ++ink.cream;
            else if (near(0xeba73a))
                ++ink.amber;
            else
                ink.other = true;
            if (x == legX && y >= legTop && y <= legBottom)
                ++ink.rightLeg;
        }
    return ink;
}

juce::Image drawPadlock(bool locked, bool hovered, float scale = 4.0f)
{
    juce::Image image(juce::Image::ARGB, juce::roundToInt(19 * scale), juce::roundToInt(21 * scale), true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    Editor::MixLock::drawPadlock(g, 19.0f, 21.0f, locked, hovered);
    return image;
}
} // namespace

TEST(MixLock, LockedIsCreamAndClosedOpenIsAmberAndRaised)
{
    const float scale = 4.0f;
    const auto locked = inkOf(drawPadlock(true, false), scale);
    const auto open = inkOf(drawPadlock(false, false), scale);
    const auto hovered = inkOf(drawPadlock(false, true), scale);

    EXPECT_GT(locked.cream, 100);
    EXPECT_EQ(locked.amber, 0);
    EXPECT_FALSE(locked.other);
    EXPECT_EQ(locked.maxAlpha, 0xff);

    EXPECT_GT(open.amber, 100);
    EXPECT_EQ(open.cream, 0);
    EXPECT_FALSE(open.other);
    EXPECT_EQ(open.maxAlpha, 178); // 0.7 while the mouse is elsewhere
    EXPECT_EQ(hovered.maxAlpha, 0xff);

    // Open, the shackle is lifted by 3 units and its right leg is gone.
    EXPECT_EQ(locked.top - open.top, juce::roundToInt(3 * scale));
    EXPECT_GT(locked.rightLeg, 0);
    EXPECT_EQ(open.rightLeg, 0);
}

TEST(MixLock, PaintShowsTheManagersState)
{
    PadlockRig rig;
    auto picture = [&]
    { return inkOf(rig.padlock().createComponentSnapshot(rig.padlock().getLocalBounds(), true, 4.0f), 4.0f); };

    auto ink = picture();
    EXPECT_GT(ink.amber, 100);
    EXPECT_EQ(ink.maxAlpha, 178);

    // Locked from elsewhere (a restored state): the padlock shows it.
    setLockedIds(rig.manager, {"delayMix"});
    ink = picture();
    EXPECT_GT(ink.cream, 100);
    EXPECT_EQ(ink.amber, 0);
}
