// Loads the BUILT plug-in bundles through JUCE's plug-in hosting, exactly as a DAW does, and checks what a host sees.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace
{
struct Format
{
    const char* name;
    const char* bundle;
};

const Format formats[] = {{"VST3", KARSVEL_VST3_BUNDLE}, {"LV2", KARSVEL_LV2_BUNDLE}};

const char* const lv2Uri = "https://karsvel.example/plugins/tape-delay";

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(const Format& format, double rate, int block, juce::String& error)
{
    static juce::AudioPluginFormatManager manager;
    if (manager.getNumFormats() == 0)
        manager.addDefaultFormats();

    juce::AudioPluginFormat* pluginFormat = nullptr;
    for (auto* f : manager.getFormats())
        if (f->getName() == format.name)
            pluginFormat = f;
    if (pluginFormat == nullptr)
    {
        error = juce::String("no host support for ") + format.name;
        return {};
    }

    juce::OwnedArray<juce::PluginDescription> found;
    const juce::File bundle(format.bundle);
    if (juce::String(format.name) == "LV2")
    {
        // Let the LV2 world read our bundle's folder, then ask for the plug-in by its URI.
        pluginFormat->searchPathsForPlugins(juce::FileSearchPath(bundle.getParentDirectory().getFullPathName()), false,
                                            false);
        pluginFormat->findAllTypesForFile(found, lv2Uri);
    }
    else
    {
        pluginFormat->findAllTypesForFile(found, bundle.getFullPathName());
    }

    if (found.isEmpty())
    {
        error = "no plug-in found in " + bundle.getFullPathName();
        return {};
    }
    return manager.createPluginInstance(*found[0], rate, block, error);
}

// An instance loaded as a DAW loads it and prepared for stereo at 48 kHz in blocks of `block` samples; null (and
// `error` says why) when it cannot be loaded.
std::unique_ptr<juce::AudioPluginInstance> loadPrepared(const Format& format, juce::String& error, int block = 256)
{
    auto plugin = loadPlugin(format, 48000.0, block, error);
    if (plugin != nullptr)
    {
        plugin->setPlayConfigDetails(2, 2, 48000.0, block);
        plugin->prepareToPlay(48000.0, block);
    }
    return plugin;
}

// The host-visible facts of the 17 parameters: name, default text.
struct ExpectedParameter
{
    const char* name;
    const char* defaultText;
};

const ExpectedParameter expectedParameters[] = {
    {"Delay", "On"},        {"Delay Time", "300 ms"},      {"Delay Note", "1/16"},      {"Delay Sync", "On"},
    {"Feedback", "25"},     {"Delay Wow / Flutter", "30"}, {"Delay Saturation", "40"},  {"Delay Tone", "5.0"},
    {"Delay Mix", "30"},    {"Delay Width", "100"},        {"Delay Low Cut", "100 Hz"}, {"Delay High Cut", "8.00 kHz"},
    {"Delay Mode", "Tape"}, {"Delay Heads", "1"},          {"Delay Duck", "0.0"},       {"Output", "0.0"},
    {"Bypass", "Off"},
};

class HostedPlugin : public ::testing::TestWithParam<Format>
{
};
} // namespace

