// Turning the mode knob to Ping-Pong widens the echoes to 100 %: only the user's turn on the message thread does it,
// as one complete change of "delayWidth" that a parameter listener counts.
#include "TestSupport.h"
#include "editor/WidgetEvents.h"
#include "presets/PresetTestSupport.h"

#include "editor/PluginEditor.h"
#include "engine/shell/ParameterIds.h"
#include "presets/PresetManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

using karsvel::test::HostView;
using karsvel::test::mouseAt;
using karsvel::test::PreparedProcessor;
namespace ids = karsvel::ids;

namespace
{
using Editor = KarsvelEffectsAudioProcessorEditor;

// Counts what a parameter tells its listeners.
struct ParameterLog : juce::AudioProcessorParameter::Listener
{
    explicit ParameterLog(juce::AudioProcessorParameter& p) : parameter(p) { parameter.addListener(this); }
    ~ParameterLog() override { parameter.removeListener(this); }

    void parameterValueChanged(int, float) override { ++changes; }
    void parameterGestureChanged(int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
    int changes = 0, begins = 0, ends = 0;
};

enum class On
{
    messageThread,
    otherThread,
};

void run(On where, const std::function<void()>& f)
{
    if (where == On::messageThread)
        f();
    else
        std::thread(f).join();
}

struct Rig
{
    explicit Rig(juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_Undefined)
        : fixture(48000.0, 512, 2, wrapper)
    {
    }

    PreparedProcessor fixture;
    KarsvelEffectsAudioProcessor& processor = *fixture.processor;
    juce::RangedAudioParameter& mode = *processor.parameters.getParameter(ids::delayMode);
    juce::RangedAudioParameter& width = *processor.parameters.getParameter(ids::delayWidth);
    std::unique_ptr<Editor> editor{dynamic_cast<Editor*>(processor.createEditorIfNeeded())};

