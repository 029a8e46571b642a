#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace karsvel::test
{
// A small LV2 host on Debian's lilv, as the LV2 hosts outside JUCE are built: it loads one bundle, makes instances of
// its plug-in with every port connected (the audio, the "enabled" and "freeWheeling" controls, the atom input and the
// notify output), runs them and reads what the plug-in tells the host on its notify port.
class LilvHost
{
public:
    // Loads the bundle in the folder `bundlePath` and finds the plug-in `pluginUri` in it; ok() says whether it did.
    LilvHost(const std::string& bundlePath, const std::string& pluginUri);
    ~LilvHost();

    bool ok() const { return plugin != nullptr; }

    // The URI of a parameter (an LV2 property) of the plug-in, from the identifier after the plug-in's URI.
    std::string parameterUri(const std::string& id) const { return uri + ":" + id; }

    // One running instance at 48 kHz, in blocks of at most `maxBlock` samples, activated and with the host's "enabled"
    // control on.
    class Instance
    {
    public:
        ~Instance();

        bool ok() const { return instance != nullptr; }

        // Sends the host's patch:Set of a parameter (its URI, a value in its own units) with the next run.
        void set(const std::string& parameterUri, float value);

        // Runs one block of `frames` samples of silence and returns the values the plug-in reported on its notify port
        // in that block (patch:Set), by parameter URI; a value reported twice counts once, with its last value.
        std::map<std::string, float> run(int frames);

        // Restores a preset of the bundle (its URI) or a state saved from an instance of the same plug-in, as a host
        // does: through the plug-in's state interface, between two runs. False when there is no such preset.
        bool restorePreset(const std::string& presetUri);
        void restore(const LilvState& state);

        // The plug-in's state as a host saves it into its project.
        std::unique_ptr<LilvState, void (*)(LilvState*)> save();

    private:
        friend class LilvHost;
        Instance(LilvHost& host, int maxBlock);

        // The features the instance was made with: the URI maps, the options and the promise of bounded blocks. They
        // live as long as the instance, which may read them at any time.
        struct Features;

        LilvHost& host;
        std::unique_ptr<Features> features;
        LilvInstance* instance = nullptr;
        int maxBlock;
        std::vector<std::vector<float>> audio;
        float enabled = 1.0f, freeWheeling = 0.0f, latency = 0.0f;
        std::vector<uint8_t> input, output; // atom sequences, 8-byte aligned as the atom buffers must be
        std::vector<std::pair<LV2_URID, float>> pendingSets;
    };

    std::unique_ptr<Instance> instantiate(int maxBlock = 256);

    LV2_URID map(const std::string& uri);
    std::string unmap(LV2_URID urid);

private:
    static LV2_URID mapCallback(LV2_URID_Map_Handle handle, const char* uri);
    static const char* unmapCallback(LV2_URID_Unmap_Handle handle, LV2_URID urid);

    const std::string uri;
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;

    std::mutex mapLock;
    std::map<std::string, LV2_URID> urids;
    std::vector<std::string> uris; // urid - 1 -> uri

    LV2_URID_Map mapFeatureData{this, &LilvHost::mapCallback};
    LV2_URID_Unmap unmapFeatureData{this, &LilvHost::unmapCallback};
};
} // namespace karsvel::test
