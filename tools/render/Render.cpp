// karsvel_render: renders audio through the built plug-in bundle (VST3 or LV2), hosted as a DAW hosts it.

#include "Phrase.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
// Holds every command-line choice; the defaults apply when an option is absent. `settings` maps
// each parameter identifier to its text, and `settingOrder` keeps the order in which identifiers
// first appeared. A repeated `--set` for the same identifier therefore keeps its last value but
// its first position.
struct Options
{
    juce::File plugin, input, output;
    juce::String phrase = "plucks", program;
    juce::StringPairArray settings;
    juce::StringArray settingOrder;
    double sampleRate = 48000.0, bpm = 120.0, tail = 4.0, phraseSeconds = 3.0, preroll = 1.0;
    bool playing = true, listParameters = false, mono = false;
    int blockSize = 512, bitDepth = 24;
};

const char* usage = R"(usage: karsvel_render --plugin BUNDLE --out OUT.wav [options]
  --plugin PATH     the built plug-in: a .vst3 or .lv2 bundle
  --in IN.wav       input file; without it a test phrase is generated
  --phrase KIND     generated phrase: plucks (default), clicks, tones
  --phrase-length S length of the generated phrase in seconds (default 3)
  --out PATH        the WAV file to write
  --set ID=VALUE    set a parameter by identifier, as text typed into the host's value field;
                    repeatable. VST3: the plug-in parses it ("300 ms", "1.5 s", "Ping-Pong",
                    "1/4", "on", "-6", "2.5k"). LV2: a number in the parameter's own units
                    ("delayTime=5" is index 5) or a choice name ("Ping-Pong", "on")
  --program N|NAME  select a factory program before the --set values are applied
  --bpm X           host tempo (default 120)
  --stopped         report a stopped transport (default: playing)
  --rate HZ         sample rate (default 48000)
  --block N         host block size (default 512)
  --tail S          seconds rendered after the input ends (default 4)
  --preroll S       seconds of silence processed and discarded first, so every glide
                    has settled on the set values (default 1)
  --float           write 32-bit float instead of 24-bit
  --mono            host the plug-in on a mono track (mono input and output buses); the input's
                    first channel goes in and the output file has one channel
  --list            print the plug-in's parameters and programs and exit
)";

// Returns false both on a real error and on a help request. An empty `error` tells `main` it was
// help, so the usage prints with exit code 0 rather than 2.
bool parse(int argc, char** argv, Options& o, juce::String& error)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg(argv[i]);
        // Takes the option's value and advances `i` past it. When the value is missing, it records
        // the error and returns an empty string; the check after the option branches then stops
        // the parse.
        const auto next = [&]() -> juce::String
        {
            if (i + 1 >= argc)
            {
                error = "missing value after " + arg;
                return {};
            }
            return juce::String(argv[++i]);
        };
        const auto path = [&](const juce::String& p)
        { return juce::File::getCurrentWorkingDirectory().getChildFile(p); };

        if (arg == "--plugin")
            o.plugin = path(next());
        else if (arg == "--in")
            o.input = path(next());
        else if (arg == "--out")
            o.output = path(next());
        else if (arg == "--phrase")
            o.phrase = next();
        else if (arg == "--phrase-length")
            o.phraseSeconds = next().getDoubleValue();
        else if (arg == "--program")
            o.program = next();
        else if (arg == "--bpm")
            o.bpm = next().getDoubleValue();
        else if (arg == "--stopped")
            o.playing = false;
        else if (arg == "--rate")
            o.sampleRate = next().getDoubleValue();
        else if (arg == "--block")
            o.blockSize = next().getIntValue();
        else if (arg == "--tail")
            o.tail = next().getDoubleValue();
        else if (arg == "--preroll")
            o.preroll = next().getDoubleValue();
        else if (arg == "--float")
            o.bitDepth = 32;
        else if (arg == "--mono")
            o.mono = true;
        else if (arg == "--list")
            o.listParameters = true;
        else if (arg == "--set")
        {
            // Only the first '=' splits the pair, so a value may itself contain '='. Both sides
            // are trimmed: " delayMix = 40 " gives the identifier "delayMix" and the value "40".
            const auto pair = next();
            if (!pair.contains("="))
            {
                error = "--set expects ID=VALUE, got " + pair;
                return false;
            }
            const auto id = pair.upToFirstOccurrenceOf("=", false, false).trim();
            o.settings.set(id, pair.fromFirstOccurrenceOf("=", false, false).trim());
            o.settingOrder.addIfNotAlreadyThere(id);
        }
        else if (arg == "--help" || arg == "-h")
        {
            error = "";
            return false;
        }
        else
        {
            error = "unknown option " + arg;
            return false;
        }

        if (error.isNotEmpty())
            return false;
    }

    // `--out` is not needed when only listing parameters. The range checks run only after every
    // option has been read, so the order of options does not matter.
    if (o.plugin == juce::File())
        error = "--plugin is required";
    else if (!o.listParameters && o.output == juce::File())
        error = "--out is required";
    else if (o.sampleRate < 8000.0 || o.blockSize < 1 || o.bpm <= 0.0 || o.tail < 0.0 || o.preroll < 0.0)
        error = "rate, block, bpm, tail or preroll out of range";

    return error.isEmpty();
}

