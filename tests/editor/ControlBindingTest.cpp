#include "TestSupport.h"
#include "editor/WidgetEvents.h"

#include "editor/EmbeddedResources.h"
#include "editor/PluginEditor.h"
#include "editor/XDisplay.h"
#include "engine/shell/ParameterIds.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>

using karsvel::test::HostView;
using karsvel::test::mouseAt;
using karsvel::test::PreparedProcessor;

namespace
{
using Editor = KarsvelEffectsAudioProcessorEditor;
namespace ids = karsvel::ids;

std::unique_ptr<Editor> openEditor(KarsvelEffectsAudioProcessor& processor)
{
    return std::unique_ptr<Editor>(dynamic_cast<Editor*>(processor.createEditorIfNeeded()));
}

FaceplateKnob* knobFor(Editor& editor, const juce::String& layoutId)
{
    for (auto& knob : editor.knobs)
        if (knob->layout.param == layoutId)
            return knob.get();
    return nullptr;
}

size_t indexOf(Editor& editor, const FaceplateKnob* knob)
{
    for (size_t i = 0; i < editor.knobs.size(); ++i)
        if (editor.knobs[i].get() == knob)
            return i;
    return editor.knobs.size();
}

const char* const layoutOrder[] = {ids::delayLowCut, ids::delayHighCut,    ids::delayDuck,     ids::delaySaturation,
                                   ids::delayHeads,  ids::delayWowFlutter, ids::delayFeedback, ids::delayTone,
                                   ids::delayTime,   ids::delayMix,        ids::delayMode,     ids::delayWidth,
                                   ids::outputGain};
} // namespace

