/*
 * Computes the transform of N real samples by packing even samples as real parts and odd samples
 * as imaginary parts of one N/2-point complex FFT, then splitting that result into the N/2 + 1
 * bins; the inverse merges the bins back, transforms and unpacks. prepare must run first: it
 * builds the bit-reversal table, the per-stage twiddles and the split factors, and sizes the work
 * arrays that forward, inverse and transform all share in place. Data enters the work arrays in
 * bit-reversed order, so transform's iterative stages leave it in natural order. An SSE2 path
 * handles four bins per step and a scalar loop finishes the rest.
 */
#include "engine/chain/RealFft.h"

#include "engine/basics/DspBasics.h"
#include "engine/chain/TapeMath.h"

#include <cmath>

namespace karsvel
{
void RealFft::prepare(int order)
{
    size = 1 << order;
    half = size / 2;

    // bits becomes log2(half): order 12 gives half 2048 and bits 11.
    int bits = 0;
    while ((1 << bits) < half)
        ++bits;
    bitReverse.resize(size_t(half));
    for (int i = 0; i < half; ++i)
    {
        int r = 0;
        // Mirrors the low `bits` bits of i: with bits 3, i = 1 (001) maps to 4 (100).
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        bitReverse[size_t(i)] = r;
    }

    twiddleRe.assign(size_t(half), 0.0f);
    twiddleIm.assign(size_t(half), 0.0f);
    twiddleImInverse.assign(size_t(half), 0.0f);
    // The stage that combines length-h halves into length 2h keeps its h twiddles at [h, 2h), so
    // index 0 stays unused and the highest index is half - 1.
    for (int h = 1; h < half; h <<= 1)
        for (int j = 0; j < h; ++j)
        {
            const double angle = -twoPi * double(j) / double(2 * h);
            twiddleRe[size_t(h + j)] = float(std::cos(angle));
            twiddleIm[size_t(h + j)] = float(std::sin(angle));
            // Conjugated ahead of time so that transform only picks a table instead of negating
            // per butterfly.
            twiddleImInverse[size_t(h + j)] = -float(std::sin(angle));
        }

    splitRe.resize(size_t(half + 1));
    splitIm.resize(size_t(half + 1));
    // Runs to k = half inclusive because the top bin uses W^(N/2) = -1.
    for (int k = 0; k <= half; ++k)
    {
        const double angle = -twoPi * double(k) / double(size);
        splitRe[size_t(k)] = float(std::cos(angle));
        splitIm[size_t(k)] = float(std::sin(angle));
    }

    workRe.assign(size_t(half), 0.0f);
    workIm.assign(size_t(half), 0.0f);
}

namespace
{
#if KARSVEL_HAS_SSE2
inline __m128 reversed(const float* p) noexcept // p[3], p[2], p[1], p[0]
{
    return _mm_shuffle_ps(_mm_loadu_ps(p), _mm_loadu_ps(p), _MM_SHUFFLE(0, 1, 2, 3));
}
#endif
} // namespace

void RealFft::forward(const float* samples, float* re, float* im) noexcept
{
    // Even samples as real parts, odd samples as imaginary parts, in bit-reversed order.
    for (int n = 0; n < half; ++n)
    {
        // Complex point n takes sample pair 2m, 2m+1 with m = bitReverse[n], so the transform's
        // output comes out in natural order.
        const int from = 2 * bitReverse[size_t(n)];
        workRe[size_t(n)] = samples[from];
        workIm[size_t(n)] = samples[from + 1];
    }
    transform(false);

    // X[k] = E[k] + W^k O[k], with E and O the spectra of the even and odd samples:
    // E = (Z[k] + conj Z[M-k]) / 2, O = -i (Z[k] - conj Z[M-k]) / 2.
    const float* zr = workRe.data();
    const float* zi = workIm.data();
    auto bin = [&](int k)
    {
        // Z has period M, so bin M reads Z[0], and b is M - k taken modulo M.
        const int a = k == half ? 0 : k;
        const int b = k == 0 ? 0 : half - k;
        const float er = 0.5f * (zr[a] + zr[b]);
        const float ei = 0.5f * (zi[a] - zi[b]);
        const float orr = 0.5f * (zi[a] + zi[b]);
        const float oi = -0.5f * (zr[a] - zr[b]);
        const float wr = splitRe[size_t(k)], wi = splitIm[size_t(k)];
        re[k] = er + wr * orr - wi * oi;
        im[k] = ei + wr * oi + wi * orr;
    };
    // Bin 0 goes through the scalar lambda because its partner index wraps to 0 rather than M.
    bin(0);
    int k = 1;
#if KARSVEL_HAS_SSE2
    const __m128 halfV = _mm_set1_ps(0.5f);
    // k + 3 < half keeps the reversed partner load, starting at half - k - 3, at index 1 or above;
    // the scalar tail covers the rest, bin M included.
    for (; k + 3 < half; k += 4)
    {
        const __m128 ar = _mm_loadu_ps(zr + k), ai = _mm_loadu_ps(zi + k);
        // Reversing the loads lines Z[M-k], Z[M-k-1], ... up with Z[k], Z[k+1], ...
        const __m128 br = reversed(zr + half - k - 3), bi = reversed(zi + half - k - 3);
        const __m128 er = _mm_mul_ps(halfV, _mm_add_ps(ar, br));
        const __m128 ei = _mm_mul_ps(halfV, _mm_sub_ps(ai, bi));
        const __m128 orr = _mm_mul_ps(halfV, _mm_add_ps(ai, bi));
        const __m128 oi = _mm_mul_ps(halfV, _mm_sub_ps(br, ar));
        const __m128 wr = _mm_loadu_ps(splitRe.data() + k), wi = _mm_loadu_ps(splitIm.data() + k);
        _mm_storeu_ps(re + k, _mm_sub_ps(_mm_add_ps(er, _mm_mul_ps(wr, orr)), _mm_mul_ps(wi, oi)));
        _mm_storeu_ps(im + k, _mm_add_ps(_mm_add_ps(ei, _mm_mul_ps(wr, oi)), _mm_mul_ps(wi, orr)));
    }
#endif
    for (; k <= half; ++k)
        bin(k);
}

void RealFft::inverse(const float* re, const float* im, float* samples) noexcept
{
    // Z[k] = E[k] + i O[k], E = (X[k] + conj X[M-k]) / 2, O = (X[k] - conj X[M-k]) / 2 * conj W^k, scaled by 1/M
    // here so that the output comes out scaled by 1/N overall. Bin 0 and bin M count as real.
    const float scale = 0.5f / float(half);
    auto bin = [&](int k)
    {
        const int c = half - k;
        // Zeroing the imaginary parts of bins 0 and M makes whatever is stored there irrelevant.
        const float xr = re[k], xi = k == 0 ? 0.0f : im[k];
        const float cr = re[c], ci = c == half ? 0.0f : -im[c]; // conj X[M-k]
        const float er = xr + cr, ei = xi + ci;
        const float dr = xr - cr, di = xi - ci;
        const float wr = splitRe[size_t(k)], wi = -splitIm[size_t(k)];
        const float orr = dr * wr - di * wi;
        const float oi = dr * wi + di * wr;
        // Bit-reversed placement for the transform.
        const int to = bitReverse[size_t(k)];
        // Z = E + iO, so the real part is er - oi and the imaginary part is ei + orr.
        workRe[size_t(to)] = scale * (er - oi);
        workIm[size_t(to)] = scale * (ei + orr);
    };
    // Only bins 0..M-1 produce points of Z; bin M is read solely as bin 0's conjugate partner.
    bin(0);
    int k = 1;
#if KARSVEL_HAS_SSE2
    const __m128 scaleV = _mm_set1_ps(scale);
    for (; k + 3 < half; k += 4)
    {
        const __m128 xr = _mm_loadu_ps(re + k), xi = _mm_loadu_ps(im + k);
        const __m128 cr = reversed(re + half - k - 3);
        const __m128 ci = _mm_sub_ps(_mm_setzero_ps(), reversed(im + half - k - 3));
        const __m128 er = _mm_add_ps(xr, cr), ei = _mm_add_ps(xi, ci);
        const __m128 dr = _mm_sub_ps(xr, cr), di = _mm_sub_ps(xi, ci);
        const __m128 wr = _mm_loadu_ps(splitRe.data() + k);
        const __m128 wi = _mm_sub_ps(_mm_setzero_ps(), _mm_loadu_ps(splitIm.data() + k));
        const __m128 orr = _mm_sub_ps(_mm_mul_ps(dr, wr), _mm_mul_ps(di, wi));
        const __m128 oi = _mm_add_ps(_mm_mul_ps(dr, wi), _mm_mul_ps(di, wr));
        // The four results go to scattered bit-reversed slots, so they pass through an aligned
        // temporary.
        alignas(16) float outRe[4], outIm[4];
        _mm_store_ps(outRe, _mm_mul_ps(scaleV, _mm_sub_ps(er, oi)));
        _mm_store_ps(outIm, _mm_mul_ps(scaleV, _mm_add_ps(ei, orr)));
        for (int j = 0; j < 4; ++j)
        {
            const int to = bitReverse[size_t(k + j)];
            workRe[size_t(to)] = outRe[j];
            workIm[size_t(to)] = outIm[j];
        }
    }
#endif
    for (; k < half; ++k)
        bin(k);
    transform(true);
    for (int n = 0; n < half; ++n)
    {
        // Complex point n unpacks to samples 2n and 2n + 1.
        samples[2 * n] = workRe[size_t(n)];
        samples[2 * n + 1] = workIm[size_t(n)];
    }
}

void RealFft::transform(bool inverse) noexcept
{
    float* __restrict re = workRe.data();
    float* __restrict im = workIm.data();
    const int n = half;
    // sign chooses e^-i for forward and e^+i for inverse in the radix-4 pass.
    const float sign = inverse ? 1.0f : -1.0f;

    // Lengths 2 and 4 together: radix-4 butterflies on bit-reversed input.
    for (int s = 0; s < n; s += 4)
    {
        const float a0r = re[s] + re[s + 1], a0i = im[s] + im[s + 1];
        const float a1r = re[s] - re[s + 1], a1i = im[s] - im[s + 1];
        const float b0r = re[s + 2] + re[s + 3], b0i = im[s + 2] + im[s + 3];
        const float b1r = re[s + 2] - re[s + 3], b1i = im[s + 2] - im[s + 3];
        // b1 times -i (forward) or +i (inverse)
        const float tr = -sign * b1i, ti = sign * b1r;
        re[s] = a0r + b0r;
        im[s] = a0i + b0i;
        re[s + 2] = a0r - b0r;
        im[s + 2] = a0i - b0i;
        re[s + 1] = a1r + tr;
        im[s + 1] = a1i + ti;
        re[s + 3] = a1r - tr;
        im[s + 3] = a1i - ti;
    }

    // Radix-2 stages from h = 4 up to h = half/2, each combining blocks of 2h points.
    for (int h = 4; h < n; h <<= 1)
    {
        const float* wr = twiddleRe.data() + h;
        const float* wi = (inverse ? twiddleImInverse.data() : twiddleIm.data()) + h;
        for (int s = 0; s < n; s += 2 * h)
        {
            float* ar = re + s;
            float* ai = im + s;
            float* br = re + s + h;
            float* bi = im + s + h;
#if KARSVEL_HAS_SSE2
            // h is a power of two of at least 4, so four-wide steps cover each block exactly.
            for (int j = 0; j < h; j += 4)
            {
                const __m128 twr = _mm_loadu_ps(wr + j), twi = _mm_loadu_ps(wi + j);
                const __m128 xr = _mm_loadu_ps(br + j), xi = _mm_loadu_ps(bi + j);
                const __m128 tr = _mm_sub_ps(_mm_mul_ps(xr, twr), _mm_mul_ps(xi, twi));
                const __m128 ti = _mm_add_ps(_mm_mul_ps(xr, twi), _mm_mul_ps(xi, twr));
                const __m128 yr = _mm_loadu_ps(ar + j), yi = _mm_loadu_ps(ai + j);
                _mm_storeu_ps(br + j, _mm_sub_ps(yr, tr));
                _mm_storeu_ps(bi + j, _mm_sub_ps(yi, ti));
                _mm_storeu_ps(ar + j, _mm_add_ps(yr, tr));
                _mm_storeu_ps(ai + j, _mm_add_ps(yi, ti));
            }
#else
            for (int j = 0; j < h; ++j)
            {
                const float tr = br[j] * wr[j] - bi[j] * wi[j];
                const float ti = br[j] * wi[j] + bi[j] * wr[j];
                br[j] = ar[j] - tr;
                bi[j] = ai[j] - ti;
                ar[j] += tr;
                ai[j] += ti;
            }
#endif
        }
    }
}
} // namespace karsvel
