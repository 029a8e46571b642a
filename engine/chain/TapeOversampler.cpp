#include "engine/chain/TapeOversampler.h"

#include "engine/chain/TapeMath.h" // KARSVEL_HAS_SSE2

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace karsvel
{
namespace
{
// Outputs summed at once per channel: two four-float vectors.
constexpr int group = 8;

// Room behind a block for the last group's unused lanes.
constexpr int padding = group;

int roundUpToGroup(int n) noexcept
{
    return (n + group - 1) / group * group;
}

#if KARSVEL_HAS_SSE2
struct Vec4
{
    __m128 v;
    static Vec4 zero() noexcept { return {_mm_setzero_ps()}; }
    static Vec4 broadcast(float x) noexcept { return {_mm_set1_ps(x)}; }
    static Vec4 load(const float* p) noexcept { return {_mm_loadu_ps(p)}; }
    void store(float* p) const noexcept { _mm_storeu_ps(p, v); }
};
inline Vec4 operator+(Vec4 a, Vec4 b) noexcept
{
    return {_mm_add_ps(a.v, b.v)};
}
inline Vec4 operator*(Vec4 a, Vec4 b) noexcept
{
    return {_mm_mul_ps(a.v, b.v)};
}
#else
struct Vec4
{
    float v[4];
    static Vec4 zero() noexcept { return {{0.0f, 0.0f, 0.0f, 0.0f}}; }
    static Vec4 broadcast(float x) noexcept { return {{x, x, x, x}}; }
    static Vec4 load(const float* p) noexcept { return {{p[0], p[1], p[2], p[3]}}; }
    void store(float* p) const noexcept { std::copy(v, v + 4, p); }
};
inline Vec4 operator+(Vec4 a, Vec4 b) noexcept
{
    return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}};
}
inline Vec4 operator*(Vec4 a, Vec4 b) noexcept
{
    return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}};
}
#endif

// The even-tap sums of `count` outputs (rounded up to whole groups) of C channels: output i of channel ch is
//   sum over j = 0..k of (history[ch][i + j] + history[ch][i + span - j]) * taps[j]
// accumulated from zero in that order, plus tail[ch][i] * tailTap when `tail` is given. history[ch][i + span] is the
// current sample of output i.
template <std::size_t C>
void sumTapPairs(const float* const* history, const float* taps, int numTaps, int span, const float* const* tail,
                 float tailTap, float* const* out, int count) noexcept
{
    for (int i = 0; i < count; i += group)
    {
        Vec4 acc[C][2];
        for (std::size_t ch = 0; ch < C; ++ch)
            acc[ch][0] = acc[ch][1] = Vec4::zero();

        for (int j = 0; j < numTaps; ++j)
        {
            const auto tap = Vec4::broadcast(taps[j]);
            for (std::size_t ch = 0; ch < C; ++ch)
            {
                const float* older = history[ch] + i + j;
                const float* newer = history[ch] + i + span - j;
                acc[ch][0] = acc[ch][0] + (Vec4::load(older) + Vec4::load(newer)) * tap;
                acc[ch][1] = acc[ch][1] + (Vec4::load(older + 4) + Vec4::load(newer + 4)) * tap;
            }
        }

        for (std::size_t ch = 0; ch < C; ++ch)
        {
            if (tail != nullptr)
            {
                const auto centre = Vec4::broadcast(tailTap);
                acc[ch][0] = acc[ch][0] + Vec4::load(tail[ch] + i) * centre;
                acc[ch][1] = acc[ch][1] + Vec4::load(tail[ch] + i + 4) * centre;
            }
            acc[ch][0].store(out[ch] + i);
            acc[ch][1].store(out[ch] + i + 4);
        }
    }
}

void sumTapPairs(int numChannels, const float* const* history, const float* taps, int numTaps, int span,
                 const float* const* tail, float tailTap, float* const* out, int count) noexcept
{
    if (numChannels == 2)
        sumTapPairs<2>(history, taps, numTaps, span, tail, tailTap, out, count);
    else
        sumTapPairs<1>(history, taps, numTaps, span, tail, tailTap, out, count);
}

// Moves the last `keep` samples of a history that has taken in `numSamples` new ones to its start.
void keepHistory(std::vector<float>& history, int numSamples, int keep) noexcept
{
    std::memmove(history.data(), history.data() + numSamples, sizeof(float) * std::size_t(keep));
}
} // namespace

TapeOversampler::HalfBand TapeOversampler::design(float transitionWidth, float stopBandDb)
{
    const auto coefficients =
        juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod(transitionWidth, stopBandDb);
    const auto* fir = coefficients->getRawCoefficients();
    const auto length = int(coefficients->getFilterOrder()) + 1;

    // The design gives 4k + 3 taps with the centre (one half) at 2k + 1.
    jassert(length % 4 == 3);
    HalfBand filter;
    filter.k = (length - 3) / 4;
    filter.pairTaps.resize(std::size_t(filter.k + 1));
    for (int j = 0; j <= filter.k; ++j)
        filter.pairTaps[std::size_t(j)] = fir[2 * j];
    filter.centreTap = fir[filter.span()];
    return filter;
}