TEST(ControlBinding, EveryLaidOutControlIsMadeAndBound)
{
    PreparedProcessor fixture;
    auto& processor = *fixture.processor;
    auto& tree = processor.parameters;
    auto editor = openEditor(processor);
    ASSERT_NE(editor, nullptr);

    // Knobs in layout order, each on the faceplate with its attachment, its default on double-click and Alt-click.
    ASSERT_EQ(editor->knobs.size(), 13u);
    ASSERT_EQ(editor->knobAttachments.size(), 13u);
    for (size_t i = 0; i < 13; ++i)
    {
        auto& knob = *editor->knobs[i];
        SCOPED_TRACE(layoutOrder[i]);
        EXPECT_EQ(knob.layout.param, layoutOrder[i]);
        EXPECT_EQ(knob.getParentComponent(), &editor->faceplate);
        EXPECT_TRUE(knob.isVisible());
        EXPECT_NE(editor->knobAttachments[i], nullptr);
        EXPECT_NE(knob.parameter, nullptr);
        EXPECT_EQ(knob.getTitle(), knob.parameter->getName(64));
        EXPECT_DOUBLE_EQ(knob.getDoubleClickReturnValue(),
                         knob.parameter->convertFrom0to1(knob.parameter->getDefaultValue()));
        EXPECT_NEAR(knob.getValue(), knob.parameter->convertFrom0to1(knob.parameter->getValue()), 1e-4);
        EXPECT_TRUE(knob.capImage.isValid());
        EXPECT_TRUE(knob.litPanel.isValid());
    }

    // Caps by colour: red, dark and blue knobs share their cap photographs.
    const auto red = karsvel::resources::image(BinaryData::cap_red_png, BinaryData::cap_red_pngSize);
    const auto blue = karsvel::resources::image(BinaryData::cap_blue_png, BinaryData::cap_blue_pngSize);
    const auto dark = karsvel::resources::image(BinaryData::cap_dark_png, BinaryData::cap_dark_pngSize);
    EXPECT_EQ(knobFor(*editor, ids::delayLowCut)->capImage.getPixelData(), red.getPixelData());
    EXPECT_EQ(knobFor(*editor, ids::delayMix)->capImage.getPixelData(), blue.getPixelData());
    EXPECT_EQ(knobFor(*editor, ids::delayFeedback)->capImage.getPixelData(), dark.getPixelData());

    // The IN button and the two levers.
    ASSERT_EQ(editor->buttons.size(), 1u);
    auto& in = *editor->buttons[0];
    EXPECT_EQ(in.getBounds(), juce::Rectangle<int>(598, 609, 93, 92));
    EXPECT_NEAR(in.rect.getX(), 26.28f, 1e-3f);
    EXPECT_EQ(in.rect.getY(), 26.0f);
    EXPECT_EQ(in.rect.getWidth(), 40.0f);
    EXPECT_EQ(in.getTitle(), ids::delayOn);
    EXPECT_EQ(in.getParentComponent(), &editor->faceplate);
    EXPECT_TRUE(in.getToggleState());
    EXPECT_EQ(in.lit, 1.0f);

    ASSERT_EQ(editor->switches.size(), 2u);
    auto& power = *editor->switches[0];
    auto& sync = *editor->switches[1];
    EXPECT_EQ(power.getBounds(), juce::Rectangle<int>(1329, 37, 116, 136));
    EXPECT_EQ(sync.getBounds(), juce::Rectangle<int>(858, 232, 117, 136));
    EXPECT_NEAR(sync.slot.getX(), 40.59f, 1e-3f);
    EXPECT_EQ(power.getTitle(), ids::masterBypass);
    EXPECT_EQ(sync.getTitle(), ids::delaySync);
    const auto vertical =
        karsvel::resources::image(BinaryData::toggle_vertical_png, BinaryData::toggle_vertical_pngSize);
    EXPECT_EQ(power.filmstrip.getPixelData(), vertical.getPixelData());
    EXPECT_EQ(sync.filmstrip.getPixelData(), vertical.getPixelData());
    EXPECT_EQ(power.selectorParameter, nullptr);
    // At rest at once: POWER off (bypass off) up, SYNC on down.
    EXPECT_EQ(power.position, -1.0f);
    EXPECT_EQ(sync.position, 1.0f);
    EXPECT_TRUE(power.isTimerRunning());
    EXPECT_EQ(power.getTimerInterval(), 8);
    EXPECT_EQ(editor->buttonAttachments.size(), 3u);

    // The one printed scale that follows a switch; no mode knobs in this edition.
    ASSERT_EQ(editor->dualScales.size(), 1u);
    const auto& time = editor->dualScales[0];
    EXPECT_EQ(time.knob, knobFor(*editor, ids::delayTime));
    EXPECT_EQ(time.attachmentIndex, 8u);
    EXPECT_EQ(time.switchValue, tree.getRawParameterValue(ids::delaySync));
    EXPECT_EQ(time.showFrom[0], 0.5f);
    EXPECT_EQ(time.showFrom[1], 1.0e9f);
    EXPECT_EQ(time.ids[0], ids::delayTime);
    EXPECT_EQ(time.ids[1], ids::delayNote);
    EXPECT_TRUE(time.ids[2].isEmpty());
    EXPECT_EQ(time.modeValue, nullptr);
    EXPECT_TRUE(editor->modeKnobs.empty());
    EXPECT_TRUE(time.knob->alternatePanels[0].print.isValid());
    EXPECT_TRUE(time.knob->alternatePanels[0].lit.isValid());
    EXPECT_FALSE(time.knob->alternatePanels[1].print.isValid());

    // The printed serial line.
    EXPECT_EQ(editor->legend.text, "SERIAL VQN00026");
    EXPECT_EQ(editor->legend.getBounds(), juce::Rectangle<int>(74, 71, 300, 20));
    EXPECT_EQ(editor->legend.getParentComponent(), &editor->faceplate);
    EXPECT_TRUE(editor->legend.isVisible());
}

TEST(ControlBinding, BypassedEffectOpensWithTheInLampDark)
{
    PreparedProcessor fixture;
    fixture.set(ids::masterBypass, 1.0f);
    karsvel::test::pumpMessages(20); // the processor pairs IN with POWER on the message thread
    auto editor = openEditor(*fixture.processor);
    EXPECT_EQ(editor->buttons[0]->lit, 0.0f);
    EXPECT_FALSE(editor->buttons[0]->getToggleState());
    EXPECT_EQ(editor->switches[0]->position, 1.0f);
}

