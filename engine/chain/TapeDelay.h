#pragma once

#include "engine/basics/DspBasics.h"
#include "engine/basics/WetCut.h"
#include "engine/chain/OctaveShifter.h"
#include "engine/chain/TapeModel.h"
#include "engine/chain/TapeOversampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace karsvel
{
// The echo engine: a circular tape per channel, written with the input and the feedback and read by up to three
// playback heads, in Tape, Ping-Pong, Reverse or Octave mode. The heads' signal runs through the tape model at twice
// the sample rate and through the tone filters, returns to the tape through the feedback path, and leaves as the
// ducked, widened and cut wet signal mixed with the dry one.
class TapeDelay
{
public:
    enum Mode
    {
        tapeMode = 0,
        pingPongMode = 1,
        reverseMode = 2,
        octaveMode = 3
    };

    // Sizes every buffer for the sample rate and 32-sample sub-blocks and prepares the oversampler; the smoothers
    // settle on their targets. clear() completes the preparation.
    void prepare(double newSampleRate);

    // Empties the engine completely: tape, capture, octave parts, every filter and the tape model's state, the
    // oversampler, ducking and stereo-image trackers and the write positions; the mode settles on its target.
    void clear() noexcept;

    // Zeroes the tape and the reverse capture, the grain phase, the octave low-pass, shifters and diffusers.
    void clearTape() noexcept;

    // Jumps the delay time, the tone (designing the tone filters) and the tape model's parameters (designing its
    // filters) to their targets.
    void snapToTargets() noexcept;

    // Designs the tone filters for `tone` and records it as `designedTone`.
    void designToneFilters() noexcept;

    // Processes one sub-block in place (numSamples <= 32, numChannels 1 or 2): every sample becomes
    // dry(i) * input + wet(i) * echo. `cut` is the wet path's cut-filter pair; `idle` says the engine is cleared and
    // silent, so a sub-block with the input gated off takes the idle path. Returns the sub-block's wet peak.
    float process(float* const* channels, int numChannels, int numSamples, Ramp on, Ramp dry, Ramp wet, WetCut& cut,
                  bool idle) noexcept;

    // Multiples of the delay time at which the heads read, per `heads` choice ("1", "1+2", "2+3", "1+2+3").
    static constexpr int pattern[4][3] = {{1, 0, 0}, {1, 2, 0}, {2, 3, 0}, {1, 2, 3}};

    static constexpr int maxBlockSize = 32;
    static constexpr int diffuserStages = 6;
    static constexpr float octaveDiffuserMs[diffuserStages] = {7.3f, 11.9f, 17.7f, 25.1f, 33.9f, 44.3f};

    struct AllPassLine
    {
        std::vector<float> buffer;
        int position = 0;
    };

    double sampleRate = 48000.0;
    int blockSize = maxBlockSize;
    TapeOversampler oversampler; // the tape model's 2x oversampler
    TapeModel model;
    double latencySamples = 0.0;
    double toneDelaySamples = 0.0;
    std::vector<float> tape[2];
    std::vector<float> reverseTape[2];
    int mode = tapeMode;
    int targetMode = tapeMode;
    int heads = 0;
    float duckThresholdDb = 0.0f;
    float duckEnvelope = 0.0f;
    float duckAttack = 0.0f;
    float duckRelease = 0.0f;
    float duckAmount = 0.0f;
    float modeFade = 1.0f;
    float modeFadeStep = 0.0f;
    double grainPhase = 0.0;
    StereoBiquad octaveLowPass;
    std::array<std::array<AllPassLine, diffuserStages>, 2> octaveDiffusers;
    OctaveShifter shifters[2];
    int writePos = 0;
    int reverseWritePos = 0;
    std::vector<float> scratch[2];
    std::vector<float> widthBuffer;
    double spreadPhase = 0.0;
    double spreadSine = 0.0, spreadCosine = 1.0, spreadStepSine = 0.0, spreadStepCosine = 1.0;
    float midEnergy = 0.0f;
    float pairEnergy = 0.0f;
    float energyGlide = 0.0f;
    double delaySamples = 0.0;
    double targetDelaySamples = 0.0;
    double delayGlide = 0.0;
    juce::SmoothedValue<float> feedbackGain;
    juce::SmoothedValue<float> widthGain;
    float tone = 0.5f;
    float targetTone = 0.5f;
    float designedTone = 0.5f;
    StereoBiquad toneLowPass, toneHighPass;

private:
    // At the end of a mode change's fade-out: empties the tape (clearTape), the tape model, the oversampler and the
    // tone filters, and zeroes the head signal of this sub-block from sample `from` on.
    void startFreshTape(int from, int numSamples) noexcept;

    // Reads a tape at `delay` samples behind writePos + i (4-point Catmull-Rom).
    static float readTape(const std::vector<float>& line, double position) noexcept;

    // The width and read spread of one sample; stores the width in widthBuffer.
    double nextSpread(int i, int numChannels) noexcept;

    // The head signal of channel ch at sample i, read at the channel's delay dch.
    float readHeads(int ch, int i, int numSamples, double dch) noexcept;

    // One sample through the six all-pass stages of channel ch.
    float diffuse(int ch, float x) noexcept;

    // Lowers wet by the ducking the input level asks for; updates duckAmount.
    float duck(float wet, float level) noexcept;

    // Turns the tone-filtered tape signals into the output pair.
    void stereoImage(float& w0, float& w1, float width, int numChannels) noexcept;

    static float softClip(float x) noexcept;
};
} // namespace karsvel
