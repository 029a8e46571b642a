#include "engine/chain/TapeDelay.h"

#include <algorithm>
#include <cmath>

namespace karsvel
{
namespace
{
// Extra samples behind the tape's 4 seconds: one sub-block plus the interpolation's reach.
constexpr int tapeMargin = TapeDelay::maxBlockSize + 16;

// The octave shifter reads this much nearer the write position: its latency, so the octave meets the plain echo.
constexpr double octaveLead = double(OctaveShifter::latencySamples);

int wrap(int index, int length) noexcept
{
    // Reads land within one length of the line nearly always: spare them the division.
    if (index >= 0)
    {
        if (index < length)
            return index;
        if (index - length < length)
            return index - length;
    }
    else if (index >= -length)
        return index + length;
    index %= length;
    return index < 0 ? index + length : index;
}
} // namespace

void TapeDelay::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    blockSize = maxBlockSize;

    // One 2x stage of half-band equiripple FIR filters, two channels of 32-sample sub-blocks.
    oversampler.prepare(blockSize);

    model.prepare(sampleRate);

    // The tape path's fixed latency: 44 us of the model's filters (its 7 kHz playback low-pass; emphasis and
    // de-emphasis cancel), its 6 ms base wow delay and the oversampler.
    latencySamples = 0.000044 * sampleRate + std::round(0.006 * sampleRate) + double(oversampler.getLatencyInSamples());

    const auto tapeLength = size_t(std::ceil(4.0 * sampleRate)) + size_t(tapeMargin);
    for (int ch = 0; ch < 2; ++ch)
    {
        tape[ch].assign(tapeLength, 0.0f);
        reverseTape[ch].assign(tapeLength, 0.0f);
    }

    duckAttack = float(std::exp(-1.0 / (0.006 * sampleRate)));
    duckRelease = float(std::exp(-1.0 / (0.28 * sampleRate)));

    octaveLowPass.setButterworthLowPass(0.1 * sampleRate, sampleRate);
    for (int ch = 0; ch < 2; ++ch)
    {
        // The second channel's frames fall half a hop later, so the two transforms never share a sub-block.
        shifters[ch].prepare(ch * 256);
        for (int k = 0; k < diffuserStages; ++k)
        {
            const double ms = octaveDiffuserMs[k] * (ch == 0 ? 1.0 : 1.13);
            auto length = int(std::lround(ms * 0.001 * sampleRate));
            if (length < 2)
                length = 1;
            octaveDiffusers[size_t(ch)][size_t(k)].buffer.assign(size_t(length), 0.0f);
            octaveDiffusers[size_t(ch)][size_t(k)].position = 0;
        }
    }

    modeFadeStep = float(1.0 / (0.01 * sampleRate));
    for (auto& s : scratch)
        s.assign(size_t(blockSize), 0.0f);
    widthBuffer.assign(size_t(blockSize), 0.0f);
    energyGlide = float(onePoleForTime(1.5, sampleRate));
    delayGlide = onePoleForTime(0.12, sampleRate);
    feedbackGain.reset(sampleRate, 0.03);
    widthGain.reset(sampleRate, 0.05);
}

void TapeDelay::clear() noexcept
{
    clearTape();
    mode = targetMode;
    writePos = 0;
    reverseWritePos = 0;
    duckAmount = 0.0f;
    modeFade = 1.0f;
    duckEnvelope = 0.0f;
    spreadPhase = 0.0;
    midEnergy = 0.0f;
    pairEnergy = 0.0f;
    oversampler.reset();
    model.reset();
    toneLowPass.reset();
    toneHighPass.reset();
}

void TapeDelay::clearTape() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        std::fill(tape[ch].begin(), tape[ch].end(), 0.0f);
        std::fill(reverseTape[ch].begin(), reverseTape[ch].end(), 0.0f);
        shifters[ch].reset();
        for (auto& line : octaveDiffusers[size_t(ch)])
        {
            std::fill(line.buffer.begin(), line.buffer.end(), 0.0f);
            line.position = 0;
        }
    }
    grainPhase = 0.0;
    octaveLowPass.reset();
}

