#include "engine/OctaveShifter.h"

#include "engine/TapeMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace karsvel
{
namespace
{
constexpr float pi = 3.14159265358979323846f;
constexpr float twoPi = 6.28318530717958647692f;
constexpr double twoPiDouble = 6.283185307179586476925286766559;

// The per-bin arrays are padded to a whole number of four-float vectors; the padding stays silent.
constexpr int paddedBins = (OctaveShifter::numBins + 3) & ~3;

// x brought into (-pi, pi], for |x| up to 5 pi.
inline float wrapScalar(float x) noexcept
{
    if (x > pi)
    {
        x -= twoPi;
        if (x > pi)
            x -= twoPi;
    }
    else if (x <= -pi)
    {
        x += twoPi;
        if (x <= -pi)
            x += twoPi;
    }
    return x;
}

#if KARSVEL_HAS_SSE2
inline __m128 splat(float x) noexcept { return _mm_set1_ps(x); }
inline __m128 absPs(__m128 x) noexcept { return _mm_andnot_ps(splat(-0.0f), x); }
inline __m128 selectPs(__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// a / b from the reciprocal estimate and one Newton step: relative error about 1e-7, enough for the arctangent.
inline __m128 divide(__m128 a, __m128 b) noexcept
{
    const __m128 r = _mm_rcp_ps(b);
    return _mm_mul_ps(a, _mm_mul_ps(r, _mm_sub_ps(splat(2.0f), _mm_mul_ps(b, r))));
}

// x brought into (-pi, pi].
inline __m128 wrapPs(__m128 x) noexcept
{
    const __m128 turns = _mm_cvtepi32_ps(_mm_cvtps_epi32(_mm_mul_ps(x, splat(1.0f / twoPi))));
    x = _mm_sub_ps(x, _mm_mul_ps(turns, splat(6.28318548202514648f)));
    x = _mm_add_ps(x, _mm_mul_ps(turns, splat(1.7484555314695172e-7f)));
    x = _mm_add_ps(x, _mm_and_ps(_mm_cmple_ps(x, splat(-pi)), splat(twoPi)));
    x = _mm_sub_ps(x, _mm_and_ps(_mm_cmpgt_ps(x, splat(pi)), splat(twoPi)));
    return x;
}

// atan2(y, x) to single precision.
inline __m128 atan2Ps(__m128 y, __m128 x) noexcept
{
    const __m128 ax = absPs(x), ay = absPs(y);
    const __m128 larger = _mm_max_ps(ax, ay), smaller = _mm_min_ps(ax, ay);
    __m128 a = _mm_and_ps(divide(smaller, larger), _mm_cmpgt_ps(larger, _mm_setzero_ps())); // 0..1
    // Above tan(pi/8): atan a = pi/4 + atan((a - 1) / (a + 1)).
    const __m128 high = _mm_cmpgt_ps(a, splat(0.414213562373095f));
    const __m128 reduced = divide(_mm_sub_ps(a, splat(1.0f)), _mm_add_ps(a, splat(1.0f)));
    const __m128 z = selectPs(high, reduced, a);
    const __m128 zz = _mm_mul_ps(z, z);
    __m128 p = _mm_sub_ps(_mm_mul_ps(splat(8.05374449538e-2f), zz), splat(1.38776856032e-1f));
    p = _mm_add_ps(_mm_mul_ps(p, zz), splat(1.99777106478e-1f));
    p = _mm_sub_ps(_mm_mul_ps(p, zz), splat(3.33329491539e-1f));
    __m128 r = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(p, zz), z), z);
    r = _mm_add_ps(r, _mm_and_ps(high, splat(0.785398163397448f)));
    r = selectPs(_mm_cmpgt_ps(ay, ax), _mm_sub_ps(splat(1.57079632679490f), r), r);
    r = selectPs(_mm_cmplt_ps(x, _mm_setzero_ps()), _mm_sub_ps(splat(pi), r), r);
    return _mm_or_ps(r, _mm_and_ps(y, splat(-0.0f)));
}

// Sine and cosine of x in [-pi, pi], to single precision.
inline void sinCosPs(__m128 x, __m128& s, __m128& c) noexcept
{
    const __m128i quadrant = _mm_cvtps_epi32(_mm_mul_ps(x, splat(0.636619772367581f)));
    const __m128 q = _mm_cvtepi32_ps(quadrant);
    __m128 r = _mm_sub_ps(x, _mm_mul_ps(q, splat(1.5703125f)));
    r = _mm_sub_ps(r, _mm_mul_ps(q, splat(4.837512969970703125e-4f)));
    r = _mm_sub_ps(r, _mm_mul_ps(q, splat(7.54978995489188216e-8f))); // |r| <= pi/4
    const __m128 z = _mm_mul_ps(r, r);
    __m128 sp = _mm_add_ps(_mm_mul_ps(splat(-1.9515295891e-4f), z), splat(8.3321608736e-3f));
    sp = _mm_add_ps(_mm_mul_ps(sp, z), splat(-1.6666654611e-1f));
    const __m128 sinR = _mm_add_ps(r, _mm_mul_ps(_mm_mul_ps(r, z), sp));
    __m128 cp = _mm_add_ps(_mm_mul_ps(splat(2.443315711809948e-5f), z), splat(-1.388731625493765e-3f));
    cp = _mm_add_ps(_mm_mul_ps(cp, z), splat(4.166664568298827e-2f));
    const __m128 cosR = _mm_add_ps(_mm_sub_ps(splat(1.0f), _mm_mul_ps(splat(0.5f), z)), _mm_mul_ps(_mm_mul_ps(z, z), cp));

    const __m128i one = _mm_set1_epi32(1), two = _mm_set1_epi32(2);
    const __m128 swap = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(quadrant, one), one));
    const __m128 sinNegative =
        _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(quadrant, two), 30)); // bit 1 moved to the sign bit
    const __m128 cosNegative = _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(_mm_add_epi32(quadrant, one), two), 30));
    s = _mm_xor_ps(selectPs(swap, cosR, sinR), sinNegative);
    c = _mm_xor_ps(selectPs(swap, sinR, cosR), cosNegative);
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
        window[size_t(i)] = float(0.5 - 0.5 * std::cos(twoPiDouble * double(i) / double(fftSize)));
        synthesisWindow[size_t(i)] = window[size_t(i)] * gain;
    }
    input.assign(fftSize, 0.0f);
    overlap.assign(2 * fftSize, 0.0f);
    output.assign(hop, 0.0f);
    frame.assign(fftSize, 0.0f);
    for (auto* v : {&binRe, &binIm, &lastPhase, &synthPhase, &phase, &advance, &expectedAdvance})
        v->assign(paddedBins, 0.0f);
    magnitude.assign(magnitudeLead + paddedBins + 4, 0.0f);
    nearestPeak.assign(paddedBins, 0);
    peaks.assign(numBins, 0);

    // Over the analysis hop bin k turns by 2 pi k * 512 / 4096 = k pi / 4: modulo 2 pi, (k mod 8) pi / 4.
    for (int k = 0; k < numBins; ++k)
        expectedAdvance[size_t(k)] = wrapScalar(float(k % 8) * (pi / 4.0f));

    phaseOffset = ((framePhase % hop) + hop) % hop;
    reset();
}