TEST_P(HostedPlugin, LooksRightToAHost)
{
    juce::String error;
    auto plugin = loadPlugin(GetParam(), 48000.0, 512, error);
    ASSERT_NE(plugin, nullptr) << error;

    EXPECT_EQ(plugin->getName(), "Karsvel Tape Delay");
    EXPECT_FALSE(plugin->acceptsMidi());
    EXPECT_FALSE(plugin->producesMidi());

    // Both formats show one control more than the plug-in's 17. LV2: the bundle's "enabled" port, which JUCE's LV2
    // wrapper adds to every plug-in and whose changes the plug-in takes for the host's bypass; JUCE's LV2 host shows
    // it as the host's bypass. VST3: the program-change parameter, which JUCE's VST3 wrapper adds after the plug-in's
    // own parameters when there is more than one program (the 19 factory presets).
    const bool isLv2 = juce::String(GetParam().name) == "LV2";
    const auto& parameters = plugin->getParameters();
    ASSERT_EQ(parameters.size(), 18);
    if (!isLv2)
    {
        EXPECT_EQ(parameters[17]->getName(100), "Program");
    }
    // VST3 keeps the plug-in's parameter order and texts. LV2 lists its control ports in its own order and has no
    // way to carry the plug-in's value texts, so there only names and defaults are checked.
    for (int i = 0; i < 17; ++i)
    {
        SCOPED_TRACE(expectedParameters[i].name);
        juce::AudioProcessorParameter* parameter = nullptr;
        for (auto* p : parameters)
            if (p->getName(100) == expectedParameters[i].name && p != plugin->getBypassParameter())
                parameter = p;
        if (!isLv2)
            parameter = parameters[i];
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->getName(100), expectedParameters[i].name);
        EXPECT_NEAR(parameter->getValue(), parameter->getDefaultValue(), 1.0e-6);
        if (!isLv2)
            EXPECT_EQ(parameter->getText(parameter->getDefaultValue(), 100), expectedParameters[i].defaultText);
    }

    // The host's bypass: "Bypass" (the plug-in's last parameter) in VST3, the "enabled" port in LV2.
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(bypass->getName(100), "Bypass");
    if (!isLv2)
        EXPECT_EQ(bypass, parameters[16]);

    // Bus layouts: stereo/stereo and mono/mono only. An LV2 bundle declares a fixed set of ports (the default stereo
    // pair), so there mono is not on offer.
    juce::AudioProcessor::BusesLayout stereo, mono, mixed;
    stereo.inputBuses.add(juce::AudioChannelSet::stereo());
    stereo.outputBuses.add(juce::AudioChannelSet::stereo());
    mono.inputBuses.add(juce::AudioChannelSet::mono());
    mono.outputBuses.add(juce::AudioChannelSet::mono());
    mixed.inputBuses.add(juce::AudioChannelSet::mono());
    mixed.outputBuses.add(juce::AudioChannelSet::stereo());
    EXPECT_TRUE(plugin->checkBusesLayoutSupported(stereo));
    EXPECT_EQ(plugin->checkBusesLayoutSupported(mono), !isLv2);
    EXPECT_FALSE(plugin->checkBusesLayoutSupported(mixed));
}

// LV2 carries neither a tail length nor the plug-in's value texts; VST3 carries both.
TEST(HostedVst3, ReportsItsTailAndValueTexts)
{
    juce::String error;
    auto plugin = loadPlugin(formats[0], 48000.0, 512, error);
    ASSERT_NE(plugin, nullptr) << error;

    EXPECT_NEAR(plugin->getTailLengthSeconds(), 12.0, 0.01);

    auto* delayTime = plugin->getParameters()[1];
    EXPECT_EQ(delayTime->getText(1.0f, 100), "2.00 s");
    EXPECT_EQ(delayTime->getText(0.0f, 100), "20 ms");
    EXPECT_NEAR(delayTime->getValueForText("300 ms"), 5.0f / 9.0f, 1.0e-4f);
    auto* lowCut = plugin->getParameters()[10];
    EXPECT_EQ(lowCut->getText(0.0f, 100), "Off");
}

TEST_P(HostedPlugin, PassesAudio)
{
    juce::String error;
    auto plugin = loadPrepared(GetParam(), error);
    ASSERT_NE(plugin, nullptr) << error;

    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    double energyIn = 0.0, energyOut = 0.0;
    for (int block = 0; block < 40; ++block)
    {
        for (int i = 0; i < 256; ++i)
        {
            const float x = 0.25f * std::sin(float(block * 256 + i) * 0.05f);
            buffer.setSample(0, i, x);
            buffer.setSample(1, i, x);
            energyIn += 2.0 * double(x) * double(x);
        }
        plugin->processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
            {
                const float y = buffer.getSample(ch, i);
                ASSERT_TRUE(std::isfinite(y));
                energyOut += double(y) * double(y);
            }
    }
    plugin->releaseResources();

    // The dry signal stays at full level at the default mix, so at least the input's energy comes out.
    EXPECT_GT(energyOut, 0.5 * energyIn);
}

