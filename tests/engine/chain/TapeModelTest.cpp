#include "engine/chain/TapeModel.h"
#include "engine/support/SignalMeasures.h"
#include "engine/chain/TapeModelReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

using karsvel::TapeModel;
using karsvel::TapeModelParams;
using karsvel::test::ReferenceTapeModel;
namespace sig = karsvel::test::signal;

namespace
{
// The parameter block the target computation fills for a saturation and a wow/flutter setting in percent.
TapeModelParams tapeParams(double saturationPercent, double wowPercent)
{
    TapeModelParams p;
    p.driveDb = -12.0 + 30.0 * std::clamp(saturationPercent * 0.01, 0.0, 1.0);
    const double w = std::clamp(wowPercent * 0.01, 0.0, 1.0);
    p.wowDepth = 0.015 * w * w * 1.4;
    return p;
}

void prepareAt(TapeModel& model, double hostRate, const TapeModelParams& p)
{
    model.prepare(hostRate);
    model.targetParams = p;
    model.snapToTargets();
}

struct Stereo
{
    std::vector<float> left, right;
};

// Runs the model over whole signals in blocks of 64 oversampled samples (one 32-sample host sub-block). At
// `changeAt` the targets move to `later` and the parameters start gliding.
template <typename Model>
Stereo render(Model& model, Stereo in, int channels, size_t changeAt = SIZE_MAX, const TapeModelParams* later = nullptr)
{
    const size_t total = in.left.size();
    for (size_t start = 0; start < total; start += 64)
    {
        if (start == changeAt && later != nullptr)
        {
            model.targetParams = *later;
            model.paramsPending = true;
        }
        float* pointers[2] = {in.left.data() + start, in.right.data() + start};
        model.process(pointers, channels, int(std::min<size_t>(64, total - start)));
    }
    return in;
}

// A mixture of tones across the band with a swelling envelope, and full-scale white noise.
std::vector<float> tones(double rate, size_t length, double level)
{
    std::vector<float> x(length);
    for (size_t i = 0; i < length; ++i)
    {
        const double t = double(i) / rate;
        const double envelope = 0.5 - 0.5 * std::cos(2.0 * sig::pi * 1.3 * t);
        x[i] = float(level * envelope *
                     (0.5 * std::sin(2 * sig::pi * 110 * t) + 0.3 * std::sin(2 * sig::pi * 661 * t) +
                      0.15 * std::sin(2 * sig::pi * 2500 * t) + 0.05 * std::sin(2 * sig::pi * 9000 * t)));
    }
    return x;
}

struct ReferenceCase
{
    const char* name;
    double hostRate;
    double saturation, wow;           // percent
    double laterSaturation, laterWow; // after half the signal; negative: no change
    int channels;
    bool noiseInput;
    double level;
    bool moveCurve = false; // the later targets also move the head curve and the reversibility
};

class TapeModelAgainstReference : public ::testing::TestWithParam<std::tuple<ReferenceCase, bool>>
{
protected:
    void TearDown() override { TapeModel::allowWideInstructions(true); }
};

// The fast model (both channels in one vector, stage by stage, tabulated Langevin function, soft clips in single
// precision, designs only of what moved) must render what the plain formulas render. The soft clips' single
// precision (relative error up to 3e-7) dominates the difference, which measures between -128 and -135 dB in these
// cases; -115 dB leaves a margin while any change of the sound (a wrong constant, a stage out of order) shows at
// -40 dB or worse.
TEST_P(TapeModelAgainstReference, RendersTheSameAudio)
{
    const auto& c = std::get<0>(GetParam());
    // Both builds of the chain: the baseline instruction set and, where the processor has them, AVX2 with FMA.
    TapeModel::allowWideInstructions(std::get<1>(GetParam()));
    const double rate = 2.0 * c.hostRate;
    const size_t length = size_t(rate * 0.75);
    Stereo in;
    in.left = c.noiseInput ? sig::noise(length, c.level, 7) : tones(rate, length, c.level);
    in.right = c.noiseInput ? sig::noise(length, c.level, 99) : tones(rate * 1.01, length, c.level * 0.8);

    const TapeModelParams first = tapeParams(c.saturation, c.wow);
    TapeModelParams later =
        tapeParams(c.laterSaturation < 0 ? c.saturation : c.laterSaturation, c.laterWow < 0 ? c.wow : c.laterWow);
    if (c.moveCurve)
    {
        // Fields the target computation holds fixed, moved here to glide every design: filters, hysteresis
        // constants and the wow rate, logarithmic and linear glides alike.
        later.bumpGainDb = 6.0;
        later.bumpHz = 30.0;
        later.reversibility = 0.7;
        later.shelfGainDb = -3.0;
        later.emphasisTau = 0.00005;
        later.wowRate = 0.6;
    }
    const size_t changeAt =
        c.laterSaturation < 0 && c.laterWow < 0 && !c.moveCurve ? SIZE_MAX : (length / 2) & ~size_t(63);

    TapeModel fast;
    prepareAt(fast, c.hostRate, first);
    ReferenceTapeModel reference;
    reference.prepare(c.hostRate);
    reference.snap(first);

    const Stereo a = render(fast, in, c.channels, changeAt, &later);
    const Stereo b = render(reference, in, c.channels, changeAt, &later);

    const double leftError = sig::relativeErrorDb(a.left, b.left);
    EXPECT_LT(leftError, -115.0) << c.name;
    if (c.channels > 1)
    {
        const double rightError = sig::relativeErrorDb(a.right, b.right);
        EXPECT_LT(rightError, -115.0) << c.name;
    }
    EXPECT_EQ(fast.paramsPending, reference.paramsPending);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, TapeModelAgainstReference,
    ::testing::Combine(
        ::testing::Values(ReferenceCase{"Defaults", 48000, 40, 30, -1, -1, 2, false, 0.5},
                          ReferenceCase{"CleanAt44k", 44100, 0, 0, -1, -1, 2, false, 0.5},
                          ReferenceCase{"HotNoiseFullWowAt96k", 96000, 100, 100, -1, -1, 2, true, 1.0},
                          ReferenceCase{"FullScaleNoiseFullSaturation", 48000, 100, 0, -1, -1, 2, true, 1.0},
                          ReferenceCase{"SaturationAndWowGlide", 48000, 0, 0, 100, 100, 2, false, 0.8},
                          ReferenceCase{"SaturationGlidesDown", 44100, 90, 60, 10, 20, 2, true, 0.3},
                          ReferenceCase{"Mono", 48000, 70, 50, -1, -1, 1, false, 0.7},
                          ReferenceCase{"EveryDesignGlides", 48000, 40, 30, -1, -1, 2, false, 0.5, true}),
        ::testing::Bool()),
    [](const auto& testInfo)
    { return std::string(std::get<0>(testInfo.param).name) + (std::get<1>(testInfo.param) ? "Wide" : "Baseline"); });

TEST(TapeModel, DesignAtTheDefaultSaturation)
{
    TapeModel model;
    prepareAt(model, 48000, tapeParams(40, 30));
    // Drive table value for reversibility 0.6, and the gains the design derives from drive 0 dB and level 7 dB.
    EXPECT_DOUBLE_EQ(model.driveScale, 1.15);
    EXPECT_NEAR(model.drive, 4.08035, 0.00001);
    EXPECT_NEAR(model.inputGain, 1.77828, 0.00001);
    EXPECT_NEAR(model.makeup, 1.26911, 0.00001);
    EXPECT_NEAR(model.levelSlope, 0.2009, 1e-12);
    EXPECT_NEAR(model.levelNormaliser(), 0.961, 0.0005);
    EXPECT_FLOAT_EQ(model.wowBaseDelay, 576.0f); // 2 x 6 ms at 48 kHz, in model samples
    EXPECT_FLOAT_EQ(model.wowMaxDeviation, 528.0f);
}

TEST(TapeModel, LevelNormaliserAcrossSaturation)
{
    struct Case
    {
        double saturation, normaliser;
    };
    for (const Case c : {Case{0, 0.997}, Case{40, 0.961}, Case{100, 0.402}})
    {
        TapeModel model;
        prepareAt(model, 48000, tapeParams(c.saturation, 0));
        EXPECT_NEAR(model.levelNormaliser(), c.normaliser, 0.0005) << c.saturation;
    }
}

// Total harmonic distortion of a 1 kHz sine (harmonics 2 to 10 against the fundamental), measured after the model
// has settled. More drive into the tape must give more harmonics.
TEST(TapeModel, HarmonicContentRisesWithDrive)
{
    const double rate = 96000.0;
    const size_t length = size_t(rate * 0.6);
    const size_t window = 9600; // 100 cycles of 1 kHz: every harmonic falls on a bin
    double previous = 0.0;
    for (const double saturation : {0.0, 25.0, 50.0, 75.0, 100.0})
    {
        TapeModel model;
        prepareAt(model, rate / 2, tapeParams(saturation, 0));
        Stereo in{sig::sine(1000, rate, length, 0.3), sig::sine(1000, rate, length, 0.3)};
        const Stereo out = render(model, in, 2);
        const size_t from = length - window;
        const double fundamental = sig::amplitudeAt(out.left, 1000, rate, from, window);
        double harmonics = 0.0;
        for (int h = 2; h <= 10; ++h)
            harmonics += std::pow(sig::amplitudeAt(out.left, 1000.0 * h, rate, from, window), 2.0);
        const double thd = std::sqrt(harmonics) / fundamental;
        EXPECT_GT(thd, previous * 1.5) << "saturation " << saturation;
        previous = thd;
    }
    EXPECT_GT(previous, 0.01); // full saturation is clearly audible: above 1 % distortion
}

class TapeModelFullScaleNoise : public ::testing::TestWithParam<double>
{
};

// Full-scale white noise at 100 % saturation drives the field to its +-12 limit with the largest jumps the chain can
// produce. The output stays finite and bounded: the output saturation limits its input to
// (1 + tanh 0.004) / (0.4 (1 - tanh^2 0.004)) < 2.52 and the DC blocker's high-pass at most doubles that, so no
// sample can exceed 5.04.
TEST_P(TapeModelFullScaleNoise, StaysFiniteAndBounded)
{
    const double hostRate = GetParam();
    const size_t length = size_t(2.0 * hostRate * 2.0);
    TapeModel model;
    prepareAt(model, hostRate, tapeParams(100, 100));
    Stereo in{sig::noise(length, 1.0, 3), sig::noise(length, 1.0, 4)};
    const Stereo out = render(model, in, 2);
    float peak = 0.0f;
    for (size_t i = 0; i < length; ++i)
    {
        ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
        peak = std::max({peak, std::fabs(out.left[i]), std::fabs(out.right[i])});
    }
    EXPECT_LT(peak, 5.04f);
    EXPECT_GT(peak, 0.1f); // and it is not silence
    for (const double m : model.hysteresis.magnetisation)
        EXPECT_LE(std::fabs(m), 15.9);
}

INSTANTIATE_TEST_SUITE_P(Rates, TapeModelFullScaleNoise, ::testing::Values(44100.0, 48000.0, 96000.0));

// The delay a steady tone went through, per sample, in model samples. The left channel carries sin(wt) and the
// right cos(wt); both pass the same chain, so (right + i left) is the tone as a complex phasor and its angle gives the
// phase at every sample, unwrapped. The chain's filters add a constant offset.
std::vector<double> measuredDelay(const Stereo& out, double hz, double rate)
{
    std::vector<double> delay(out.left.size());
    double previous = 0.0, unwrap = 0.0;
    for (size_t i = 0; i < out.left.size(); ++i)
    {
        const double a = 2.0 * sig::pi * hz * double(i) / rate;
        // Angle of the output phasor against the generator's.
        const double re = double(out.right[i]) * std::cos(a) + double(out.left[i]) * std::sin(a);
        const double im = double(out.left[i]) * std::cos(a) - double(out.right[i]) * std::sin(a);
        double phase = std::atan2(im, re);
        if (i > 0)
        {
            while (phase + unwrap - previous > sig::pi)
                unwrap -= 2.0 * sig::pi;
            while (phase + unwrap - previous < -sig::pi)
                unwrap += 2.0 * sig::pi;
        }
        previous = phase + unwrap;
        delay[i] = -previous * rate / (2.0 * sig::pi * hz); // a delay of d samples lags the phase by w d
    }
    return delay;
}

Stereo quadratureTone(double hz, double rate, size_t length, double amplitude)
{
    Stereo s{sig::sine(hz, rate, length, amplitude), std::vector<float>(length)};
    for (size_t i = 0; i < length; ++i)
        s.right[i] = float(amplitude * std::cos(2.0 * sig::pi * hz * double(i) / rate));
    return s;
}

TEST(TapeModel, NoWowGivesASteadyDelay)
{
    const double rate = 96000.0;
    const size_t length = size_t(rate * 3.0);
    TapeModel model;
    prepareAt(model, rate / 2, tapeParams(0, 0));
    const Stereo out = render(model, quadratureTone(1000, rate, length, 0.1), 2);
    const auto delay = measuredDelay(out, 1000, rate);
    // Skip the first 0.5 s while the filters settle; then the delay, averaged over each period of the tone (which
    // takes out the ripple of the chain's own harmonics), holds to a thousandth of a sample.
    const size_t period = 96, skip = size_t(rate / 2);
    double lowest = 1e9, highest = -1e9, sum = 0.0;
    for (size_t i = skip; i < delay.size(); ++i)
    {
        sum += delay[i];
        if (i >= skip + period)
            sum -= delay[i - period];
        if (i + 1 >= skip + period)
        {
            lowest = std::min(lowest, sum / double(period));
            highest = std::max(highest, sum / double(period));
        }
    }
    EXPECT_LT(highest - lowest, 0.001);
}

// Full wow/flutter depth: the delay the signal went through must follow the model's modulation exactly as written:
// three periodic components at 0.55, 4.3 and 9.7 times the rate 0.5 (0.275, 2.15 and 4.85 Hz) with amplitudes of
// 0.45, 0.3 and 0.15 times the depth over their angular rates, plus the random drift over 2.6 s segments, soft-limited
// to +-5.5 ms around the 6 ms base. The expected curve is computed here from those formulas.
TEST(TapeModel, FullWowFollowsTheModulationComponents)
{
    const double hostRate = 48000.0, rate = 2 * hostRate;
    const size_t length = size_t(rate * 12.0);
    TapeModel model;
    prepareAt(model, hostRate, tapeParams(0, 100));
    ASSERT_NEAR(model.params.wowDepth, 0.021, 1e-12);
    const Stereo out = render(model, quadratureTone(1000, rate, length, 0.1), 2);
    const auto measured = measuredDelay(out, 1000, rate);

    // The expected line delay of every sample, straight from the formulas.
    std::vector<double> expected(length);
    {
        const double a = 0.021, r = 0.5, dev = 0.0055 * rate, base = 576.0;
        uint64_t state = 31390;
        auto random = [&]
        {
            state = (state * 25214903917ULL + 11) & ((uint64_t(1) << 48) - 1);
            return double(uint32_t(state >> 16)) / 4294967296.0 * 2.0 - 1.0;
        };
        double from = 0.0, to = 0.0, drift = 0.0;
        for (size_t i = 0; i < length; ++i)
        {
            const double t = double(i) / rate;
            const double q = from + (to - from) * (0.5 - 0.5 * std::cos(sig::pi * drift));
            double seconds = 0.0;
            const double rates[3] = {0.55 * r, 4.3 * r, 9.7 * r}, shares[3] = {0.45, 0.3, 0.15};
            for (int k = 0; k < 3; ++k)
                seconds += a * shares[k] / (2 * sig::pi * rates[k]) * std::sin(2 * sig::pi * rates[k] * t);
            seconds += q * a * 0.35 * (1.3 / r) / sig::pi;
            expected[i] = std::tanh(seconds * rate / dev) * dev + base;
            drift += r / (1.3 * rate);
            if (drift >= 1.0)
            {
                drift -= 1.0;
                from = to;
                to = random();
            }
        }
    }

    // The chain's filters add a constant offset and, since the wow moves the pitch by up to about 2.5 %, a term
    // proportional to the delay's slope (their group delay of a few samples times the relative frequency change).
    // Both are fitted; what remains must be the modulation as written, to within 0.05 samples (the float line delay
    // and the small nonlinearity of the chain leave less). A wrong rate or depth is off by many samples.
    const size_t skip = size_t(rate / 2);
    const std::vector<double>& smoothed = expected;
    std::vector<double> slope(measured.size(), 0.0);
    for (size_t j = 1; j + 1 < measured.size(); ++j)
        slope[j] = 0.5 * (expected[j + 1] - expected[j - 1]);
    // Least squares for measured - smoothed = offset + groupDelay * (-slope).
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t j = skip; j + 1 < measured.size(); ++j)
    {
        const double x = -slope[j], y = measured[j] - smoothed[j];
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double groupDelay = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double offset = (sy - groupDelay * sx) / n;
    EXPECT_GT(groupDelay, 0.0);
    EXPECT_LT(groupDelay, 20.0);
    double worst = 0.0, lowest = 1e9, highest = -1e9;
    for (size_t j = skip; j + 1 < measured.size(); ++j)
    {
        const double fitted = smoothed[j] + offset - groupDelay * slope[j];
        worst = std::max(worst, std::fabs(measured[j] - fitted));
        lowest = std::min(lowest, measured[j] - offset);
        highest = std::max(highest, measured[j] - offset);
    }
    EXPECT_LT(worst, 0.05);
    // The modulation really spans milliseconds, and the soft limit holds it within 6 +- 5.5 ms.
    EXPECT_GT(highest - lowest, 0.004 * rate);
    EXPECT_GT(lowest, 0.0005 * rate - 1);
    EXPECT_LT(highest, 0.0115 * rate + 1);
}

// A complete clear leaves the model exactly as a fresh preparation does, so old signal (and the wow and drift
// positions) cannot leak into what comes next.
TEST(TapeModel, ResetStartsFromSilence)
{
    const double hostRate = 48000.0, rate = 2 * hostRate;
    const size_t length = size_t(rate * 0.5);
    TapeModel used;
    prepareAt(used, hostRate, tapeParams(80, 60));
    render(used, Stereo{sig::noise(length, 1.0, 5), sig::noise(length, 1.0, 6)}, 2);
    used.reset();

    TapeModel fresh;
    prepareAt(fresh, hostRate, tapeParams(80, 60));

    const Stereo in{tones(rate, length, 0.5), tones(rate, length, 0.4)};
    const Stereo a = render(used, in, 2);
    const Stereo b = render(fresh, in, 2);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

// A 3 dB drive change glides at the model rate with a 25 ms time constant until within 0.0001 dB: about
// 0.025 s x ln(3 / 0.0001) = 0.258 s. Then the parameters sit exactly on their targets and the redesigns stop.
TEST(TapeModel, ParametersGlideThenSettle)
{
    const double hostRate = 48000.0, rate = 2 * hostRate;
    TapeModel model;
    prepareAt(model, hostRate, tapeParams(40, 0));
    model.targetParams.driveDb = 3.0;
    model.paramsPending = true;
    std::vector<float> silence(64, 0.0f), other(64, 0.0f);
    float* pointers[2] = {silence.data(), other.data()};
    int samples = 0;
    while (model.paramsPending && samples < int(rate))
    {
        model.process(pointers, 2, 1);
        ++samples;
    }
    EXPECT_NEAR(double(samples) / rate, 0.025 * std::log(3.0 / 0.0001), 0.002);
    EXPECT_EQ(model.params.driveDb, 3.0);
    TapeModel designed;
    prepareAt(designed, hostRate, model.params);
    EXPECT_EQ(model.drive, designed.drive);
    EXPECT_EQ(model.makeup, designed.makeup);
    EXPECT_NEAR(model.inputGain, designed.inputGain, 1e-15);
}
} // namespace
