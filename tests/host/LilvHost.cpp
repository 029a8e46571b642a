/*
 * Loads an LV2 bundle through lilv and runs one of its plug-ins in-process for tests. LilvHost
 * owns the lilv world and a URID table that every Instance it creates shares. Instance connects
 * fixed-size audio and atom buffers to ports by symbol. Each run() turns queued patch:Set values
 * into an input sequence and collects patch:Set float replies from the output. Presets and saved
 * states go through lilv's state API with the same feature list used at instantiation, and
 * instances keep a reference to their host, so the host must outlive them.
 */
#include "LilvHost.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cstring>

namespace karsvel::test
{
namespace
{
// Passed to lilv_plugin_instantiate for every instance.
constexpr double sampleRate = 48000.0;
// Byte size of each atom port buffer; it bounds both what the forge may write and the output chunk
// offered to the plug-in.
constexpr size_t atomCapacity = 65536;
} // namespace

LilvHost::LilvHost(const std::string& bundlePath, const std::string& pluginUri) : uri(pluginUri)
{
    world = lilv_world_new();
    // lilv takes a bundle as a directory URI, hence the trailing slash.
    auto* bundle = lilv_new_file_uri(world, nullptr, (bundlePath + "/").c_str());
    lilv_world_load_bundle(world, bundle);
    lilv_node_free(bundle);
    // The presets live in the bundle's manifest; their states are read from the world.
    auto* pluginNode = lilv_new_uri(world, pluginUri.c_str());
    plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), pluginNode);
    // The plug-in's resource is loaded only when the plug-in was found, so a failed lookup leaves
    // plugin null and instantiate() returns null.
    if (plugin != nullptr)
        lilv_world_load_resource(world, pluginNode);
    lilv_node_free(pluginNode);
}

LilvHost::~LilvHost()
{
    // Freeing the world also ends the life of the plugin pointer taken from it.
    lilv_world_free(world);
}

LV2_URID LilvHost::map(const std::string& text)
{
    const std::lock_guard<std::mutex> hold(mapLock);
    if (const auto it = urids.find(text); it != urids.end())
        return it->second;
    // URIDs are 1-based positions in uris, keeping 0 unused: the first new string is stored at
    // uris[0] and maps to 1.
    uris.push_back(text);
    const auto urid = static_cast<LV2_URID>(uris.size());
    urids.emplace(text, urid);
    return urid;
}

std::string LilvHost::unmap(LV2_URID urid)
{
    const std::lock_guard<std::mutex> hold(mapLock);
    // 0 or an unknown URID yields an empty string.
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1] : std::string();
}

LV2_URID LilvHost::mapCallback(LV2_URID_Map_Handle handle, const char* text)
{
    return static_cast<LilvHost*>(handle)->map(text);
}

const char* LilvHost::unmapCallback(LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    auto& host = *static_cast<LilvHost*>(handle);
    const std::lock_guard<std::mutex> hold(host.mapLock);
    // Same lookup as unmap(), but returns a pointer into the stored string, or null for 0 or an
    // unknown URID.
    return urid >= 1 && urid <= host.uris.size() ? host.uris[urid - 1].c_str() : nullptr;
}

std::unique_ptr<LilvHost::Instance> LilvHost::instantiate(int maxBlock)
{
    if (plugin == nullptr)
        return nullptr;
    return std::unique_ptr<Instance>(new Instance(*this, maxBlock));
}

// Kept on the heap and owned by the instance because the options point at maxBlock and the list
// points at the other members, so their addresses must not change.
struct LilvHost::Instance::Features
{
    int32_t maxBlock;
    LV2_Options_Option options[2];
    LV2_Feature map, unmap, optionsFeature, boundedBlocks;
    // Four features plus the null terminator that lilv expects.
    const LV2_Feature* list[5];
};

// audio holds four buffers of blockLimit frames: two inputs, then two outputs.
LilvHost::Instance::Instance(LilvHost& owner, int blockLimit)
    : host(owner), features(new Features), maxBlock(blockLimit), audio(4, std::vector<float>(size_t(blockLimit))),
      input(atomCapacity), output(atomCapacity)
{
    auto& f = *features;
    f.maxBlock = maxBlock;
    f.options[0] = {LV2_OPTIONS_INSTANCE,    0,          host.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                    host.map(LV2_ATOM__Int), &f.maxBlock};
    // An all-zero option ends the options array.
    f.options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    f.map = {LV2_URID__map, &host.mapFeatureData};
    f.unmap = {LV2_URID__unmap, &host.unmapFeatureData};
    f.optionsFeature = {LV2_OPTIONS__options, f.options};
    f.boundedBlocks = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
    f.list[0] = &f.map;
    f.list[1] = &f.unmap;
    f.list[2] = &f.optionsFeature;
    f.list[3] = &f.boundedBlocks;
    f.list[4] = nullptr;

    instance = lilv_plugin_instantiate(host.plugin, sampleRate, features->list);
    if (instance == nullptr)
        return;

    const auto connect = [this](const char* symbol, void* data)
    {
        auto* symbolNode = lilv_new_string(host.world, symbol);
        // Symbols the plug-in lacks are skipped, leaving that buffer unconnected.
        if (const auto* port = lilv_plugin_get_port_by_symbol(host.plugin, symbolNode))
            lilv_instance_connect_port(instance, lilv_port_get_index(host.plugin, port), data);
        lilv_node_free(symbolNode);
    };
    connect("audio_in_1", audio[0].data());
    connect("audio_in_2", audio[1].data());
    connect("audio_out_1", audio[2].data());
    connect("audio_out_2", audio[3].data());
    connect("in", input.data());
    connect("out", output.data());
    connect("latency", &latency);
    connect("freeWheeling", &freeWheeling);
    connect("enabled", &enabled);
    lilv_instance_activate(instance);
}