namespace
{
const char* const factoryNames[] = {
    "Default",      "Slapback",       "Dotted Eighths",    "Quarter Echo",  "Dub Echo",
    "Lo-Fi Echo",   "Wide Repeats",   "Ambient Repeats",   "Doubler",       "Telephone Echo",
    "Space Heads",  "Ducked Echo",    "Ping-Pong Eighths", "Reverse Swell", "Backwards Solo",
    "Reverse Wash", "Octave Shimmer", "Octave Bloom",      "Octave Slap",
};

// The plug-in's own state block inside what the host stores. VST3: the component's state, the block followed by the
// wrapper's private data, in the host's XML. LV2: a literal of the saved state's Turtle text, in JUCE's own base64.
struct WrappedBlock
{
    juce::MemoryBlock block;
    std::function<juce::MemoryBlock(const juce::MemoryBlock&)> rewrap;
};

std::optional<WrappedBlock> unwrap(bool isLv2, const juce::MemoryBlock& hostState)
{
    if (isLv2)
    {
        const auto text = hostState.toString();
        // The literal: digits, a point, then characters of JUCE's base64 alphabet, between quotes.
        for (int start = text.indexOfChar('"'); start >= 0; start = text.indexOfChar(start + 1, '"'))
        {
            const int end = text.indexOfChar(start + 1, '"');
            if (end < 0)
                break;
            const auto literal = text.substring(start + 1, end);
            juce::MemoryBlock block;
            if (literal.containsOnly("0123456789.+ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") &&
                literal.containsChar('.') && block.fromBase64Encoding(literal) && block.getSize() > 9 &&
                juce::ByteOrder::littleEndianInt(block.getData()) == 0x21324356)
            {
                return WrappedBlock{block, [text, start, end](const juce::MemoryBlock& replacement)
                                    {
                                        const auto rewritten = text.substring(0, start + 1) +
                                                               replacement.toBase64Encoding() + text.substring(end);
                                        return juce::MemoryBlock(rewritten.toRawUTF8(), rewritten.getNumBytesAsUTF8());
                                    }};
            }
            start = end;
        }
        return std::nullopt;
    }

    auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), int(hostState.getSize()));
    if (xml == nullptr || xml->getChildByName("IComponent") == nullptr)
        return std::nullopt;
    juce::MemoryBlock component;
    if (!component.fromBase64Encoding(xml->getChildByName("IComponent")->getAllSubText()) || component.getSize() < 9)
        return std::nullopt;
    const auto blockSize =
        size_t(juce::ByteOrder::littleEndianInt(static_cast<const char*>(component.getData()) + 4)) + 9;
    if (blockSize > component.getSize())
        return std::nullopt;
    juce::MemoryBlock block(component.getData(), blockSize);
    juce::MemoryBlock privateData(static_cast<const char*>(component.getData()) + blockSize,
                                  component.getSize() - blockSize);
    const juce::XmlElement head(*xml);
    return WrappedBlock{block, [head, privateData](const juce::MemoryBlock& replacement)
                        {
                            auto rewritten = head;
                            juce::MemoryBlock data(replacement);
                            data.append(privateData.getData(), privateData.getSize());
                            auto* element = rewritten.getChildByName("IComponent");
                            element->deleteAllTextElements();
                            element->addTextElement(data.toBase64Encoding());
                            juce::MemoryBlock out;
                            juce::AudioProcessor::copyXmlToBinary(rewritten, out);
                            return out;
                        }};
}

std::unique_ptr<juce::XmlElement> xmlOf(const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary(block.getData(), int(block.getSize()));
}

// Lets the plug-in and the host see what the other set: an LV2 plug-in reads its control ports when it runs, VST3
// parameter changes travel with the audio, and both wrappers report back on the message thread.
void runOneBlock(juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.processBlock(buffer, midi);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
}

// The host's index of the program of that name, or -1.
int programIndex(juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        if (plugin.getProgramName(i) == name)
            return i;
    return -1;
}

juce::AudioProcessorParameter* parameterNamed(juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName(100) == name && p != plugin.getBypassParameter())
            return p;
    return plugin.getBypassParameter() != nullptr && name == "Bypass" ? plugin.getBypassParameter() : nullptr;
}
} // namespace

