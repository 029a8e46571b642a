#pragma once

#include "engine/TapeMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Magnetic hysteresis of the tape: the Jiles-Atherton model turns the recording field H into the magnetisation M,
// solved per sample with the explicit midpoint method. Three layers, all inline:
//   - the ops: the Langevin function and the slope dM/dH, on a pair of channels at once;
//   - the kernel: one solver step per sample with its sub-steps, and a loop over a block with the state;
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

// The model's constants, with the combinations the slope uses, broadcast to both channels.
struct Coefficients
{
    Vec2 saturation;           // Ms
    Vec2 negativeSaturation;   // -Ms
    Vec2 reversibleGain;       // c * Ms
    Vec2 irreversibleFraction; // 1 - c
    Vec2 pinningTerm;          // (1 - c) * k
    Vec2 coupling;             // alpha
    Vec2 couplingFeedback;     // c * alpha * Ms

    static Coefficients make(double saturation, double pinning, double reversibility, double coupling) noexcept
    {
        Coefficients k;
        k.saturation = Vec2::broadcast(saturation);
        k.negativeSaturation = Vec2::broadcast(-saturation);
        k.reversibleGain = Vec2::broadcast(reversibility * saturation);
        k.irreversibleFraction = Vec2::broadcast(1.0 - reversibility);
        k.pinningTerm = Vec2::broadcast((1.0 - reversibility) * pinning);
        k.coupling = Vec2::broadcast(coupling);
        k.couplingFeedback = Vec2::broadcast(reversibility * coupling * saturation);
        return k;
    }
};

struct LangevinValue
{
    Vec2 value; // L(x) = coth x - 1/x
    Vec2 slope; // L'(x) = 1/x^2 - coth^2 x + 1
};

// The Langevin function and its derivative. Near 0 both come from their power series (exact to rounding below
// |x| = 0.25); further out from one exponential, arranged so that a single division serves both.
inline LangevinValue langevin(Vec2 x) noexcept
{
    // Series coefficients of coth x - 1/x: 2^2n B_2n / (2n)!, n = 1..8.
    constexpr double c1 = 1.0 / 3.0;
    constexpr double c2 = -1.0 / 45.0;
    constexpr double c3 = 2.0 / 945.0;
    constexpr double c4 = -1.0 / 4725.0;
    constexpr double c5 = 2.0 / 93555.0;
    constexpr double c6 = -1382.0 / 638512875.0;
    constexpr double c7 = 4.0 / 18243225.0;
    constexpr double c8 = -(65536.0 * 3617.0 / 510.0) / 20922789888000.0;
    constexpr double seriesLimit = 0.25;

    const Vec2 a = abs(x);
    const Vec2 y = a * a;
    const Vec2 y2 = y * y;
    const Vec2 y4 = y2 * y2;

    // L(a) = a * P(a^2), L'(a) = Q(a^2) with Q's coefficients (2n - 1) c_n.
    const Vec2 p = ((c1 + y * c2) + y2 * (c3 + y * c4)) + y4 * ((c5 + y * c6) + y2 * (c7 + y * c8));
    const Vec2 q = ((c1 + y * (3.0 * c2)) + y2 * (5.0 * c3 + y * (7.0 * c4))) +
                   y4 * ((9.0 * c5 + y * (11.0 * c6)) + y2 * (13.0 * c7 + y * (15.0 * c8)));
    const Vec2 seriesValue = a * p;

    // With e = exp(-2a): coth a = (1 + e) / (1 - e), coth^2 a - 1 = 4e / (1 - e)^2.
    const Vec2 e = simd::exp(a * -2.0);
    const Vec2 oneMinusE = 1.0 - e;
    const Vec2 inverse = 1.0 / (oneMinusE * a);
    const Vec2 curveValue = ((1.0 + e) * a - oneMinusE) * inverse;
    const Vec2 curveSlope = (oneMinusE * oneMinusE - 4.0 * e * y) * (inverse * inverse);

    const Vec2 nearZero = lessThan(a, Vec2::broadcast(seriesLimit));
    return {copySign(select(nearZero, seriesValue, curveValue), x), select(nearZero, q, curveSlope)};
}