LilvHost::Instance::~Instance()
{
    if (instance != nullptr)
    {
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
}

void LilvHost::Instance::set(const std::string& parameterUri, float value)
{
    pendingSets.emplace_back(host.map(parameterUri), value);
}

std::map<std::string, float> LilvHost::Instance::run(int frames)
{
    // Keeps frames within the buffers: run(0) processes 1 frame, and run(10000) with a maxBlock of
    // 512 processes 512.
    frames = std::clamp(frames, 1, maxBlock);

    // The input: the pending patch:Set messages, at the block's start.
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &host.mapFeatureData);
    lv2_atom_forge_set_buffer(&forge, input.data(), input.size());
    LV2_Atom_Forge_Frame sequence;
    // Every queued event is stamped at frame 0, so all sets apply before the block's audio.
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    for (const auto& [property, value] : pendingSets)
    {
        lv2_atom_forge_frame_time(&forge, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge, &object, 0, host.map(LV2_PATCH__Set));
        lv2_atom_forge_key(&forge, host.map(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge, property);
        lv2_atom_forge_key(&forge, host.map(LV2_PATCH__value));
        lv2_atom_forge_float(&forge, value);
        lv2_atom_forge_pop(&forge, &object);
    }
    lv2_atom_forge_pop(&forge, &sequence);
    // Each queued value is sent exactly once.
    pendingSets.clear();

    // The output: an empty chunk of the whole capacity, which the plug-in fills with a sequence.
    auto* out = reinterpret_cast<LV2_Atom*>(output.data());
    // The chunk header tells the plug-in how much space it may write; it is reset on every run
    // because the plug-in overwrites it with its own sequence.
    out->size = static_cast<uint32_t>(output.size() - sizeof(LV2_Atom));
    out->type = host.map(LV2_ATOM__Chunk);

    // Only the two input channels are silenced; output buffers are left for the plug-in to write.
    for (int ch = 0; ch < 2; ++ch)
        std::fill(audio[size_t(ch)].begin(), audio[size_t(ch)].end(), 0.0f);
    lilv_instance_run(instance, static_cast<uint32_t>(frames));

    std::map<std::string, float> reported;
    // If the plug-in wrote no sequence, nothing is reported.
    if (out->type != host.map(LV2_ATOM__Sequence))
        return reported;
    const auto patchSet = host.map(LV2_PATCH__Set);
    const auto propertyKey = host.map(LV2_PATCH__property);
    const auto valueKey = host.map(LV2_PATCH__value);
    const auto uridType = host.map(LV2_ATOM__URID);
    const auto floatType = host.map(LV2_ATOM__Float);
    LV2_ATOM_SEQUENCE_FOREACH(reinterpret_cast<const LV2_Atom_Sequence*>(out), event)
    {
        if (!lv2_atom_forge_is_object_type(&forge, event->body.type))
            continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        if (object->body.otype != patchSet)
            continue;
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get(object, propertyKey, &property, valueKey, &value, 0);
        // Only patch:Set objects whose property is a URID and whose value is a Float are kept; a
        // later event for the same property overwrites an earlier one in the map.
        if (property != nullptr && value != nullptr && property->type == uridType && value->type == floatType)
            reported[host.unmap(reinterpret_cast<const LV2_Atom_URID*>(property)->body)] =
                reinterpret_cast<const LV2_Atom_Float*>(value)->body;
    }
    return reported;
}

bool LilvHost::Instance::restorePreset(const std::string& presetUri)
{
    auto* preset = lilv_new_uri(host.world, presetUri.c_str());
    // Reads the preset's state from the world, which the constructor loaded with the plug-in's
    // resource.
    auto* state = lilv_state_new_from_world(host.world, &host.mapFeatureData, preset);
    lilv_node_free(preset);
    if (state == nullptr)
        return false;
    restore(*state);
    lilv_state_free(state);
    return true;
}

void LilvHost::Instance::restore(const LilvState& state)
{
    // No directory or port-value callback is given, so only state held in the plug-in's own state
    // interface is restored.
    lilv_state_restore(&state, instance, nullptr, nullptr, 0, features->list);
}

std::unique_ptr<LilvState, void (*)(LilvState*)> LilvHost::Instance::save()
{
    // No directories are given and the flags ask for plain, portable data; the returned pointer
    // frees the state with lilv_state_free.
    return {lilv_state_new_from_instance(host.plugin, instance, &host.mapFeatureData, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                                         features->list),
            &lilv_state_free};
}
} // namespace karsvel::test