TEST_P(HostedPlugin, ProgramsAndStateGoThroughTheHost)
{
    const bool isLv2 = juce::String(GetParam().name) == "LV2";
    juce::String error;
    auto first = loadPrepared(GetParam(), error);
    ASSERT_NE(first, nullptr) << error;

    // The host's program list is the factory presets; choosing one applies it. VST3 lists them in the plug-in's
    // order; an LV2 host lists the bundle's presets in the order of their addresses ("...preset1", "...preset10", ...).
    ASSERT_EQ(first->getNumPrograms(), 19);
    for (int i = 0; i < 19; ++i)
    {
        EXPECT_NE(programIndex(*first, factoryNames[i]), -1) << factoryNames[i];
        if (!isLv2)
            EXPECT_EQ(first->getProgramName(i), factoryNames[i]) << i;
    }
    const int dubEcho = programIndex(*first, "Dub Echo"); // feedback 70 %, 1/4 synced
    first->setCurrentProgram(dubEcho);
    runOneBlock(*first);
    EXPECT_EQ(first->getCurrentProgram(), dubEcho);
    {
        // Seen in the plug-in's own state: JUCE's VST3 host does not hear of the values a program change through its
        // program parameter moves (the wrapper makes the change inside its own parameter callback and drops the
        // reports), so its parameter objects would show the old values until it reads the state again.
        juce::MemoryBlock programState;
        first->getStateInformation(programState);
        const auto program = xmlOf(unwrap(isLv2, programState)->block);
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(program->getStringAttribute("preset"), "Dub Echo");
        EXPECT_EQ(program->getStringAttribute("presetModified"), "0");
        for (const auto& [id, expected] : {std::pair{"delayFeedback", 70.0}, {"delayNote", 5.0}, {"delaySync", 1.0}})
        {
            const juce::XmlElement* param = nullptr;
            for (auto* child : program->getChildIterator())
                if (child->getStringAttribute("id") == id)
                    param = child;
            ASSERT_NE(param, nullptr) << id;
            EXPECT_EQ(param->getDoubleAttribute("value"), expected) << id;
        }
    }

    // Then the musician turns knobs and flips switches; the plug-in keeps the MIX padlock closed (set in its own
    // block, as the editor's padlock would).
    const std::pair<const char*, float> turned[] = {
        {"Feedback", 0.83f},   {"Delay Time", 0.41f}, {"Delay Sync", 0.0f},  {"Delay Mode", 2.0f / 3.0f},
        {"Delay Tone", 0.37f}, {"Delay Mix", 0.64f},  {"Delay Heads", 1.0f}, {"Output", 0.25f},
    };
    for (const auto& [name, value] : turned)
        parameterNamed(*first, name)->setValueNotifyingHost(value);
    runOneBlock(*first);

    juce::MemoryBlock hostState;
    first->getStateInformation(hostState);
    auto wrapped = unwrap(isLv2, hostState);
    ASSERT_TRUE(wrapped.has_value());
    auto ownXml = xmlOf(wrapped->block);
    ASSERT_NE(ownXml, nullptr);
    EXPECT_EQ(ownXml->getStringAttribute("preset"), "Dub Echo");
    EXPECT_EQ(ownXml->getStringAttribute("presetModified"), "1");
    ownXml->setAttribute("locked", "delayMix");
    juce::MemoryBlock lockedBlock;
    juce::AudioProcessor::copyXmlToBinary(*ownXml, lockedBlock);
    first->setStateInformation(wrapped->rewrap(lockedBlock).getData(), int(wrapped->rewrap(lockedBlock).getSize()));
    runOneBlock(*first);

    std::vector<float> values;
    for (int i = 0; i < 17; ++i)
        values.push_back(first->getParameters()[i]->getValue());
    first->getStateInformation(hostState);
    const auto saved = xmlOf(unwrap(isLv2, hostState)->block);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->getStringAttribute("locked"), "delayMix");

    // A new instance restored from the project: every value, the preset name, the modified flag, the locked list.
    auto second = loadPrepared(GetParam(), error);
    ASSERT_NE(second, nullptr) << error;
    // A switch left between its steps by the host before the restore reads exactly its restored value after it. (An
    // LV2 switch is a toggled control port that the host itself keeps; JUCE's LV2 host leaves a value it set there
    // across a restore, so the check is made through VST3.)
    if (!isLv2)
    {
        parameterNamed(*second, "Delay Sync")->setValueNotifyingHost(0.22f);
        parameterNamed(*second, "Delay")->setValueNotifyingHost(0.78f);
        runOneBlock(*second);
    }
    second->setStateInformation(hostState.getData(), int(hostState.getSize()));
    runOneBlock(*second);

    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(second->getParameters()[i]->getValue(), values[size_t(i)])
            << second->getParameters()[i]->getName(100);
    juce::MemoryBlock restoredState;
    second->getStateInformation(restoredState);
    const auto restored = xmlOf(unwrap(isLv2, restoredState)->block);
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE(restored->isEquivalentTo(saved.get(), false)) << restored->toString();

    // Programs switch in the restored instance as well.
    const int duckedEcho = programIndex(*second, "Ducked Echo");
    second->setCurrentProgram(duckedEcho);
    runOneBlock(*second);
    EXPECT_EQ(second->getCurrentProgram(), duckedEcho);
    juce::MemoryBlock programState;
    second->getStateInformation(programState);
    const auto program = xmlOf(unwrap(isLv2, programState)->block);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->getStringAttribute("preset"), "Ducked Echo");
    EXPECT_EQ(program->getStringAttribute("presetModified"), "0");
    // The padlock keeps the mix where it was.
    EXPECT_EQ(parameterNamed(*second, "Delay Mix")->getValue(), 0.64f);

    first->releaseResources();
    second->releaseResources();
}

