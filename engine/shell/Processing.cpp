// Preparation and the road of one audio block: targets, then sub-blocks of 32 samples through the delay engine,
// the output gain and the bypass crossfade.

#include "engine/shell/BlockStages.h"
#include "engine/shell/PluginProcessor.h"

#include <algorithm>
#include <cmath>

void KarsvelEffectsAudioProcessor::prepareToPlay(double newSampleRate, int)
{
    // JUCE's LV2 wrapper prepares an instance once, right after it made it and began to listen to its parameters: its
    // first run tells the host every value.
    announceParameterValues();

    // A rate that is not a positive number cannot size anything: the processor stays unprepared and passes audio
    // through untouched until a usable rate arrives.
    if (!(newSampleRate > 0.0) || !std::isfinite(newSampleRate))
    {
        prepared = false;
        return;
    }

    sampleRate = newSampleRate;
    numChannels = getTotalNumInputChannels() >= 2 ? 2 : 1;

    // Every section is sized for the sample rate and 32-sample sub-blocks; the host's block size is not used. The
    // sibling editions' sections (the tremolo, the reverbs, their bus, the modulators and the modulation bus) run no
    // audio in this edition, but they are sized and cleared like the live chain.
    tremolo.prepare(sampleRate);
    prepareDelay();
    springReverb.prepare(sampleRate);
    plateReverb.prepare(sampleRate);
    hallReverb.prepare(sampleRate);
    roomReverb.prepare(sampleRate);
    reverbBus.prepare(sampleRate);
    modulationBus.prepare(sampleRate, modulators); // the modulators at their place among the bus's members
    setGainRampLengths();

    // The play head may only be asked inside processBlock: these targets use 120 beats per minute, and the first
    // block takes its own, with the host's tempo, settled at once.
    updateTargets(Transport{}, true);
    snapFirstTargets = true;

    setLatencySamples(0);
    prepared = true;
}

KarsvelEffectsAudioProcessor::Transport KarsvelEffectsAudioProcessor::readTransport()
{
    Transport transport;
    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0)
                transport.bpm = *bpm;
            if (const auto ppq = position->getPpqPosition(); ppq.hasValue())
            {
                transport.ppqPosition = *ppq;
                transport.isPlaying = position->getIsPlaying();
            }
        }
    }
    return transport;
}

void KarsvelEffectsAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    followEnabledPort(true);
    renderBlock(buffer);
}

void KarsvelEffectsAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (wrapperType != wrapperType_LV2)
    {
        juce::AudioProcessor::processBlockBypassed(buffer, midi);
        return;
    }
    // The engine keeps running underneath, and the bypass crossfades to the input from this block on.
    followEnabledPort(false);
    renderBlock(buffer);
}

void KarsvelEffectsAudioProcessor::renderBlock(juce::AudioBuffer<float>& buffer)
{
    using namespace karsvel::block;
    juce::ScopedNoDenormals noDenormals;

    const int inputChannels = getTotalNumInputChannels();
    for (int ch = inputChannels; ch < buffer.getNumChannels(); ++ch)
        buffer.clear(ch, 0, buffer.getNumSamples());

    const int c = std::min({inputChannels, numChannels, buffer.getNumChannels(), 2});
    if (c <= 0 || !prepared)
        return;

    updateTargets(readTransport(), snapFirstTargets);
    snapFirstTargets = false;

    const int numSamples = buffer.getNumSamples();
    const auto idleLimit = int(std::lround(2.5 * sampleRate));
    float dryCopy[2][subBlockSize];
    float* channels[2] = {nullptr, nullptr};
    bool nonFinite = false;

    for (int start = 0; start < numSamples; start += subBlockSize)
    {
        const int n = std::min(subBlockSize, numSamples - start);

        for (int ch = 0; ch < c; ++ch)
        {
            channels[ch] = buffer.getWritePointer(ch, start);
            copyAndClean(channels[ch], dryCopy[ch], n);
        }

        karsvel::Ramp on{delayOnGain.getCurrentValue(), 0.0f};
        on.end = delayOnGain.skip(n);
        karsvel::Ramp mix{delayMixGain.getCurrentValue(), 0.0f};
        mix.end = delayMixGain.skip(n);

        const bool idlePath = delayIdle && on.isZero();
        const float wetPeak =
            tapeDelay.process(channels, c, n, on, dryRamp(on, mix), wetRamp(mix), delayCut, delayIdle);

        // A switched-off delay whose echoes stay silent long enough is cleared once and flagged idle.
        if (!idlePath)
        {
            if (on.isZero() && wetPeak < 0.000001f)
            {
                delayIdleSamples += n;
                if (delayIdleSamples > idleLimit)
                    clearDelayEngine();
            }
            else
            {
                delayIdleSamples = 0;
                delayIdle = false;
            }
        }

        duckAmounts[0].store(switchesHeard.delayOn >= 0.5f ? tapeDelay.duckAmount : 0.0f, std::memory_order_relaxed);

        // The sibling editions' reverb bus feeds no audio, but its gains keep time with the block.
        reverbBus.advance(n);

        for (int i = 0; i < n; ++i)
        {
            const float level = outputLevel.getNextValue();
            const float active = activeGain.getNextValue();
            for (int ch = 0; ch < c; ++ch)
                channels[ch][i] = outputSample(channels[ch][i], dryCopy[ch][i], level, active, nonFinite);
        }
    }

    if (nonFinite)
        resetSections();
}

void KarsvelEffectsAudioProcessor::clearDelayEngine() noexcept
{
    tapeDelay.clear();
    delayCut.reset();
    delayIdle = true;
    delayIdleSamples = 0;
}

void KarsvelEffectsAudioProcessor::resetSections() noexcept
{
    tremolo.reset();
    reverbBus.reset();
    for (auto& modulator : modulators)
        modulator.reset();
    clearDelayEngine();
    springReverb.reset();
    plateReverb.reset();
    hallReverb.reset();
    roomReverb.reset();
}

void KarsvelEffectsAudioProcessor::prepareDelay()
{
    tapeDelay.prepare(sampleRate);
    delayCut.prepare(sampleRate);
    clearDelayEngine();
}

void KarsvelEffectsAudioProcessor::setGainRampLengths() noexcept
{
    // The switch gains ramp over 20 ms, the mix, width and output levels over 30 ms; each settles on its target.
    tremolo.tremoloOnGain.reset(sampleRate, 0.02);
    delayOnGain.reset(sampleRate, 0.02);
    reverbBus.reverbOnGain.reset(sampleRate, 0.02);
    reverbBus.plateWeight.reset(sampleRate, 0.02);
    reverbBus.hallWeight.reset(sampleRate, 0.02);
    reverbBus.roomWeight.reset(sampleRate, 0.02);
    activeGain.reset(sampleRate, 0.02);
    delayMixGain.reset(sampleRate, 0.03);
    reverbBus.reverbMixGain.reset(sampleRate, 0.03);
    reverbBus.reverbWidthGain.reset(sampleRate, 0.03);
    outputLevel.reset(sampleRate, 0.03);
}
