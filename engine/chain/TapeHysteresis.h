#pragma once

#include "engine/chain/TapeMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Magnetic hysteresis of the tape: the Jiles-Atherton model turns the recording field H into the magnetisation M,
// solved per sample with the explicit midpoint method. Three layers, all inline:
//   - the ops: the Langevin function (closed form, and a table of its Taylor polynomials for speed) and the slope
//     dM/dH, on a pair of channels at once;
//   - the kernel: one solver sample with its sub-steps (`advance`), and a loop over a block with the state (`run`);
//   - the stage `karsvel::TapeHysteresis` with its constants, preparation, reset and processing.
namespace karsvel::hysteresis
{
using simd::Vec2;

// Largest field change per solver sub-step. The explicit midpoint solver follows the magnetisation accurately while
// each sub-step moves the field by no more than this.
inline constexpr double fieldPerSubStep = 0.6;

// The chain limits the field to +-12, so a sample changes it by at most 24: 40 sub-steps. The cap leaves room above
// that and only guards against fields the chain cannot produce.
inline constexpr int maxSubSteps = 64;

// Number of Taylor terms of the Langevin function around the applied field (see `SlopeExpansion`).
inline constexpr int taylorTerms = 5;

// The model's constants, with the combinations the slope uses, broadcast to both channels.
struct Coefficients
{
    Vec2 saturation;           // Ms
    Vec2 negativeSaturation;   // -Ms
    Vec2 irreversibleFraction; // 1 - c
    Vec2 pinningTerm;          // (1 - c) k
    Vec2 coupling;             // alpha
    Vec2 reversibleGain;       // c Ms
    Vec2 couplingFeedback;     // c alpha Ms
    // Whether D can come near 0 at all: |D| >= (1 - c) k - alpha |distance| and |distance| <= 2 Ms + the solver's
    // overshoot. With the tape's constants it stays above 0.44, so the floor is skipped.
    bool denominatorMayVanish = true;
    // Taylor weights alpha^j / j! (times Ms for the distance): the effective field is h + alpha m, so the Langevin
    // terms become polynomials in m.
    Vec2 distanceWeight[taylorTerms];
    Vec2 curveWeight[taylorTerms - 1];

    static Coefficients make(double saturation, double pinning, double reversibility, double coupling) noexcept
    {
        Coefficients k;
        k.saturation = Vec2::broadcast(saturation);
        k.negativeSaturation = Vec2::broadcast(-saturation);
        k.irreversibleFraction = Vec2::broadcast(1.0 - reversibility);
        k.pinningTerm = Vec2::broadcast((1.0 - reversibility) * pinning);
        k.coupling = Vec2::broadcast(coupling);
        k.reversibleGain = Vec2::broadcast(reversibility * saturation);
        k.couplingFeedback = Vec2::broadcast(reversibility * coupling * saturation);
        k.denominatorMayVanish = (1.0 - reversibility) * pinning <= coupling * 2.5 * saturation + 0.001;
        double taylor = 1.0; // alpha^j / j!
        for (int j = 0; j < taylorTerms; ++j)
        {
            k.distanceWeight[j] = Vec2::broadcast(saturation * taylor);
            if (j < taylorTerms - 1)
                k.curveWeight[j] = Vec2::broadcast(taylor);
            taylor *= coupling / double(j + 1);
        }
        return k;
    }
};

// The Langevin function L(x) = coth x - 1/x and its first four derivatives.
struct LangevinDerivatives
{
    Vec2 d[taylorTerms];
};

// Broadcast constants of the Langevin function, kept in memory (see `simd::Constants`).
struct LangevinConstants
{
    Vec2 seriesLimit, tiny, minusTiny, two, four, six, sixteen, eight, twentyFour, minusTwo;
    // Series of the j-th derivative, in powers of x^2 from the lowest: sum c_n (2n-1)! / (2n-1-j)! x^(2n-1-j),
    // n = 1..7 with c_n = 2^2n B_2n / (2n)!.
    Vec2 series[taylorTerms][7];