namespace
{
// A switch or choice with the labels the plug-in gives its steps, in order.
struct SteppedParameter
{
    const char* id;
    const char* name;
    std::vector<const char*> labels;
};

const SteppedParameter steppedParameters[] = {
    {"delayNote", "Delay Note", {"1/16", "1/8T", "1/8", "1/4T", "1/8D", "1/4", "1/4D", "1/2", "1/1"}},
    {"delayMode", "Delay Mode", {"Tape", "Ping-Pong", "Reverse", "Octave"}},
    {"delayHeads", "Delay Heads", {"1", "1+2", "2+3", "1+2+3"}},
    {"delayOn", "Delay", {"Off", "On"}},
    {"delaySync", "Delay Sync", {"Off", "On"}},
};

// The value the plug-in's own state block holds for the parameter, or nothing.
std::optional<double> valueInState(juce::AudioPluginInstance& plugin, bool isLv2, const juce::String& id)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation(hostState);
    const auto wrapped = unwrap(isLv2, hostState);
    if (!wrapped.has_value())
        return std::nullopt;
    const auto state = xmlOf(wrapped->block);
    if (state == nullptr)
        return std::nullopt;
    for (auto* child : state->getChildWithTagNameIterator("PARAM"))
        if (child->getStringAttribute("id") == id)
            return child->getDoubleAttribute("value");
    return std::nullopt;
}
} // namespace

// A host that lists a switch's or choice's labels (LV2: the bundle's scale points) sends the value it holds for the
// label the musician picks; the plug-in must select that very step. Checked in the plug-in's own state, not through
// the host's reading of the value back into a label. The labels are sent from the last to the first, so every one
// moves the parameter.
TEST_P(HostedPlugin, EachLabelSelectsItsOwnStep)
{
    const bool isLv2 = juce::String(GetParam().name) == "LV2";
    juce::String error;
    auto plugin = loadPrepared(GetParam(), error);
    ASSERT_NE(plugin, nullptr) << error;

    for (const auto& stepped : steppedParameters)
    {
        SCOPED_TRACE(stepped.id);
        auto* parameter = parameterNamed(*plugin, stepped.name);
        ASSERT_NE(parameter, nullptr);
        const int steps = int(stepped.labels.size());
        ASSERT_EQ(parameter->getNumSteps(), steps);

        for (int step = steps - 1; step >= 0; --step)
        {
            const auto* label = stepped.labels[size_t(step)];
            parameter->setValueNotifyingHost(parameter->getValueForText(label));
            runOneBlock(*plugin);
            EXPECT_EQ(valueInState(*plugin, isLv2, stepped.id), std::optional<double>(step)) << label;
        }
    }

    plugin->releaseResources();
}

namespace
{
// Plays `seconds` of a steady tone through the plug-in in host blocks of 256 samples, letting the message threads run
// between the blocks as a host's would. Returns the largest difference between output and input over the last
// `comparedSeconds`.
float play(juce::AudioPluginInstance& plugin, double seconds, double comparedSeconds = 0.0)
{
    constexpr int block = 256;
    const int blocks = int(seconds * 48000.0 / block);
    const int compared = int(comparedSeconds * 48000.0 / block);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    float largest = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < block; ++i)
        {
            const float x = 0.3f * std::sin(float(b * block + i) * 0.031f);
            buffer.setSample(0, i, x);
            buffer.setSample(1, i, -x);
        }
        juce::AudioBuffer<float> input(buffer);
        plugin.processBlock(buffer, midi);
        if (b >= blocks - compared)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    largest = std::max(largest, std::abs(buffer.getSample(ch, i) - input.getSample(ch, i)));
        juce::MessageManager::getInstance()->runDispatchLoopUntil(4);
    }
    return largest;
}