void OctaveShifter::reset() noexcept
{
    for (auto* v : {&input, &overlap, &output, &lastPhase, &synthPhase})
        std::fill(v->begin(), v->end(), 0.0f);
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

    // Magnitudes, phases and the doubled true phase advance of every bin.
#if KARSVEL_HAS_SSE2
    for (int k = 0; k < paddedBins; k += 4)
    {
        const __m128 re = _mm_loadu_ps(binRe.data() + k);
        const __m128 im = _mm_loadu_ps(binIm.data() + k);
        const __m128 ph = atan2Ps(im, re);
        _mm_storeu_ps(magnitude.data() + magnitudeLead + k,
                      _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im))));
        _mm_storeu_ps(phase.data() + k, ph);
        const __m128 expected = _mm_loadu_ps(expectedAdvance.data() + k);
        const __m128 deviation = wrapPs(_mm_sub_ps(_mm_sub_ps(ph, _mm_loadu_ps(lastPhase.data() + k)), expected));
        _mm_storeu_ps(lastPhase.data() + k, ph);
        _mm_storeu_ps(advance.data() + k, wrapPs(_mm_mul_ps(splat(2.0f), _mm_add_ps(expected, deviation))));
    }
#else
    for (int k = 0; k < numBins; ++k)
    {
        const float re = binRe[size_t(k)], im = binIm[size_t(k)];
        const float ph = std::atan2(im, re);
        magnitude[size_t(magnitudeLead + k)] = std::sqrt(re * re + im * im);
        phase[size_t(k)] = ph;
        const float expected = expectedAdvance[size_t(k)];
        const float deviation = wrapScalar(ph - lastPhase[size_t(k)] - expected);
        lastPhase[size_t(k)] = ph;
        advance[size_t(k)] = wrapScalar(2.0f * (expected + deviation));
    }
