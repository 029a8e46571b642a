#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define KARSVEL_HAS_SSE2 1
#else
#define KARSVEL_HAS_SSE2 0
#endif

// Vector maths of the tape model: a pair of doubles that carries the tape's two channels through every stage at
// once, and the transcendental functions the model needs (exp, tanh, sin) computed in that vector. The functions are
// accurate to a few units in the last place over the ranges the model uses, so the fast model stays within
// rounding noise of the plain formulas (the tests hold it to a straightforward scalar rendition).
namespace karsvel::simd
{
#if KARSVEL_HAS_SSE2
// Two doubles: lane 0 is the left channel, lane 1 the right.
struct Vec2
{
    __m128d v;

    Vec2() noexcept : v(_mm_setzero_pd()) {}
    explicit Vec2(__m128d x) noexcept : v(x) {}
    static Vec2 broadcast(double x) noexcept { return Vec2(_mm_set1_pd(x)); }
    static Vec2 set(double lane0, double lane1) noexcept { return Vec2(_mm_set_pd(lane1, lane0)); }
    static Vec2 load(const double* p) noexcept { return Vec2(_mm_loadu_pd(p)); }
    void store(double* p) const noexcept { _mm_storeu_pd(p, v); }
    double lane0() const noexcept { return _mm_cvtsd_f64(v); }
    double lane1() const noexcept { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
};

inline Vec2 operator+(Vec2 a, Vec2 b) noexcept { return Vec2(_mm_add_pd(a.v, b.v)); }
inline Vec2 operator-(Vec2 a, Vec2 b) noexcept { return Vec2(_mm_sub_pd(a.v, b.v)); }
inline Vec2 operator*(Vec2 a, Vec2 b) noexcept { return Vec2(_mm_mul_pd(a.v, b.v)); }
inline Vec2 operator/(Vec2 a, Vec2 b) noexcept { return Vec2(_mm_div_pd(a.v, b.v)); }
inline Vec2 operator-(Vec2 a) noexcept { return Vec2(_mm_xor_pd(a.v, _mm_set1_pd(-0.0))); }
inline Vec2 min(Vec2 a, Vec2 b) noexcept { return Vec2(_mm_min_pd(a.v, b.v)); }
inline Vec2 max(Vec2 a, Vec2 b) noexcept { return Vec2(_mm_max_pd(a.v, b.v)); }
inline Vec2 sqrt(Vec2 a) noexcept { return Vec2(_mm_sqrt_pd(a.v)); }
inline Vec2 abs(Vec2 a) noexcept { return Vec2(_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)); }
// Sign bit of `sign` applied to the magnitude of `magnitude`.
inline Vec2 copySign(Vec2 magnitude, Vec2 sign) noexcept
{
    const __m128d s = _mm_set1_pd(-0.0);
    return Vec2(_mm_or_pd(_mm_andnot_pd(s, magnitude.v), _mm_and_pd(s, sign.v)));
}

// Comparison masks (all bits set where true) and selection.
inline Vec2 lessThan(Vec2 a, Vec2 b) noexcept { return Vec2(_mm_cmplt_pd(a.v, b.v)); }
inline Vec2 greaterThan(Vec2 a, Vec2 b) noexcept { return Vec2(_mm_cmpgt_pd(a.v, b.v)); }
inline Vec2 greaterOrEqual(Vec2 a, Vec2 b) noexcept { return Vec2(_mm_cmpge_pd(a.v, b.v)); }
inline Vec2 select(Vec2 mask, Vec2 ifTrue, Vec2 ifFalse) noexcept
{
    return Vec2(_mm_or_pd(_mm_and_pd(mask.v, ifTrue.v), _mm_andnot_pd(mask.v, ifFalse.v)));
}
// Where the mask is set: `ifTrue`, else 0.
inline Vec2 keepWhere(Vec2 mask, Vec2 ifTrue) noexcept { return Vec2(_mm_and_pd(mask.v, ifTrue.v)); }
inline bool anyTrue(Vec2 mask) noexcept { return _mm_movemask_pd(mask.v) != 0; }
// Each lane rounded to single precision and back.
inline Vec2 roundToFloat(Vec2 a) noexcept { return Vec2(_mm_cvtps_pd(_mm_cvtpd_ps(a.v))); }

// 2^n for whole-number lanes n (|n| <= 1022), built straight from the exponent bits.
inline Vec2 exp2Integer(Vec2 rounded, Vec2 shifted) noexcept
{
    // `shifted` is n + 1.5 * 2^52: its low mantissa bits hold n in two's complement.
    (void) rounded;
    const __m128i bias = _mm_castpd_si128(_mm_set1_pd(6755399441055744.0));
    const __m128i n = _mm_sub_epi64(_mm_castpd_si128(shifted.v), bias);
    const __m128i bits = _mm_slli_epi64(_mm_add_epi64(n, _mm_set1_epi64x(1023)), 52);
    return Vec2(_mm_castsi128_pd(bits));
}
#else
// Portable stand-in with the same interface.
struct Vec2
{
    double v[2] = {0.0, 0.0};