// The two switches as the plug-in's own state block holds them: {IN ("delayOn"), POWER ("masterBypass")}.
std::optional<std::pair<double, double>> switchesInState(juce::AudioPluginInstance& plugin, bool isLv2)
{
    const auto on = valueInState(plugin, isLv2, "delayOn");
    const auto bypass = valueInState(plugin, isLv2, "masterBypass");
    if (!on || !bypass)
        return std::nullopt;
    return std::pair{*on, *bypass};
}

const std::optional<std::pair<double, double>> delayOnNotBypassed{std::pair{1.0, 0.0}};
const std::optional<std::pair<double, double>> delayOffBypassed{std::pair{0.0, 1.0}};
} // namespace

// IN and POWER keep what the host sets them to, and the host's own bypass (VST3: the plug-in's "Bypass" parameter;
// LV2: the "enabled" port, which an LV2 host writes before every block) engages the bypass while it is on and releases
// it when it goes off. Checked in the plug-in's own state, in the host's parameters and in the audio: bypassed, the
// output is the input once the crossfade is over.
TEST_P(HostedPlugin, SwitchesHoldAndTheHostsBypassEngagesAndReleases)
{
    const bool isLv2 = juce::String(GetParam().name) == "LV2";
    juce::String error;
    auto plugin = loadPrepared(GetParam(), error);
    ASSERT_NE(plugin, nullptr) << error;
    auto* in = parameterNamed(*plugin, "Delay");
    auto* power = parameterNamed(*plugin, "Bypass");
    auto* hostBypass = plugin->getBypassParameter();
    ASSERT_NE(in, nullptr);
    ASSERT_NE(power, nullptr);
    ASSERT_NE(hostBypass, nullptr);
    play(*plugin, 0.5);
    ASSERT_EQ(switchesInState(*plugin, isLv2), delayOnNotBypassed);

    struct Step
    {
        const char* what;
        juce::AudioProcessorParameter* parameter;
        float value;
        std::optional<std::pair<double, double>> expected;
    };
    const Step steps[] = {
        {"IN off", in, 0.0f, delayOffBypassed},
        {"IN on", in, 1.0f, delayOnNotBypassed},
        {"POWER on", power, 1.0f, delayOffBypassed},
        {"POWER off", power, 0.0f, delayOnNotBypassed},
        {"the host's bypass on", hostBypass, 1.0f, delayOffBypassed},
        {"the host's bypass off", hostBypass, 0.0f, delayOnNotBypassed},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.parameter->setValueNotifyingHost(step.value);
        // A second of audio: long enough for the switches to settle, and for a switch that does not hold to be seen
        // flipping back.
        const float difference = play(*plugin, 1.0, 0.5);
        EXPECT_EQ(switchesInState(*plugin, isLv2), step.expected);
        const bool bypassed = step.expected == delayOffBypassed;
        EXPECT_EQ(in->getValue(), bypassed ? 0.0f : 1.0f);
        if (power != hostBypass)
        {
            EXPECT_EQ(power->getValue(), bypassed ? 1.0f : 0.0f);
        }
        if (bypassed)
        {
            EXPECT_LT(difference, 1.0e-6f) << "bypassed, the output is the input";
        }
        else
        {
            EXPECT_GT(difference, 0.01f) << "the echo is heard";
        }
    }
    plugin->releaseResources();
}

// An LV2 instance whose host's "enabled" port is off from the start starts bypassed, and the port's change to on
// releases it.
TEST(HostedLv2, StartsBypassedWhenTheHostStartsItDisabled)
{
    juce::String error;
    auto plugin = loadPrepared(formats[1], error);
    ASSERT_NE(plugin, nullptr) << error;
    auto* hostBypass = plugin->getBypassParameter();
    ASSERT_NE(hostBypass, nullptr);
    hostBypass->setValueNotifyingHost(1.0f);

    EXPECT_LT(play(*plugin, 1.0, 0.5), 1.0e-6f);
    EXPECT_EQ(switchesInState(*plugin, true), delayOffBypassed);

    hostBypass->setValueNotifyingHost(0.0f);
    EXPECT_GT(play(*plugin, 1.0, 0.5), 0.01f);
    EXPECT_EQ(switchesInState(*plugin, true), delayOnNotBypassed);
    plugin->releaseResources();
}

