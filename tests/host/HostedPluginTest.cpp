// Loads the BUILT plug-in bundles through JUCE's plug-in hosting, exactly as a DAW does, and checks what a host sees.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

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
    // wrapper adds to every plug-in and ties to the plug-in's own bypass parameter; JUCE's LV2 host shows it as the
    // host's bypass. VST3: the program-change parameter, which JUCE's VST3 wrapper adds after the plug-in's own
    // parameters when there is more than one program (the 19 factory presets).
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
    auto plugin = loadPlugin(GetParam(), 48000.0, 256, error);
    ASSERT_NE(plugin, nullptr) << error;

    plugin->setPlayConfigDetails(2, 2, 48000.0, 256);
    plugin->prepareToPlay(48000.0, 256);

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

INSTANTIATE_TEST_SUITE_P(Formats, HostedPlugin, ::testing::ValuesIn(formats),
                         [](const auto& info) { return std::string(info.param.name); });