/** The transport the hosted plug-in sees: a fixed tempo in 4/4, running from the render's start. */
class RenderPlayHead final : public juce::AudioPlayHead
{
public:
    // Holds a fixed tempo, a 4/4 signature and a sample counter that only `advance` moves.
    RenderPlayHead(double rateIn, double bpmIn, bool playingIn) : rate(rateIn), bpm(bpmIn), playing(playingIn) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(bpm);
        info.setTimeSignature(TimeSignature{4, 4});
        info.setIsPlaying(playing);
        info.setTimeInSamples(samplePosition);
        info.setTimeInSeconds((double)samplePosition / rate);
        // Beats since the start. At 48000 Hz and 120 bpm, position 24000 is 0.5 s, which gives 0.5
        // × 120 / 60 = 1.0 beat.
        info.setPpqPosition((double)samplePosition / rate * bpm / 60.0);
        // Every report puts the last bar start at 0, whatever the position.
        info.setPpqPositionOfLastBarStart(0.0);
        return info;
    }

    // With a stopped transport the position stays at 0 for the whole render.
    void advance(int samples)
    {
        if (playing)
            samplePosition += samples;
    }

private:
    double rate, bpm;
    bool playing;
    juce::int64 samplePosition = 0;
};

/** The URI an LV2 bundle's manifest declares for its plug-in, or an empty string. */
juce::String lv2PluginUri(const juce::File& bundle)
{
    // Scans manifest.ttl line by line. A trimmed line wrapped in <...> becomes the current
    // subject, and the first "a lv2:Plugin" line that follows returns that subject. The match
    // works only when the subject and its type sit on separate lines.
    juce::StringArray lines;
    lines.addLines(bundle.getChildFile("manifest.ttl").loadFileAsString());
    juce::String subject;

    for (const auto& raw : lines)
    {
        const auto line = raw.trim();

        if (line.startsWith("<") && line.endsWith(">"))
            subject = line.substring(1, line.length() - 1);
        else if (line.startsWith("a lv2:Plugin") && subject.isNotEmpty())
            return subject;
    }

    return {};
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(juce::AudioPluginFormatManager& formats, const juce::File& bundle,
                                                      double rate, int block, juce::String& error)
{
    // Only the ".lv2" extension (in any case) selects LV2; any other path is tried as VST3.
    const auto isLv2 = bundle.getFileExtension().equalsIgnoreCase(".lv2");

    for (auto* format : formats.getFormats())
    {
        if (format->getName() != (isLv2 ? "LV2" : "VST3"))
            continue;

        juce::OwnedArray<juce::PluginDescription> found;

        if (isLv2)
        {
            // LV2 plug-ins are found by URI once the folder holding the bundle has been scanned.
            format->searchPathsForPlugins(juce::FileSearchPath(bundle.getParentDirectory().getFullPathName()), false,
                                          false);
            // For LV2 the identifier passed to the format is the manifest's URI, not a file path.
            // An empty URI finds nothing.
            format->findAllTypesForFile(found, lv2PluginUri(bundle));
        }
        else
        {
            format->findAllTypesForFile(found, bundle.getFullPathName());
        }

        // The first description that yields an instance wins. A failed attempt can leave its
        // message in `error`, and the generic message below is used only when none was set.
        for (auto* description : found)
            if (auto instance = formats.createPluginInstance(*description, rate, block, error))
                return instance;
    }

    if (error.isEmpty())
        error = "no VST3 or LV2 plug-in found in " + bundle.getFullPathName();

    return nullptr;
}

/** Finds a hosted parameter by the plug-in's own identifier. LV2 hosts see the identifier itself
    (possibly as the last part of a URI); VST3 hosts see the number the JUCE VST3 client derives
    from it (the identifier's hash with the top bit cleared). */
juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const juce::String& id)
{
    // The identifier's hash, cast to unsigned, with bit 31 masked off and printed as a decimal
    // string. That string is compared with the hosted parameter IDs.
    const auto vst3Id = juce::String((juce::uint32)id.hashCode() & 0x7fffffffu);

    for (auto* p : plugin.getParameters())
    {
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p))
        {
            const auto hostedId = hosted->getParameterID();

            // An identifier matches exactly, as the hashed number, or as the tail after ':', '#'
            // or '/'. The tail forms let "delayMix" match a URI ending in "#delayMix". The first
            // match in parameter order is returned.
            if (hostedId == id || hostedId == vst3Id || hostedId.endsWith(":" + id) || hostedId.endsWith("#" + id) ||
                hostedId.endsWith("/" + id))
                return p;
        }
    }

    return nullptr;
}