// dM/dH at field h and magnetisation m, for a field moving in `direction` (+1 rising, -1 falling).
inline Vec2 slope(const Coefficients& k, Vec2 h, Vec2 m, Vec2 direction) noexcept
{
    const Vec2 effectiveField = h + k.coupling * m;
    const LangevinValue l = langevin(effectiveField);
    const Vec2 distance = k.saturation * l.value - m; // towards the anhysteretic curve

    Vec2 denominator = direction * k.pinningTerm - k.coupling * distance;
    const Vec2 tiny = lessThan(abs(denominator), Vec2::broadcast(0.000001));
    const Vec2 floorValue =
        select(lessThan(denominator, Vec2()), Vec2::broadcast(-0.000001), Vec2::broadcast(0.000001));
    denominator = select(tiny, floorValue, denominator);

    // The irreversible part only moves the magnetisation towards the anhysteretic curve.
    const Vec2 irreversible = keepWhere(greaterThan(direction * distance, Vec2()), k.irreversibleFraction * distance);

    // (c Ms L' + g (1 - c) distance / D) / (1 - c alpha Ms L'), over one division.
    const Vec2 reversible = k.reversibleGain * l.slope;
    return (reversible * denominator + irreversible) / (denominator * (1.0 - k.couplingFeedback * l.slope));
}

// Sub-steps for a field change: one per 0.6 of field, at least one.
inline int subSteps(double fieldChange) noexcept
{
    const double steps = std::fabs(fieldChange) / fieldPerSubStep;
    if (!(steps > 1.0)) // also for a non-finite change
        return 1;
    if (steps >= double(maxSubSteps))
        return maxSubSteps;
    const int whole = int(steps);
    return double(whole) < steps ? whole + 1 : whole;
}

// One sample: the field moves linearly from `lastField` to `field` across the sample; the magnetisation follows with
// n midpoint sub-steps. Returns the new magnetisation; updates both states.
inline Vec2 step(const Coefficients& k, double sampleRate, Vec2 field, Vec2& magnetisation, Vec2& lastField) noexcept
{
    const Vec2 change = field - lastField;
    const Vec2 rate = change * sampleRate; // field per second
    const Vec2 direction = select(greaterOrEqual(rate, Vec2()), Vec2::broadcast(1.0), Vec2::broadcast(-1.0));
    const int n0 = subSteps(change.lane0());
    const int n1 = subSteps(change.lane1());
    Vec2 m = magnetisation;

    if (n0 == n1)
    {
        const double length = 1.0 / (sampleRate * double(n0)); // sub-step length in seconds
        const Vec2 fullStep = rate * length;
        const Vec2 halfStep = rate * (0.5 * length);
        for (int i = 0; i < n0; ++i)
        {
            const Vec2 startField = lastField + change * (double(i) / double(n0));
            const Vec2 midField = lastField + change * ((double(i) + 0.5) / double(n0));
            const Vec2 midM = m + halfStep * slope(k, startField, m, direction);
            m = m + fullStep * slope(k, midField, midM, direction);
        }
    }
    else
    {
        // The channels need different sub-step counts: each lane runs its own, the other waits.
        const Vec2 counts = Vec2::set(double(n0), double(n1));
        const Vec2 length = 1.0 / (counts * sampleRate);
        const Vec2 fullStep = rate * length;
        const Vec2 halfStep = rate * (length * 0.5);
        const int steps = std::max(n0, n1);
        for (int i = 0; i < steps; ++i)
        {
            const Vec2 index = Vec2::broadcast(double(i));
            const Vec2 startField = lastField + change * (index / counts);
            const Vec2 midField = lastField + change * ((index + 0.5) / counts);
            const Vec2 midM = m + halfStep * slope(k, startField, m, direction);
            const Vec2 next = m + fullStep * slope(k, midField, midM, direction);
            m = select(lessThan(index, counts), next, m);
        }
    }

    // Any non-finite result restarts from 0; the magnetisation never exceeds saturation.
    const Vec2 finite = lessThan(abs(m), Vec2::broadcast(std::numeric_limits<double>::infinity()));
    m = keepWhere(finite, m);
    m = min(max(m, k.negativeSaturation), k.saturation);
    magnetisation = m;
    lastField = field;
    return m;
}

// The kernel over a block: fields in, magnetisations out (in place), both channels per element.
inline void run(const Coefficients& k, double sampleRate, Vec2& magnetisation, Vec2& lastField, Vec2* samples,
                int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = step(k, sampleRate, samples[i], magnetisation, lastField);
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
        const simd::Vec2 out = hysteresis::step(coefficients, sampleRate, field, m, h);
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
            const simd::Vec2 out = hysteresis::step(coefficients, sampleRate, field, m, h);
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