    Vec2() noexcept = default;
    static Vec2 broadcast(double x) noexcept { return set(x, x); }
    static Vec2 set(double lane0, double lane1) noexcept
    {
        Vec2 r;
        r.v[0] = lane0;
        r.v[1] = lane1;
        return r;
    }
    static Vec2 load(const double* p) noexcept { return set(p[0], p[1]); }
    void store(double* p) const noexcept
    {
        p[0] = v[0];
        p[1] = v[1];
    }
    double lane0() const noexcept { return v[0]; }
    double lane1() const noexcept { return v[1]; }
};

template <typename F>
inline Vec2 lanewise(Vec2 a, Vec2 b, F f) noexcept
{
    return Vec2::set(f(a.v[0], b.v[0]), f(a.v[1], b.v[1]));
}
inline double maskValue(bool b) noexcept { return std::bit_cast<double>(b ? ~uint64_t(0) : uint64_t(0)); }
inline bool maskBit(double m) noexcept { return std::bit_cast<uint64_t>(m) != 0; }

inline Vec2 operator+(Vec2 a, Vec2 b) noexcept { return lanewise(a, b, [](double x, double y) { return x + y; }); }
inline Vec2 operator-(Vec2 a, Vec2 b) noexcept { return lanewise(a, b, [](double x, double y) { return x - y; }); }
inline Vec2 operator*(Vec2 a, Vec2 b) noexcept { return lanewise(a, b, [](double x, double y) { return x * y; }); }
inline Vec2 operator/(Vec2 a, Vec2 b) noexcept { return lanewise(a, b, [](double x, double y) { return x / y; }); }
inline Vec2 operator-(Vec2 a) noexcept { return Vec2::set(-a.v[0], -a.v[1]); }
inline Vec2 min(Vec2 a, Vec2 b) noexcept { return lanewise(a, b, [](double x, double y) { return x < y ? x : y; }); }
inline Vec2 max(Vec2 a, Vec2 b) noexcept { return lanewise(a, b, [](double x, double y) { return x > y ? x : y; }); }
inline Vec2 sqrt(Vec2 a) noexcept { return Vec2::set(std::sqrt(a.v[0]), std::sqrt(a.v[1])); }
inline Vec2 abs(Vec2 a) noexcept { return Vec2::set(std::fabs(a.v[0]), std::fabs(a.v[1])); }
inline Vec2 copySign(Vec2 m, Vec2 s) noexcept
{
    return Vec2::set(std::copysign(m.v[0], s.v[0]), std::copysign(m.v[1], s.v[1]));
}
inline Vec2 lessThan(Vec2 a, Vec2 b) noexcept
{
    return lanewise(a, b, [](double x, double y) { return maskValue(x < y); });
}
inline Vec2 greaterThan(Vec2 a, Vec2 b) noexcept
{
    return lanewise(a, b, [](double x, double y) { return maskValue(x > y); });
}
inline Vec2 greaterOrEqual(Vec2 a, Vec2 b) noexcept
{
    return lanewise(a, b, [](double x, double y) { return maskValue(x >= y); });
}
inline Vec2 select(Vec2 mask, Vec2 ifTrue, Vec2 ifFalse) noexcept
{
    return Vec2::set(maskBit(mask.v[0]) ? ifTrue.v[0] : ifFalse.v[0], maskBit(mask.v[1]) ? ifTrue.v[1] : ifFalse.v[1]);
}
inline Vec2 keepWhere(Vec2 mask, Vec2 ifTrue) noexcept { return select(mask, ifTrue, Vec2()); }
inline bool anyTrue(Vec2 mask) noexcept { return maskBit(mask.v[0]) || maskBit(mask.v[1]); }
inline Vec2 roundToFloat(Vec2 a) noexcept { return Vec2::set(double(float(a.v[0])), double(float(a.v[1]))); }
inline Vec2 exp2Integer(Vec2 rounded, Vec2) noexcept
{
    return Vec2::set(std::ldexp(1.0, int(rounded.v[0])), std::ldexp(1.0, int(rounded.v[1])));
}
#endif

inline Vec2 operator+(Vec2 a, double b) noexcept { return a + Vec2::broadcast(b); }
inline Vec2 operator-(Vec2 a, double b) noexcept { return a - Vec2::broadcast(b); }
inline Vec2 operator*(Vec2 a, double b) noexcept { return a * Vec2::broadcast(b); }
inline Vec2 operator*(double a, Vec2 b) noexcept { return Vec2::broadcast(a) * b; }
inline Vec2 operator-(double a, Vec2 b) noexcept { return Vec2::broadcast(a) - b; }
inline Vec2 operator+(double a, Vec2 b) noexcept { return Vec2::broadcast(a) + b; }
inline Vec2 operator/(double a, Vec2 b) noexcept { return Vec2::broadcast(a) / b; }
inline Vec2 operator/(Vec2 a, double b) noexcept { return a / Vec2::broadcast(b); }

// e^x, relative error below 2^-52 for |x| <= 700 (the argument is clamped there).
inline Vec2 exp(Vec2 x) noexcept
{
    constexpr double log2e = 1.4426950408889634074;
    constexpr double ln2High = 6.93147180369123816490e-01; // few enough bits that n * ln2High is exact
    constexpr double ln2Low = 1.90821492927058770002e-10;
    constexpr double shifter = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to a whole number

    x = min(max(x, Vec2::broadcast(-700.0)), Vec2::broadcast(700.0));
    const Vec2 shifted = x * log2e + shifter;
    const Vec2 n = shifted - shifter;
    const Vec2 r = x - n * ln2High - n * ln2Low; // |r| <= ln 2 / 2

    // Taylor polynomial of degree 13 (truncation below 1e-17 on |r| <= 0.347), evaluated in Estrin's scheme so the
    // dependency chain stays short.
    const Vec2 r2 = r * r;
    const Vec2 r4 = r2 * r2;
    const Vec2 r8 = r4 * r4;
    const Vec2 p01 = 1.0 + r;
    const Vec2 p23 = Vec2::broadcast(1.0 / 2.0) + r * (1.0 / 6.0);
    const Vec2 p45 = Vec2::broadcast(1.0 / 24.0) + r * (1.0 / 120.0);
    const Vec2 p67 = Vec2::broadcast(1.0 / 720.0) + r * (1.0 / 5040.0);
    const Vec2 p89 = Vec2::broadcast(1.0 / 40320.0) + r * (1.0 / 362880.0);
    const Vec2 p1011 = Vec2::broadcast(1.0 / 3628800.0) + r * (1.0 / 39916800.0);
    const Vec2 p1213 = Vec2::broadcast(1.0 / 479001600.0) + r * (1.0 / 6227020800.0);
    const Vec2 low = (p01 + r2 * p23) + r4 * (p45 + r2 * p67);
    const Vec2 high = (p89 + r2 * p1011) + r4 * p1213;
    const Vec2 poly = low + r8 * high;
    return poly * exp2Integer(n, shifted);
}

inline double exp(double x) noexcept { return exp(Vec2::broadcast(x)).lane0(); }

// tanh(x), absolute error of a few 1e-17 (relative error 2^-52 away from zero).
inline Vec2 tanh(Vec2 x) noexcept
{
    // tanh |x| rounds to 1 in double precision beyond 19.1, so the magnitude is capped at 20.
    const Vec2 a = min(abs(x), Vec2::broadcast(20.0));
    const Vec2 e = exp(a * -2.0);
    return copySign((1.0 - e) / (1.0 + e), x);
}

inline double tanh(double x) noexcept { return tanh(Vec2::broadcast(x)).lane0(); }

// sin(x) for x in [-pi, pi], absolute error of about 1e-16.
inline Vec2 sinPi(Vec2 x) noexcept
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double halfPi = 1.57079632679489661923;
    // Fold onto [-pi/2, pi/2], where sin(pi - x) = sin x.
    const Vec2 above = greaterThan(x, Vec2::broadcast(halfPi));
    const Vec2 below = lessThan(x, Vec2::broadcast(-halfPi));
    x = select(above, pi - x, select(below, -pi - x, x));
    // Taylor series to x^21: truncation below 2e-18 at pi/2.
    const Vec2 z = x * x;
    Vec2 p = Vec2::broadcast(1.0 / 51090942171709440000.0);
    p = p * z - 1.0 / 121645100408832000.0;
    p = p * z + 1.0 / 355687428096000.0;
    p = p * z - 1.0 / 1307674368000.0;
    p = p * z + 1.0 / 6227020800.0;
    p = p * z - 1.0 / 39916800.0;
    p = p * z + 1.0 / 362880.0;
    p = p * z - 1.0 / 5040.0;
    p = p * z + 1.0 / 120.0;
    p = p * z - 1.0 / 6.0;
    return x + x * z * p;
}
} // namespace karsvel::simd