bool selectProgram(juce::AudioPluginInstance& plugin, const juce::String& program, juce::String& error)
{
    if (program.isEmpty())
        return true;

    for (int i = 0; i < plugin.getNumPrograms(); ++i)
    {
        // Programs are tried in index order, and each index accepts either a name match or, for an
        // all-digit argument, its own number. With "3", a program named "3" at index 1 is
        // therefore chosen before index 3.
        if (plugin.getProgramName(i) == program || (program.containsOnly("0123456789") && program.getIntValue() == i))
        {
            plugin.setCurrentProgram(i);
            return true;
        }
    }

    error = "no program \"" + program + "\"";
    return false;
}

bool applySettings(juce::AudioPluginInstance& plugin, const Options& o, juce::String& error)
{
    for (const auto& id : o.settingOrder)
    {
        auto* parameter = findParameter(plugin, id);

        if (parameter == nullptr)
        {
            error = "the plug-in has no parameter \"" + id + "\"";
            return false;
        }

        const auto text = o.settings[id];
        // The text is first parsed by the parameter itself. A case-insensitive match in the list
        // of value names then overrides that parse.
        const auto names = parameter->getAllValueStrings();
        // With 3 names and "ping-pong" at position 1, the value becomes 1 / (3 − 1) = 0.5. A list
        // of one name is skipped, which avoids a division by zero.
        auto value = parameter->getValueForText(text);

        // Hosts that list the value names (LV2's scale points) take a name in any case: its position in the list
        // gives the step's normalised value.
        for (int i = 0; i < names.size(); ++i)
            if (names[i].equalsIgnoreCase(text) && names.size() > 1)
                value = (float)i / (float)(names.size() - 1);

        // Clamped to the normalised range 0..1, since both the parse and the name lookup produce
        // normalised values.
        parameter->setValueNotifyingHost(juce::jlimit(0.0f, 1.0f, value));
        // Prints the value read back from the plug-in, so the echo shows what it accepted rather
        // than what was asked.
        std::cout << "  " << id << " = " << parameter->getText(parameter->getValue(), 64) << " (asked: " << text
                  << ")\n";
    }

    return true;
}

