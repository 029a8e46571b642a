#include "PresetTestSupport.h"

#include <atomic>
#include <thread>

using karsvel::test::PresetFixture;
namespace ids = karsvel::ids;

namespace
{
// Records what a host sees: value changes and gestures per parameter, and program-change notices.
struct HostRecorder : juce::AudioProcessorListener
{
    struct Event
    {
        juce::String what, id;
        float value;
    };
    std::vector<Event> events;
    juce::AudioProcessor& processor;

    explicit HostRecorder(juce::AudioProcessor& p) : processor(p) { processor.addListener(this); }
    ~HostRecorder() override { processor.removeListener(this); }

    juce::String idOf(int index) const
    {
        return dynamic_cast<juce::AudioProcessorParameterWithID*>(processor.getParameters()[index])->paramID;
    }
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        events.push_back({"change", idOf(index), value});
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.push_back({"begin", idOf(index), 0});
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.push_back({"end", idOf(index), 0});
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.programChanged)
            events.push_back({"program", {}, 0});
    }

    std::vector<Event> for_(const juce::String& id) const
    {
        std::vector<Event> result;
        for (const auto& e : events)
            if (e.id == id)
                result.push_back(e);
        return result;
    }
};

using FactoryPresets = PresetFixture;

const char* const programNames[] = {
    "Default",      "Slapback",       "Dotted Eighths",    "Quarter Echo",  "Dub Echo",
    "Lo-Fi Echo",   "Wide Repeats",   "Ambient Repeats",   "Doubler",       "Telephone Echo",
    "Space Heads",  "Ducked Echo",    "Ping-Pong Eighths", "Reverse Swell", "Backwards Solo",
    "Reverse Wash", "Octave Shimmer", "Octave Bloom",      "Octave Slap",
};
} // namespace

TEST_F(FactoryPresets, AreTheHostsProgramsInOrder)
{
    ASSERT_EQ(processor->getNumPrograms(), 19);
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(processor->getProgramName(i), programNames[i]);
    EXPECT_EQ(processor->getProgramName(19), "");
    EXPECT_EQ(processor->getProgramName(-1), "");

    processor->changeProgramName(1, "Renamed");
    EXPECT_EQ(processor->getProgramName(1), "Slapback");

    for (const auto& preset : manager.factory)
    {
        EXPECT_TRUE(preset.category.isEmpty());
        EXPECT_TRUE(preset.alias.isEmpty());
        for (const auto& [id, v] : preset.settings)
        {
            EXPECT_NE(processor->parameters.getParameter(id), nullptr) << preset.name << " " << id;
            EXPECT_NE(id, ids::masterBypass);
            EXPECT_NE(id, ids::outputGain);
        }
    }
    EXPECT_TRUE(manager.factory[0].settings.empty());
}

TEST_F(FactoryPresets, StartAtDefaultUnmodified)
{
    EXPECT_EQ(processor->getCurrentProgram(), 0);
    EXPECT_EQ(currentName(), "Default");
    EXPECT_FALSE(manager.isModified());
}

namespace
{
struct AppliedCase
{
    int program;
    std::vector<std::pair<const char*, float>> expected; // every value the preset sets, in own units
};

// Straight from the factory table; the parameters not listed must stand at their defaults.
const AppliedCase appliedCases[] = {
    {1,
     {{"delayOn", 1},
      {"delaySync", 0},
      {"delayTime", 3},
      {"delayFeedback", 10},
      {"delayMix", 30},
      {"delaySaturation", 45},
      {"delayTone", 6}}},
    {4,
     {{"delayOn", 1},
      {"delaySync", 1},
      {"delayNote", 5},
      {"delayFeedback", 70},
      {"delayMix", 35},
      {"delaySaturation", 60},
      {"delayLowCut", 250},
      {"delayHighCut", 3000}}},
    {8,
     {{"delayOn", 1},
      {"delaySync", 0},
      {"delayTime", 1},
      {"delayFeedback", 0},
      {"delayMix", 35},
      {"delayWowFlutter", 45},
      {"delayWidth", 100}}},
    {10,
     {{"delayOn", 1},
      {"delaySync", 1},
      {"delayNote", 2},
      {"delayHeads", 3},
      {"delayFeedback", 35},
      {"delayMix", 15},
      {"delayWowFlutter", 40},
      {"delayTone", 4}}},
    {11,
     {{"delayOn", 1}, {"delaySync", 1}, {"delayNote", 5}, {"delayFeedback", 45}, {"delayMix", 35}, {"delayDuck", -28}}},
    {15,
     {{"delayOn", 1},
      {"delayMode", 2},
      {"delaySync", 1},
      {"delayNote", 8},
      {"delayFeedback", 55},
      {"delayMix", 30},
      {"delayWidth", 80},
      {"delayWowFlutter", 25},
      {"delayHighCut", 6000}}},
    {18,
     {{"delayOn", 1}, {"delayMode", 3}, {"delaySync", 0}, {"delayTime", 3}, {"delayFeedback", 25}, {"delayMix", 20}}},
};
} // namespace

