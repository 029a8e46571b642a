#include "TestSupport.h"

#include "editor/PluginEditor.h"
#include "engine/shell/ParameterIds.h"
#include "engine/shell/Parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

using karsvel::test::pumpMessages;

namespace
{
// Records what a host would see of parameter changes: gestures and values, in order.
struct HostRecorder : juce::AudioProcessorListener
{
    juce::StringArray events;
    juce::AudioProcessor& processor;

    explicit HostRecorder(juce::AudioProcessor& p) : processor(p) { processor.addListener(this); }
    ~HostRecorder() override { processor.removeListener(this); }

    juce::String idOf(int index) const
    {
        auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*>(processor.getParameters()[index]);
        return p != nullptr ? p->paramID : juce::String(index);
    }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        events.add("change " + idOf(index) + " " + juce::String(value, 1));
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.add("begin " + idOf(index));
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.add("end " + idOf(index));
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.programChanged)
            events.add("program changed");
    }
};

juce::AudioProcessor::BusesLayout layoutOf(juce::AudioChannelSet in, juce::AudioChannelSet out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    layout.outputBuses.add(out);
    return layout;
}

bool isOn(KarsvelEffectsAudioProcessor& p, const char* id)
{
    return p.parameters.getParameter(id)->getValue() >= 0.5f;
}
} // namespace

TEST(ProcessorShell, AnswersTheHost)
{
    KarsvelEffectsAudioProcessor processor;
    EXPECT_EQ(processor.getName(), "Karsvel Tape Delay");
    EXPECT_DOUBLE_EQ(processor.getTailLengthSeconds(), 12.0);
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_EQ(processor.getBypassParameter(), processor.parameters.getParameter(karsvel::ids::masterBypass));
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(0), "Default");
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor.getMainBusNumInputChannels(), 2);
}

TEST(ProcessorShell, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    KarsvelEffectsAudioProcessor processor;
    using Set = juce::AudioChannelSet;
    const std::tuple<Set, Set, bool> cases[] = {
        {Set::mono(), Set::mono(), true},
        {Set::stereo(), Set::stereo(), true},
        {Set::mono(), Set::stereo(), false},
        {Set::stereo(), Set::mono(), false},
        {Set::createLCR(), Set::createLCR(), false},
        {Set::quadraphonic(), Set::quadraphonic(), false},
        {Set::disabled(), Set::stereo(), false},
        {Set::disabled(), Set::disabled(), false},
    };
    for (const auto& [in, out, supported] : cases)
        EXPECT_EQ(processor.checkBusesLayoutSupported(layoutOf(in, out)), supported)
            << in.getDescription() << " -> " << out.getDescription();
}

