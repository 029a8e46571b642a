/*
 * Builds the plugin's parameter layout and the text-to-value conversions behind it. Typed text
 * goes through one reader that turns nan/inf prefixes and overflow into a "not finite" result, so
 * each parameter can fall back to a default. Linear parameters get stepped or continuous ranges
 * whose conversions clamp to the bounds. Delay time is a fractional index into the processor's
 * delay-time table. The two cutoffs interpolate geometrically between fixed breakpoints and show
 * "Off" at their outer ends.
 */
#include "engine/shell/Parameters.h"

#include "engine/shell/ParameterIds.h"
#include "engine/shell/PluginProcessor.h"

#include <cmath>

namespace karsvel
{
namespace
{
// What a typed value reads as: JUCE's own number parsing (the number at the start of the text, 0 when there is none),
// except that a non-finite result ("nan", "inf", "1e999") is reported as such so the caller can keep its default.
struct TypedNumber
{
    // Meaningful only when `finite` is true; a nan or inf prefix leaves it at 0.
    double value = 0.0;
    bool finite = true;
};

// The prefix check runs before parsing, so "+NaN" or "-inf" are caught; the final isfinite check
// catches whatever a huge exponent parses to.
TypedNumber readTypedNumber(const juce::String& text)
{
    // Strips every leading sign and then any space after it, so "- inf" is caught as well.
    const auto unsignedText = text.trim().trimCharactersAtStart("+-").trimStart();
    if (unsignedText.startsWithIgnoreCase("nan") || unsignedText.startsWithIgnoreCase("inf"))
        return {0.0, false};
    const double v = text.getDoubleValue();
    return {v, std::isfinite(v)};
}

// A linear range that snaps to its step and lands exactly on it: the parameter's stored value is then the step value
// itself (30, not 30.0000019 from a round trip through the normalised value).
juce::NormalisableRange<float> steppedRange(float minimum, float maximum, float interval)
{
    // Counting whole steps across the range keeps decimal steps exact where they can be (0 dB, not 1.8e-7 dB).
    const double numSteps = std::round((double(maximum) - minimum) / interval);
    // Rounds to the nearest whole step. For 0..100 with interval 1, numSteps is 100 and 30.4 gives
    // floor(30.4 + 0.5) = 30. For -40..0 with 0.1, numSteps is 400 and -0.05 gives step 400,
    // exactly 0. A non-finite value lands on the start.
    auto snap = [numSteps](float start, float end, float v)
    {
        const double proportion = std::isfinite(v) ? (double(v) - start) / (double(end) - start) : 0.0;
        const double step = std::floor(clampValue(proportion, 0.0, 1.0) * numSteps + 0.5);
        return float(double(start) + (double(end) - start) * step / numSteps);
    };

    // Clamps t in convertFrom0to1 and then snaps, clamps in convertTo0to1, and uses the same snap
    // as the legal-value function, so every path ends on a step value.
    juce::NormalisableRange<float> range(
        minimum, maximum,
        [snap](float start, float end, float t)
        { return snap(start, end, float(double(start) + (double(end) - start) * clampValue(t, 0.0f, 1.0f))); },
        [](float start, float end, float v) { return clampValue((v - start) / (end - start), 0.0f, 1.0f); }, snap);
    // Records the step on the range for code that reads `interval`; the snapping itself is done by
    // the custom functions.
    range.interval = interval;
    return range;
}

// A continuous linear range whose conversions keep a non-finite value out of the parameter.
juce::NormalisableRange<float> continuousRange(float minimum, float maximum)
{
    // All three conversions clamp, so neither a normalised value outside 0..1 nor a plain value
    // outside the bounds leaves the range.
    return juce::NormalisableRange<float>(
        minimum, maximum,
        [](float start, float end, float t) { return start + (end - start) * clampValue(t, 0.0f, 1.0f); },
        [](float start, float end, float v) { return clampValue((v - start) / (end - start), 0.0f, 1.0f); },
        [](float start, float end, float v) { return clampValue(v, start, end); });
}

// Non-finite text gives the parameter's default; a finite but out-of-range number is left to the
// range conversions.
std::function<float(const juce::String&)> numberOrDefault(float defaultValue)
{
    return [defaultValue](const juce::String& text)
    {
        const auto typed = readTypedNumber(text);
        return typed.finite ? float(typed.value) : defaultValue;
    };
}
} // namespace

// Interpolates the delay-time table at a fractional index. For example, 1250 ms reads "1.25 s" and
// 349.6 ms reads "350 ms".
juce::String delayTimeText(float indexValue)
{
    const float ms = interpolateTable(KarsvelEffectsAudioProcessor::delayTimesMs, indexValue);
    if (ms >= 1000.0f)
        return juce::String(ms / 1000.0f, 2) + " s";
    return juce::String(juce::roundToInt(ms)) + " ms";
}

float delayTimeIndexFromText(const juce::String& text, float defaultIndex)
{
    const auto typed = readTypedNumber(text);
    if (!typed.finite)
        return defaultIndex;
    const double number = typed.value;

    // What follows the number decides its unit: "s" (but not "ms") means seconds, anything else milliseconds.
    const auto unit = text.trim().trimCharactersAtStart("+-.0123456789eE").trim().toLowerCase();
    const bool seconds = unit.startsWith("s") || unit.startsWith("sec");
    const double ms = seconds ? number * 1000.0 : number;
    // A finite number of seconds can still overflow when multiplied by 1000, for example 1e308 s.
    if (!std::isfinite(ms))
        return defaultIndex;
    return tableIndexFor(KarsvelEffectsAudioProcessor::delayTimesMs, float(ms));
}

namespace cutoff
{
const std::vector<float>& lowPoints()
{
    static const std::vector<float> points{20.0f, 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f};
    return points;
}

const std::vector<float>& highPoints()
{
    static const std::vector<float> points{1500.0f, 3000.0f, 5000.0f, 8000.0f, 12000.0f, 20000.0f};
    return points;
}

// Geometric interpolation within one of n segments. With the low points, t = 0.5 gives c = 2.5 and
// i = 2, so 100 × 2^0.5 ≈ 141.4 Hz. At t = 1, i is held at n - 1 so the last point is reached
// exactly.
float fromNormalised(const std::vector<float>& p, float t) noexcept
{
    const int n = int(p.size()) - 1;
    const float c = clampValue(t * float(n), 0.0f, float(n));
    const int i = std::min(n - 1, int(std::floor(c)));
    return p[size_t(i)] * std::pow(p[size_t(i) + 1] / p[size_t(i)], c - float(i));
}

// Inverse of fromNormalised. It picks the first segment whose upper point is at least v; the loop
// stops before the last segment, which is the default. 141.4 Hz lands in segment 2 with fraction
// 0.5, giving 2.5 / 5 = 0.5.
float toNormalised(const std::vector<float>& p, float hz) noexcept
{
    const int n = int(p.size()) - 1;
    const float v = clampValue(hz, p.front(), p.back());
    int i = n - 1;
    for (int k = 0; k <= n - 2; ++k)
    {
        if (p[size_t(k) + 1] >= v)
        {
            i = k;
            break;
        }
    }
    return (float(i) + std::log(v / p[size_t(i)]) / std::log(p[size_t(i) + 1] / p[size_t(i)])) / float(n);
}

juce::String text(bool lowVariant, float hz)
{
    if ((lowVariant && hz <= 20.2f) || (!lowVariant && hz >= 19800.0f))
        return "Off";
    if (hz >= 1000.0f)
        return juce::String(hz / 1000.0f, 2) + " kHz";
    return juce::String(juce::roundToInt(hz)) + " Hz";
}

// "off" returns the outer end of the range. Unreadable text returns 100 or 8000 Hz, the same as
// the layout defaults.
float fromText(bool lowVariant, const juce::String& text)
{
    if (text.trim().equalsIgnoreCase("off"))
        return lowVariant ? 20.0f : 20000.0f;

    const auto typed = readTypedNumber(text);
    if (!typed.finite)
        return lowVariant ? 100.0f : 8000.0f;
    double number = typed.value;
    // A "k" anywhere in the text scales the number, so "1.5k" and "1.5 kHz" both give 1500.
    if (text.containsIgnoreCase("k"))
        number *= 1000.0;
    return std::isfinite(number) ? float(number) : (lowVariant ? 100.0f : 8000.0f);
}
} // namespace cutoff

// Kept by hand in columns.
// clang-format off
const std::array<FallbackValue, 77> siblingFallbacks{{
    {"tremoloOn", 0},        {"tremoloSpeed", 0},    {"tremoloNote", 0},     {"tremoloSync", 0},
    {"tremoloDepth", 0},     {"reverbOn", 0},        {"reverbDwell", 0},     {"reverbDecay", 0},
    {"reverbTone", 0},       {"reverbMix", 0},       {"reverbDrip", 0},      {"reverbType", 0},
    {"platePreDelay", 0},    {"hallDecay", 0},       {"springLowCut", 0},    {"plateLowCut", 0},
    {"hallLowCut", 0},       {"roomLowCut", 0},      {"roomDecay", 0},       {"roomSize", 0},
    {"reverbHighCut", 0},    {"tremoloShape", 0},    {"tremoloStereo", 0},   {"tremoloCrossover", 900},
    {"tremoloBalance", 0},   {"tremoloDrive", 0},    {"reverbDuck", 0},      {"reverbMod", 0},
    {"reverbModSpeed", 50},  {"reverbWidth", 100},   {"reverbDensity", 7},   {"springPreDelay", 0},
    {"modOn", 0},            {"modMode", 0},         {"modRate", 1},         {"modNote", 0},
    {"modSync", 0},          {"modDepth", 0},        {"modLag", 0},          {"modManual", 0},
    {"modFeedback", 0},      {"modShape", 0},        {"modWidth", 0},        {"vibeBlend", 0},
    {"vibratoBlend", 0},     {"chorusMix", 0},       {"flangerMix", 0},      {"modDrive", 0},
    {"chorusVoices", 0},     {"tremoloMix", 0},      {"modLowCut", 20},      {"vibratoRate", 1},
    {"chorusRate", 1},       {"flangerRate", 1},     {"modTremoloRate", 1},  {"vibratoDepth", 0},
    {"chorusDepth", 0},      {"flangerDepth", 0},    {"vibratoLag", 0},      {"vibratoShape", 0},
    {"chorusShape", 0},      {"flangerShape", 0},    {"rotaryRate", 1},      {"filterRate", 1},
    {"rotaryCrossover", 800}, {"rotaryBalance", 0},  {"rotaryRamp", 5},      {"rotaryMix", 0},
    {"filterFreq", 130},     {"filterDepth", 0},     {"filterResonance", 0}, {"filterType", 0},
    {"filterShape", 0},      {"filterMix", 0},       {"filterSense", 5},     {"modHighCut", 20000},
    {"modTone", 5},
}};
// clang-format on

float siblingFallback(const char* id) noexcept
{
    // Linear search by string comparison. An unknown id returns 0, which cannot be told apart from
    // an entry stored as 0.
    for (const auto& f : siblingFallbacks)
        if (std::strcmp(f.id, id) == 0)
            return f.value;
    return 0.0f;
}
} // namespace karsvel