    static LangevinConstants make() noexcept
    {
        LangevinConstants c;
        auto b = [](double x) { return Vec2::broadcast(x); };
        c.seriesLimit = b(0.1);
        c.tiny = b(0.000001);
        c.minusTiny = b(-0.000001);
        c.two = b(2.0);
        c.four = b(4.0);
        c.six = b(6.0);
        c.sixteen = b(16.0);
        c.eight = b(8.0);
        c.twentyFour = b(24.0);
        c.minusTwo = b(-2.0);
        const double coefficients[7] = {1.0 / 3.0,     -1.0 / 45.0,           2.0 / 945.0,     -1.0 / 4725.0,
                                        2.0 / 93555.0, -1382.0 / 638512875.0, 4.0 / 18243225.0};
        for (int j = 0; j < taylorTerms; ++j)
        {
            int term = 0;
            for (int n = 1; n <= 7; ++n)
            {
                const int power = 2 * n - 1;
                if (power < j)
                    continue;
                double falling = 1.0;
                for (int f = 0; f < j; ++f)
                    falling *= double(power - f);
                c.series[j][term++] = b(coefficients[n - 1] * falling);
            }
            while (term < 7)
                c.series[j][term++] = Vec2();
        }
        return c;
    }
};

inline const LangevinConstants langevinConstants = LangevinConstants::make();

// Near 0 from the power series (exact to rounding below |x| = 0.1); further out from one exponential and one
// division: with c = coth|x| and s = c^2 - 1 = 1 / sinh^2|x|,
//   L = c - 1/x,   L' = 1/x^2 - s,   L'' = 2cs - 2/x^3,
//   L''' = 6/x^4 - 2s^2 - 4c^2 s,   L'''' = 16cs^2 + 8c^3 s - 24/x^5.
inline LangevinDerivatives langevinDerivatives(Vec2 x) noexcept
{
    const LangevinConstants& k = langevinConstants;
    const Vec2 one = simd::constants.one;
    const Vec2 a = abs(x);
    const Vec2 nearZero = lessThan(a, k.seriesLimit);
    LangevinDerivatives out;

    auto fromSeries = [&](LangevinDerivatives& l)
    {
        const Vec2 y = a * a;
        const Vec2 y2 = y * y;
        const Vec2 y4 = y2 * y2;
        for (int j = 0; j < taylorTerms; ++j)
        {
            const Vec2* c = k.series[j];
            const Vec2 sum = ((c[0] + y * c[1]) + y2 * (c[2] + y * c[3])) + y4 * ((c[4] + y * c[5]) + y2 * c[6]);
            // Odd powers for the even-numbered derivatives (an odd function's).
            l.d[j] = (j % 2 == 0) ? a * sum : sum;
        }
    };
    auto fromCurve = [&](LangevinDerivatives& l)
    {
        const Vec2 e = simd::exp(a * k.minusTwo);
        const Vec2 oneMinusE = one - e;
        const Vec2 q = one / (oneMinusE * a);
        const Vec2 inv = oneMinusE * q;           // 1 / |x|
        const Vec2 overOneMinusE = a * q;         // 1 / (1 - e)
        const Vec2 c = (one + e) * overOneMinusE; // coth |x|
        const Vec2 s = k.four * e * overOneMinusE * overOneMinusE;
        const Vec2 inv2 = inv * inv;
        const Vec2 cs = c * s;
        l.d[0] = c - inv;
        l.d[1] = inv2 - s;
        l.d[2] = k.two * (cs - inv2 * inv);
        l.d[3] = k.six * inv2 * inv2 - k.two * s * s - k.four * c * cs;
        l.d[4] = k.sixteen * cs * s + k.eight * c * c * cs - k.twentyFour * inv2 * inv2 * inv;
    };

    if (!anyTrue(nearZero))
        fromCurve(out);
    else if (allTrue(nearZero))
        fromSeries(out);
    else
    {
        LangevinDerivatives series, curve;
        fromSeries(series);
        fromCurve(curve);
        for (int j = 0; j < taylorTerms; ++j)
            out.d[j] = select(nearZero, series.d[j], curve.d[j]);
    }
    // Computed at |x|: the odd function's even-numbered derivatives change sign with x.
    for (int j = 0; j < taylorTerms; j += 2)
        out.d[j] = flipSign(out.d[j], x);
    return out;
}

struct LangevinValue
{
    Vec2 value; // L(x)
    Vec2 slope; // L'(x)
};

inline LangevinValue langevin(Vec2 x) noexcept
{
    const auto d = langevinDerivatives(x);
    return {d.d[0], d.d[1]};
}

// The slope dM/dH at one applied field h, prepared before the magnetisation m is known. With d = alpha m, the
// Langevin terms at the effective field h + d are their Taylor series around h; |d| <= alpha Ms = 0.0254, so five
// terms leave an error below 1e-9 of the slope. Both become short polynomials in m, which keeps the chain from one
// magnetisation to the next short, and the expansion of one field serves any direction of travel.
struct SlopeExpansion
{
    Vec2 distance[taylorTerms];  // Ms L(h + alpha m) - m: the distance to the anhysteretic curve
    Vec2 curve[taylorTerms - 1]; // L'(h + alpha m)
};

inline SlopeExpansion expandSlope(const Coefficients& k, Vec2 h) noexcept
{
    const auto l = langevinDerivatives(h);
    SlopeExpansion e;
    for (int j = 0; j < taylorTerms; ++j)
        e.distance[j] = k.distanceWeight[j] * l.d[j];
    e.distance[1] = e.distance[1] - simd::constants.one;
    for (int j = 0; j < taylorTerms - 1; ++j)
        e.curve[j] = k.curveWeight[j] * l.d[j + 1];
    return e;
}

// dM/dH for a field moving in `direction` (+1 rising, -1 falling), from the distance to the anhysteretic curve
// Ms L(He) - m and the Langevin slope L'(He) at the effective field:
//   (c Ms L' + g (1 - c) distance / D) / (1 - c alpha Ms L'),   D = direction (1 - c) k - alpha distance,
// with D floored at +-1e-6 and g = 1 only while the magnetisation moves towards the anhysteretic curve.
inline Vec2 slopeFrom(const Coefficients& k, Vec2 distance, Vec2 curve, Vec2 direction) noexcept
{
    const LangevinConstants& c = langevinConstants;
    Vec2 denominator = direction * k.pinningTerm - k.coupling * distance;
    if (k.denominatorMayVanish)
    {
        const Vec2 floorValue = select(lessThan(denominator, Vec2()), c.minusTiny, c.tiny);
        denominator = select(lessThan(abs(denominator), c.tiny), floorValue, denominator);
    }

    const Vec2 irreversible = keepWhere(greaterThan(direction * distance, Vec2()), k.irreversibleFraction * distance);
    // Over one division: numerator and denominator multiplied by D.
    return (k.reversibleGain * curve * denominator + irreversible) /
           (denominator * (simd::constants.one - k.couplingFeedback * curve));
}

// dM/dH at magnetisation m from an expansion.
inline Vec2 slope(const Coefficients& k, const SlopeExpansion& e, Vec2 m, Vec2 direction) noexcept
{
    const Vec2 m2 = m * m;
    const Vec2 m4 = m2 * m2;
    const Vec2 distance =
        (e.distance[0] + m * e.distance[1]) + m2 * (e.distance[2] + m * e.distance[3]) + m4 * e.distance[4];
    const Vec2 curve = (e.curve[0] + m * e.curve[1]) + m2 * (e.curve[2] + m * e.curve[3]);
    return slopeFrom(k, distance, curve, direction);
}

// The Langevin function tabulated for fast evaluation: at fields g = -12.5, -12.375, ..., 12.5 the Taylor coefficients
// L^(k)(g) / k!, k = 0..7. Any effective field within 13 of zero lies within 0.5 of a table point; within the
// chain's +-12 (plus the coupling term) within 0.09, where the eighth-order remainder is below 1e-12 (the function is
// analytic within pi of the real axis). Built once, in extended precision.
struct LangevinTable
{
    static constexpr double first = -12.5;
    static constexpr double spacing = 0.125;
    static constexpr int points = 201;
    static constexpr int terms = 8;
    static constexpr double reach = 13.0; // fields beyond this are evaluated directly