TEST(ControlBinding, TimeKnobFollowsTheSyncSwitchWithoutHostWrites)
{
    PreparedProcessor fixture;
    auto& processor = *fixture.processor;
    auto editor = openEditor(processor);
    auto& knob = *knobFor(*editor, ids::delayTime);
    const auto index = indexOf(*editor, &knob);

    // "delaySync" is on: the knob drives the note and shows the note print.
    EXPECT_EQ(knob.parameter, processor.parameters.getParameter(ids::delayNote));
    EXPECT_EQ(knob.activeScale, 1);
    EXPECT_EQ(knob.getName(), ids::delayNote);
    EXPECT_EQ(knob.getTitle(), "Delay Note");
    EXPECT_EQ(knob.getMaximum(), 8.0);
    EXPECT_EQ(editor->dualScales[0].currentId, ids::delayNote);

    HostView host(processor);
    fixture.set(ids::delayTime, 7.0f);
    fixture.set(ids::delaySync, 0.0f);
    host.clear();
    editor->timerCallback();
    EXPECT_EQ(knob.parameter, processor.parameters.getParameter(ids::delayTime));
    EXPECT_EQ(knob.activeScale, 0);
    EXPECT_EQ(knob.getName(), ids::delayTime);
    EXPECT_EQ(knob.getTitle(), "Delay Time");
    EXPECT_EQ(knob.getMaximum(), 9.0);
    EXPECT_NEAR(knob.getValue(), 7.0, 1e-6);
    EXPECT_EQ(knob.wheelPosition, -1.0);
    EXPECT_DOUBLE_EQ(knob.getDoubleClickReturnValue(), 5.0);
    // A re-bind writes nothing the host would see.
    EXPECT_TRUE(host.events.empty());

    // Unchanged switch: the attachment stays as it is.
    const auto* attachment = editor->knobAttachments[index].get();
    editor->timerCallback();
    editor->timerCallback();
    EXPECT_EQ(editor->knobAttachments[index].get(), attachment);

    // Now the knob writes the time.
    knob.mouseWheelMove(mouseAt(knob, knob.centre, {}), karsvel::test::wheelNotch(-0.05f));
    EXPECT_LT(processor.parameters.getRawParameterValue(ids::delayTime)->load(), 7.0f);
    EXPECT_EQ(host.faults(), "");
    EXPECT_EQ(host.count('c', ids::delayNote), 0);

    // And back.
    fixture.set(ids::delaySync, 1.0f);
    editor->timerCallback();
    EXPECT_EQ(knob.parameter, processor.parameters.getParameter(ids::delayNote));
    EXPECT_EQ(knob.activeScale, 1);
}

TEST(ControlBinding, ReBindWaitsForTheReleaseOfAHeldKnob)
{
    PreparedProcessor fixture;
    auto& processor = *fixture.processor;
    auto editor = openEditor(processor);
    auto& knob = *knobFor(*editor, ids::delayTime);
    HostView host(processor);

    // Pressed and dragging on the note when the host switches sync off.
    const juce::ModifierKeys button{juce::ModifierKeys::leftButtonModifier};
    knob.mouseDown(mouseAt(knob, knob.centre, button));
    knob.mouseDrag(mouseAt(knob, knob.centre + juce::Point<float>(30.0f, 0.0f), button, knob.centre));
    fixture.set(ids::delaySync, 0.0f);
    editor->timerCallback();
    EXPECT_EQ(knob.parameter, processor.parameters.getParameter(ids::delayNote));
    knob.mouseDrag(mouseAt(knob, knob.centre + juce::Point<float>(60.0f, 0.0f), button, knob.centre));
    knob.mouseUp(mouseAt(knob, knob.centre + juce::Point<float>(60.0f, 0.0f), {}, knob.centre));

    // The note's gesture ends on the note; the time saw nothing. The first tick after release re-binds.
    EXPECT_EQ(host.sequence(ids::delayNote).front(), 'b');
    EXPECT_EQ(host.sequence(ids::delayNote).back(), 'e');
    EXPECT_EQ(host.sequence(ids::delayTime), "");
    EXPECT_EQ(host.faults(), "");
    editor->timerCallback();
    EXPECT_EQ(knob.parameter, processor.parameters.getParameter(ids::delayTime));
    EXPECT_EQ(host.sequence(ids::delayTime), "");
}

TEST(ControlBinding, ReBindToAMissingParameterIsSkipped)
{
    PreparedProcessor fixture;
    auto& processor = *fixture.processor;
    auto editor = openEditor(processor);
    auto& record = editor->dualScales[0];
    auto& knob = *record.knob;
    fixture.set(ids::delaySync, 0.0f);
    editor->timerCallback();
    ASSERT_EQ(knob.parameter, processor.parameters.getParameter(ids::delayTime));

    // The alternate names an id this build lacks: the knob keeps its parameter and its attachment.
    record.ids[1] = "noSuchParameter";
    fixture.set(ids::delaySync, 1.0f);
    const auto* attachment = editor->knobAttachments[record.attachmentIndex].get();
    editor->timerCallback();
    editor->timerCallback();
    EXPECT_EQ(knob.parameter, processor.parameters.getParameter(ids::delayTime));
    EXPECT_EQ(editor->knobAttachments[record.attachmentIndex].get(), attachment);
    EXPECT_EQ(knob.activeScale, 0);
}