using namespace karsvel;

// The helpers capture `layout` by reference and add parameters in call order. Every ParameterID
// uses version 1.
juce::AudioProcessorValueTreeState::ParameterLayout KarsvelEffectsAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    auto addBool = [&](const char* id, const char* name, bool def) {
        layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{id, 1}, name, def));
    };

    auto addChoice = [&](const char* id, const char* name, const juce::StringArray& choices, int def) {
        layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{id, 1}, name, choices, def));
    };

    // Uses stepped ranges with default-on-failure parsing. No string-from-value function is given
    // here, so display uses the parameter's standard text.
    auto addFloatParameter =
        [&](const char* id, const char* name, float min, float max, float def, const char* label, float interval)
    {
        layout.add(std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID{id, 1}, name, steppedRange(min, max, interval), def,
            juce::AudioParameterFloatAttributes().withLabel(label).withValueFromStringFunction(numberOrDefault(def))));
    };

    // The value runs continuously over 0..maxIndex. Parsing always goes through the delay-time
    // table, whatever `textFunction` is passed.
    auto addIndexParameter =
        [&](const char* id, const char* name, int maxIndex, float def, std::function<juce::String(float)> textFunction)
    {
        layout.add(std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID{id, 1}, name, continuousRange(0.0f, float(maxIndex)), def,
            juce::AudioParameterFloatAttributes()
                .withStringFromValueFunction([textFunction](float v, int) { return textFunction(v); })
                .withValueFromStringFunction([def](const juce::String& text)
                                             { return delayTimeIndexFromText(text, def); })));
    };

    auto addCutoffParameter = [&](const char* id, const char* name, bool low, float def)
    {
        const auto& points = low ? cutoff::lowPoints() : cutoff::highPoints();
        // The lambdas refer to the function-local static vectors returned by lowPoints or
        // highPoints, which outlive the layout, not to a temporary.
        juce::NormalisableRange<float> range(
            points.front(), points.back(),
            [&points](float, float, float t) { return cutoff::fromNormalised(points, t); },
            [&points](float, float, float v) { return cutoff::toNormalised(points, v); },
            [&points](float, float, float v) { return clampValue(v, points.front(), points.back()); });
        layout.add(std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID{id, 1}, name, range, def,
            juce::AudioParameterFloatAttributes()
                .withStringFromValueFunction([low](float v, int) { return cutoff::text(low, v); })
                .withValueFromStringFunction([low](const juce::String& t) { return cutoff::fromText(low, t); })));
    };

    // The choice index is a position in noteDivisions, so the order of that list is what a stored
    // index refers to.
    juce::StringArray noteNames;
    for (const auto& note : noteDivisions)
        noteNames.add(note.name);

    addBool(ids::delayOn, "Delay", true);
    // Indices 0..9 cover ten table entries; the default 5.0 is an index, not milliseconds.
    addIndexParameter(ids::delayTime, "Delay Time", 9, 5.0f, delayTimeText);
    addChoice(ids::delayNote, "Delay Note", noteNames, 0);
    addBool(ids::delaySync, "Delay Sync", true);
    addFloatParameter(ids::delayFeedback, "Feedback", 0.0f, 100.0f, 25.0f, "%", 1.0f);
    addFloatParameter(ids::delayWowFlutter, "Delay Wow / Flutter", 0.0f, 100.0f, 30.0f, "%", 1.0f);
    addFloatParameter(ids::delaySaturation, "Delay Saturation", 0.0f, 100.0f, 40.0f, "%", 1.0f);
    addFloatParameter(ids::delayTone, "Delay Tone", 0.0f, 10.0f, 5.0f, "", 0.1f);
    addFloatParameter(ids::delayMix, "Delay Mix", 0.0f, 100.0f, 30.0f, "%", 1.0f);
    addFloatParameter(ids::delayWidth, "Delay Width", 0.0f, 100.0f, 100.0f, "%", 1.0f);
    addCutoffParameter(ids::delayLowCut, "Delay Low Cut", true, 100.0f);
    addCutoffParameter(ids::delayHighCut, "Delay High Cut", false, 8000.0f);
    // Choices are kept as an index, so reordering these labels changes what saved values mean.
    addChoice(ids::delayMode, "Delay Mode", {"Tape", "Ping-Pong", "Reverse", "Octave"}, 0);
    addChoice(ids::delayHeads, "Delay Heads", {"1", "1+2", "2+3", "1+2+3"}, 0);
    // A 0.1 dB step over 40 dB gives 400 steps, and 0 dB is reached exactly.
    addFloatParameter(ids::delayDuck, "Delay Duck", -40.0f, 0.0f, 0.0f, "dB", 0.1f);
    addFloatParameter(ids::outputGain, "Output", -12.0f, 12.0f, 0.0f, "dB", 0.1f);
    addBool(ids::masterBypass, "Bypass", false);

    return layout;
}