    // Each row: the coefficients of L, then those of L' (k L^(k)(g) / k!, k = 1..7), so that a lookup multiplies
    // nothing.
    static constexpr int rowLength = 2 * terms;
    alignas(64) double rows[points][rowLength];

    static LangevinTable make() noexcept
    {
        LangevinTable t;
        // Series of L about 0: c_n = 2^2n B_2n / (2n)! = (-1)^(n+1) 2 zeta(2n) / pi^2n.
        constexpr int seriesTerms = 40;
        long double c[seriesTerms + 1] = {};
        const long double exact[7] = {1.0L / 3.0L,     -1.0L / 45.0L,           2.0L / 945.0L,     -1.0L / 4725.0L,
                                      2.0L / 93555.0L, -1382.0L / 638512875.0L, 4.0L / 18243225.0L};
        const long double pi = 3.141592653589793238462643383279502884L;
        for (int n = 1; n <= seriesTerms; ++n)
        {
            if (n <= 7)
            {
                c[n] = exact[n - 1];
                continue;
            }
            long double zeta = 0.0L;
            for (int k = 1; k <= 60; ++k)
                zeta += std::pow(1.0L / (long double)k, (long double)(2 * n));
            c[n] = (n % 2 == 1 ? 2.0L : -2.0L) * zeta / std::pow(pi, (long double)(2 * n));
        }
        // Derivatives of coth as polynomials in c = coth x: P_0 = c, P_(k+1) = (1 - c^2) P_k'(c).
        long double poly[terms][terms + 2] = {};
        poly[0][1] = 1.0L;
        for (int k = 0; k + 1 < terms; ++k)
            for (int p = 1; p <= k + 1; ++p)
            {
                const long double d = poly[k][p] * (long double)p; // c^(p-1) from the derivative
                poly[k + 1][p - 1] += d;
                poly[k + 1][p + 1] -= d;
            }

        for (int j = 0; j < points; ++j)
        {
            const long double g = (long double)first + (long double)j * (long double)spacing;
            long double factorial = 1.0L;
            for (int k = 0; k < terms; ++k)
            {
                if (k > 0)
                    factorial *= (long double)k;
                long double value = 0.0L;
                if (std::fabs(g) < 1.5L)
                {
                    // sum over n of c_n (2n-1)! / (2n-1-k)! g^(2n-1-k)
                    for (int n = 1; n <= seriesTerms; ++n)
                    {
                        const int power = 2 * n - 1;
                        if (power < k)
                            continue;
                        long double falling = 1.0L;
                        for (int f = 0; f < k; ++f)
                            falling *= (long double)(power - f);
                        value += c[n] * falling * std::pow(g, (long double)(power - k));
                    }
                }
                else
                {
                    const long double ct = 1.0L / std::tanh(g);
                    long double pk = 0.0L, power = 1.0L;
                    for (int p = 0; p < terms + 2; ++p, power *= ct)
                        pk += poly[k][p] * power;
                    // minus the k-th derivative of 1/x: (-1)^k k! / x^(k+1)
                    value = pk - (k % 2 == 0 ? 1.0L : -1.0L) * factorial / std::pow(g, (long double)(k + 1));
                }
                t.rows[j][k] = double(value / factorial);
                if (k > 0)
                    t.rows[j][terms + k - 1] = double(value / factorial) * double(k);
            }
        }
        return t;
    }
};

inline const LangevinTable langevinTable = LangevinTable::make();

// L and L' near one applied field h, as polynomials in the offset from the nearest table point: with u = h - g, the
// effective field h + alpha m is g + u + alpha m.
struct LocalLangevin
{
    Vec2 offset;                          // u
    Vec2 value[LangevinTable::terms];     // coefficients of L
    Vec2 slope[LangevinTable::terms - 1]; // coefficients of L'
};

// False when a lane's field lies beyond the table's reach.
inline bool localLangevin(Vec2 h, LocalLangevin& out) noexcept
{
    const double h0 = h.lane0(), h1 = h.lane1();
    if (!(std::fabs(h0) < LangevinTable::reach && std::fabs(h1) < LangevinTable::reach))
        return false;
    auto index = [](double x)
    {
        // Nearest point; below the first point the truncation lands on 0 as well.
        const int j = int((x - LangevinTable::first) * (1.0 / LangevinTable::spacing) + 0.5);
        return std::clamp(j, 0, LangevinTable::points - 1);
    };
    const int j0 = index(h0), j1 = index(h1);
    const double* r0 = langevinTable.rows[j0];
    const double* r1 = langevinTable.rows[j1];
    out.offset = h - Vec2::set(LangevinTable::first + j0 * LangevinTable::spacing,
                               LangevinTable::first + j1 * LangevinTable::spacing);
    for (int k = 0; k < LangevinTable::terms; ++k)
        out.value[k] = Vec2::set(r0[k], r1[k]);
    for (int k = 1; k < LangevinTable::terms; ++k)
        out.slope[k - 1] = Vec2::set(r0[LangevinTable::terms + k - 1], r1[LangevinTable::terms + k - 1]);
    return true;
}

// dM/dH from the local polynomials: the same slope as `slope` below, with L and L' evaluated at the effective field.
inline Vec2 localSlope(const Coefficients& k, const LocalLangevin& l, Vec2 m, Vec2 direction) noexcept
{
    const Vec2 d = l.offset + k.coupling * m;
    const Vec2 d2 = d * d;
    const Vec2 d4 = d2 * d2;
    const Vec2* a = l.value;
    const Vec2* b = l.slope;
    const Vec2 L = ((a[0] + d * a[1]) + d2 * (a[2] + d * a[3])) + d4 * ((a[4] + d * a[5]) + d2 * (a[6] + d * a[7]));
    const Vec2 Lp = ((b[0] + d * b[1]) + d2 * (b[2] + d * b[3])) + d4 * ((b[4] + d * b[5]) + d2 * b[6]);
    return slopeFrom(k, k.saturation * L - m, Lp, direction);
}

// Sub-steps for a field change: one per 0.6 of field, at least one.
inline int subSteps(double fieldChange) noexcept
{
    if (std::fabs(fieldChange) <= fieldPerSubStep)
        return 1;
    const double steps = std::fabs(fieldChange) / fieldPerSubStep;
    if (!(steps > 1.0)) // also for a non-finite change
        return 1;
    if (steps >= double(maxSubSteps))
        return maxSubSteps;
    const int whole = int(steps);
    return double(whole) < steps ? whole + 1 : whole;
}

// The magnetisation after one sample whose field moves linearly from `from` by `change`, in n midpoint sub-steps
// per lane. `start` is the expansion at `from`, when it is at hand.
inline Vec2 subStepped(const Coefficients& k, double sampleRate, Vec2 from, Vec2 change, Vec2 m, int n0,
                       int n1) noexcept
{
    const Vec2 rate = change * sampleRate; // field per second
    const Vec2 direction = select(greaterOrEqual(rate, Vec2()), simd::constants.one, -simd::constants.one);
    const Vec2 counts = Vec2::set(double(n0), double(n1));
    const Vec2 perStep = change / counts;            // field change per sub-step
    const Vec2 length = 1.0 / (counts * sampleRate); // sub-step length in seconds
    const Vec2 fullStep = rate * length;
    const Vec2 halfStep = rate * (length * 0.5);
    const int steps = std::max(n0, n1);
    for (int i = 0; i < steps; ++i)
    {
        // The local polynomials depend on the fields only, so they are ready before the magnetisation is.
        const Vec2 index = Vec2::broadcast(double(i));
        const Vec2 startField = from + perStep * index;
        const Vec2 middleField = from + perStep * (index + 0.5);
        Vec2 next;
        LocalLangevin start, middle;
        if (localLangevin(startField, start) && localLangevin(middleField, middle))
        {
            const Vec2 midM = m + halfStep * localSlope(k, start, m, direction);
            next = m + fullStep * localSlope(k, middle, midM, direction);
        }
        else
        {
            const SlopeExpansion startExpansion = expandSlope(k, startField);
            const SlopeExpansion middleExpansion = expandSlope(k, middleField);
            const Vec2 midM = m + halfStep * slope(k, startExpansion, m, direction);
            next = m + fullStep * slope(k, middleExpansion, midM, direction);
        }
        m = n0 == n1 ? next : select(lessThan(index, counts), next, m); // a lane with fewer sub-steps waits
    }
    return m;
}

// Any non-finite result restarts from 0; the magnetisation never exceeds saturation.
inline Vec2 settle(const Coefficients& k, Vec2 m) noexcept
{
    const Vec2 finite = lessThan(abs(m), Vec2::broadcast(std::numeric_limits<double>::infinity()));
    return min(max(keepWhere(finite, m), k.negativeSaturation), k.saturation);
}

// One sample: the field moves linearly from `lastField` to `field` across the sample; the magnetisation follows with
// n midpoint sub-steps. Returns the new magnetisation; updates both states. The common sample, one sub-step in both
// channels within the table's reach, is solved directly; any other goes through `subStepped`.
inline Vec2 advance(const Coefficients& k, double sampleRate, Vec2 field, Vec2& magnetisation, Vec2& lastField) noexcept
{
    const Vec2 from = lastField;
    const Vec2 change = field - from;
    const int n0 = subSteps(change.lane0());
    const int n1 = subSteps(change.lane1());
    Vec2 m = magnetisation;
    LocalLangevin start, middle;
    if (n0 == 1 && n1 == 1 && localLangevin(from, start) && localLangevin(from + change * 0.5, middle))
    {
        const Vec2 rate = change * sampleRate;
        const double length = 1.0 / sampleRate;
        const Vec2 direction = select(greaterOrEqual(rate, Vec2()), simd::constants.one, -simd::constants.one);
        const Vec2 midM = m + (rate * (0.5 * length)) * localSlope(k, start, m, direction);
        m = settle(k, m + (rate * length) * localSlope(k, middle, midM, direction));
    }
    else
    {
        m = settle(k, subStepped(k, sampleRate, from, change, m, n0, n1));
    }
    magnetisation = m;
    lastField = field;
    return m;
}

// The kernel over a block: fields in, magnetisations out (in place), both channels per element.
inline void run(const Coefficients& k, double sampleRate, Vec2& magnetisation, Vec2& lastField, Vec2* samples,
                int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = advance(k, sampleRate, samples[i], magnetisation, lastField);
}
} // namespace karsvel::hysteresis

