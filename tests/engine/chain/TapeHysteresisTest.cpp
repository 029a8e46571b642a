#include "engine/chain/TapeHysteresis.h"
#include "engine/chain/TapeModelReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using karsvel::TapeHysteresis;
using karsvel::simd::Vec2;
using karsvel::test::ReferenceHysteresis;
namespace hyst = karsvel::hysteresis;

namespace
{
// L(x) = coth x - 1/x and its derivatives in extended precision: from the series near 0, else from
// coth^(k) = P_k(coth x), P_0 = c, P_(k+1) = (1 - c^2) P_k'.
long double exactDerivative(long double x, int k)
{
    if (std::fabs(x) < 0.5L)
    {
        const long double c[10] = {1.0L / 3,
                                   -1.0L / 45,
                                   2.0L / 945,
                                   -1.0L / 4725,
                                   2.0L / 93555,
                                   -1382.0L / 638512875,
                                   4.0L / 18243225,
                                   -3617.0L / 162820783125.0L,
                                   87734.0L / 38979295480125.0L,
                                   -349222.0L / 1531329465290625.0L};
        long double sum = 0.0L;
        for (int n = 1; n <= 10; ++n)
        {
            const int power = 2 * n - 1;
            if (power < k)
                continue;
            long double falling = 1.0L;
            for (int f = 0; f < k; ++f)
                falling *= (long double)(power - f);
            sum += c[n - 1] * falling * std::pow(x, (long double)(power - k));
        }
        return sum;
    }
    long double poly[6][8] = {};
    poly[0][1] = 1.0L;
    for (int j = 0; j < 5; ++j)
        for (int p = 1; p <= j + 1; ++p)
        {
            poly[j + 1][p - 1] += poly[j][p] * p;
            poly[j + 1][p + 1] -= poly[j][p] * p;
        }
    const long double c = 1.0L / std::tanh(x);
    long double value = 0.0L, power = 1.0L;
    for (int p = 0; p < 8; ++p, power *= c)
        value += poly[k][p] * power;
    long double factorial = 1.0L;
    for (int f = 2; f <= k; ++f)
        factorial *= f;
    return value - (k % 2 == 0 ? 1.0L : -1.0L) * factorial / std::pow(x, (long double)(k + 1));
}

TEST(TapeHysteresisOps, LangevinDerivativesMatchExtendedPrecision)
{
    for (const double x : {-11.0, -3.0, -0.5, -0.0999, 1e-9, 0.00005, 0.01, 0.0999, 0.1, 0.3, 1.0, 2.5, 7.0, 12.03})
    {
        const auto d = hyst::langevinDerivatives(Vec2::set(x, -x));
        for (int k = 0; k < hyst::taylorTerms; ++k)
        {
            const long double expected = exactDerivative(x, k);
            // L and L' to 1e-13: just above the series limit 0.1 the closed form subtracts 1/x from coth x, about
            // 300 times larger than L. The higher derivatives enter only multiplied by (alpha m)^k / k! <= 3.2e-4, so
            // 1e-7 is ample.
            const double tolerance = k < 2 ? 1e-13 : 1e-7;
            EXPECT_NEAR(d.d[k].lane0(), double(expected), tolerance) << "x " << x << " k " << k;
            EXPECT_NEAR(d.d[k].lane1(), double((k % 2 == 0 ? -1 : 1) * expected), tolerance) << "x " << -x;
        }
    }
}

// The tabulated polynomials give L at any effective field within the table's reach to 1e-12 and L' to 1e-10 (the
// eighth-order remainder, and one order less for the derivative); L' enters the slope times c Ms = 9.5, so the slope
// is exact to 1e-9.
TEST(TapeHysteresisOps, TabulatedLangevinMatchesExtendedPrecision)
{
    const auto k = hyst::Coefficients::make(15.9, 1.23, 0.6, 0.0016);
    double worstValue = 0.0, worstSlope = 0.0;
    for (int i = 0; i <= 2000; ++i)
    {
        const double h = -12.9 + 25.8 * i / 2000.0;
        for (const double m : {-15.9, -3.0, 0.0, 7.5, 15.9})
        {
            hyst::LocalLangevin local;
            ASSERT_TRUE(hyst::localLangevin(Vec2::broadcast(h), local));
            const double d = local.offset.lane0() + 0.0016 * m;
            double value = 0.0, slope = 0.0, power = 1.0;
            for (int j = 0; j < hyst::LangevinTable::terms; ++j, power *= d)
            {
                value += local.value[j].lane0() * power;
                if (j < hyst::LangevinTable::terms - 1)
                    slope += local.slope[j].lane0() * power;
            }
            const long double he = (long double)h + 0.0016L * m;
            worstValue = std::max(worstValue, std::fabs(value - double(exactDerivative(he, 0))));
            worstSlope = std::max(worstSlope, std::fabs(slope - double(exactDerivative(he, 1))));
        }
    }
    (void)k;
    EXPECT_LT(worstValue, 1e-12);
    EXPECT_LT(worstSlope, 1e-10);
    hyst::LocalLangevin beyond;
    EXPECT_FALSE(hyst::localLangevin(Vec2::set(0.0, 13.5), beyond));
}

TEST(TapeHysteresisOps, SubStepCounts)
{
    struct Case
    {
        double change;
        int steps;
    };
    for (const Case c :
         {Case{0.0, 1}, Case{0.6, 1}, Case{-0.61, 2}, Case{2.0, 4}, Case{2.4, 4}, Case{2.41, 5}, Case{24.0, 40},
          Case{1000.0, hyst::maxSubSteps}, Case{std::numeric_limits<double>::quiet_NaN(), 1}})
        EXPECT_EQ(hyst::subSteps(c.change), c.steps) << c.change;
}

std::vector<double> renderStage(TapeHysteresis& stage, const std::vector<double>& left,
                                const std::vector<double>& right)
{
    std::vector<double> a = left, b = right;
    double* channels[2] = {a.data(), b.data()};
    stage.process(channels, 2, int(a.size()));
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<double> renderReference(ReferenceHysteresis reference, const std::vector<double>& fields)
{
    std::vector<double> out;
    for (const double h : fields)
        out.push_back(reference.process(h));
    return out;
}

std::vector<double> randomFields(size_t length, double largestChange, uint32_t seed, double limit = 12.0)
{
    std::vector<double> h(length);
    double value = 0.0;
    for (auto& v : h)
    {
        seed = seed * 1664525u + 1013904223u;
        value = std::clamp(value + largestChange * (double(seed) / 2147483648.0 - 1.0), -limit, limit);
        v = value;
    }
    return h;
}

TEST(TapeHysteresis, ConstantFieldKeepsTheMagnetisation)
{
    TapeHysteresis stage;
    stage.prepare(96000);
    const auto ramp = renderStage(stage, std::vector<double>(100, 3.0), std::vector<double>(100, -3.0));
    const double held[2] = {stage.magnetisation[0], stage.magnetisation[1]};
    const auto same = renderStage(stage, std::vector<double>(50, 3.0), std::vector<double>(50, -3.0));
    EXPECT_EQ(same[0], held[0]);
    EXPECT_EQ(same[50], held[1]);
    EXPECT_EQ(same[49], held[0]);
    (void)ramp;
}

TEST(TapeHysteresis, ZeroFieldFromRestStaysZero)
{
    TapeHysteresis stage;
    stage.prepare(96000);
    const auto out = renderStage(stage, std::vector<double>(64, 0.0), std::vector<double>(64, 0.0));
    for (const double m : out)
        EXPECT_EQ(m, 0.0);
}

// A slowly rising then falling field traces a loop: on the way down the magnetisation stays above the rising
// branch's value at the same field.
TEST(TapeHysteresis, SlowSineTracesALoop)
{
    TapeHysteresis stage;
    stage.prepare(96000);
    const int period = 9600; // 10 Hz
    std::vector<double> field(size_t(period) * 3);
    for (size_t i = 0; i < field.size(); ++i)
        field[i] = 4.0 * std::sin(2.0 * 3.14159265358979 * double(i) / period);
    const auto out = renderStage(stage, field, field);
    // Third cycle: rising through 0 at 2 periods, falling through 0 at 2.5 periods.
    const size_t rising = size_t(2 * period), falling = size_t(2 * period + period / 2);
    EXPECT_GT(out[falling], out[rising] + 0.5);
    // And at +2 on both branches.
    const size_t risingAtTwo = size_t(2 * period + period / 12), fallingAtTwo = size_t(2 * period + 5 * period / 12);
    EXPECT_NEAR(field[risingAtTwo], field[fallingAtTwo], 1e-9);
    EXPECT_GT(out[fallingAtTwo], out[risingAtTwo]);
}

// For fields whose change per sample stays within 2.4 (at most four sub-steps, which is every ordinary signal) the
// stage gives what the solver with four sub-steps at most gives: the raised cap changes nothing there.
// Both channels take their own sub-step counts.
TEST(TapeHysteresis, OrdinaryFieldsMatchTheFourStepSolver)
{
    TapeHysteresis stage;
    stage.prepare(96000);
    const auto left = randomFields(20000, 2.4, 3);
    const auto right = randomFields(20000, 0.5, 4);
    const auto out = renderStage(stage, left, right);
    ReferenceHysteresis reference;
    reference.sampleRate = 96000;
    reference.maxSubSteps = 4;
    const auto expectedLeft = renderReference(reference, left);
    const auto expectedRight = renderReference(reference, right);
    double worst = 0.0;
    for (size_t i = 0; i < left.size(); ++i)
        worst =
            std::max({worst, std::fabs(out[i] - expectedLeft[i]), std::fabs(out[left.size() + i] - expectedRight[i])});
    // The tabulated Langevin terms differ from the closed form by below 1e-10; over 20000 samples the solver keeps
    // the difference below 1e-8 of saturation.
    EXPECT_LT(worst, 15.9e-8);
}

// The largest field changes the chain can make (100 % saturation with bright input swings the field between its
// +-12 limits from one sample to the next) need up to 40 sub-steps of 0.6 to follow the magnetisation. Held to the
// same solver run with sub-steps of 0.01 (60 times finer), the stage stays within a small fraction of saturation,
// while the solver capped at four sub-steps (15 times longer steps, beyond the midpoint method's stable range for
// this equation) lands far off.
TEST(TapeHysteresis, LargeFieldJumpsStayAccurateAndStable)
{
    std::vector<double> field(4000);
    uint32_t seed = 77;
    for (auto& h : field)
    {
        seed = seed * 1664525u + 1013904223u;
        h = (seed >> 31) != 0 ? 12.0 : -12.0; // full swings of 24
    }
    TapeHysteresis stage;
    stage.prepare(96000);
    const auto out = renderStage(stage, field, field);

    ReferenceHysteresis fine;
    fine.sampleRate = 96000;
    fine.fieldPerSubStep = 0.01;
    fine.maxSubSteps = 100000;
    const auto truth = renderReference(fine, field);
    ReferenceHysteresis capped;
    capped.sampleRate = 96000;
    capped.maxSubSteps = 4;
    const auto coarse = renderReference(capped, field);

    double stageError = 0.0, cappedError = 0.0;
    for (size_t i = 0; i < field.size(); ++i)
    {
        stageError = std::max(stageError, std::fabs(out[i] - truth[i]));
        cappedError = std::max(cappedError, std::fabs(coarse[i] - truth[i]));
        ASSERT_TRUE(std::isfinite(out[i]));
    }
    EXPECT_LT(stageError, 0.01 * 15.9);
    EXPECT_GT(cappedError, 10.0 * stageError);
}

// A non-finite field gives a finite magnetisation (0) and the stage recovers with the next finite field.
TEST(TapeHysteresis, NonFiniteFieldRestartsFromZero)
{
    TapeHysteresis stage;
    stage.prepare(96000);
    std::vector<double> field = {1.0, 2.0, std::numeric_limits<double>::quiet_NaN(), 0.5, 1.0, 1.5};
    std::vector<double> other = {1.0, 2.0, std::numeric_limits<double>::infinity(), 0.5, 1.0, 1.5};
    const auto out = renderStage(stage, field, other);
    for (const double m : out)
        EXPECT_TRUE(std::isfinite(m));
    EXPECT_EQ(out[2], 0.0);
    EXPECT_EQ(out[8], 0.0);
    EXPECT_NE(out[5], 0.0);
    EXPECT_LE(std::fabs(out[5]), 15.9);
}
} // namespace