TEST_F(FactoryPresets, ApplyTheirValuesAndDefaultsForTheRest)
{
    for (const auto& c : appliedCases)
    {
        SCOPED_TRACE(programNames[c.program]);
        // Start from values away from every default and every preset value.
        for (auto* p : manager.rangedParameters())
            if (p->paramID != ids::masterBypass)
                p->setValueNotifyingHost(0.137f);

        processor->setCurrentProgram(c.program);
        EXPECT_EQ(processor->getCurrentProgram(), c.program);
        EXPECT_EQ(currentName(), programNames[c.program]);
        EXPECT_FALSE(manager.isModified());

        for (auto* p : manager.rangedParameters())
        {
            if (p->paramID == ids::masterBypass)
                continue;
            float expected = defaultOf(p->paramID);
            for (const auto& [id, v] : c.expected)
                if (p->paramID == id)
                    expected = v;
            // Cut-offs pass through a logarithmic mapping: equal to float rounding (a few ulps of 20 kHz).
            EXPECT_NEAR(value(p->paramID), expected, std::abs(expected) * 1.0e-6f) << p->paramID;
        }
    }
}

TEST_F(FactoryPresets, SlapbackAfterDubEchoReturnsTheCutsToTheirDefaults)
{
    manager.loadFactory(4);
    EXPECT_EQ(value(ids::delayHighCut), 3000);
    manager.loadFactory(1);
    EXPECT_NEAR(value(ids::delayHighCut), 8000, 8000 * 1.0e-6);
    EXPECT_NEAR(value(ids::delayLowCut), 100, 100 * 1.0e-6);
}

TEST_F(FactoryPresets, LeaveBypassAndLockedParametersAlone)
{
    set(ids::masterBypass, 1);
    set(ids::delayMix, 77);
    lock(ids::delayMix);
    set(ids::delayFeedback, 90);

    manager.loadFactory(12); // "Ping-Pong Eighths": lists "delayMix" 30
    EXPECT_EQ(value(ids::masterBypass), 1);
    EXPECT_EQ(value(ids::delayMix), 77);
    EXPECT_EQ(value(ids::delayFeedback), 45);
    EXPECT_EQ(value(ids::delayMode), 1);

    manager.loadFactory(0); // "Default" returns everything else to its default
    EXPECT_EQ(value(ids::masterBypass), 1);
    EXPECT_EQ(value(ids::delayMix), 77);
    EXPECT_EQ(value(ids::delayFeedback), 25);
    EXPECT_EQ(value(ids::delayMode), 0);
}

