// The built LV2 bundle in a small lilv host, the way LV2 hosts outside JUCE load it: what the plug-in tells such a
// host of its parameters on its notify port.

#include "LilvHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

namespace
{
using karsvel::test::LilvHost;

const std::string pluginUri = "https://karsvel.example/plugins/tape-delay";

// The 17 parameters at their defaults, in their own units.
const std::map<std::string, float> defaults{
    {"delayOn", 1.0f},        {"delayTime", 5.0f},     {"delayNote", 0.0f},        {"delaySync", 1.0f},
    {"delayFeedback", 25.0f}, {"delayWowFlutter", 30}, {"delaySaturation", 40.0f}, {"delayTone", 5.0f},
    {"delayMix", 30.0f},      {"delayWidth", 100.0f},  {"delayLowCut", 100.0f},    {"delayHighCut", 8000.0f},
    {"delayMode", 0.0f},      {"delayHeads", 0.0f},    {"delayDuck", 0.0f},        {"outputGain", 0.0f},
    {"masterBypass", 0.0f},
};

// Every parameter's value, by its URI: the defaults with `changes` made.
std::map<std::string, float> allValues(const LilvHost& host,
                                       std::initializer_list<std::pair<const char*, float>> changes = {})
{
    auto values = defaults;
    for (const auto& [id, value] : changes)
        values[id] = value;
    std::map<std::string, float> byUri;
    for (const auto& [id, value] : values)
        byUri[host.parameterUri(id)] = value;
    return byUri;
}

// The host heard of exactly these parameters, each with its value (a value read back through the parameter's range
// may differ in its last digits).
void expectReported(const std::map<std::string, float>& reported, const std::map<std::string, float>& expected)
{
    for (const auto& [uri, value] : expected)
    {
        const auto it = reported.find(uri);
        if (it == reported.end())
            ADD_FAILURE() << uri << " was not reported";
        else
            EXPECT_NEAR(it->second, value, 1.0e-4f * std::max(1.0f, std::abs(value))) << uri;
    }
    for (const auto& [uri, value] : reported)
        EXPECT_TRUE(expected.count(uri) != 0) << uri << " was reported (" << value << ") but not expected";
}
} // namespace

// A host's own parameter view starts from what the plug-in tells it. The first run tells it every parameter's value;
// later runs only what the plug-in changes. A restored state, whatever it changes, and a preset tell it every value
// again, so a host that showed its own defaults or zeros (as many do until told) shows the plug-in's values.
TEST(LilvHostedLv2, TheHostHearsEveryParameterValueWhenItRunsAndAfterARestoreOrAPreset)
{
    LilvHost host(KARSVEL_LV2_BUNDLE, pluginUri);
    ASSERT_TRUE(host.ok()) << "the bundle or its plug-in was not found: " << KARSVEL_LV2_BUNDLE;
    auto instance = host.instantiate();
    ASSERT_TRUE(instance && instance->ok());

    expectReported(instance->run(256), allValues(host));
    expectReported(instance->run(256), {});

    // A project saved with three values changed, restored: all 17.
    auto saved = [&]
    {
        auto other = host.instantiate();
        other->run(256);
        other->set(host.parameterUri("delayFeedback"), 60.0f);
        other->set(host.parameterUri("delayMix"), 50.0f);
        other->set(host.parameterUri("delayMode"), 1.0f);
        other->run(256);
        return other->save();
    }();
    ASSERT_NE(saved, nullptr);
    instance->restore(*saved);
    expectReported(instance->run(256),
                   allValues(host, {{"delayFeedback", 60.0f}, {"delayMix", 50.0f}, {"delayMode", 1.0f}}));
    expectReported(instance->run(256), {});

    // A factory preset of the bundle ("Dub Echo"): all 17 again.
    ASSERT_TRUE(instance->restorePreset(pluginUri + ":preset5"));
    expectReported(instance->run(256), allValues(host, {{"delaySync", 1.0f},
                                                        {"delayNote", 5.0f},
                                                        {"delayFeedback", 70.0f},
                                                        {"delayMix", 35.0f},
                                                        {"delaySaturation", 60.0f},
                                                        {"delayLowCut", 250.0f},
                                                        {"delayHighCut", 3000.0f}}));
}