namespace karsvel
{
// The tape's magnetisation stage: field in, magnetisation out, per channel. Its constants are rewritten by the tape
// model's filter design; its state is two values per channel.
class TapeHysteresis
{
public:
    double saturation = 15.9;
    double pinning = 1.23;
    double reversibility = 0.6;
    double coupling = 0.0016;
    double sampleRate = 96000.0;
    double magnetisation[2] = {0.0, 0.0};
    double lastField[2] = {0.0, 0.0};

    TapeHysteresis() noexcept { setConstants(saturation, pinning, reversibility, coupling); }

    // The rate of the fields (the tape model's oversampled rate); starts from rest.
    void prepare(double fieldSampleRate) noexcept
    {
        sampleRate = fieldSampleRate;
        reset();
    }

    void reset() noexcept
    {
        magnetisation[0] = magnetisation[1] = 0.0;
        lastField[0] = lastField[1] = 0.0;
    }

    void setConstants(double newSaturation, double newPinning, double newReversibility, double newCoupling) noexcept
    {
        saturation = newSaturation;
        pinning = newPinning;
        reversibility = newReversibility;
        coupling = newCoupling;
        coefficients = hysteresis::Coefficients::make(saturation, pinning, reversibility, coupling);
    }

    const hysteresis::Coefficients& getCoefficients() const noexcept { return coefficients; }

    // One sample of both channels.
    simd::Vec2 processSample(simd::Vec2 field) noexcept
    {
        simd::Vec2 m = simd::Vec2::load(magnetisation);
        simd::Vec2 h = simd::Vec2::load(lastField);
        const simd::Vec2 out = hysteresis::advance(coefficients, sampleRate, field, m, h);
        m.store(magnetisation);
        h.store(lastField);
        return out;
    }

    // A block in place: each channel's fields become its magnetisations. One or two channels.
    void process(double* const* channels, int numChannels, int numSamples) noexcept
    {
        simd::Vec2 m = simd::Vec2::load(magnetisation);
        simd::Vec2 h = simd::Vec2::load(lastField);
        const bool stereo = numChannels > 1;
        for (int i = 0; i < numSamples; ++i)
        {
            const simd::Vec2 field = simd::Vec2::set(channels[0][i], stereo ? channels[1][i] : 0.0);
            const simd::Vec2 out = hysteresis::advance(coefficients, sampleRate, field, m, h);
            channels[0][i] = out.lane0();
            if (stereo)
                channels[1][i] = out.lane1();
        }
        m.store(magnetisation);
        h.store(lastField);
    }

private:
    hysteresis::Coefficients coefficients;
};
} // namespace karsvel