TEST_F(FactoryPresets, ToggleLockedAddsOnceAndRemovesEveryCopy)
{
    struct Case
    {
        juce::StringArray before;
        bool lockedAfter;
        juce::StringArray after;
    };
    const Case cases[] = {
        {{}, true, {"delayMix"}},
        {{"delayTone"}, true, {"delayTone", "delayMix"}},
        {{"delayMix"}, false, {}},
        {{"delayMix", "delayTone", "delayMix"}, false, {"delayTone"}},
        {{"DelayMix"}, true, {"DelayMix", "delayMix"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.before.joinIntoString(","));
        {
            const juce::ScopedLock sl(manager.lock);
            manager.lockedIds = c.before;
        }
        EXPECT_EQ(manager.toggleLocked(ids::delayMix), c.lockedAfter);
        EXPECT_EQ(lockedIds(), c.after);
        EXPECT_EQ(manager.isLocked(ids::delayMix), c.lockedAfter);
    }
}

// Test and change happen under one hold of the lock, so toggles racing each other from two threads are still taken
// one after the other: the states they report alternate (as many "locked" as "unlocked" for an even number of
// toggles), and the list ends where it started. Two toggles that both saw the same old state would both report the
// same new one.
TEST_F(FactoryPresets, ToggleLockedFromTwoThreadsNeverLosesAToggle)
{
    constexpr int togglesPerThread = 20000;
    std::atomic<int> lockedReports{0}, unlockedReports{0};
    auto toggler = [&]
    {
        for (int i = 0; i < togglesPerThread; ++i)
            ++(manager.toggleLocked(ids::delayMix) ? lockedReports : unlockedReports);
    };
    std::thread a(toggler), b(toggler);
    a.join();
    b.join();
    EXPECT_EQ(lockedReports.load(), togglesPerThread);
    EXPECT_EQ(unlockedReports.load(), togglesPerThread);
    EXPECT_TRUE(lockedIds().isEmpty());
}

TEST_F(FactoryPresets, EachParameterMovesOnceStraightToItsFinalValue)
{
    set(ids::delayFeedback, 80); // preset lists 35: one change, 80 to 35, never through the default 25
    set(ids::delayWidth, 10);    // preset lists nothing: one change back to the default 100
    set(ids::delayMix, 25);      // already the preset's value: no change at all
    set(ids::masterBypass, 1);   // never touched

    HostRecorder host(*processor);
    manager.loadFactory(3); // "Quarter Echo"

    auto* feedback = processor->parameters.getParameter(ids::delayFeedback);
    const auto feedbackEvents = host.for_(ids::delayFeedback);
    ASSERT_EQ(feedbackEvents.size(), 3u);
    EXPECT_EQ(feedbackEvents[0].what, "begin");
    EXPECT_EQ(feedbackEvents[1].what, "change");
    EXPECT_FLOAT_EQ(feedbackEvents[1].value, feedback->convertTo0to1(35));
    EXPECT_EQ(feedbackEvents[2].what, "end");

    const auto widthEvents = host.for_(ids::delayWidth);
    ASSERT_EQ(widthEvents.size(), 3u);
    EXPECT_FLOAT_EQ(widthEvents[1].value, 1.0f);

    EXPECT_TRUE(host.for_(ids::delayMix).empty());
    EXPECT_TRUE(host.for_(ids::masterBypass).empty());
    EXPECT_TRUE(host.for_(ids::outputGain).empty()); // at its default already

    // A host-requested program change does not announce a program change back.
    for (const auto& e : host.events)
        EXPECT_NE(e.what, "program");
}

TEST_F(FactoryPresets, LoadingAPresetThatAlreadyStandsSendsNothing)
{
    manager.loadFactory(7);
    HostRecorder host(*processor);
    manager.loadFactory(7);
    EXPECT_TRUE(host.events.empty());
}

TEST_F(FactoryPresets, ModifiedFlagFollowsTheKnobs)
{
    manager.loadFactory(5); // "Lo-Fi Echo"
    // The delay time knob is continuous, so it can stand a hair away from its preset value.
    auto* time = processor->parameters.getParameter(ids::delayTime);
    const float loaded = time->getValue();

    time->setValueNotifyingHost(loaded + 2.0e-4f);
    EXPECT_TRUE(manager.isModified());
    EXPECT_EQ(processor->getCurrentProgram(), 0);

    time->setValueNotifyingHost(loaded + 0.5e-4f); // back within 1e-4
    EXPECT_FALSE(manager.isModified());
    EXPECT_EQ(processor->getCurrentProgram(), 5);

    set(ids::masterBypass, 1);
    EXPECT_FALSE(manager.isModified());

    lock(ids::delayWidth);
    set(ids::delayWidth, 3);
    EXPECT_FALSE(manager.isModified());
}

TEST_F(FactoryPresets, HostProgramCallsFollowTheReportedProgram)
{
    manager.loadFactory(2);
    set(ids::delayFeedback, 99); // modified: the host sees program 0
    ASSERT_EQ(processor->getCurrentProgram(), 0);

    processor->setCurrentProgram(0); // already reported: nothing happens
    EXPECT_EQ(value(ids::delayFeedback), 99);
    EXPECT_EQ(currentName(), "Dotted Eighths");

    processor->setCurrentProgram(3);
    EXPECT_EQ(currentName(), "Quarter Echo");
    EXPECT_EQ(value(ids::delayFeedback), 35);
    EXPECT_EQ(changeCalls, 0);

    processor->setCurrentProgram(19);
    processor->setCurrentProgram(-1);
    EXPECT_EQ(currentName(), "Quarter Echo");
}