TEST(ControlBinding, ModeKnobFollowsItsModeAndSkipsWhatIsMissing)
{
    PreparedProcessor fixture;
    auto& processor = *fixture.processor;
    auto editor = openEditor(processor);
    auto* knob = knobFor(*editor, ids::delayFeedback);
    std::atomic<float> mode{0.0f};

    Editor::ModeKnob record;
    record.knob = knob;
    record.attachmentIndex = indexOf(*editor, knob);
    record.modeValue = &mode;
    record.ids = {ids::delayFeedback, ids::delayMix,   "noSuchParameter", ids::delayWidth,
                  ids::delayWidth,    ids::delayWidth, ids::delayWidth};
    editor->modeKnobs.push_back(record);
    HostView host(processor);

    // Mode 1: bound to MIX under the knob's own name, with MIX's default and title.
    mode = 1.2f;
    editor->timerCallback();
    EXPECT_EQ(knob->parameter, processor.parameters.getParameter(ids::delayMix));
    EXPECT_EQ(knob->getName(), ids::delayFeedback);
    EXPECT_EQ(knob->getTitle(), "Delay Mix");
    EXPECT_DOUBLE_EQ(knob->getDoubleClickReturnValue(), 30.0);
    EXPECT_EQ(editor->modeKnobs[0].currentMode, 1);

    // Mode 2 names a missing id: skipped, once.
    mode = 2.0f;
    const auto* attachment = editor->knobAttachments[record.attachmentIndex].get();
    editor->timerCallback();
    EXPECT_EQ(knob->parameter, processor.parameters.getParameter(ids::delayMix));
    EXPECT_EQ(editor->knobAttachments[record.attachmentIndex].get(), attachment);
    EXPECT_EQ(editor->modeKnobs[0].currentMode, 2);

    // Above 6.5 the mode is 6, below 0 it is 0.
    mode = 9.0f;
    editor->timerCallback();
    EXPECT_EQ(knob->parameter, processor.parameters.getParameter(ids::delayWidth));
    mode = -3.0f;
    editor->timerCallback();
    EXPECT_EQ(knob->parameter, processor.parameters.getParameter(ids::delayFeedback));
    EXPECT_TRUE(host.events.empty());
}

namespace
{
struct ChoiceCase
{
    const char* name;
    float switchValue;
    float mode;        // NaN: no mode parameter
    float filterShape; // NaN: no "filterShape"
    int print;
    const char* id;
};

void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScaleChoice : public ::testing::TestWithParam<ChoiceCase>
{
};
} // namespace

// The modulation editions' rate and depth knobs, as records: what they choose, from raw values alone.
TEST_P(ScaleChoice, SwitchModeAndFilterDecideThePrint)
{
    const auto c = GetParam();
    std::atomic<float> switchValue{c.switchValue}, mode{c.mode}, filterShape{c.filterShape};

    Editor::DualScale record;
    record.switchValue = &switchValue;
    const juce::String base = juce::String(c.name).startsWith("depth") ? "modDepth" : "modRate";
    if (base == "modRate")
    {
        record.ids = {"modRate", "modNote", "filterRateAlt", ""};
        record.showFrom = {0.5f, 0.5f, 1.0e9f};
        record.perModeIds = {"modRate",        "vibratoRate", "chorusRate", "flangerRate",
                             "modTremoloRate", "rotaryRate",  "filterRate"};
        record.perModeScales = {-1, -1, -1, -1, -1, -1, -1};
    }
    else
    {
        record.ids = {"modDepth", "depthAlt", "", ""};
        record.showFrom = {0.5f, 1.0e9f, 1.0e9f};
        record.perModeIds = {"modDepth",       "vibratoDepth",  "chorusDepth", "flangerDepth",
                             "tremoloBalance", "rotaryBalance", "filterDepth"};
        record.perModeScales = {0, 0, 0, 0, 1, 1, 0};
    }
    if (!std::isnan(c.mode))
        record.modeValue = &mode;

    const auto choice = record.choose(std::isnan(c.filterShape) ? nullptr : &filterShape);
    EXPECT_EQ(choice.print, c.print);
    EXPECT_EQ(choice.id, c.id);
}

