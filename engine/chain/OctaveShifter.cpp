#include "engine/chain/OctaveShifter.h"

#include "engine/basics/DspBasics.h"
#include "engine/chain/TapeMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace karsvel
{
namespace
{
// The per-bin arrays are padded to a whole number of four-float vectors; the padding stays silent.
constexpr int paddedBins = (OctaveShifter::numBins + 3) & ~3;

#if KARSVEL_HAS_SSE2
inline __m128 splat(float x) noexcept
{
    return _mm_set1_ps(x);
}
inline __m128 selectPs(__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
#endif
} // namespace

void OctaveShifter::prepare(int framePhase)
{
    fft.prepare(fftOrder);
    window.resize(fftSize);
    synthesisWindow.resize(fftSize);
    for (int i = 0; i < fftSize; ++i)
    {
        window[size_t(i)] = float(0.5 - 0.5 * std::cos(twoPi * double(i) / double(fftSize)));
        synthesisWindow[size_t(i)] = window[size_t(i)] * gain;
    }
    input.assign(fftSize, 0.0f);
    overlap.assign(2 * fftSize, 0.0f);
    output.assign(hop, 0.0f);
    frame.assign(fftSize, 0.0f);
    for (auto* v : {&binRe, &binIm, &lastPhaseRe, &lastPhaseIm, &synthPhaseRe, &synthPhaseIm, &phaseRe, &phaseIm,
                    &rotationRe, &rotationIm})
        v->assign(paddedBins, 0.0f);
    power.assign(powerLead + paddedBins + 4, 0.0f);
    nearestPeak.assign(paddedBins, 0);
    peaks.assign(numBins, 0);

    phaseOffset = ((framePhase % hop) + hop) % hop;
    reset();
}

void OctaveShifter::reset() noexcept
{
    for (auto* v : {&input, &overlap, &output, &lastPhaseIm, &synthPhaseIm})
        std::fill(v->begin(), v->end(), 0.0f);
    // Phase 0 everywhere.
    for (auto* v : {&lastPhaseRe, &synthPhaseRe})
        std::fill(v->begin(), v->end(), 1.0f);
    inputPos = 0;
    hopCount = phaseOffset;
    outputPos = phaseOffset;
}

void OctaveShifter::processFrame() noexcept
{
    // The latest 4096 input samples, oldest first, windowed.
    const int tail = fftSize - inputPos;
    for (int k = 0; k < tail; ++k)
        frame[size_t(k)] = input[size_t(inputPos + k)] * window[size_t(k)];
    for (int k = tail; k < fftSize; ++k)
        frame[size_t(k)] = input[size_t(k - tail)] * window[size_t(k)];

    fft.forward(frame.data(), binRe.data(), binIm.data());

    // Squared magnitudes (for the peak search) and the unit phasor of every bin; a bin without energy has phase 0.
    float* pw = power.data() + powerLead;
#if KARSVEL_HAS_SSE2
    for (int k = 0; k < paddedBins; k += 4)
    {
        const __m128 re = _mm_loadu_ps(binRe.data() + k);
        const __m128 im = _mm_loadu_ps(binIm.data() + k);
        const __m128 p = _mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im));
        _mm_storeu_ps(pw + k, p);
        const __m128 some = _mm_cmpgt_ps(p, splat(1e-30f));
        // 1 / sqrt(p): the estimate refined by one Newton step, to single precision.
        const __m128 estimate = _mm_rsqrt_ps(_mm_max_ps(p, splat(1e-30f)));
        const __m128 inverse = _mm_mul_ps(_mm_mul_ps(splat(0.5f), estimate),
                                          _mm_sub_ps(splat(3.0f), _mm_mul_ps(p, _mm_mul_ps(estimate, estimate))));
        _mm_storeu_ps(phaseRe.data() + k, selectPs(some, _mm_mul_ps(re, inverse), splat(1.0f)));
        _mm_storeu_ps(phaseIm.data() + k, _mm_and_ps(some, _mm_mul_ps(im, inverse)));
    }
#else
    for (int k = 0; k < numBins; ++k)
    {
        const float re = binRe[size_t(k)], im = binIm[size_t(k)];
        const float p = re * re + im * im;
        pw[k] = p;
        const float inverse = p > 1e-30f ? 1.0f / std::sqrt(p) : 0.0f;
        phaseRe[size_t(k)] = p > 1e-30f ? re * inverse : 1.0f;
        phaseIm[size_t(k)] = im * inverse;
    }
#endif

    // Peaks: no bin within two on either side is larger (the powers are padded with -1 on both ends, so the first
    // and last bins compare only with the neighbours that exist).
    pw[-2] = pw[-1] = -1.0f;
    for (int k = numBins; k < paddedBins + 2; ++k)
        pw[k] = -1.0f;
    int peakCount = 0;
#if KARSVEL_HAS_SSE2
    for (int k = 0; k < numBins; k += 4)
    {
        const __m128 m = _mm_loadu_ps(pw + k);
        const __m128 isPeak = _mm_and_ps(
            _mm_and_ps(_mm_cmpge_ps(m, _mm_loadu_ps(pw + k - 2)), _mm_cmpge_ps(m, _mm_loadu_ps(pw + k - 1))),
            _mm_and_ps(_mm_cmpge_ps(m, _mm_loadu_ps(pw + k + 1)), _mm_cmpge_ps(m, _mm_loadu_ps(pw + k + 2))));
        int bits = _mm_movemask_ps(isPeak);
        while (bits != 0)
        {
            const int lane = __builtin_ctz(unsigned(bits));
            if (k + lane < numBins)
                peaks[size_t(peakCount++)] = k + lane;
            bits &= bits - 1;
        }
    }
#else
    for (int k = 0; k < numBins; ++k)
        if (pw[k - 2] <= pw[k] && pw[k - 1] <= pw[k] && pw[k + 1] <= pw[k] && pw[k + 2] <= pw[k])
            peaks[size_t(peakCount++)] = k;
#endif

    // Each bin locks to the nearer of the peaks around it, a tie going to the lower one. Below the first peak the
    // lower candidate is bin 0 whether or not it is a peak; above the last peak every bin locks to it.
    nearestPeak[0] = 0;
    {
        int lower = 0;
        for (int p = 0; p <= peakCount; ++p)
        {
            const int upper = p < peakCount ? peaks[size_t(p)] : -1;
            if (upper == 0)
                continue;
            const int middle = upper < 0 ? numBins - 1 : (lower + upper) / 2;
            for (int k = lower + 1; k <= middle; ++k)
                nearestPeak[size_t(k)] = lower;
            if (upper < 0)
                break;
            for (int k = middle + 1; k <= upper; ++k)
                nearestPeak[size_t(k)] = upper;
            lower = upper;
        }
        for (int k = numBins; k < paddedBins; ++k)
            nearestPeak[size_t(k)] = 0; // the padding: silent bins
    }

    // Bins locked to themselves (the peaks, and bin 0) turn their synthesis phase by twice their phase advance:
    // synth *= (phase / last phase)^2, renormalised so rounding cannot grow or shrink it. Their rotation is what
    // takes a bin's analysis phase to its synthesis phase: rotation = synth / phase.
    auto turnPeak = [&](int k)
    {
        const float dRe = phaseRe[size_t(k)] * lastPhaseRe[size_t(k)] + phaseIm[size_t(k)] * lastPhaseIm[size_t(k)];
        const float dIm = phaseIm[size_t(k)] * lastPhaseRe[size_t(k)] - phaseRe[size_t(k)] * lastPhaseIm[size_t(k)];
        const float d2Re = dRe * dRe - dIm * dIm, d2Im = 2.0f * dRe * dIm;
        float sRe = synthPhaseRe[size_t(k)] * d2Re - synthPhaseIm[size_t(k)] * d2Im;
        float sIm = synthPhaseRe[size_t(k)] * d2Im + synthPhaseIm[size_t(k)] * d2Re;
        const float length = std::sqrt(sRe * sRe + sIm * sIm);
        if (length > 0.0f)
        {
            sRe /= length;
            sIm /= length;
        }
        else
        {
            sRe = 1.0f;
            sIm = 0.0f;
        }
        rotationRe[size_t(k)] = sRe * phaseRe[size_t(k)] + sIm * phaseIm[size_t(k)];
        rotationIm[size_t(k)] = sIm * phaseRe[size_t(k)] - sRe * phaseIm[size_t(k)];
    };
    turnPeak(0);
    for (int p = 0; p < peakCount; ++p)
        if (peaks[size_t(p)] != 0)
            turnPeak(peaks[size_t(p)]);

            // Every bin takes its peak's rotation: its synthesis phase is its analysis phase turned by it (for the peak
            // itself that is its own new synthesis phase), and its output bin is the analysed bin turned by it (the
            // magnitude times the synthesis phase).
#if KARSVEL_HAS_SSE2
    for (int k = 0; k < paddedBins; k += 4)
    {
        const int* locked = nearestPeak.data() + k;
        const __m128 rRe = _mm_setr_ps(rotationRe[size_t(locked[0])], rotationRe[size_t(locked[1])],
                                       rotationRe[size_t(locked[2])], rotationRe[size_t(locked[3])]);
        const __m128 rIm = _mm_setr_ps(rotationIm[size_t(locked[0])], rotationIm[size_t(locked[1])],
                                       rotationIm[size_t(locked[2])], rotationIm[size_t(locked[3])]);
        const __m128 uRe = _mm_loadu_ps(phaseRe.data() + k), uIm = _mm_loadu_ps(phaseIm.data() + k);
        _mm_storeu_ps(synthPhaseRe.data() + k, _mm_sub_ps(_mm_mul_ps(uRe, rRe), _mm_mul_ps(uIm, rIm)));
        _mm_storeu_ps(synthPhaseIm.data() + k, _mm_add_ps(_mm_mul_ps(uRe, rIm), _mm_mul_ps(uIm, rRe)));
        _mm_storeu_ps(lastPhaseRe.data() + k, uRe);
        _mm_storeu_ps(lastPhaseIm.data() + k, uIm);
        const __m128 xRe = _mm_loadu_ps(binRe.data() + k), xIm = _mm_loadu_ps(binIm.data() + k);
        _mm_storeu_ps(binRe.data() + k, _mm_sub_ps(_mm_mul_ps(xRe, rRe), _mm_mul_ps(xIm, rIm)));
        _mm_storeu_ps(binIm.data() + k, _mm_add_ps(_mm_mul_ps(xRe, rIm), _mm_mul_ps(xIm, rRe)));
    }
#else
    for (int k = 0; k < numBins; ++k)
    {
        const int p = nearestPeak[size_t(k)];
        const float rRe = rotationRe[size_t(p)], rIm = rotationIm[size_t(p)];
        const float uRe = phaseRe[size_t(k)], uIm = phaseIm[size_t(k)];
        synthPhaseRe[size_t(k)] = uRe * rRe - uIm * rIm;
        synthPhaseIm[size_t(k)] = uRe * rIm + uIm * rRe;
        lastPhaseRe[size_t(k)] = uRe;
        lastPhaseIm[size_t(k)] = uIm;
        const float xRe = binRe[size_t(k)], xIm = binIm[size_t(k)];
        binRe[size_t(k)] = xRe * rRe - xIm * rIm;
        binIm[size_t(k)] = xRe * rIm + xIm * rRe;
    }
#endif

    fft.inverse(binRe.data(), binIm.data(), frame.data());

    // Overlap-add at the synthesis hop of 1024, then play the stretched signal back at double speed.
    float* acc = overlap.data();
    for (int k = 0; k < fftSize; ++k)
        acc[k] += frame[size_t(k)] * synthesisWindow[size_t(k)];
    for (int j = 0; j < hop; ++j)
        output[size_t(j)] = 0.5f * (acc[2 * j] + acc[2 * j + 1]);
    constexpr int synthesisHop = 2 * hop;
    std::memmove(acc, acc + synthesisHop, sizeof(float) * size_t(2 * fftSize - synthesisHop));
    std::fill(acc + 2 * fftSize - synthesisHop, acc + 2 * fftSize, 0.0f);
}
} // namespace karsvel