void TapeDelay::startFreshTape(int from, int numSamples) noexcept
{
    // Nothing of the old mode may reach the new one: besides the tape, the tape model's wow lines and filters, the
    // oversampler's filters and the tone filters hold the old echoes, and so does what is left of this sub-block's
    // head signal.
    clearTape();
    model.reset();
    oversampler.reset();
    toneLowPass.reset();
    toneHighPass.reset();
    for (auto& s : scratch)
        std::fill(s.begin() + from, s.begin() + std::max(from, numSamples), 0.0f);
}

void TapeDelay::snapToTargets() noexcept
{
    model.snapToTargets();
    delaySamples = targetDelaySamples;
    feedbackGain.setCurrentAndTargetValue(feedbackGain.getTargetValue());
    widthGain.setCurrentAndTargetValue(widthGain.getTargetValue());
    tone = targetTone;
    designToneFilters();
}

void TapeDelay::designToneFilters() noexcept
{
    designedTone = tone;
    // Tone 0: 220 Hz to 1.8 kHz; tone 1: 45 Hz to 12 kHz.
    const double lowPassHz = std::min(0.45 * sampleRate, 1800.0 * std::pow(20.0 / 3.0, double(tone)));
    toneLowPass.setButterworthLowPass(lowPassHz, sampleRate);
    toneHighPass.setButterworthHighPass(220.0 * std::pow(9.0 / 44.0, double(tone)), sampleRate);
    // The low-pass's group delay at 0 Hz, which the heads subtract from their read delay.
    toneDelaySamples = std::sqrt(2.0) * sampleRate / (twoPi * lowPassHz);
}

float TapeDelay::readTape(const std::vector<float>& line, double position) noexcept
{
    const int length = int(line.size());
    const double base = std::floor(position);
    const float t = float(position - base);
    const int i = wrap(int(base), length);
    float xm1, x0, x1, x2;
    if (i >= 1 && i + 2 < length)
    {
        const float* p = line.data() + i;
        xm1 = p[-1];
        x0 = p[0];
        x1 = p[1];
        x2 = p[2];
    }
    else
    {
        xm1 = line[size_t(wrap(i - 1, length))];
        x0 = line[size_t(i)];
        x1 = line[size_t(wrap(i + 1, length))];
        x2 = line[size_t(wrap(i + 2, length))];
    }
    return x0 + t * (0.5f * (x1 - xm1) +
                     t * ((xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2) + t * (0.5f * (x2 - xm1) + 1.5f * (x0 - x1))));
}

double TapeDelay::nextSpread(int i, int numChannels) noexcept
{
    const float width = widthGain.getNextValue() * (numChannels == 2 ? 1.0f : 0.0f);
    widthBuffer[size_t(i)] = width;

    const double step = 0.37 / sampleRate;
    spreadPhase += step;
    if (spreadPhase >= 1.0)
        spreadPhase -= 1.0;

    // The wobble's sine runs as a unit phasor rotated by its step per sample, set exactly at each block's start.
    if (i == 0)
    {
        spreadSine = std::sin(twoPi * spreadPhase);
        spreadCosine = std::cos(twoPi * spreadPhase);
        spreadStepSine = std::sin(twoPi * step);
        spreadStepCosine = std::cos(twoPi * step);
    }
    else
    {
        const double sine = spreadSine * spreadStepCosine + spreadCosine * spreadStepSine;
        spreadCosine = spreadCosine * spreadStepCosine - spreadSine * spreadStepSine;
        spreadSine = sine;
    }

    if (mode == pingPongMode && numChannels == 2)
        return 0.0;

    // The channels drift apart by 6 % of the delay (6 to 30 ms) plus a slow 0.8 ms wobble, times half the width.
    const double apart = std::clamp(0.06 * delaySamples / sampleRate, 0.006, 0.03);
    return sampleRate * (double(width) / 2.0) * (apart + 0.0008 * spreadSine);
}