const float none = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Records, ScaleChoice,
    ::testing::Values(
        // The switch alone (no mode): exactly showFrom counts as up; the second alternate wins when both are up.
        ChoiceCase{"rate switch below", 0.49f, none, none, 0, "modRate"},
        ChoiceCase{"rate switch at showFrom", 0.5f, none, none, 2, "filterRateAlt"},
        ChoiceCase{"rate switch NaN", none, none, none, 0, "modRate"},
        // With the mode: all -1 for the rate, so the switch decides between the note and the mode's own rate.
        ChoiceCase{"rate mode 3 switch down", 0.0f, 3.0f, none, 0, "flangerRate"},
        ChoiceCase{"rate mode 3 switch up", 1.0f, 3.0f, none, 2, "filterRateAlt"},
        ChoiceCase{"rate mode above 6.5", 0.0f, 7.4f, 0.0f, 0, "filterRate"},
        ChoiceCase{"rate negative mode", 0.0f, -2.0f, none, 0, "modRate"},
        // The filter exception: mode 6 and up with "filterShape" at 3 shows the third print.
        ChoiceCase{"rate filter shape 3", 0.0f, 6.0f, 3.0f, 2, "filterRateAlt"},
        ChoiceCase{"rate mode 7.4 filter shape 3", 0.0f, 7.4f, 3.2f, 2, "filterRateAlt"},
        ChoiceCase{"rate filter shape 2", 0.0f, 6.0f, 2.0f, 0, "filterRate"},
        ChoiceCase{"rate filter shape missing", 0.0f, 6.0f, none, 0, "filterRate"},
        // The depth table decides every mode, whatever the switch says.
        ChoiceCase{"depth mode 4 switch down", 0.0f, 4.0f, none, 1, "tremoloBalance"},
        ChoiceCase{"depth mode 4 switch up", 1.0f, 4.0f, none, 1, "tremoloBalance"},
        ChoiceCase{"depth mode 1 switch up", 1.0f, 1.0f, none, 0, "vibratoDepth"},
        ChoiceCase{"depth no mode switch up", 1.0f, none, none, 1, "depthAlt"}),
    [](const ::testing::TestParamInfo<ChoiceCase>& c)
    {
        auto name = juce::String(c.param.name).replaceCharacters(" .", "__").toStdString();
        return name;
    });

namespace
{
using karsvel::test::haveDisplay;

// The mouse as the window system delivers it to the editor's window: through the peer, so hit tests, the scale
// transform and the mouse source's click counting all take part.
class WindowMouse
{
public:
    explicit WindowMouse(Editor& e) : editor(e) {}

    juce::Point<float> at(const juce::Component& c, juce::Point<float> p) const { return editor.getLocalPoint(&c, p); }

    void move(juce::Point<float> p) { send(p, {}); }
    void press(juce::Point<float> p) { send(p, juce::ModifierKeys::leftButtonModifier); }
    void release(juce::Point<float> p) { send(p, {}); }
    void click(juce::Point<float> p)
    {
        press(p);
        release(p);
    }
    void wheel(juce::Point<float> p, float deltaY)
    {
        editor.getPeer()->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, p, time += 20,
                                           karsvel::test::wheelNotch(deltaY));
    }
    // Lets the double-click time pass, so the next press counts as a single click.
    void pause() { time += 2000; }

private:
    void send(juce::Point<float> p, juce::ModifierKeys mods)
    {
        editor.getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, p, mods,
                                           juce::MouseInputSource::defaultPressure,
                                           juce::MouseInputSource::defaultOrientation, time += 20);
    }

    Editor& editor;
    juce::int64 time = juce::Time::currentTimeMillis();
};
} // namespace

