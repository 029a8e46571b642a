#pragma once

#include "engine/shell/PluginProcessor.h"
#include "platform/AppData.h"
#include "platform/ScratchFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace karsvel::test
{
// Points the application-data root at a fresh temporary folder for the lifetime of the object.
class ScopedAppDataRoot
{
public:
    ScopedAppDataRoot() : folder(platform::makeScratchFolder("karsvel-test-root"))
    {
        platform::setApplicationDataRoot(folder);
    }

    ~ScopedAppDataRoot()
    {
        platform::setApplicationDataRoot({});
        folder.deleteRecursively();
    }

    const juce::File& root() const { return folder; }

private:
    juce::File folder;
};

// A play head that reports what the test sets.
class FakePlayHead : public juce::AudioPlayHead
{
public:
    std::optional<double> bpm = 120.0;
    std::optional<double> ppq = 0.0;
    bool playing = false;
    bool reportsPosition = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!reportsPosition)
            return {};
        PositionInfo info;
        if (bpm)
            info.setBpm(*bpm);
        if (ppq)
            info.setPpqPosition(*ppq);
        info.setIsPlaying(playing);
        return info;
    }
};

// Whether there is an X display to put windows on (scripts/test.sh runs the suite under Xvfb).
inline bool haveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != 0 &&
           juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

// Pumps the message loop for a while so asynchronous updates and timers run.
inline void pumpMessages(int milliseconds = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Runs the message loop until `done` holds, for at most about `boundMilliseconds` (a loaded machine runs timers
// late); whether it holds.
template <typename Predicate>
bool pumpUntil(Predicate done, int boundMilliseconds = 4000)
{
    for (int waited = 0; waited < boundMilliseconds && !done(); waited += 20)
        pumpMessages(20);
    return done();
}

// Sets a parameter to a value in its own units as one host-visible change.
inline void setParameter(juce::AudioProcessorValueTreeState& tree, const juce::String& id, float value)
{
    auto* parameter = tree.getParameter(id);
    jassert(parameter != nullptr);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    parameter->endChangeGesture();
}

// A processor prepared for stereo at the given rate, with a fake play head and a temporary application-data root; made
// as the given format's wrapper makes it (its wrapperType), by default as outside any wrapper.
struct PreparedProcessor
{
    explicit PreparedProcessor(double rate = 48000.0, int blockSize = 512, int channels = 2,
                               juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_Undefined)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin(wrapper);
        processor = std::make_unique<KarsvelEffectsAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        processor->setBusesLayout(layout);
        processor->setPlayHead(&playHead);
        processor->setRateAndBufferSizeDetails(rate, blockSize);
        processor->prepareToPlay(rate, blockSize);
    }

    ~PreparedProcessor()
    {
        processor->releaseResources();
        processor.reset();
    }

    void set(const juce::String& id, float value) { setParameter(processor->parameters, id, value); }

    // Processes `buffer` in host blocks of `blockSize` samples.
    void process(juce::AudioBuffer<float>& buffer, int blockSize)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            const int n = std::min(blockSize, buffer.getNumSamples() - start);
            juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            processor->processBlock(view, midi);
        }
    }

    ScopedAppDataRoot appData;
    FakePlayHead playHead;
    std::unique_ptr<KarsvelEffectsAudioProcessor> processor;
};
} // namespace karsvel::test
