/*
 * Checks the processor's published parameter set against a fixed table (host order, names, ranges,
 * defaults, labels, default texts), then the conversions between values and texts, including texts
 * and host values that are not finite. The ParameterSet fixture holds one processor and finds
 * parameters by id. Its text and parse helpers go through each parameter's 0..1 normalised form,
 * which is the path a host uses. Tests outside the fixture call the delay-time text, the cutoff
 * breakpoint mapping, the note divisions and the table interpolation directly.
 */
#include "TestSupport.h"

#include "engine/shell/ParameterIds.h"
#include "engine/shell/Parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using karsvel::test::PreparedProcessor;

namespace
{
// One row of expected facts; min, max and defaultValue are plain units, not normalised values.
struct ParameterFacts
{
    const char* id;
    const char* name;
    float min, max, defaultValue;
    const char* label;
    const char* defaultText;
};

// Host order, ranges, defaults, labels and default texts of the 17 published parameters.
const ParameterFacts published[] = {
    {"delayOn", "Delay", 0, 1, 1, "", "On"},
    {"delayTime", "Delay Time", 0, 9, 5, "", "300 ms"},
    {"delayNote", "Delay Note", 0, 8, 0, "", "1/16"},
    {"delaySync", "Delay Sync", 0, 1, 1, "", "On"},
    {"delayFeedback", "Feedback", 0, 100, 25, "%", "25"},
    {"delayWowFlutter", "Delay Wow / Flutter", 0, 100, 30, "%", "30"},
    {"delaySaturation", "Delay Saturation", 0, 100, 40, "%", "40"},
    {"delayTone", "Delay Tone", 0, 10, 5, "", "5.0"},
    {"delayMix", "Delay Mix", 0, 100, 30, "%", "30"},
    {"delayWidth", "Delay Width", 0, 100, 100, "%", "100"},
    {"delayLowCut", "Delay Low Cut", 20, 1000, 100, "", "100 Hz"},
    {"delayHighCut", "Delay High Cut", 1500, 20000, 8000, "", "8.00 kHz"},
    {"delayMode", "Delay Mode", 0, 3, 0, "", "Tape"},
    {"delayHeads", "Delay Heads", 0, 3, 0, "", "1"},
    {"delayDuck", "Delay Duck", -40, 0, 0, "dB", "0.0"},
    {"outputGain", "Output", -12, 12, 0, "dB", "0.0"},
    {"masterBypass", "Bypass", 0, 1, 0, "", "Off"},
};

// Each test gets its own fixture instance and so its own processor, so a value set in one test
// never reaches another.
class ParameterSet : public ::testing::Test
{
protected:
    KarsvelEffectsAudioProcessor processor;

    // Looks the id up in processor.parameters; an unknown id is reported with the id in the
    // failure message.
    juce::RangedAudioParameter& parameter(const char* id)
    {
        auto* p = processor.parameters.getParameter(id);
        EXPECT_NE(p, nullptr) << id;
        return *p;
    }

    // Turns a plain value into the parameter's normalised form before asking for text, so the text
    // is the one a host would show; for example, 7.3 on delayTone gives "7.3".
    juce::String text(const char* id, float value)
    {
        auto& p = parameter(id);
        return p.getText(p.convertTo0to1(value), 100);
    }

    // getValueForText gives a normalised value and convertFrom0to1 brings it back to plain units,
    // so range clamping and step snapping both show in the result: "30" on outputGain comes back
    // as 12.
    float parse(const char* id, const juce::String& typed)
    {
        auto& p = parameter(id);
        return p.convertFrom0to1(p.getValueForText(typed));
    }
};
} // namespace