void listPlugin(juce::AudioPluginInstance& plugin)
{
    std::cout << plugin.getName() << ": " << plugin.getParameters().size() << " parameters\n";

    for (auto* p : plugin.getParameters())
    {
        // A hosted parameter shows the ID that `--set` matches against; any other parameter shows
        // its index.
        const auto id = dynamic_cast<juce::HostedAudioProcessorParameter*>(p) != nullptr
                            ? static_cast<juce::HostedAudioProcessorParameter*>(p)->getParameterID()
                            : juce::String(p->getParameterIndex());
        std::cout << "  [" << id << "] " << p->getName(64) << " = " << p->getCurrentValueAsText() << "\n";
    }

    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        std::cout << "  program " << i << ": " << plugin.getProgramName(i) << "\n";
}

bool readInput(const Options& o, juce::AudioBuffer<float>& input, juce::String& error)
{
    // Without `--in` the generated phrase is used; it is already stereo and at the render rate.
    if (o.input == juce::File())
    {
        input = karsvel::tools::makePhrase(o.phrase, o.sampleRate, o.bpm, o.phraseSeconds);
        return true;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(o.input));

    if (reader == nullptr)
    {
        error = "cannot read " + o.input.getFullPathName();
        return false;
    }

    // Warns only. The samples are used as they are, so a 44100 Hz file rendered at 48000 Hz plays
    // faster and higher.
    if (std::abs(reader->sampleRate - o.sampleRate) > 0.5)
        std::cout << "note: the input's rate " << reader->sampleRate << " Hz is rendered at " << o.sampleRate
                  << " Hz without resampling\n";

    // The buffer is always stereo. Files with more than two channels contribute only their first
    // two, and a mono file is copied into the right channel below.
    const auto channels = juce::jlimit(1, 2, (int)reader->numChannels);
    input.setSize(2, (int)reader->lengthInSamples);
    reader->read(&input, 0, (int)reader->lengthInSamples, 0, true, channels > 1);

    if (channels == 1)
        input.copyFrom(1, 0, input, 0, 0, input.getNumSamples());

    return true;
}