// In a real window (Xvfb): clicks, drags, double-clicks and the wheel reach the controls through the window's scale.
TEST(ControlsOnDesktop, AnswerTheMouseThroughTheWindow)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no X display; run the suite through scripts/test.sh (Xvfb)";
    karsvel::test::ignoreXErrors();

    PreparedProcessor fixture;
    auto& processor = *fixture.processor;
    auto& tree = processor.parameters;
    auto editor = openEditor(processor);
    editor->addToDesktop(juce::ComponentPeer::windowIsTemporary);
    editor->setVisible(true);
    karsvel::test::pumpMessages(150);
    ASSERT_NE(editor->getPeer(), nullptr);
    EXPECT_EQ(&editor->tooltipWindow.getLookAndFeel(), &editor->lookAndFeel);

    HostView host(processor);
    WindowMouse mouse(*editor);
    auto value = [&](const char* id) { return tree.getRawParameterValue(id)->load(); };

    // A click on FEEDBACK's printed "75".
    auto& feedback = *knobFor(*editor, ids::delayFeedback);
    mouse.click(mouse.at(editor->faceplate, feedback.layout.labels[3].getCentre()));
    EXPECT_NEAR(value(ids::delayFeedback), 75.0f, 1e-3f);
    EXPECT_EQ(host.sequence(ids::delayFeedback), "bce");

    // A double-click on its cap returns it to 25.
    mouse.pause();
    const auto cap = mouse.at(editor->faceplate, feedback.layout.centre);
    mouse.click(cap);
    mouse.click(cap);
    EXPECT_NEAR(value(ids::delayFeedback), 25.0f, 1e-3f);

    // Dragging WIDTH 110 units left halves it.
    mouse.pause();
    auto& width = *knobFor(*editor, ids::delayWidth);
    const auto from = mouse.at(editor->faceplate, width.layout.centre);
    const auto to = mouse.at(editor->faceplate, width.layout.centre - juce::Point<float>(110.0f, 0.0f));
    mouse.press(from);
    for (int i = 1; i <= 10; ++i)
        mouse.press(from + (to - from) * (static_cast<float>(i) / 10.0f));
    mouse.release(to);
    EXPECT_NEAR(value(ids::delayWidth), 50.0f, 1.0f);
    EXPECT_EQ(host.count('b', ids::delayWidth), 1);

    // Two Linux wheel notches over MODE: Ping-Pong.
    auto& mode = *knobFor(*editor, ids::delayMode);
    const auto overMode = mouse.at(editor->faceplate, mode.layout.centre);
    mouse.move(overMode);
    mouse.wheel(overMode, karsvel::test::linuxWheelNotch);
    mouse.wheel(overMode, karsvel::test::linuxWheelNotch);
    EXPECT_EQ(tree.getParameter(ids::delayMode)->getCurrentValueAsText(), "Ping-Pong");

    // IN switches the effect out; the processor pairs POWER with it and the lever follows.
    mouse.pause();
    auto& in = *editor->buttons[0];
    mouse.click(mouse.at(in, in.rect.getCentre()));
    EXPECT_EQ(value(ids::delayOn), 0.0f);
    karsvel::test::pumpMessages(50);
    EXPECT_EQ(value(ids::masterBypass), 1.0f);
    EXPECT_TRUE(editor->switches[0]->getToggleState());

    // The POWER lever brings it back.
    mouse.pause();
    auto& power = *editor->switches[0];
    mouse.click(mouse.at(power, power.slot.getCentre()));
    EXPECT_EQ(value(ids::masterBypass), 0.0f);
    karsvel::test::pumpMessages(50);
    EXPECT_EQ(value(ids::delayOn), 1.0f);

    // Every write so far was one complete gesture, the pairing of IN and POWER included.
    EXPECT_EQ(host.faults(), "");

    // A click beside a knob, off its hit circle and printed values, reaches the faceplate and changes nothing.
    host.clear();
    mouse.pause();
    mouse.click(mouse.at(editor->faceplate, feedback.layout.centre + juce::Point<float>(0.0f, 70.0f)));
    EXPECT_TRUE(host.events.empty());
    EXPECT_EQ(host.faults(), "");

    editor.reset();
    karsvel::test::pumpMessages(40);
}

TEST(ControlBinding, PrintTheKnobLacksIsBoundOnceNotOnEveryTick)
{
    PreparedProcessor fixture;
    auto& processor = *fixture.processor;
    auto editor = openEditor(processor);
    auto& record = editor->dualScales[0];

    // A second alternate without its print on the TIME knob: chosen while the switch is up, shown as the base print.
    record.ids[2] = ids::delayTime;
    record.showFrom[1] = 0.5f;
    editor->timerCallback();
    EXPECT_EQ(record.knob->parameter, processor.parameters.getParameter(ids::delayTime));
    EXPECT_EQ(record.knob->activeScale, 0);
    EXPECT_EQ(record.knob->getName(), ids::delayTime);

    // A re-bind would make the wheel forget its count: it keeps it.
    record.knob->wheelPosition = 0.3;
    for (int tick = 0; tick < 5; ++tick)
        editor->timerCallback();
    EXPECT_EQ(record.knob->wheelPosition, 0.3);
}