#endif

    // Peaks: no bin within two on either side is larger (the magnitudes are padded with -1 on both ends, so the first
    // and last bins compare only with the neighbours that exist).
    float* mag = magnitude.data() + magnitudeLead;
    mag[-2] = mag[-1] = -1.0f;
    for (int k = numBins; k < paddedBins + 2; ++k)
        mag[k] = -1.0f;
    int peakCount = 0;
#if KARSVEL_HAS_SSE2
    for (int k = 0; k < numBins; k += 4)
    {
        const __m128 m = _mm_loadu_ps(mag + k);
        const __m128 isPeak = _mm_and_ps(
            _mm_and_ps(_mm_cmpge_ps(m, _mm_loadu_ps(mag + k - 2)), _mm_cmpge_ps(m, _mm_loadu_ps(mag + k - 1))),
            _mm_and_ps(_mm_cmpge_ps(m, _mm_loadu_ps(mag + k + 1)), _mm_cmpge_ps(m, _mm_loadu_ps(mag + k + 2))));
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
        if (mag[k - 2] <= mag[k] && mag[k - 1] <= mag[k] && mag[k + 1] <= mag[k] && mag[k + 2] <= mag[k])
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
            nearestPeak[size_t(k)] = k; // the padding locks to itself and stays silent
    }

    // Bins locked to themselves (the peaks, and bin 0) accumulate their doubled advance; every other bin keeps its
    // analysed phase offset to its peak.
    float* synth = synthPhase.data();
    synth[0] = wrapScalar(synth[0] + advance[0]);
    for (int p = 0; p < peakCount; ++p)
    {
        const int k = peaks[size_t(p)];
        if (k != 0)
            synth[k] = wrapScalar(synth[k] + advance[size_t(k)]);
    }
#if KARSVEL_HAS_SSE2
    for (int k = 0; k < paddedBins; k += 4)
    {
        const int* locked = nearestPeak.data() + k;
        const __m128i to = _mm_loadu_si128(reinterpret_cast<const __m128i*>(locked));
        const __m128 self = _mm_castsi128_ps(_mm_cmpeq_epi32(to, _mm_setr_epi32(k, k + 1, k + 2, k + 3)));
        const __m128 offset = _mm_setr_ps(synth[locked[0]] - phase[size_t(locked[0])],
                                          synth[locked[1]] - phase[size_t(locked[1])],
                                          synth[locked[2]] - phase[size_t(locked[2])],
                                          synth[locked[3]] - phase[size_t(locked[3])]);
        const __m128 followed = wrapPs(_mm_add_ps(_mm_loadu_ps(phase.data() + k), offset));
        _mm_storeu_ps(synth + k, selectPs(self, _mm_loadu_ps(synth + k), followed));
    }
#else
    for (int k = 0; k < numBins; ++k)
    {
        const int p = nearestPeak[size_t(k)];
        if (p != k)
            synth[k] = wrapScalar(phase[size_t(k)] - phase[size_t(p)] + synth[p]);
    }
#endif

#if KARSVEL_HAS_SSE2
    for (int k = 0; k < paddedBins; k += 4)
    {
        __m128 s, c;
        sinCosPs(_mm_loadu_ps(synth + k), s, c);
        const __m128 m = _mm_loadu_ps(mag + k);
        _mm_storeu_ps(binRe.data() + k, _mm_mul_ps(m, c));
        _mm_storeu_ps(binIm.data() + k, _mm_mul_ps(m, s));
    }
#else
    for (int k = 0; k < numBins; ++k)
    {
        binRe[size_t(k)] = mag[k] * std::cos(synth[k]);
        binIm[size_t(k)] = mag[k] * std::sin(synth[k]);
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