void TapeOversampler::prepare(int maximumBlockSize)
{
    maxBlock = std::max(maximumBlockSize, 0);
    up = design(upTransitionWidth, upStopBandDb);
    down = design(downTransitionWidth, downStopBandDb);

    // The framework's latency arithmetic, in its precision: each filter delays by half its order at the 2x rate.
    const float stageLatency = float(up.order() + down.order()) * 0.5f;
    latency = stageLatency / 2.0f;
    jassert(latency == std::floor(latency));

    const auto block = std::size_t(roundUpToGroup(maxBlock) + padding);
    for (std::size_t ch = 0; ch < maxChannels; ++ch)
    {
        upHistory[ch].assign(std::size_t(up.span()) + block, 0.0f);
        upSampled[ch].assign(2 * block, 0.0f);
        evenHistory[ch].assign(std::size_t(down.span()) + block, 0.0f);
        oddHistory[ch].assign(std::size_t(down.k + 1) + block, 0.0f);
        sums[ch].assign(block, 0.0f);
    }
}

void TapeOversampler::reset() noexcept
{
    for (std::size_t ch = 0; ch < maxChannels; ++ch)
        for (auto* buffer : {&upHistory[ch], &upSampled[ch], &evenHistory[ch], &oddHistory[ch], &sums[ch]})
            std::fill(buffer->begin(), buffer->end(), 0.0f);
}

void TapeOversampler::processSamplesUp(const float* const* input, int numChannels, int numSamples) noexcept
{
    if (numChannels < 1 || numChannels > maxChannels || numSamples <= 0 || numSamples > maxBlock)
        return;

    const int span = up.span();
    const float* history[maxChannels] = {upHistory[0].data(), upHistory[1].data()};
    float* out[maxChannels] = {sums[0].data(), sums[1].data()};

    // The filter runs on twice the input, which keeps the pass band at unity gain once every other sample is a zero.
    for (std::size_t ch = 0; ch < std::size_t(numChannels); ++ch)
    {
        float* current = upHistory[ch].data() + span;
        for (int i = 0; i < numSamples; ++i)
            current[i] = 2.0f * input[ch][i];
    }

    sumTapPairs(numChannels, history, up.pairTaps.data(), up.k + 1, span, nullptr, 0.0f, out, numSamples);

    // Even outputs: the tap sums; odd outputs: the centre tap times the input k samples back.
    const int blockSamples = roundUpToGroup(numSamples);
    for (std::size_t ch = 0; ch < std::size_t(numChannels); ++ch)
    {
        const float* even = sums[ch].data();
        const float* delayed = upHistory[ch].data() + (span - up.k);
        float* upSamples = upSampled[ch].data();
#if KARSVEL_HAS_SSE2
        const __m128 centre = _mm_set1_ps(up.centreTap);
        for (int i = 0; i < blockSamples; i += 4)
        {
            const __m128 e = _mm_loadu_ps(even + i);
            const __m128 o = _mm_mul_ps(_mm_loadu_ps(delayed + i), centre);
            _mm_storeu_ps(upSamples + 2 * i, _mm_unpacklo_ps(e, o));
            _mm_storeu_ps(upSamples + 2 * i + 4, _mm_unpackhi_ps(e, o));
        }
#else
        for (int i = 0; i < blockSamples; ++i)
        {
            upSamples[2 * i] = even[i];
            upSamples[2 * i + 1] = delayed[i] * up.centreTap;
        }
#endif
        keepHistory(upHistory[ch], numSamples, span);
    }
}

void TapeOversampler::processSamplesDown(float* const* output, int numChannels, int numSamples) noexcept
{
    if (numChannels < 1 || numChannels > maxChannels || numSamples <= 0 || numSamples > maxBlock)
        return;

    const int span = down.span();
    const int centreDelay = down.k + 1;
    const int blockSamples = roundUpToGroup(numSamples);

    // Splits the 2x signal into its even samples (through the tap pairs) and odd ones (through the centre tap).
    for (std::size_t ch = 0; ch < std::size_t(numChannels); ++ch)
    {
        const float* upSamples = upSampled[ch].data();
        float* even = evenHistory[ch].data() + span;
        float* odd = oddHistory[ch].data() + centreDelay;
#if KARSVEL_HAS_SSE2
        for (int i = 0; i < blockSamples; i += 4)
        {
            const __m128 a = _mm_loadu_ps(upSamples + 2 * i);
            const __m128 b = _mm_loadu_ps(upSamples + 2 * i + 4);
            _mm_storeu_ps(even + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_storeu_ps(odd + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        }
#else
        for (int i = 0; i < blockSamples; ++i)
        {
            even[i] = upSamples[2 * i];
            odd[i] = upSamples[2 * i + 1];
        }
#endif
    }

    const float* history[maxChannels] = {evenHistory[0].data(), evenHistory[1].data()};
    const float* delayedOdd[maxChannels] = {oddHistory[0].data(), oddHistory[1].data()};
    float* out[maxChannels] = {sums[0].data(), sums[1].data()};
    sumTapPairs(numChannels, history, down.pairTaps.data(), down.k + 1, span, delayedOdd, down.centreTap, out,
                numSamples);

    for (std::size_t ch = 0; ch < std::size_t(numChannels); ++ch)
    {
        std::copy(sums[ch].begin(), sums[ch].begin() + numSamples, output[ch]);
        keepHistory(evenHistory[ch], numSamples, span);
        keepHistory(oddHistory[ch], numSamples, centreDelay);
    }
}
} // namespace karsvel