float TapeDelay::readHeads(int ch, int i, int numSamples, double dch) noexcept
{
    const auto& line = tape[ch];
    const double compensation = latencySamples + toneDelaySamples;
    const double minDelay = double(numSamples + 4);
    const double d = std::max(dch - compensation, minDelay);
    const double now = double(writePos + i);

    switch (mode)
    {
    case reverseMode:
    {
        // Two grains, half a cycle apart, each playing one delay time of the capture backwards at normal speed.
        float sum = readTape(line, now - d);
        const double now2 = double(reverseWritePos + i);
        for (int k = 0; k < 2; ++k)
        {
            double phase = grainPhase + 0.5 * k;
            if (phase >= 1.0)
                phase -= 1.0;
            const double weight = std::sin(pi * phase);
            sum += float(weight * weight) * readTape(reverseTape[ch], now2 - (2.0 * phase * delaySamples + 4.0));
        }
        return sum;
    }

    case octaveMode:
    {
        // Reading the shifter's latency nearer the write position lines the octave up with the plain echo.
        const float shifted = shifters[ch].processSample(readTape(line, now - std::max(d - octaveLead, minDelay)));
        return 0.7f * readTape(line, now - d) + 0.7f * diffuse(ch, shifted);
    }

    default:
    {
        if (heads <= 0)
            return readTape(line, now - d);

        const double maxDelay = double(line.size() - size_t(tapeMargin));
        float sum = 0.0f;
        int count = 0;
        for (const int multiple : pattern[std::min(heads, 3)])
        {
            if (multiple == 0)
                continue;
            sum += readTape(line, now - std::clamp(multiple * dch - compensation, minDelay, maxDelay));
            ++count;
        }
        return sum / std::sqrt(float(count));
    }
    }
}

float TapeDelay::diffuse(int ch, float x) noexcept
{
    for (auto& stage : octaveDiffusers[size_t(ch)])
    {
        auto& stored = stage.buffer[size_t(stage.position)];
        const float v = x + 0.68f * stored;
        x = stored - 0.68f * v;
        stored = v;
        if (++stage.position >= int(stage.buffer.size()))
            stage.position = 0;
    }
    return x;
}

float TapeDelay::duck(float wet, float level) noexcept
{
    if (duckThresholdDb >= -0.01f)
    {
        duckAmount = 0.0f;
        return wet;
    }

    const float k = level > duckEnvelope ? duckAttack : duckRelease;
    duckEnvelope = k * duckEnvelope + (1.0f - k) * level;
    const float levelDb = duckEnvelope > 0.0f ? std::max(20.0f * std::log10(duckEnvelope), -120.0f) : -120.0f;
    // Ducking starts at the threshold and is complete 20 dB above it, where the echoes are 18 dB lower.
    duckAmount = std::clamp((levelDb - duckThresholdDb) / 20.0f, 0.0f, 1.0f);
    return wet * (1.0f - 0.875f * duckAmount);
}

void TapeDelay::stereoImage(float& w0, float& w1, float width, int numChannels) noexcept
{
    if (numChannels < 2)
        return;

    if (mode == pingPongMode)
    {
        const float a = (1.0f + width) / 2.0f, b = (1.0f - width) / 2.0f;
        const float e0 = a * w0 + b * w1;
        const float e1 = b * w0 + a * w1;
        w0 = e0;
        w1 = e1;
        return;
    }

    // Mid/side; the spread decorrelates the channels, so the mid is raised back towards their own level (<= 6 dB).
    const float mid = (w0 + w1) / 2.0f, side = (w0 - w1) / 2.0f;
    midEnergy += energyGlide * (mid * mid - midEnergy);
    pairEnergy += energyGlide * ((w0 * w0 + w1 * w1) / 2.0f - pairEnergy);
    float g = 1.0f;
    if (width > 0.0f && midEnergy > 1.0e-12f)
        g = std::clamp(std::sqrt(pairEnergy / midEnergy), 1.0f, 2.0f);
    w0 = g * mid + side;
    w1 = g * mid - side;
}

float TapeDelay::softClip(float x) noexcept
{
    const float magnitude = std::abs(x);
    if (magnitude <= 0.5f)
        return x;
    return std::copysign(0.5f + 0.5f * std::tanh(2.0f * (magnitude - 0.5f)), x);
}

