#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace karsvel
{
// The tape model's 2x oversampler: one stage of half-band equiripple FIR filters, the framework's
// `juce::dsp::Oversampling<float>` with `filterHalfBandFIREquiripple`, maximum quality and integer latency, computed
// faster and to the same bits.
//
// The coefficients come from the framework's own filter design (up-sampling: transition width 0.05, -90 dB stop band;
// down-sampling: 0.06, -75 dB), made once in prepare(). A half-band filter of 4k+3 taps has nonzero taps only at the
// even positions and the centre, and is symmetric, so every even output is a sum of k+1 tap pairs of the (up-sampling)
// input or of the even samples (down-sampling), and every odd output is the centre tap times one delayed sample.
//
// Each channel keeps its filter state as a linear history: the samples the filter still reaches, then the current
// block. An output is then one contiguous sweep over that history, with no per-sample shifting of state; the history is
// moved down once per block. Eight consecutive outputs of each channel are summed at once in four-float vectors, and
// the two channels share every coefficient load. Each vector lane adds the tap pairs in the framework's order with the
// framework's roundings (sum the pair, multiply, accumulate from zero; the centre tap last when down-sampling), so the
// results equal the framework's bit for bit.
//
// Both filters having 4k+3 taps, the stage's latency (the sum of their orders over four host samples) is always a
// whole number of host samples: the fractional-delay line the framework keeps for integer latency stays inactive for
// one 2x stage, and nothing of it is needed here.
//
// No allocation, lock or system call after prepare().
class TapeOversampler
{
public:
    static constexpr int maxChannels = 2;
    static constexpr float upTransitionWidth = 0.05f;
    static constexpr float upStopBandDb = -90.0f;
    static constexpr float downTransitionWidth = 0.06f;
    static constexpr float downStopBandDb = -75.0f;

    // Designs the filters and sizes every buffer for blocks of up to `maximumBlockSize` host samples of up to two
    // channels, then resets. Allocates: call it off the audio thread.
    void prepare(int maximumBlockSize);

    // Empties both filters' histories of every channel.
    void reset() noexcept;

    // Up-samples `numChannels` (1 or 2) channels of `numSamples` (up to the prepared maximum) host samples into the
    // up-sampled buffer: 2 x numSamples samples per channel, read and changed in place through getUpSampledChannel().
    // A block beyond the prepared size or channel count is ignored rather than run past the buffers.
    void processSamplesUp(const float* const* input, int numChannels, int numSamples) noexcept;

    // The up-sampled buffer of one channel, valid after processSamplesUp() until the next call of it.
    float* getUpSampledChannel(int channel) noexcept { return upSampled[std::size_t(channel)].data(); }

    // Down-samples the first 2 x numSamples samples of the up-sampled buffer of `numChannels` channels into `output`.
    void processSamplesDown(float* const* output, int numChannels, int numSamples) noexcept;

    // The round trip's delay in host samples, equal to the framework oversampler's.
    float getLatencyInSamples() const noexcept { return latency; }

    int getMaximumBlockSize() const noexcept { return maxBlock; }

private:
    // The even-position taps of a half-band filter (k + 1 of them), its centre tap and k.
    struct HalfBand
    {
        std::vector<float> pairTaps;
        float centreTap = 0.0f;
        int k = 0;
        int span() const noexcept { return 2 * k + 1; }
        int order() const noexcept { return 4 * k + 2; }
    };

    static HalfBand design(float transitionWidth, float stopBandDb);

    int maxBlock = 0;
    float latency = 0.0f;
    HalfBand up, down;

    // Per channel. upHistory: twice the input, 2k + 1 samples of history then the block. upSampled: the 2x signal.
    // evenHistory / oddHistory: the 2x signal's even samples (2k + 1 of history) and odd samples (k + 1 of history,
    // the centre tap's delay) then the block. sums: the even-tap sums of the block being filtered.
    std::array<std::vector<float>, maxChannels> upHistory, upSampled, evenHistory, oddHistory, sums;
};
} // namespace karsvel