int run(const Options& o)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    juce::String error;
    auto plugin = loadPlugin(formats, o.plugin, o.sampleRate, o.blockSize, error);

    if (plugin == nullptr)
    {
        std::cerr << "error: " << error << "\n";
        return 1;
    }

    if (o.listParameters)
    {
        listPlugin(*plugin);
        return 0;
    }

    juce::AudioBuffer<float> input;

    if (!readInput(o, input, error))
    {
        std::cerr << "error: " << error << "\n";
        return 1;
    }

    // Both main buses get the same layout, one or two channels. A plug-in that refuses the layout
    // ends the run before it is prepared.
    const auto trackLayout = o.mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    auto layout = plugin->getBusesLayout();
    layout.inputBuses.getReference(0) = trackLayout;
    layout.outputBuses.getReference(0) = trackLayout;

    if (!plugin->setBusesLayout(layout))
    {
        std::cerr << "error: the plug-in refuses a " << (o.mono ? "mono" : "stereo") << " layout\n";
        return 1;
    }

    RenderPlayHead playHead(o.sampleRate, o.bpm, o.playing);
    plugin->setPlayHead(&playHead);
    // Non-realtime mode, set before `prepareToPlay`, tells the plug-in that blocks need not keep
    // up with real time.
    plugin->setNonRealtime(true);
    plugin->prepareToPlay(o.sampleRate, o.blockSize);

    std::cout << "rendering through " << plugin->getName() << " (" << plugin->getPluginDescription().pluginFormatName
              << ")\n";

    // The program is applied first, so `--set` values override whatever the program sets.
    if (!selectProgram(*plugin, o.program, error) || !applySettings(*plugin, o, error))
    {
        std::cerr << "error: " << error << "\n";
        return 1;
    }

    // One buffer serves as both input and output, so it needs the larger of the two channel
    // counts.
    const auto channels = juce::jmax(plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    juce::AudioBuffer<float> block(channels, o.blockSize);
    juce::MidiBuffer midi;

    // Silence first: the parameter changes reach the plug-in with the first blocks and its
    // delay-time and tone glides settle before the input starts.
    for (auto done = 0, total = (int)std::lround(o.preroll * o.sampleRate); done < total; done += o.blockSize)
    {
        block.clear();
        plugin->processBlock(block, midi);
    }

    // The tail adds silence after the input so the echoes can ring out. With 3 s of input and a 4
    // s tail at 48000 Hz, that is 336000 samples.
    const auto total = input.getNumSamples() + (int)std::lround(o.tail * o.sampleRate);
    const auto outputChannels = o.mono ? 1 : 2;
    juce::AudioBuffer<float> output(outputChannels, total);

    for (int start = 0; start < total; start += o.blockSize)
    {
        const auto n = juce::jmin(o.blockSize, total - start);
        // The last block may be shorter. Keeping the allocation avoids reallocating, and `clear`
        // also clears any channels beyond the input's two.
        block.setSize(channels, n, false, false, true);
        block.clear();

        // At most two channels are copied from the always-stereo input. On a mono track only the
        // left channel goes in.
        for (int ch = 0; ch < juce::jmin(2, channels); ++ch)
            if (start < input.getNumSamples())
                block.copyFrom(ch, 0, input, ch, start, juce::jmin(n, input.getNumSamples() - start));

        plugin->processBlock(block, midi);
        // Advanced after processing, so each block sees the position of its own first sample.
        playHead.advance(n);

        for (int ch = 0; ch < outputChannels; ++ch)
            output.copyFrom(ch, start, block, juce::jmin(ch, channels - 1), 0, n);
    }

    plugin->releaseResources();
    // The play head is detached before the local `playHead` goes out of scope.
    plugin->setPlayHead(nullptr);

    // Deleted first because a JUCE `FileOutputStream` appends to an existing file.
    o.output.deleteFile();
    o.output.getParentDirectory().createDirectory();
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream>(o.output);
    std::unique_ptr<juce::AudioFormatWriter> writer;

    if (stream->openedOk())
        writer.reset(wav.createWriterFor(stream.get(), o.sampleRate, (unsigned int)outputChannels, o.bitDepth, {}, 0));

    // From here on the writer deletes the stream, so releasing it from the `unique_ptr` prevents a
    // double delete.
    if (writer != nullptr)
        stream.release(); // the writer owns it now

    if (writer == nullptr || !writer->writeFromAudioSampleBuffer(output, 0, output.getNumSamples()))
    {
        std::cerr << "error: cannot write " << o.output.getFullPathName() << "\n";
        return 1;
    }

    // Reports the rendered length, which includes the tail but not the preroll.
    std::cout << "wrote " << o.output.getFullPathName() << " (" << juce::String(total / o.sampleRate, 2) << " s)\n";
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // Sets up JUCE's message manager for the lifetime of `main`, before any plug-in is hosted.
    juce::ScopedJuceInitialiser_GUI juce;
    Options options;
    juce::String error;

    if (!parse(argc, argv, options, error))
    {
        if (error.isNotEmpty())
            std::cerr << "error: " << error << "\n";
        std::cerr << usage;
        // Help exits with 0 and a bad command line with 2; `run` itself returns 1 on failure.
        return error.isEmpty() ? 0 : 2;
    }

    return run(options);
}