float TapeDelay::process(float* const* channels, int numChannels, int numSamples, Ramp on, Ramp dry, Ramp wet,
                         WetCut& cut, bool idle) noexcept
{
    const int c = std::clamp(numChannels, 1, 2);
    const int n = std::clamp(numSamples, 0, blockSize);
    if (n == 0)
        return 0.0f;

    cut.update(n, false);

    if (idle)
    {
        // An empty tape needs no fade.
        if (targetMode != mode)
        {
            mode = targetMode;
            modeFade = 1.0f;
        }

        if (on.isZero())
        {
            delaySamples = targetDelaySamples;
            feedbackGain.skip(n);
            widthGain.skip(n);
            if (tone != targetTone)
            {
                tone = targetTone;
                designToneFilters();
            }
            for (int ch = 0; ch < c; ++ch)
                for (int i = 0; i < n; ++i)
                    channels[ch][i] *= dry.at(i, n);
            return 0.0f;
        }
    }

    // Tone glides with a 30 ms time constant; the filters follow.
    const float k = float(std::min(double(n) / (0.03 * sampleRate), 1.0));
    tone += k * (targetTone - tone);
    if (std::abs(tone - targetTone) < 0.0001f)
        tone = targetTone;
    if (tone != designedTone)
        designToneFilters();

    const int tapeLength = int(tape[0].size());
    const int reverseLength = int(reverseTape[0].size());

    if (mode == reverseMode)
        for (int ch = 0; ch < c; ++ch)
            for (int i = 0; i < n; ++i)
                reverseTape[ch][size_t((reverseWritePos + i) % reverseLength)] = channels[ch][i] * on.at(i, n);

    for (int i = 0; i < n; ++i)
    {
        // A one-pole glide of the delay time bends the pitch like a tape machine.
        delaySamples += (targetDelaySamples - delaySamples) * delayGlide;
        const double spread = nextSpread(i, c);
        for (int ch = 0; ch < c; ++ch)
            scratch[ch][size_t(i)] = readHeads(ch, i, n, ch == 0 ? delaySamples - spread : delaySamples + spread);

        if (mode == reverseMode)
        {
            grainPhase += 1.0 / std::max(delaySamples, 1.0);
            if (grainPhase >= 1.0)
                grainPhase -= 1.0;
        }
    }

    // The heads' signal through the tape model at twice the rate.
    float* scratchChannels[2] = {scratch[0].data(), scratch[1].data()};
    oversampler.processSamplesUp(scratchChannels, c, n);
    float* upChannels[2] = {oversampler.getUpSampledChannel(0), c > 1 ? oversampler.getUpSampledChannel(1) : nullptr};
    model.process(upChannels, c, 2 * n);
    oversampler.processSamplesDown(scratchChannels, c, n);
    const float normaliser = float(model.levelNormaliser());

    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        // A mode change fades the echoes out over 10 ms, empties the tape and fades the new mode in.
        if (mode == targetMode)
            modeFade = std::min(modeFade + modeFadeStep, 1.0f);
        else
        {
            modeFade -= modeFadeStep;
            if (modeFade <= 0.0f)
            {
                modeFade = 0.0f;
                mode = targetMode;
                startFreshTape(i, n);
            }
        }

        const float fb = feedbackGain.getNextValue() * (mode == octaveMode ? 0.82f : 1.0f);
        const float onGain = on.at(i, n);
        const float dryGain = dry.at(i, n);

        float input[2] = {channels[0][i], c > 1 ? channels[1][i] : 0.0f};
        const float level = std::max(std::abs(input[0]), std::abs(input[1]));
        const float wetGain = duck(wet.at(i, n), level);

        float w[2] = {0.0f, 0.0f};
        for (int ch = 0; ch < c; ++ch)
        {
            const double filtered =
                toneHighPass.process(toneLowPass.process(double(scratch[ch][size_t(i)] * normaliser), ch), ch);
            w[ch] = float(filtered) * modeFade;
            if (!std::isfinite(w[ch]))
                w[ch] = 0.0f;
            peak = std::max(peak, std::abs(w[ch]));
        }

        for (int ch = 0; ch < c; ++ch)
        {
            float toTape;
            if (mode == pingPongMode && c == 2)
                // The input enters on the left only and the echoes alternate sides.
                toTape = ch == 0 ? w[1] * fb + (input[0] + input[1]) * onGain * 0.5f : w[0] * fb;
            else
                toTape = w[ch] * fb + (mode == reverseMode ? 0.0f : input[ch] * onGain);

            if (mode == octaveMode)
                toTape = float(octaveLowPass.process(double(toTape), ch));

            tape[ch][size_t(writePos)] = softClip(toTape);
        }

        stereoImage(w[0], w[1], widthBuffer[size_t(i)], c);

        for (int ch = 0; ch < c; ++ch)
            channels[ch][i] = float(cut.process(double(w[ch]), ch)) * wetGain + input[ch] * dryGain;

        if (++writePos >= tapeLength)
            writePos = 0;
        if (++reverseWritePos >= reverseLength)
            reverseWritePos = 0;
    }

    return peak;
}
} // namespace karsvel