// The order of getParameters is the host order, so it is compared index by index with the
// published table.
TEST_F(ParameterSet, PublishesSeventeenParametersInHostOrder)
{
    const auto& all = processor.getParameters();
    ASSERT_EQ(all.size(), 17);
    for (int i = 0; i < 17; ++i)
    {
        const auto& facts = published[i];
        SCOPED_TRACE(facts.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(all[i]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getParameterID(), facts.id);
        EXPECT_EQ(p->getName(100), facts.name);
        EXPECT_EQ(p->getLabel(), facts.label);
        EXPECT_FLOAT_EQ(p->getNormalisableRange().start, facts.min);
        EXPECT_FLOAT_EQ(p->getNormalisableRange().end, facts.max);
        // getDefaultValue is normalised, so it is converted back to plain units before it is
        // compared with the table.
        EXPECT_FLOAT_EQ(p->convertFrom0to1(p->getDefaultValue()), facts.defaultValue);
        EXPECT_EQ(p->getCurrentValueAsText(), facts.defaultText);
        EXPECT_TRUE(p->isAutomatable());
        EXPECT_FALSE(p->isMetaParameter());
        EXPECT_EQ(p->getVersionHint(), 1);
    }
}

TEST_F(ParameterSet, FreshStateHoldsExactStepValues)
{
    // The raw values the engine and the state block read must be the step values themselves.
    for (const auto& facts : published)
    {
        SCOPED_TRACE(facts.id);
        // This is exact equality, not nearness: the engine compares these raw values with step
        // values.
        EXPECT_EQ(processor.parameters.getRawParameterValue(facts.id)->load(), facts.defaultValue);
    }

    auto& feedback = parameter(karsvel::ids::delayFeedback);
    // A plain 37 that goes through the normalised form must come back as exactly 37.
    feedback.setValueNotifyingHost(feedback.convertTo0to1(37.0f));
    EXPECT_EQ(processor.parameters.getRawParameterValue(karsvel::ids::delayFeedback)->load(), 37.0f);
}

TEST_F(ParameterSet, DelayTimeTexts)
{
    // Indices outside 0..9 clamp to the ends, and NaN gives the shortest time. Fractional indices
    // fall between table entries: 3.5 gives 158 ms.
    const std::pair<float, const char*> cases[] = {
        {0.0f, "20 ms"},
        {1.0f, "50 ms"},
        {3.5f, "158 ms"},
        {5.0f, "300 ms"},
        {7.5f, "866 ms"},
        {8.0f, "1.00 s"},
        {8.5f, "1.41 s"},
        {9.0f, "2.00 s"},
        {-1.0f, "20 ms"},
        {12.0f, "2.00 s"},
        {std::numeric_limits<float>::quiet_NaN(), "20 ms"},
    };
    for (const auto& [index, expected] : cases)
        EXPECT_EQ(karsvel::delayTimeText(index), expected) << index;
}

// A number without a unit is read as milliseconds. Times outside the range clamp, so "5 ms" shows
// 20 ms and "9 s" shows 2.00 s.
TEST_F(ParameterSet, TypedDelayTimesMeanWhatTheySay)
{
    // A typed time reads back to the index whose text shows that time.
    const std::pair<const char*, const char*> cases[] = {
        {"300 ms", "300 ms"}, {"300", "300 ms"},   {"1.00 s", "1.00 s"}, {"1 s", "1.00 s"},
        {"1.5s", "1.50 s"},   {"158ms", "158 ms"}, {"5 ms", "20 ms"},    {"9 s", "2.00 s"},
    };
    for (const auto& [typed, shown] : cases)
        EXPECT_EQ(karsvel::delayTimeText(parse(karsvel::ids::delayTime, typed)), shown) << typed;

    EXPECT_NEAR(parse(karsvel::ids::delayTime, "300"), 5.0f, 1.0e-4f);
}

TEST_F(ParameterSet, NonFiniteTextGivesTheDefault)
{
    // "1e999" overflows a float, so it is handled like the infinities.
    const char* hostile[] = {"nan", "NaN", "inf", "-inf", "+INF", "1e999"};
    for (const auto* typed : hostile)
    {
        SCOPED_TRACE(typed);
        for (const auto& facts : published)
        {
            auto& p = parameter(facts.id);
            // Only AudioParameterFloat parameters are checked; switches and choices are skipped.
            if (dynamic_cast<juce::AudioParameterFloat*>(&p) == nullptr)
                continue;
            const float value = p.convertFrom0to1(p.getValueForText(typed));
            EXPECT_TRUE(std::isfinite(value)) << facts.id;
            EXPECT_NEAR(value, facts.defaultValue, 1.0e-3f) << facts.id;
        }
    }
}

TEST_F(ParameterSet, NonFiniteNormalisedValueStaysInRange)
{
    // A host that sends NaN for a float parameter leaves a finite value in range. (Switches and choices keep JUCE's
    // own conversion; the engine reads them through NaN-safe comparisons and clamps.)
    for (const auto& facts : published)
    {
        auto& p = parameter(facts.id);
        if (dynamic_cast<juce::AudioParameterFloat*>(&p) == nullptr)
            continue;
        // A NaN normalised value, as a host might send it, must still leave a finite raw value
        // within the table's min and max.
        p.setValueNotifyingHost(std::numeric_limits<float>::quiet_NaN());
        const float raw = processor.parameters.getRawParameterValue(facts.id)->load();
        EXPECT_TRUE(std::isfinite(raw)) << facts.id;
        EXPECT_GE(raw, facts.min) << facts.id;
        EXPECT_LE(raw, facts.max) << facts.id;
    }
}

// Typed values snap to the step and clamp to the range: "-6.25" on duck gives -6.2. Choice
// parameters show their names, for example mode 1 shows "Ping-Pong".
TEST_F(ParameterSet, SteppedTextsAndParsing)
{
    EXPECT_EQ(text(karsvel::ids::delayTone, 7.3f), "7.3");
    EXPECT_EQ(text(karsvel::ids::outputGain, -12.0f), "-12.0");
    EXPECT_EQ(text(karsvel::ids::delayFeedback, 66.4f), "66");
    EXPECT_FLOAT_EQ(parse(karsvel::ids::delayFeedback, "42 %"), 42.0f);
    EXPECT_FLOAT_EQ(parse(karsvel::ids::outputGain, "30"), 12.0f);
    EXPECT_FLOAT_EQ(parse(karsvel::ids::delayDuck, "-6.25"), -6.2f);
    EXPECT_EQ(text(karsvel::ids::delayMode, 1.0f), "Ping-Pong");
    EXPECT_EQ(text(karsvel::ids::delayHeads, 3.0f), "1+2+3");
    EXPECT_EQ(text(karsvel::ids::delayNote, 6.0f), "1/4D");
}

// Between breakpoints the frequency moves in equal ratios. For example, 0.5 lies halfway between
// 0.4 (100 Hz) and 0.6 (200 Hz) and gives 141.42 Hz, which is the square root of 100 × 200.
TEST(CutoffMapping, LowCutBreakpoints)
{
    const auto& p = karsvel::cutoff::lowPoints();
    const std::pair<float, float> cases[] = {{0.0f, 20.0f},      {0.2f, 50.0f},  {0.4f, 100.0f},
                                             {0.5f, 141.42136f}, {0.6f, 200.0f}, {1.0f, 1000.0f}};
    for (const auto& [t, hz] : cases)
    {
        EXPECT_NEAR(karsvel::cutoff::fromNormalised(p, t), hz, hz * 1.0e-5f) << t;
        EXPECT_NEAR(karsvel::cutoff::toNormalised(p, hz), t, 1.0e-5f) << hz;
    }
}

TEST(CutoffMapping, HighCutBreakpoints)
{
    const auto& p = karsvel::cutoff::highPoints();
    const std::pair<float, float> cases[] = {{0.0f, 1500.0f}, {0.6f, 8000.0f}, {0.7f, 9797.959f}, {1.0f, 20000.0f}};
    for (const auto& [t, hz] : cases)
    {
        EXPECT_NEAR(karsvel::cutoff::fromNormalised(p, t), hz, hz * 1.0e-5f) << t;
        EXPECT_NEAR(karsvel::cutoff::toNormalised(p, hz), t, 1.0e-5f) << hz;
    }
}

// Breakpoint k sits at the normalised position k/5. Below the first breakpoint (1 Hz) the position
// clamps to 0, far above the last it clamps to 1, and NaN gives 0.
TEST(CutoffMapping, BreakpointsRoundTripAndOutOfRangeClamps)
{
    for (const auto* points : {&karsvel::cutoff::lowPoints(), &karsvel::cutoff::highPoints()})
    {
        for (size_t k = 0; k < points->size(); ++k)
        {
            const float hz = (*points)[k];
            const float t = karsvel::cutoff::toNormalised(*points, hz);
            EXPECT_NEAR(t, float(k) / 5.0f, 1.0e-6f);
            EXPECT_NEAR(karsvel::cutoff::fromNormalised(*points, t), hz, hz * 1.0e-5f);
        }
        EXPECT_FLOAT_EQ(karsvel::cutoff::toNormalised(*points, 1.0f), 0.0f);
        EXPECT_FLOAT_EQ(karsvel::cutoff::toNormalised(*points, 1.0e9f), 1.0f);
        EXPECT_FLOAT_EQ(karsvel::cutoff::toNormalised(*points, std::numeric_limits<float>::quiet_NaN()), 0.0f);
    }
}

// The range ends read "Off": the low cut at 20 Hz and 20.2 Hz, and the high cut from 19800 Hz up.
// 999.6 Hz rounds to "1000 Hz", while exactly 1000 Hz switches to kHz.
TEST_F(ParameterSet, CutoffTextsAndParsing)
{
    const std::pair<float, const char*> low[] = {
        {20.0f, "Off"}, {20.2f, "Off"}, {35.7f, "36 Hz"}, {999.6f, "1000 Hz"}, {1000.0f, "1.00 kHz"}};
    for (const auto& [hz, shown] : low)
        EXPECT_EQ(karsvel::cutoff::text(true, hz), shown) << hz;

    const std::pair<float, const char*> high[] = {
        {19800.0f, "Off"}, {20000.0f, "Off"}, {19799.0f, "19.80 kHz"}, {1500.0f, "1.50 kHz"}};
    for (const auto& [hz, shown] : high)
        EXPECT_EQ(karsvel::cutoff::text(false, hz), shown) << hz;

    // A typed "Off" ignores case and spaces and goes to the range end. Text with no number gives
    // the low end, while "nan" and "inf" give the default.
    const std::tuple<const char*, const char*, float> typed[] = {
        {karsvel::ids::delayLowCut, " OFF ", 20.0f},   {karsvel::ids::delayHighCut, " OFF ", 20000.0f},
        {karsvel::ids::delayHighCut, "1.5k", 1500.0f}, {karsvel::ids::delayHighCut, "1.5 kHz", 1500.0f},
        {karsvel::ids::delayLowCut, "250 Hz", 250.0f}, {karsvel::ids::delayLowCut, "no number", 20.0f},
        {karsvel::ids::delayLowCut, "nan", 100.0f},    {karsvel::ids::delayHighCut, "inf", 8000.0f},
    };
    for (const auto& [id, entered, hz] : typed)
        EXPECT_NEAR(parse(id, entered), hz, hz * 1.0e-4f) << id << " '" << entered << "'";

    // The defaults of 100 Hz and 8 kHz sit exactly on the breakpoints at 0.4 and 0.6.
    EXPECT_NEAR(parameter(karsvel::ids::delayLowCut).getDefaultValue(), 0.4f, 1.0e-6f);
    EXPECT_NEAR(parameter(karsvel::ids::delayHighCut).getDefaultValue(), 0.6f, 1.0e-6f);
}

TEST(ValueTables, NoteDivisionsAndTables)
{
    // Nine note divisions: index 1, "1/8T", is a third of a beat, and index 8 is four beats.
    ASSERT_EQ(karsvel::noteDivisions.size(), 9u);
    EXPECT_STREQ(karsvel::noteDivisions[1].name, "1/8T");
    EXPECT_DOUBLE_EQ(karsvel::noteDivisions[1].beats, 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(karsvel::noteDivisions[8].beats, 4.0);

    const auto& times = KarsvelEffectsAudioProcessor::delayTimesMs;
    // Whole indices return table entries exactly. Index 5.5 lies between entries, and NaN gives
    // the first entry, 20 ms.
    EXPECT_FLOAT_EQ(karsvel::interpolateTable(times, 5.0f), 300.0f);
    EXPECT_NEAR(karsvel::interpolateTable(times, 5.5f), 387.298f, 0.01f);
    EXPECT_FLOAT_EQ(karsvel::interpolateTable(times, 9.0f), 2000.0f);
    EXPECT_FLOAT_EQ(karsvel::interpolateTable(times, std::numeric_limits<float>::quiet_NaN()), 20.0f);
}