TEST(ProcessorShell, ValuePointersReadTheTreeOrTheirFallbacks)
{
    KarsvelEffectsAudioProcessor processor;
    EXPECT_EQ(processor.delayTime, processor.parameters.getRawParameterValue(karsvel::ids::delayTime));
    EXPECT_EQ(processor.masterBypass, processor.parameters.getRawParameterValue(karsvel::ids::masterBypass));

    const std::pair<std::atomic<float>*, float> fallbacks[] = {
        {processor.modHighCut, 20000.0f},    {processor.tremoloCrossover, 900.0f}, {processor.reverbDensity, 7.0f},
        {processor.reverbModSpeed, 50.0f},   {processor.filterFreq, 130.0f},       {processor.modTone, 5.0f},
        {processor.rotaryCrossover, 800.0f}, {processor.reverbOn, 0.0f},           {processor.tremoloOn, 0.0f},
    };
    for (const auto& [pointer, value] : fallbacks)
    {
        ASSERT_NE(pointer, nullptr);
        EXPECT_EQ(pointer->load(), value);
    }

    // Every one of the 94 identifiers resolves: 17 into the tree, 77 to fallbacks that belong to no parameter.
    int live = 0, fallback = 0;
#define KARSVEL_COUNT_POINTER(name)                                                                                    \
    ASSERT_NE(processor.name, nullptr) << #name;                                                                       \
    (processor.parameters.getRawParameterValue(#name) == processor.name ? live : fallback) += 1;
    KARSVEL_FOR_EACH_VALUE_ID(KARSVEL_COUNT_POINTER)
#undef KARSVEL_COUNT_POINTER
    EXPECT_EQ(live, 17);
    EXPECT_EQ(fallback, 77);

    // Fallbacks never move, whatever happens to the published parameters.
    karsvel::test::setParameter(processor.parameters, karsvel::ids::delayMix, 80.0f);
    EXPECT_EQ(processor.modHighCut->load(), 20000.0f);
}

TEST(ProcessorShell, TurningTheDelayOffEngagesBypassAsOneGesture)
{
    KarsvelEffectsAudioProcessor processor;
    HostRecorder host(processor);

    karsvel::test::setParameter(processor.parameters, karsvel::ids::delayOn, 0.0f);
    pumpMessages();
    EXPECT_FALSE(isOn(processor, karsvel::ids::delayOn));
    EXPECT_TRUE(isOn(processor, karsvel::ids::masterBypass));

    const juce::StringArray expected{"begin delayOn",      "change delayOn 0.0",      "end delayOn",
                                     "begin masterBypass", "change masterBypass 1.0", "end masterBypass"};
    EXPECT_EQ(host.events, expected) << host.events.joinIntoString(", ");

    // Releasing the bypass turns the delay back on.
    host.events.clear();
    karsvel::test::setParameter(processor.parameters, karsvel::ids::masterBypass, 0.0f);
    pumpMessages();
    EXPECT_TRUE(isOn(processor, karsvel::ids::delayOn));
    EXPECT_FALSE(isOn(processor, karsvel::ids::masterBypass));
    EXPECT_TRUE(host.events.contains("change delayOn 1.0")) << host.events.joinIntoString(", ");
}

TEST(ProcessorShell, HostBypassTurnsTheDelayOffAndBackOn)
{
    KarsvelEffectsAudioProcessor processor;
    auto* bypass = processor.getBypassParameter();
    bypass->setValueNotifyingHost(1.0f);
    pumpMessages();
    EXPECT_FALSE(isOn(processor, karsvel::ids::delayOn));

    bypass->setValueNotifyingHost(0.0f);
    pumpMessages();
    EXPECT_TRUE(isOn(processor, karsvel::ids::delayOn));
}

TEST(ProcessorShell, TheSwitchChangedLastWins)
{
    // Both set to the same state in quick succession, as a state or preset load may do.
    const std::tuple<const char*, const char*, float> orders[] = {
        {karsvel::ids::delayOn, karsvel::ids::masterBypass, 1.0f},
        {karsvel::ids::masterBypass, karsvel::ids::delayOn, 1.0f},
        {karsvel::ids::delayOn, karsvel::ids::masterBypass, 0.0f},
        {karsvel::ids::masterBypass, karsvel::ids::delayOn, 0.0f},
    };
    for (const auto& [first, last, value] : orders)
    {
        KarsvelEffectsAudioProcessor processor;
        karsvel::test::setParameter(processor.parameters, first, value);
        karsvel::test::setParameter(processor.parameters, last, value);
        pumpMessages();
        EXPECT_EQ(isOn(processor, last), value >= 0.5f) << first << " then " << last;
        EXPECT_NE(isOn(processor, first), isOn(processor, last)) << first << " then " << last;
    }
}

TEST(ProcessorShell, DestroyingWithAPendingMirrorUpdateRunsNothing)
{
    auto processor = std::make_unique<KarsvelEffectsAudioProcessor>();
    {
        HostRecorder host(*processor);
        karsvel::test::setParameter(processor->parameters, karsvel::ids::delayOn, 0.0f);
        EXPECT_EQ(host.events.size(), 3); // the update is pending, not run
    }
    processor.reset(); // destroyed before the message loop gets to the update
    pumpMessages();    // must not touch the dead processor
}

namespace
{
// One block as JUCE's LV2 wrapper runs it: it writes the host's "enabled" port into the plug-in's bypass parameter
// before every block, changed or not; a plug-in without one gets processBlockBypassed while the port is off.
void runAsTheLv2WrapperDoes(KarsvelEffectsAudioProcessor& processor, bool portEnabled)
{
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    if (auto* bypass = processor.getBypassParameter())
    {
        bypass->setValueNotifyingHost(portEnabled ? 0.0f : 1.0f);
        processor.processBlock(buffer, midi);
    }
    else if (portEnabled)
    {
        processor.processBlock(buffer, midi);
    }
    else
    {
        processor.processBlockBypassed(buffer, midi);
    }
}

// A tenth of a second of blocks with the message loop running between them, as in a host.
void runBlocks(KarsvelEffectsAudioProcessor& processor, bool portEnabled)
{
    for (int block = 0; block < 20; ++block)
    {
        runAsTheLv2WrapperDoes(processor, portEnabled);
        pumpMessages(1);
    }
}

// Whether POWER and IN come to show the bypass engaged (POWER on, IN off) or released (the reverse) and stay so:
// waits with a bound for the message thread's 20 ms timer, which a loaded machine runs late, then lets the message
// loop run a little longer, in which a switch that does not hold would flip back.
bool settlesAs(KarsvelEffectsAudioProcessor& processor, bool bypassed)
{
    const auto shows = [&]
    {
        return isOn(processor, karsvel::ids::masterBypass) == bypassed &&
               isOn(processor, karsvel::ids::delayOn) == !bypassed;
    };
    if (!karsvel::test::pumpUntil(shows))
        return false;
    pumpMessages(50);
    return shows();
}
} // namespace

// In LV2 the POWER switch is not the host's bypass parameter: the host's "enabled" port is, through its changes only.
// IN turned off as the editor's button turns it stays off while the port stays on; the port's change to off engages
// the bypass (IN goes off), and its change back to on releases it.
TEST(ProcessorShellInLv2, SwitchesKeepWhatTheyAreSetToAndThePortsChangesBypass)
{
    const karsvel::test::PreparedProcessor fixture(48000.0, 256, 2, juce::AudioProcessor::wrapperType_LV2);
    auto& processor = *fixture.processor;
    ASSERT_EQ(processor.wrapperType, juce::AudioProcessor::wrapperType_LV2);
    EXPECT_EQ(processor.getBypassParameter(), nullptr);

    runBlocks(processor, true);
    {
        auto editor = std::unique_ptr<juce::AudioProcessorEditor>(processor.createEditorIfNeeded());
        auto& in = *dynamic_cast<KarsvelEffectsAudioProcessorEditor&>(*editor).buttons[0];
        HostRecorder host(processor);
        in.triggerClick();
        pumpMessages();
        EXPECT_EQ(host.events.joinIntoString(", ").upToFirstOccurrenceOf(", begin masterBypass", false, false),
                  "begin delayOn, change delayOn 0.0, end delayOn");
        runBlocks(processor, true);
        EXPECT_TRUE(settlesAs(processor, true));
    }

    // Then step by step: POWER released by hand or not, the port held on or off for a tenth of a second, and whether
    // the effect ends up bypassed (POWER on and IN off) or not.
    struct Step
    {
        const char* what;
        bool releasePowerByHand;
        bool portEnabled;
        bool bypassed;
    };
    const Step steps[] = {
        {"POWER released by hand while the port stays on", true, true, false},
        {"the port off: the host's bypass", false, false, true},
        {"POWER released by hand while the port stays off", true, false, false},
        {"the port back on: POWER stays off", false, true, false},
        {"the port off again", false, false, true},
        {"the port on again releases the bypass", false, true, false},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        if (step.releasePowerByHand)
            karsvel::test::setParameter(processor.parameters, karsvel::ids::masterBypass, 0.0f);
        runBlocks(processor, step.portEnabled);
        EXPECT_TRUE(settlesAs(processor, step.bypassed));
    }
}

namespace
{
// What the render thread has set the bypass crossfade and the delay's on gain heading for: {active, on}, 1 or 0.
std::pair<float, float> gainTargets(const KarsvelEffectsAudioProcessor& processor)
{
    return {processor.activeGain.getTargetValue(), processor.delayOnGain.getTargetValue()};
}

const std::pair<float, float> heardBypassed{0.0f, 0.0f};
const std::pair<float, float> heardProcessed{1.0f, 1.0f};

// Fills the buffer with the next stretch of a fixed noise (about -10 dBFS), the same for every run from a new Random.
void fillNoise(juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(ch, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
}
} // namespace

// A host rendering faster than real time runs block after block with no message-thread time between them. The host's
// bypass (the "enabled" port) is heard in the block where it changes: the audio is exactly that of POWER and IN set by
// hand at that block, on a processor outside any wrapper, and after the 20 ms crossfade the output is the input. An
// instance whose port is off from its first block is bypassed from its first sample. Nothing here runs the message
// thread, so the switches themselves never move.
TEST(ProcessorShellInLv2, TheHostsBypassIsHeardInTheBlockWhereThePortChanges)
{
    struct Render
    {
        const char* what;
        int blockSize;
        int offBlock; // the first block with the port off
        int onBlock;  // the first block with the port on again
    };
    const Render renders[] = {
        {"off at 1 s, on at 1.5 s, blocks of 256", 256, 188, 282},
        {"off at 1 s, on at 1.5 s, blocks of 1024", 1024, 47, 71},
        {"off at 1 s, on at 1.5 s, blocks of 100", 100, 480, 720},
        {"off from the first block, on at 0.5 s", 256, 0, 94},
    };
    constexpr int crossfadeSamples = 960; // 20 ms at 48 kHz

    for (const auto& render : renders)
    {
        SCOPED_TRACE(render.what);
        karsvel::test::PreparedProcessor lv2(48000.0, render.blockSize, 2, juce::AudioProcessor::wrapperType_LV2);
        karsvel::test::PreparedProcessor byHand(48000.0, render.blockSize);
        for (auto* fixture : {&lv2, &byHand})
        {
            fixture->set(karsvel::ids::delayMix, 50.0f);
            fixture->set(karsvel::ids::delayFeedback, 40.0f);
        }

        juce::Random noise(11);
        juce::AudioBuffer<float> input(2, render.blockSize), portOutput, handOutput;
        juce::MidiBuffer midi;
        const int blocks = 2 * 48000 / render.blockSize;
        float bypassedDifference = 0.0f, releasedDifference = 0.0f, handDifference = 0.0f;
        for (int block = 0; block < blocks; ++block)
        {
            const bool portEnabled = block < render.offBlock || block >= render.onBlock;
            if (block == render.offBlock || block == render.onBlock)
            {
                byHand.set(karsvel::ids::masterBypass, portEnabled ? 0.0f : 1.0f);
                byHand.set(karsvel::ids::delayOn, portEnabled ? 1.0f : 0.0f);
            }
            fillNoise(input, noise);
            portOutput.makeCopyOf(input);
            handOutput.makeCopyOf(input);
            if (portEnabled)
                lv2.processor->processBlock(portOutput, midi);
            else
                lv2.processor->processBlockBypassed(portOutput, midi);
            byHand.processor->processBlock(handOutput, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < render.blockSize; ++i)
                {
                    const int sample = block * render.blockSize + i;
                    const float out = portOutput.getSample(ch, i);
                    handDifference = std::max(handDifference, std::abs(out - handOutput.getSample(ch, i)));
                    const float difference = std::abs(out - input.getSample(ch, i));
                    if (render.offBlock == 0 || sample >= render.offBlock * render.blockSize + crossfadeSamples)
                        if (!portEnabled)
                            bypassedDifference = std::max(bypassedDifference, difference);
                    if (sample >= render.onBlock * render.blockSize &&
                        sample < render.onBlock * render.blockSize + 9600)
                        releasedDifference = std::max(releasedDifference, difference);
                }
        }
        EXPECT_EQ(handDifference, 0.0f) << "the port's changes sound unlike POWER and IN set at the same blocks";
        EXPECT_EQ(bypassedDifference, 0.0f) << "bypassed, the output is the input";
        EXPECT_GT(releasedDifference, 1.0e-3f) << "released, the echoes are heard again";
        EXPECT_FALSE(isOn(*lv2.processor, karsvel::ids::masterBypass)) << "no message thread ran to move POWER";
    }
}

// The message thread writes the port's change into POWER, then into IN, and only then lets the render thread follow
// the switches again. A block rendered between those steps (here: inside the switches' own change notifications, as a
// render thread running at that moment would) still follows the port; and a change the render thread meets meanwhile
// is not lost.
TEST(ProcessorShellInLv2, BlocksBetweenTheMessageThreadsStepsFollowThePort)
{
    const karsvel::test::PreparedProcessor fixture(48000.0, 256, 2, juce::AudioProcessor::wrapperType_LV2);
    auto& processor = *fixture.processor;

    struct BlockInTheMiddle : juce::AudioProcessorParameter::Listener
    {
        KarsvelEffectsAudioProcessor& processor;
        bool portEnabled = true;
        bool flipThePortOnce = false; // the host changes the port while the message thread applies its change
        std::vector<std::pair<float, float>> heard;

        explicit BlockInTheMiddle(KarsvelEffectsAudioProcessor& p) : processor(p) {}
        void parameterValueChanged(int, float) override
        {
            if (flipThePortOnce)
            {
                flipThePortOnce = false;
                portEnabled = !portEnabled;
            }
            runAsTheLv2WrapperDoes(processor, portEnabled);
            heard.push_back(gainTargets(processor));
        }
        void parameterGestureChanged(int, bool) override {}
    } middle(processor);
    auto* power = processor.parameters.getParameter(karsvel::ids::masterBypass);
    auto* in = processor.parameters.getParameter(karsvel::ids::delayOn);
    power->addListener(&middle);
    in->addListener(&middle);

    // The port goes off: POWER and then IN change, and every block meanwhile hears the bypass.
    runAsTheLv2WrapperDoes(processor, true);
    middle.portEnabled = false;
    runAsTheLv2WrapperDoes(processor, false);
    EXPECT_EQ(gainTargets(processor), heardBypassed);
    EXPECT_TRUE(karsvel::test::pumpUntil([&] { return !isOn(processor, karsvel::ids::delayOn); }));
    ASSERT_EQ(middle.heard.size(), 2u) << "one block as POWER changed, one as IN changed";
    for (const auto& targets : middle.heard)
        EXPECT_EQ(targets, heardBypassed);
    runAsTheLv2WrapperDoes(processor, false);
    EXPECT_EQ(gainTargets(processor), heardBypassed);

    // The port comes back on, and goes off again while the message thread is writing the release: the newer change
    // holds in the audio and reaches the switches next.
    middle.heard.clear();
    middle.portEnabled = true;
    middle.flipThePortOnce = true;
    runAsTheLv2WrapperDoes(processor, true);
    EXPECT_EQ(gainTargets(processor), heardProcessed);
    EXPECT_TRUE(karsvel::test::pumpUntil([&] { return !middle.heard.empty(); }));
    EXPECT_EQ(middle.heard.front(), heardBypassed) << "the port went off again in this block";
    runAsTheLv2WrapperDoes(processor, false);
    EXPECT_EQ(gainTargets(processor), heardBypassed);
    EXPECT_TRUE(settlesAs(processor, true));

    power->removeListener(&middle);
    in->removeListener(&middle);
}

namespace
{
// A change of IN or POWER that a host delivers with a block, as each format's wrapper delivers it before the block,
// on the render thread: VST3 writes a parameter whose value changed, and so does LV2 for a host's patch:Set of it. The
// host's own bypass is the POWER parameter in VST3 and the "enabled" port in LV2.
struct Delivery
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

// The changes of one block and the pair the mirror is to leave after them: {IN, POWER}.
struct BlockChanges
{
    int block;
    std::vector<Delivery> deliveries;
    std::pair<float, float> settled;
};

struct SwitchCase
{
    const char* what;
    bool lv2Only;
    bool bypassedByHandFirst; // POWER turned on by hand and settled before the render
    std::vector<BlockChanges> changes;
};

using To = Delivery::To;
constexpr std::pair<float, float> processedPair{1.0f, 0.0f}, bypassedPair{0.0f, 1.0f};

const SwitchCase switchCases[] = {
    {"the host's bypass engaged and released",
     false,
     false,
     {{94, {{To::hostsBypass, true}}, bypassedPair}, {141, {{To::hostsBypass, false}}, processedPair}}},
    {"IN automated off and on",
     false,
     false,
     {{94, {{To::in, false}}, bypassedPair}, {141, {{To::in, true}}, processedPair}}},
    {"IN and POWER changed in one block, both consistent",
     false,
     false,
     {{94, {{To::in, false}, {To::power, true}}, bypassedPair},
      {141, {{To::power, false}, {To::in, true}}, processedPair}}},
    // IN goes off; before the mirror has written POWER, IN and then POWER come on in one block: POWER changed last.
    {"IN and POWER changed in one block while IN's change is pending",
     false,
     false,
     {{94, {{To::in, false}}, bypassedPair}, {100, {{To::in, true}, {To::power, true}}, bypassedPair}}},
    // POWER was turned on by hand; IN comes on and, before the mirror has written POWER, the port goes off: the port's
    // change is the newest and POWER keeps it.
    {"the port off after a pending IN change",
     true,
     true,
     {{94, {{To::in, true}}, processedPair}, {100, {{To::hostsBypass, true}}, bypassedPair}}},
};

// Renders two seconds of noise through `processor` in blocks of 256 with the case's changes delivered as the format's
// wrapper delivers them, and through `byHand` (outside any wrapper) with the settled pair set at the same blocks. No
// message-loop time passes between the blocks. Returns the processor's output, and the largest difference from the
// settled render in the output and in the published duck amount.
struct SwitchRender
{
    std::vector<float> output;
    float outputDifference = 0.0f;
    float duckDifference = 0.0f;
};

SwitchRender renderSwitchCase(const SwitchCase& switchCase, juce::AudioProcessor::WrapperType wrapper)
{
    constexpr int block = 256;
    karsvel::test::PreparedProcessor tested(48000.0, block, 2, wrapper);
    karsvel::test::PreparedProcessor byHand(48000.0, block);
    for (auto* fixture : {&tested, &byHand})
    {
        fixture->set(karsvel::ids::delayMix, 50.0f);
        fixture->set(karsvel::ids::delayFeedback, 40.0f);
        fixture->set(karsvel::ids::delayDuck, -30.0f);
        if (switchCase.bypassedByHandFirst)
            fixture->set(karsvel::ids::masterBypass, 1.0f);
    }
    auto& processor = *tested.processor;
    if (switchCase.bypassedByHandFirst)
    {
        EXPECT_TRUE(settlesAs(processor, true)) << "POWER by hand";
    }

    const bool lv2 = wrapper == juce::AudioProcessor::wrapperType_LV2;
    bool portEnabled = true;
    const auto write = [&](const char* id, bool on)
    {
        auto* parameter = processor.parameters.getParameter(id);
        if (parameter->getValue() != (on ? 1.0f : 0.0f))
            parameter->setValueNotifyingHost(on ? 1.0f : 0.0f);
    };

    juce::Random noise(17);
    juce::AudioBuffer<float> input(2, block), output, settledOutput;
    juce::MidiBuffer midi;
    SwitchRender render;
    for (int b = 0; b < 2 * 48000 / block; ++b)
    {
        for (const auto& changes : switchCase.changes)
        {
            if (changes.block != b)
                continue;
            for (const auto& delivery : changes.deliveries)
            {
                if (delivery.to == To::in)
                    write(karsvel::ids::delayOn, delivery.on);
                else if (delivery.to == To::power || !lv2)
                    write(karsvel::ids::masterBypass, delivery.on);
                else
                    portEnabled = !delivery.on;
            }
            byHand.set(karsvel::ids::delayOn, changes.settled.first);
            byHand.set(karsvel::ids::masterBypass, changes.settled.second);
        }

        fillNoise(input, noise);
        output.makeCopyOf(input);
        settledOutput.makeCopyOf(input);
        if (portEnabled)
            processor.processBlock(output, midi);
        else
            processor.processBlockBypassed(output, midi);
        byHand.processor->processBlock(settledOutput, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
            {
                render.output.push_back(output.getSample(ch, i));
                render.outputDifference = std::max(render.outputDifference,
                                                   std::abs(output.getSample(ch, i) - settledOutput.getSample(ch, i)));
            }
        render.duckDifference = std::max(
            render.duckDifference, std::abs(processor.duckAmounts[0].load() - byHand.processor->duckAmounts[0].load()));
    }

    // The message thread gets its turn at last: the switches come to hold the pair the audio followed.
    EXPECT_TRUE(settlesAs(processor, switchCase.changes.back().settled == bypassedPair));
    return render;
}
} // namespace

// A host rendering faster than real time runs block after block with no message-thread time between them. A change of
// IN or POWER, whether the host's automation writes it or the host's bypass engages, is heard in the block where it
// arrives as the pair the mirror will leave: the audio (and the duck meter) is exactly that of the settled pair set at
// that block on a processor outside any wrapper, the same on every run; once the message thread has run, the switches
// hold that pair.
TEST(ProcessorShell, TheAudioFollowsTheSettledSwitchesInTheBlockOfAChange)
{
    for (const auto wrapper : {juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_LV2})
        for (const auto& switchCase : switchCases)
        {
            if (switchCase.lv2Only && wrapper != juce::AudioProcessor::wrapperType_LV2)
                continue;
            SCOPED_TRACE(juce::String(wrapper == juce::AudioProcessor::wrapperType_LV2 ? "LV2: " : "VST3: ") +
                         switchCase.what);
            const auto first = renderSwitchCase(switchCase, wrapper);
            EXPECT_EQ(first.outputDifference, 0.0f) << "the audio differs from that of the settled pair";
            EXPECT_EQ(first.duckDifference, 0.0f) << "the duck meter differs from that of the settled pair";
            const auto second = renderSwitchCase(switchCase, wrapper);
            EXPECT_TRUE(first.output == second.output) << "two runs differ";
        }
}

// JUCE's LV2 wrapper tells the host a parameter's value only when the processor reports a change of it. An LV2
// processor reports every value, as it stands, when it is prepared and after a restored state or a preset load: one
// change report per parameter, with no gesture, nothing moved, and no work for the bypass mirror. Other formats' hosts
// learn the values themselves and hear nothing of it.
TEST(ProcessorShellInLv2, ReportsEveryValueWhenPreparedAndAfterARestoreOrAPreset)
{
    juce::MemoryBlock saved;
    {
        karsvel::test::PreparedProcessor other;
        other.set(karsvel::ids::delayFeedback, 60.0f);
        other.processor->getStateInformation(saved);
    }

    for (const auto wrapper : {juce::AudioProcessor::wrapperType_LV2, juce::AudioProcessor::wrapperType_VST3})
    {
        const bool lv2 = wrapper == juce::AudioProcessor::wrapperType_LV2;
        SCOPED_TRACE(lv2 ? "LV2" : "VST3");
        karsvel::test::PreparedProcessor fixture(48000.0, 256, 2, wrapper);
        auto& processor = *fixture.processor;
        pumpMessages();
        HostRecorder host(processor);

        const std::pair<const char*, std::function<void()>> occasions[] = {
            {"prepared", [&] { processor.prepareToPlay(48000.0, 256); }},
            {"a restored state", [&] { processor.setStateInformation(saved.getData(), int(saved.getSize())); }},
            {"a preset load", [&] { processor.presetManager.loadFactory(4); }},
        };
        for (const auto& [what, occasion] : occasions)
        {
            SCOPED_TRACE(what);
            host.events.clear();
            occasion();

            // LV2: the last reports are every parameter's value, in the processor's order. Elsewhere a value that
            // did not move (the delay time, in all three) is never reported.
            juce::StringArray everyValue;
            for (auto* parameter : processor.getParameters())
                everyValue.add("change " + host.idOf(parameter->getParameterIndex()) + " " +
                               juce::String(parameter->getValue(), 1));
            juce::StringArray last;
            last.addArray(host.events, std::max(0, host.events.size() - everyValue.size()));
            if (lv2)
            {
                EXPECT_EQ(last, everyValue) << host.events.joinIntoString(", ");
            }
            else
            {
                EXPECT_EQ(host.events.joinIntoString(", ").indexOf("delayTime"), -1)
                    << host.events.joinIntoString(", ");
            }

            // The reports leave the switches and the mirror as they were: nothing more happens.
            EXPECT_EQ(processor.lastToggled.load(), 0);
            const auto before = host.events;
            pumpMessages();
            EXPECT_EQ(host.events, before);
        }
        EXPECT_TRUE(isOn(processor, karsvel::ids::delayOn));
        EXPECT_FALSE(isOn(processor, karsvel::ids::masterBypass));
    }
}

TEST(ProcessorShell, ProgramChangeNotificationReachesTheHost)
{
    KarsvelEffectsAudioProcessor processor;
    HostRecorder host(processor);
    ASSERT_TRUE(processor.presetManager.onChange);
    processor.presetManager.onChange();
    EXPECT_TRUE(host.events.contains("program changed"));
}

TEST(ProcessorShell, ProcessorsShareOneUpdateCheckHolder)
{
    auto first = std::make_unique<KarsvelEffectsAudioProcessor>();
    auto* holder = &first->updateCheckHolder.get();
    ASSERT_NE(holder->check, nullptr);
    EXPECT_FALSE(holder->check->isThreadRunning());

    auto second = std::make_unique<KarsvelEffectsAudioProcessor>();
    EXPECT_EQ(&second->updateCheckHolder.get(), holder);
    EXPECT_EQ(second->updateCheckHolder.getReferenceCount(), 2);

    first.reset();
    EXPECT_EQ(second->updateCheckHolder.getReferenceCount(), 1);
    EXPECT_NE(second->updateCheckHolder->check, nullptr);
}

TEST(ProcessorShell, PreparesWithoutLatencyAndPassesAudioForNow)
{
    karsvel::test::PreparedProcessor fixture;
    EXPECT_EQ(fixture.processor->getLatencySamples(), 0);
    EXPECT_TRUE(fixture.processor->prepared);
}
