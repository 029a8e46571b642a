#pragma once

#include "engine/basics/DspBasics.h"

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
// once, the transcendental functions the model needs (exp, tanh, sin) computed in that vector, and a four-lane
// single-precision tanh for the soft clips. The double-precision functions are accurate to a few units in the last
// place over the ranges the model uses, so the fast model stays within rounding noise of the plain formulas (the tests
// hold it to a straightforward scalar rendition).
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

// Kept by hand, one operation per line, so the vector operations read as a table.
// clang-format off
inline Vec2 operator+(Vec2 a, Vec2 b) noexcept { return Vec2(_mm_add_pd(a.v, b.v)); }
inline Vec2 operator-(Vec2 a, Vec2 b) noexcept { return Vec2(_mm_sub_pd(a.v, b.v)); }
inline Vec2 operator*(Vec2 a, Vec2 b) noexcept { return Vec2(_mm_mul_pd(a.v, b.v)); }
inline Vec2 operator/(Vec2 a, Vec2 b) noexcept { return Vec2(_mm_div_pd(a.v, b.v)); }
inline Vec2 operator-(Vec2 a) noexcept { return Vec2(_mm_xor_pd(a.v, _mm_set1_pd(-0.0))); }
inline Vec2 min(Vec2 a, Vec2 b) noexcept { return Vec2(_mm_min_pd(a.v, b.v)); }
inline Vec2 max(Vec2 a, Vec2 b) noexcept { return Vec2(_mm_max_pd(a.v, b.v)); }
inline Vec2 sqrt(Vec2 a) noexcept { return Vec2(_mm_sqrt_pd(a.v)); }
inline Vec2 abs(Vec2 a) noexcept { return Vec2(_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)); }
// The magnitude of `magnitude` with the sign of `sign`.
inline Vec2 copySign(Vec2 magnitude, Vec2 sign) noexcept
{
    const __m128d s = _mm_set1_pd(-0.0);
    return Vec2(_mm_or_pd(_mm_andnot_pd(s, magnitude.v), _mm_and_pd(s, sign.v)));
}
// `value` negated where `sign` is negative.
inline Vec2 flipSign(Vec2 value, Vec2 sign) noexcept
{
    return Vec2(_mm_xor_pd(value.v, _mm_and_pd(_mm_set1_pd(-0.0), sign.v)));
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
inline bool allTrue(Vec2 mask) noexcept { return _mm_movemask_pd(mask.v) == 3; }
// Each lane rounded to single precision and back.
inline Vec2 roundToFloat(Vec2 a) noexcept { return Vec2(_mm_cvtps_pd(_mm_cvtpd_ps(a.v))); }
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
template <typename F>
inline Vec2 lanewise(Vec2 a, F f) noexcept
{
    return Vec2::set(f(a.v[0]), f(a.v[1]));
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
inline Vec2 sqrt(Vec2 a) noexcept { return lanewise(a, [](double x) { return std::sqrt(x); }); }
inline Vec2 abs(Vec2 a) noexcept { return lanewise(a, [](double x) { return std::fabs(x); }); }
inline Vec2 copySign(Vec2 m, Vec2 s) noexcept
{
    return lanewise(m, s, [](double x, double y) { return std::copysign(x, y); });
}
inline Vec2 flipSign(Vec2 value, Vec2 sign) noexcept
{
    return lanewise(value, sign, [](double x, double y) { return std::signbit(y) ? -x : x; });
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
inline bool allTrue(Vec2 mask) noexcept { return maskBit(mask.v[0]) && maskBit(mask.v[1]); }
inline Vec2 roundToFloat(Vec2 a) noexcept { return lanewise(a, [](double x) { return double(float(x)); }); }
#endif

inline Vec2 operator+(Vec2 a, double b) noexcept { return a + Vec2::broadcast(b); }
inline Vec2 operator-(Vec2 a, double b) noexcept { return a - Vec2::broadcast(b); }
inline Vec2 operator*(Vec2 a, double b) noexcept { return a * Vec2::broadcast(b); }
inline Vec2 operator*(double a, Vec2 b) noexcept { return Vec2::broadcast(a) * b; }
inline Vec2 operator-(double a, Vec2 b) noexcept { return Vec2::broadcast(a) - b; }
inline Vec2 operator+(double a, Vec2 b) noexcept { return Vec2::broadcast(a) + b; }
inline Vec2 operator/(double a, Vec2 b) noexcept { return Vec2::broadcast(a) / b; }
inline Vec2 operator/(Vec2 a, double b) noexcept { return a / Vec2::broadcast(b); }
// clang-format on

// Broadcast constants of the vector functions. They are kept in memory and initialised at start-up (not as
// compile-time constants), so the compiler reads each as one memory operand instead of rebuilding it from a scalar
// in every use.
struct Constants
{
    Vec2 one, half, two, minusTwo, twenty, expLow, expHigh;
    Vec2 expScale, expShifter, expStepHigh, expStepLow, expTerms[4];
    double expTable[64]; // 2^(j/64)
    Vec2 pi, halfPi, minusPi, sinTerms[9];
    float tanhLimit[4], tanhMinusLimit[4], tanhNumerator[7][4], tanhDenominator[4][4];

    static Constants make() noexcept
    {
        Constants c;
        auto b = [](double x) { return Vec2::broadcast(x); };
        c.one = b(1.0);
        c.half = b(0.5);
        c.two = b(2.0);
        c.minusTwo = b(-2.0);
        c.twenty = b(20.0);
        c.expLow = b(-700.0);
        c.expHigh = b(700.0);
        c.expScale = b(64.0 / 0.693147180559945309417);
        c.expShifter = b(6755399441055744.0); // 1.5 * 2^52: adding it rounds to a whole number
        // ln 2 / 64 in two parts; the high part has few enough bits that n times it is exact.
        c.expStepHigh = b(0.693147180369123816490 / 64.0);
        c.expStepLow = b(1.90821492927058770002e-10 / 64.0);
        const double expCoefficients[4] = {1.0 / 6.0, 1.0 / 24.0, 1.0 / 120.0, 1.0 / 720.0};
        for (int i = 0; i < 4; ++i)
            c.expTerms[i] = b(expCoefficients[i]);
        for (int j = 0; j < 64; ++j)
            c.expTable[j] = std::exp2(double(j) / 64.0);
        c.pi = b(karsvel::pi);
        c.halfPi = b(0.5 * karsvel::pi);
        c.minusPi = b(-karsvel::pi);
        // Taylor series of sin x / x - 1 in x^2, highest first: -1/3!, 1/5!, ..., 1/17!.
        double factorial = 1.0;
        double terms[9];
        for (int n = 1; n <= 9; ++n)
        {
            factorial *= double(2 * n) * double(2 * n + 1);
            terms[n - 1] = (n % 2 == 1 ? -1.0 : 1.0) / factorial;
        }
        for (int i = 0; i < 9; ++i)
            c.sinTerms[i] = b(terms[8 - i]);
        const float numerator[7] = {-2.76076847742355e-16f, 2.00018790482477e-13f, -8.60467152213735e-11f,
                                    5.12229709037114e-08f,  1.48572235717979e-05f, 6.37261928875436e-04f,
                                    4.89352455891786e-03f};
        const float denominator[4] = {1.19825839466702e-06f, 1.18534705686654e-04f, 2.26843463243900e-03f,
                                      4.89352518554385e-03f};
        for (int lane = 0; lane < 4; ++lane)
        {
            c.tanhLimit[lane] = 7.90531110763549805f;
            c.tanhMinusLimit[lane] = -7.90531110763549805f;
            for (int i = 0; i < 7; ++i)
                c.tanhNumerator[i][lane] = numerator[i];
            for (int i = 0; i < 4; ++i)
                c.tanhDenominator[i][lane] = denominator[i];
        }
        return c;
    }
};

inline const Constants constants = Constants::make();

// e^x, relative error within two units in the last place for |x| <= 700 (the argument is clamped there).
inline Vec2 exp(Vec2 x) noexcept
{
    const Constants& k = constants;
#if KARSVEL_HAS_SSE2
    // x = (64 q + j) ln2 / 64 + r with |r| <= ln 2 / 128: e^x = 2^q 2^(j/64) e^r, the middle factor from a table.
    x = min(max(x, k.expLow), k.expHigh);
    const Vec2 shifted = x * k.expScale + k.expShifter;
    const Vec2 n = shifted - k.expShifter;
    const Vec2 r = x - n * k.expStepHigh - n * k.expStepLow;
    const __m128i whole = _mm_sub_epi64(_mm_castpd_si128(shifted.v), _mm_castpd_si128(k.expShifter.v));
    const __m128i j = _mm_and_si128(whole, _mm_set1_epi64x(63));
    const __m128d table = _mm_loadh_pd(_mm_load_sd(k.expTable + _mm_cvtsi128_si32(j)),
                                       k.expTable + _mm_cvtsi128_si32(_mm_unpackhi_epi64(j, j)));
    // 2^q goes straight into the exponent bits: (n - j) / 64 * 2^52 = (n - j) * 2^46.
    const __m128i scaled = _mm_add_epi64(_mm_castpd_si128(table), _mm_slli_epi64(_mm_sub_epi64(whole, j), 46));
    // e^r to degree 6: truncation below 4e-17.
    const Vec2 poly =
        ((((k.expTerms[3] * r + k.expTerms[2]) * r + k.expTerms[1]) * r + k.expTerms[0]) * r + k.half) * r;
    return Vec2(_mm_castsi128_pd(scaled)) + Vec2(_mm_castsi128_pd(scaled)) * ((poly + k.one) * r);
#else
    (void)k;
    return lanewise(x, [](double v) { return std::exp(v); });
#endif
}

inline double exp(double x) noexcept
{
    return exp(Vec2::broadcast(x)).lane0();
}

// tanh(x), absolute error of a few 1e-17 (relative error 2^-52 away from zero).
inline Vec2 tanh(Vec2 x) noexcept
{
    const Constants& k = constants;
    // tanh |x| rounds to 1 in double precision beyond 19.1, so the magnitude is capped at 20.
    const Vec2 e = exp(min(abs(x), k.twenty) * k.minusTwo);
    return copySign((k.one - e) / (k.one + e), x);
}

inline double tanh(double x) noexcept
{
    return tanh(Vec2::broadcast(x)).lane0();
}

// sin(x) for x in [-pi, pi], absolute error below 1e-13.
inline Vec2 sinPi(Vec2 x) noexcept
{
    const Constants& k = constants;
    // Fold onto [-pi/2, pi/2], where sin(pi - x) = sin x.
    x = select(greaterThan(x, k.halfPi), k.pi - x, select(lessThan(x, -k.halfPi), k.minusPi - x, x));
    // Taylor series to x^19: truncation below 5e-16 at pi/2.
    const Vec2 z = x * x;
    Vec2 p = k.sinTerms[0];
    for (int i = 1; i < 9; ++i)
        p = p * z + k.sinTerms[i];
    return x + x * z * p;
}

// Four single-precision lanes: two samples of both channels. Used for the tape's soft clips, where a relative error
// of 3e-7 lies far below anything audible (about -130 dB).
#if KARSVEL_HAS_SSE2
using Float4 = __m128;

inline Float4 toFloat4(Vec2 first, Vec2 second) noexcept
{
    return _mm_movelh_ps(_mm_cvtpd_ps(first.v), _mm_cvtpd_ps(second.v));
}
inline Vec2 lowHalf(Float4 x) noexcept
{
    return Vec2(_mm_cvtps_pd(x));
}
inline Vec2 highHalf(Float4 x) noexcept
{
    return Vec2(_mm_cvtps_pd(_mm_movehl_ps(x, x)));
}

// tanh(x) by a rational function of degree 13 over 6, exact to 3e-7 (the clamp at 7.9053 is where tanh reaches 1
// in single precision).
inline Float4 tanh(Float4 x) noexcept
{
    const Constants& k = constants;
    auto load = [](const float* p) { return _mm_loadu_ps(p); };
    x = _mm_min_ps(_mm_max_ps(x, load(k.tanhMinusLimit)), load(k.tanhLimit));
    const __m128 x2 = _mm_mul_ps(x, x);
    __m128 p = load(k.tanhNumerator[0]);
    for (int i = 1; i < 7; ++i)
        p = _mm_add_ps(_mm_mul_ps(p, x2), load(k.tanhNumerator[i]));
    __m128 q = load(k.tanhDenominator[0]);
    for (int i = 1; i < 4; ++i)
        q = _mm_add_ps(_mm_mul_ps(q, x2), load(k.tanhDenominator[i]));
    return _mm_div_ps(_mm_mul_ps(p, x), q);
}
#else
struct Float4
{
    float v[4];
};
inline Float4 toFloat4(Vec2 first, Vec2 second) noexcept
{
    return {{float(first.lane0()), float(first.lane1()), float(second.lane0()), float(second.lane1())}};
}
inline Vec2 lowHalf(Float4 x) noexcept
{
    return Vec2::set(x.v[0], x.v[1]);
}
inline Vec2 highHalf(Float4 x) noexcept
{
    return Vec2::set(x.v[2], x.v[3]);
}
inline Float4 tanh(Float4 x) noexcept
{
    for (auto& v : x.v)
        v = std::tanh(v);
    return x;
}
#endif

// tanh of two pairs of channels at once, through single precision.
inline void tanhPair(Vec2& first, Vec2& second) noexcept
{
    const Float4 t = tanh(toFloat4(first, second));
    first = lowHalf(t);
    second = highHalf(t);
}
} // namespace karsvel::simd