namespace
{
// How far the output strays from the input in each stretch of a render.
struct Stretches
{
    float processed = 0.0f; // the half second before the port goes off
    float bypassed = 0.0f;  // from the end of the crossfade until the port comes on again
    float released = 0.0f;  // the 0.2 s after it comes on again
};

// Renders noise through the plug-in as fast as the machine can, with no pause between the blocks, as a host exporting
// or freezing a track does; the host's "enabled" port is off from `offSample` (rounded to its block) until `onSample`.
// The host's message loop (this test's) gets no time between the blocks. The bundle carries a JUCE of its own, whose
// message thread its LV2 wrapper runs beside the host's threads on the clock: it takes its 20 ms turns whenever they
// fall, between any two blocks or none, and the plug-in's mirror writes POWER and IN there. So what holds is not that
// no message thread runs, but that the audio does not depend on when it runs.
Stretches renderFast(juce::AudioPluginInstance& plugin, int block, int offSample, int onSample, int totalSamples)
{
    auto* hostBypass = plugin.getBypassParameter();
    juce::Random noise(5);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    Stretches stretches;
    const int offBlockStart = offSample / block * block;
    for (int start = 0; start < totalSamples; start += block)
    {
        const bool portOff = start >= offBlockStart && start < onSample;
        hostBypass->setValueNotifyingHost(portOff ? 1.0f : 0.0f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample(ch, i, 0.3f * (noise.nextFloat() * 2.0f - 1.0f));
        const juce::AudioBuffer<float> input(buffer);
        plugin.processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
            {
                const int sample = start + i;
                const float difference = std::abs(buffer.getSample(ch, i) - input.getSample(ch, i));
                if (sample < offBlockStart && sample >= offBlockStart - 24000)
                    stretches.processed = std::max(stretches.processed, difference);
                if (portOff && sample >= (offBlockStart > 0 ? offBlockStart + 960 : 0))
                    stretches.bypassed = std::max(stretches.bypassed, difference);
                if (sample >= onSample && sample < onSample + 9600)
                    stretches.released = std::max(stretches.released, difference);
            }
    }
    return stretches;
}
} // namespace

// A host that renders faster than real time runs many blocks between two ticks of the plug-in's message thread (the
// bundle's own, see renderFast). The bypass its "enabled" port asks for is heard in the block where the port changes
// all the same: 20 ms later the output is the input, and when the port comes on again the echoes are back at once. An
// instance whose port is off from its first block passes its input untouched from the first sample.
TEST(HostedLv2, TheHostsBypassIsHeardInTheBlockItChangesInEvenInAFastRender)
{
    for (const int block : {256, 1024})
    {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        for (const bool startsOff : {false, true})
        {
            SCOPED_TRACE(startsOff ? "off from the first block, on at 0.5 s" : "off at 1 s, on at 1.5 s");
            juce::String error;
            auto plugin = loadPrepared(formats[1], error, block);
            ASSERT_NE(plugin, nullptr) << error;
            ASSERT_NE(plugin->getBypassParameter(), nullptr);
            parameterNamed(*plugin, "Delay Mix")->setValueNotifyingHost(0.5f);
            parameterNamed(*plugin, "Feedback")->setValueNotifyingHost(0.4f);

            const auto stretches = startsOff ? renderFast(*plugin, block, 0, 24000, 48000)
                                             : renderFast(*plugin, block, 48000, 72000, 96000);
            if (!startsOff)
            {
                EXPECT_GT(stretches.processed, 0.01f) << "before the port goes off, the echoes are heard";
            }
            EXPECT_LT(stretches.bypassed, 1.0e-6f) << "bypassed, the output is the input";
            EXPECT_GT(stretches.released, 1.0e-3f) << "released, the echoes are heard again";
            plugin->releaseResources();
        }
    }
}

namespace
{
// A change a host makes before a block: the plug-in's IN ("Delay") or POWER ("Bypass") parameter, or the host's own
// bypass (VST3: the same "Bypass" parameter; LV2: the "enabled" port).
struct HostChange
{
    enum class To
    {
        in,
        power,
        hostsBypass
    };
    To to;
    bool on;
};

struct HostSwitchCase
{
    const char* what;
    int block;                       // the block of the change, in blocks of 256
    std::vector<HostChange> changes; // as the host makes them
    std::vector<HostChange> settled; // the pair the mirror will leave, set whole by the host
};

const HostSwitchCase hostSwitchCases[] = {
    {"the host's bypass engaged",
     375,
     {{HostChange::To::hostsBypass, true}},
     {{HostChange::To::in, false}, {HostChange::To::power, true}}},
    {"IN automated off",
     375,
     {{HostChange::To::in, false}},
     {{HostChange::To::in, false}, {HostChange::To::power, true}}},
};

// Renders three seconds of noise through the plug-in in blocks of 256 as fast as the machine can, with no time for
// the host's message loop between the blocks (the bundle's own message thread runs beside it on the clock, whenever
// it gets to): the case's changes (or, with `settled`, the pair they settle to) are made before block `block`, and
// undone five tenths of a second later. Returns the output, channel after channel, block after block.
std::vector<float> renderSwitchChanges(juce::AudioPluginInstance& plugin, const HostSwitchCase& switchCase,
                                       bool settled)
{
    constexpr int block = 256;
    const auto parameterFor = [&plugin](HostChange::To to)
    {
        return to == HostChange::To::in      ? parameterNamed(plugin, "Delay")
               : to == HostChange::To::power ? parameterNamed(plugin, "Bypass")
                                             : plugin.getBypassParameter();
    };
    const auto& changes = settled ? switchCase.settled : switchCase.changes;
    const int undoBlock = switchCase.block + 94;

    juce::Random noise(23);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    std::vector<float> output;
    for (int b = 0; b < 3 * 48000 / block; ++b)
    {
        if (b == switchCase.block || b == undoBlock)
            for (const auto& change : changes)
            {
                // An undo turns IN back on and POWER and the host's bypass off.
                const bool on = b == switchCase.block ? change.on : change.to == HostChange::To::in;
                parameterFor(change.to)->setValueNotifyingHost(on ? 1.0f : 0.0f);
            }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample(ch, i, 0.3f * (noise.nextFloat() * 2.0f - 1.0f));
        plugin.processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            output.insert(output.end(), buffer.getReadPointer(ch), buffer.getReadPointer(ch) + block);
    }
    return output;
}
} // namespace

// A host that renders faster than real time (an export, a freeze) runs block after block while the plug-in's message
// thread, which writes the bypass mirror's other switch, runs whenever it gets to. A change of IN, or of the host's
// bypass, is heard in the block where the host makes it as the pair the mirror will leave: the audio is exactly that of
// the host setting the whole pair at that block, and the same on every run. Once the message threads have run, the
// host's view of IN and POWER and the plug-in's own state hold that pair.
TEST_P(HostedPlugin, SwitchChangesAreHeardInTheirBlockInAFastRender)
{
    const bool isLv2 = juce::String(GetParam().name) == "LV2";
    for (const auto& switchCase : hostSwitchCases)
    {
        SCOPED_TRACE(switchCase.what);
        std::vector<std::vector<float>> renders;
        for (int run = 0; run < 4; ++run)
        {
            juce::String error;
            auto plugin = loadPrepared(GetParam(), error);
            ASSERT_NE(plugin, nullptr) << error;
            parameterNamed(*plugin, "Delay Mix")->setValueNotifyingHost(0.5f);
            parameterNamed(*plugin, "Feedback")->setValueNotifyingHost(0.4f);
            // The last run sets the pair whole; the others make the case's change.
            const bool settled = run == 3;
            renders.push_back(renderSwitchChanges(*plugin, switchCase, settled));

            // Then the message threads get their time, and the host's view and the state hold the pair the audio
            // followed (after the undo: IN on, POWER off).
            play(*plugin, 0.5);
            EXPECT_EQ(switchesInState(*plugin, isLv2), delayOnNotBypassed) << "run " << run;
            EXPECT_EQ(parameterNamed(*plugin, "Delay")->getValue(), 1.0f) << "run " << run;
            EXPECT_EQ(parameterNamed(*plugin, "Bypass")->getValue(), 0.0f) << "run " << run;
            plugin->releaseResources();
        }

        const auto& settledRender = renders.back();
        for (int run = 0; run < 3; ++run)
        {
            float difference = 0.0f;
            size_t firstDifferent = settledRender.size();
            for (size_t i = 0; i < settledRender.size(); ++i)
            {
                const float d = std::abs(renders[size_t(run)][i] - settledRender[i]);
                if (d > 0.0f && firstDifferent == settledRender.size())
                    firstDifferent = i;
                difference = std::max(difference, d);
            }
            EXPECT_EQ(difference, 0.0f) << "run " << run << " differs from the settled pair's audio from sample "
                                        << firstDifferent % (256 * 2) + firstDifferent / (256 * 2) * 256;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, HostedPlugin, ::testing::ValuesIn(formats),
                         [](const auto& info) { return std::string(info.param.name); });