    float widthPercent() const { return processor.parameters.getRawParameterValue(ids::delayWidth)->load(); }
    void setMode(int choice) { mode.setValueNotifyingHost(mode.convertTo0to1(static_cast<float>(choice))); }
};

struct Case
{
    const char* name;
    float widthBefore;
    On gestureOn;           // where the gesture on "delayMode" opens and closes
    bool gesture;           // whether one is open at all
    On changeOn;            // where "delayMode" changes
    std::vector<int> modes; // the choices it passes through (0 Tape, 1 Ping-Pong, 2 Reverse, 3 Octave)
    bool widens;
};
} // namespace

TEST(PingPongWidth, WidensOnlyForTheUsersTurnOnTheMessageThread)
{
    const Case cases[] = {
        {"turned to Ping-Pong", 60.0f, On::messageThread, true, On::messageThread, {1}, true},
        {"turned through Ping-Pong to Reverse", 60.0f, On::messageThread, true, On::messageThread, {1, 2}, true},
        {"turned to Octave, past Ping-Pong's neighbour",
         60.0f,
         On::messageThread,
         true,
         On::messageThread,
         {2, 3},
         false},
        {"already at 100 %", 100.0f, On::messageThread, true, On::messageThread, {1}, false},
        {"a plain host write, no gesture", 60.0f, On::messageThread, false, On::messageThread, {1}, false},
        {"host automation on the render thread while the user holds the knob",
         60.0f,
         On::messageThread,
         true,
         On::otherThread,
         {1},
         false},
        {"a host thread's own gesture and change", 60.0f, On::otherThread, true, On::otherThread, {1}, false},
        {"a host thread's gesture around a change on the message thread",
         60.0f,
         On::otherThread,
         true,
         On::messageThread,
         {1},
         false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.fixture.set(ids::delayWidth, c.widthBefore);
        ParameterLog log(rig.width);

        if (c.gesture)
            run(c.gestureOn, [&] { rig.mode.beginChangeGesture(); });
        for (int m : c.modes)
            run(c.changeOn, [&] { rig.setMode(m); });
        if (c.gesture)
            run(c.gestureOn, [&] { rig.mode.endChangeGesture(); });

        if (c.widens)
        {
            EXPECT_EQ(rig.widthPercent(), 100.0f);
            // One complete host-visible change.
            EXPECT_EQ(log.begins, 1);
            EXPECT_EQ(log.changes, 1);
            EXPECT_EQ(log.ends, 1);
        }
        else
        {
            EXPECT_EQ(rig.widthPercent(), c.widthBefore);
            EXPECT_EQ(log.begins + log.changes + log.ends, 0);
        }
    }
}

// A host thread that opens and closes a gesture of its own while the user holds the knob leaves the user's turn
// working.
TEST(PingPongWidth, AHostThreadsGestureDoesNotCancelTheUsersTurn)
{
    Rig rig;
    rig.fixture.set(ids::delayWidth, 60.0f);

    rig.mode.beginChangeGesture();
    run(On::otherThread,
        [&]
        {
            rig.mode.beginChangeGesture();
            rig.setMode(3);
            rig.mode.endChangeGesture();
        });
    EXPECT_EQ(rig.widthPercent(), 60.0f);
    rig.setMode(1);
    rig.mode.endChangeGesture();
    EXPECT_EQ(rig.widthPercent(), 100.0f);
}

// An LV2 instance reports every value to its host when it is prepared and after a load (the wrapper sends only what it
// hears of): a report of Ping-Pong while the user holds the mode knob is not the user's turn, and the width stays.
TEST(PingPongWidth, AnLv2InstancesValueReportsLeaveTheWidthAlone)
{
    Rig rig(juce::AudioProcessor::wrapperType_LV2);
    rig.setMode(1);
    rig.fixture.set(ids::delayWidth, 60.0f);
    ParameterLog log(rig.width);

    rig.mode.beginChangeGesture();
    rig.processor.prepareToPlay(48000.0, 512);
    EXPECT_EQ(rig.widthPercent(), 60.0f);
    EXPECT_EQ(log.begins + log.ends, 0);
    rig.mode.endChangeGesture();
}

TEST(PingPongWidth, LeavingPingPongKeepsTheWidthAndAClosedEditorListensNoMore)
{
    Rig rig;
    rig.fixture.set(ids::delayWidth, 40.0f);

    rig.mode.beginChangeGesture();
    rig.setMode(1);
    rig.mode.endChangeGesture();
    ASSERT_EQ(rig.widthPercent(), 100.0f);

    // Away from Ping-Pong: the earlier 40 % does not come back.
    rig.mode.beginChangeGesture();
    rig.setMode(0);
    rig.mode.endChangeGesture();
    EXPECT_EQ(rig.widthPercent(), 100.0f);

    // The link belongs to the editor: once it is closed, a turn to Ping-Pong leaves the width alone.
    rig.fixture.set(ids::delayWidth, 40.0f);
    rig.editor.reset();
    rig.mode.beginChangeGesture();
    rig.setMode(1);
    rig.mode.endChangeGesture();
    EXPECT_EQ(rig.widthPercent(), 40.0f);
}

namespace
{
FaceplateKnob* modeKnob(Editor& editor)
{
    for (auto& knob : editor.knobs)
        if (knob->layout.param == ids::delayMode)
            return knob.get();
    return nullptr;
}
} // namespace

// The user's hand on the real mode knob: a drag (one gesture for the whole drag) or wheel notches (a complete gesture
// each). The host sees the width's own complete change, nested inside the knob's gesture, and nothing out of place.
TEST(PingPongWidth, TheModeKnobTurnedByHandWidensTheEchoes)
{
    struct Turn
    {
        const char* name;
        float dragUp; // layout units; 0: two wheel notches instead
        float modeAfter;
        float widthBefore;
        bool widens;
    };
    const Turn turns[] = {
        {"dragged to Ping-Pong", 80.0f, 1.0f, 60.0f, true},
        {"dragged from Tape through Ping-Pong to Reverse", 150.0f, 2.0f, 60.0f, true},
        {"two wheel notches to Ping-Pong", 0.0f, 1.0f, 60.0f, true},
        {"dragged to Ping-Pong with the width already full", 80.0f, 1.0f, 100.0f, false},
    };

    for (const auto& t : turns)
    {
        SCOPED_TRACE(t.name);
        Rig rig;
        rig.fixture.set(ids::delayWidth, t.widthBefore);
        auto* knobFound = modeKnob(*rig.editor);
        ASSERT_NE(knobFound, nullptr);
        auto& knob = *knobFound;
        HostView host(rig.processor);

        const juce::ModifierKeys button{juce::ModifierKeys::leftButtonModifier};
        if (t.dragUp > 0.0f)
        {
            knob.mouseDown(mouseAt(knob, knob.centre, button));
            for (float y = 10.0f; y <= t.dragUp; y += 10.0f)
                knob.mouseDrag(mouseAt(knob, knob.centre - juce::Point<float>(0.0f, y), button, knob.centre));
            knob.mouseUp(mouseAt(knob, knob.centre - juce::Point<float>(0.0f, t.dragUp), {}, knob.centre));
        }
        else
        {
            for (int notch = 0; notch < 2; ++notch)
                knob.mouseWheelMove(mouseAt(knob, knob.centre, {}),
                                    karsvel::test::wheelNotch(karsvel::test::linuxWheelNotch));
        }

        EXPECT_EQ(rig.processor.parameters.getRawParameterValue(ids::delayMode)->load(), t.modeAfter);
        EXPECT_EQ(rig.widthPercent(), t.widens ? 100.0f : t.widthBefore);
        EXPECT_EQ(host.sequence(ids::delayWidth), t.widens ? "bce" : "");
        EXPECT_EQ(host.faults(), "");
    }
}

namespace
{
// How a preset's or a state's values reach the parameters while the editor is open.
enum class Arrival
{
    siblingFileFromTheList, // the preset list's choice of a sibling's file
    siblingFileByStepping,  // the bar's arrow from "Default" back to the last entry, a sibling's file
    ownFileWhileHeld,       // an own preset file, loaded while the user holds the mode knob
    stateWhileHeld,         // the host restores its project while the user holds the mode knob
    programWhileHeld,       // the host changes the program while the user holds the mode knob
};

struct Load
{
    const char* name;
    Arrival arrival;
    float widthAfter;
    float modeAfter;
};
} // namespace

// The link is for the user turning the mode to Ping-Pong. A preset load or a restored state applies exactly the values
// it carries, whatever the order of its values (a sibling's file may list the width before the mode) and even while
// the user holds the mode knob; the loaded preset then reads as unmodified. The user's next turn still widens.
TEST(PingPongWidth, LoadsAndRestoresApplyExactlyTheirValues)
{
    const Load loads[] = {
        {"a sibling's file chosen from the list", Arrival::siblingFileFromTheList, 60.0f, 1.0f},
        {"a sibling's file reached by the arrow", Arrival::siblingFileByStepping, 60.0f, 1.0f},
        {"an own file while the mode knob is held", Arrival::ownFileWhileHeld, 60.0f, 1.0f},
        {"a restored state while the mode knob is held", Arrival::stateWhileHeld, 60.0f, 1.0f},
        // "Ping-Pong Eighths" sets the mode before its full width: nothing to widen, and the held turn goes on.
        {"a host's program change while the mode knob is held", Arrival::programWhileHeld, 100.0f, 1.0f},
    };

    for (const auto& l : loads)
    {
        SCOPED_TRACE(l.name);
        Rig rig;
        auto& manager = rig.processor.presetManager;
        rig.fixture.set(ids::delayWidth, 35.0f);

        const auto sibling =
            karsvel::presets::PresetManager::folderFor("Karsvel Effects").getChildFile("Wide.karsvel-preset");
        karsvel::test::writeText(sibling, karsvel::test::presetText("Karsvel Effects", "Wide", "13",
                                                                    {{"delayWidth", "60"}, {"delayMode", "1"}}));
        const auto own =
            karsvel::presets::PresetManager::folderFor(manager.product).getChildFile("Mine.karsvel-preset");
        karsvel::test::writeText(
            own, karsvel::test::presetText(manager.product, "Mine", "13", {{"delayWidth", "60"}, {"delayMode", "1"}}));

        juce::MemoryBlock state;
        {
            // A project saved with Ping-Pong at 60 %.
            rig.fixture.set(ids::delayWidth, 60.0f);
            rig.setMode(1);
            rig.processor.getStateInformation(state);
            rig.setMode(0);
            rig.fixture.set(ids::delayWidth, 35.0f);
        }

        const bool held = l.arrival == Arrival::ownFileWhileHeld || l.arrival == Arrival::stateWhileHeld ||
                          l.arrival == Arrival::programWhileHeld;
        if (held)
            rig.mode.beginChangeGesture();

        switch (l.arrival)
        {
        case Arrival::siblingFileFromTheList:
            ASSERT_TRUE(manager.loadFile(sibling));
            break;
        case Arrival::siblingFileByStepping:
            manager.step(-1);
            break;
        case Arrival::ownFileWhileHeld:
            ASSERT_TRUE(manager.loadFile(own));
            break;
        case Arrival::stateWhileHeld:
            rig.processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            break;
        case Arrival::programWhileHeld:
            rig.processor.setCurrentProgram(12);
            break;
        }

        EXPECT_EQ(rig.widthPercent(), l.widthAfter);
        EXPECT_EQ(rig.processor.parameters.getRawParameterValue(ids::delayMode)->load(), l.modeAfter);
        if (l.arrival != Arrival::stateWhileHeld)
        {
            EXPECT_FALSE(manager.isModified());
        }

        // The user's turn: to Tape and back to Ping-Pong, inside the gesture still held or a new one.
        rig.fixture.set(ids::delayWidth, 60.0f);
        if (!held)
            rig.mode.beginChangeGesture();
        rig.setMode(0);
        rig.setMode(1);
        rig.mode.endChangeGesture();
        EXPECT_EQ(rig.widthPercent(), 100.0f);
    }
}
