#include "engine/chain/OctaveShifter.h"
#include "engine/chain/RealFft.h"
#include "engine/support/SignalMeasures.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using karsvel::OctaveShifter;
namespace sig = karsvel::test::signal;

namespace
{
// The shifter written plainly, step by step, with the framework's FFT and the standard library's
// trigonometry. Its synthesis phases grow without wrapping, held in double precision so that the comparison stays
// meaningful over the test's frames: the fast shifter is held to it.
struct PlainShifter
{
    juce::dsp::FFT fft{12};
    std::vector<float> window = std::vector<float>(4096), input = std::vector<float>(4096),
                       overlap = std::vector<float>(8192), output = std::vector<float>(512),
                       frame = std::vector<float>(8192), lastPhase = std::vector<float>(2049),
                       magnitude = std::vector<float>(2049), phase = std::vector<float>(2049),
                       advance = std::vector<float>(2049);
    std::vector<double> synthPhase = std::vector<double>(2049);
    std::vector<int> peakBelow = std::vector<int>(2049), nearestPeak = std::vector<int>(2049);
    float gain = 2.0f / 3.0f;
    int inputPos = 0, hopCount = 0, outputPos = 0;

    PlainShifter()
    {
        for (int i = 0; i < 4096; ++i)
            window[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * sig::pi * i / 4096.0));
    }

    float process(float x)
    {
        input[size_t(inputPos)] = x;
        inputPos = (inputPos + 1) % 4096;
        const float y = output[size_t(outputPos)];
        hopCount += 1;
        outputPos += 1;
        if (hopCount == 512)
        {
            hopCount = 0;
            outputPos = 0;
            runFrame();
        }
        return y;
    }

    void runFrame()
    {
        std::fill(frame.begin(), frame.end(), 0.0f);
        for (int k = 0; k < 4096; ++k)
            frame[size_t(k)] = input[size_t((inputPos + k) % 4096)] * window[size_t(k)];
        fft.performRealOnlyForwardTransform(frame.data(), true);
        const float twoPi = float(2.0 * sig::pi);
        for (int k = 0; k <= 2048; ++k)
        {
            const float re = frame[size_t(2 * k)], im = frame[size_t(2 * k + 1)];
            magnitude[size_t(k)] = std::sqrt(re * re + im * im);
            phase[size_t(k)] = std::atan2(im, re);
            const float expected = twoPi * float(k) * 512.0f / 4096.0f;
            float dev = phase[size_t(k)] - lastPhase[size_t(k)] - expected;
            lastPhase[size_t(k)] = phase[size_t(k)];
            dev -= twoPi * std::round(dev / twoPi);
            advance[size_t(k)] = 2.0f * (expected + dev);
        }
        for (int k = 0; k <= 2048; ++k)
        {
            bool isPeak = true;
            for (int j = k - 2; j <= k + 2; ++j)
                if (j != k && j >= 0 && j <= 2048 && magnitude[size_t(j)] > magnitude[size_t(k)])
                    isPeak = false;
            peakBelow[size_t(k)] = isPeak ? k : (k > 0 ? peakBelow[size_t(k - 1)] : 0);
        }
        for (int k = 0; k <= 2048; ++k)
        {
            const int lower = peakBelow[size_t(k)];
            int i = k;
            while (i <= 2047 && peakBelow[size_t(i)] == lower)
                ++i;
            const int upper = peakBelow[size_t(i)];
            nearestPeak[size_t(k)] = (upper != lower && std::abs(upper - k) < std::abs(k - lower)) ? upper : lower;
        }
        for (int k = 0; k <= 2048; ++k)
            if (nearestPeak[size_t(k)] == k)
                synthPhase[size_t(k)] += double(advance[size_t(k)]);
        for (int k = 0; k <= 2048; ++k)
        {
            const int p = nearestPeak[size_t(k)];
            if (p != k)
                synthPhase[size_t(k)] = double(phase[size_t(k)]) - double(phase[size_t(p)]) + synthPhase[size_t(p)];
            frame[size_t(2 * k)] = float(magnitude[size_t(k)] * std::cos(synthPhase[size_t(k)]));
            frame[size_t(2 * k + 1)] = float(magnitude[size_t(k)] * std::sin(synthPhase[size_t(k)]));
        }
        for (int k = 2049; k < 4096; ++k)
        {
            frame[size_t(2 * k)] = frame[size_t(2 * (4096 - k))];
            frame[size_t(2 * k + 1)] = -frame[size_t(2 * (4096 - k) + 1)];
        }
        fft.performRealOnlyInverseTransform(frame.data());
        for (int k = 0; k < 4096; ++k)
            overlap[size_t(k)] += frame[size_t(k)] * window[size_t(k)] * gain;
        for (int j = 0; j < 512; ++j)
            output[size_t(j)] = 0.5f * (overlap[size_t(2 * j)] + overlap[size_t(2 * j + 1)]);
        std::copy(overlap.begin() + 1024, overlap.end(), overlap.begin());
        std::fill(overlap.end() - 1024, overlap.end(), 0.0f);
    }
};

std::vector<float> shift(OctaveShifter& s, const std::vector<float>& in)
{
    std::vector<float> out(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = s.processSample(in[i]);
    return out;
}

// Three steady partials and a fading one, as a heads' signal might carry.
std::vector<float> chord(size_t length, double rate)
{
    std::vector<float> x(length);
    for (size_t i = 0; i < length; ++i)
    {
        const double t = double(i) / rate;
        x[i] = float(0.3 * std::sin(2 * sig::pi * 440 * t) + 0.2 * std::sin(2 * sig::pi * 1234.5 * t + 1.0) +
                     0.1 * std::sin(2 * sig::pi * 3000 * t + 2.0) +
                     0.2 * std::exp(-3 * t) * std::sin(2 * sig::pi * 180 * t));
    }
    return x;
}
} // namespace

// The real FFT against the framework's on the same noise: forward bins and the round trip.
TEST(RealFft, MatchesTheFrameworkTransform)
{
    karsvel::RealFft fast;
    fast.prepare(12);
    juce::dsp::FFT reference(12);
    const auto x = sig::noise(4096, 1.0, 21);
    std::vector<float> frame(8192);
    std::copy(x.begin(), x.end(), frame.begin());
    reference.performRealOnlyForwardTransform(frame.data(), true);
    std::vector<float> re(2049), im(2049);
    fast.forward(x.data(), re.data(), im.data());
    double worst = 0.0, largest = 0.0;
    for (int k = 0; k <= 2048; ++k)
    {
        worst = std::max({worst, std::fabs(double(re[size_t(k)]) - frame[size_t(2 * k)]),
                          std::fabs(double(im[size_t(k)]) - frame[size_t(2 * k + 1)])});
        largest = std::max(largest, std::hypot(double(frame[size_t(2 * k)]), double(frame[size_t(2 * k + 1)])));
    }
    // Single-precision transforms of 4096 points: rounding of a few 1e-7 per stage, relative to the largest bin.
    EXPECT_LT(worst / largest, 1e-5);

    std::vector<float> back(4096);
    fast.inverse(re.data(), im.data(), back.data());
    double error = 0.0;
    for (size_t i = 0; i < 4096; ++i)
        error = std::max(error, std::fabs(double(back[i]) - double(x[i])));
    EXPECT_LT(error, 1e-5);
}

// Against the plain shifter over forty frames of a chord. Both work in single precision, with different FFTs and
// different phase arithmetic (angles there, unit phasors here), so phases differ by about 1e-6 radians per frame;
// -70 dB bounds what that can add up to (it measures -77 dB), while any change of the algorithm (locking, advance,
// overlap-add, playback) shows at -20 dB or worse.
TEST(OctaveShifter, MatchesThePlainShifter)
{
    const double rate = 48000.0;
    const auto in = chord(512 * 40, rate);
    OctaveShifter fast;
    fast.prepare();
    PlainShifter plain;
    const auto a = shift(fast, in);
    std::vector<float> b(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        b[i] = plain.process(in[i]);
    EXPECT_LT(sig::relativeErrorDb(a, b, 8192), -70.0);
}

struct ToneCase
{
    double hz, rate;
};

class OctaveShifterTone : public ::testing::TestWithParam<ToneCase>
{
};

// A steady sine comes out one octave up at the level it went in: the squared Hann windows at the synthesis hop of
// 1024 sum to 1.5, which the gain 2/3 brings back to 1, and averaging sample pairs loses only cos(pi 2f / 2 rate)
// (under 0.2 dB here). The input's own frequency is left at the level of the analysis leakage.
TEST_P(OctaveShifterTone, SineComesOutAnOctaveUpAtItsLevel)
{
    const auto [hz, rate] = GetParam();
    const size_t length = size_t(rate * 1.5);
    OctaveShifter s;
    s.prepare();
    const auto out = shift(s, sig::sine(hz, rate, length, 0.5));
    const size_t window = size_t(rate / 10); // 0.1 s: whole cycles of both frequencies in these cases
    const size_t from = length - window;
    const double octave = sig::amplitudeAt(out, 2 * hz, rate, from, window);
    const double original = sig::amplitudeAt(out, hz, rate, from, window);
    EXPECT_NEAR(sig::toDb(octave / 0.5), 0.0, 0.5) << hz;
    EXPECT_LT(sig::toDb(original / 0.5), -40.0) << hz;
}

INSTANTIATE_TEST_SUITE_P(Tones, OctaveShifterTone,
                         ::testing::Values(ToneCase{440, 48000}, ToneCase{220, 44100}, ToneCase{1000, 48000},
                                           ToneCase{3000, 96000}));

TEST(OctaveShifter, SilenceGivesSilence)
{
    OctaveShifter s;
    s.prepare();
    const auto out = shift(s, std::vector<float>(512 * 20, 0.0f));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
}

// Two equally strong partials on bins 100 and 104: bin 102 lies as far from both and locks to the lower, 101 to
// the lower and 103 to the upper one.
TEST(OctaveShifter, BinsLockToTheNearestPeakAndTiesGoLow)
{
    const double rate = 48000.0;
    std::vector<float> in(4096 * 2);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(0.3 * std::sin(2 * sig::pi * 100.0 * double(i) / 4096.0) +
                      0.3 * std::sin(2 * sig::pi * 104.0 * double(i) / 4096.0));
    OctaveShifter s;
    s.prepare();
    shift(s, in);
    (void)rate;
    EXPECT_EQ(s.nearestPeak[100], 100);
    EXPECT_EQ(s.nearestPeak[104], 104);
    EXPECT_EQ(s.nearestPeak[101], 100);
    EXPECT_EQ(s.nearestPeak[102], 100);
    EXPECT_EQ(s.nearestPeak[103], 104);
}

// The synthesis phases are held as unit phasors, so a long session does not lose precision: held as angles and left
// to grow, the phase of the 880 Hz bins would pass a million radians within five minutes, where single precision
// resolves only about a tenth of a radian. After five minutes every phasor is still of unit length and the octave is
// as clean as in the first seconds.
TEST(OctaveShifter, PhasesKeepTheirPrecisionOverALongRun)
{
    const double rate = 48000.0, hz = 440.0;
    OctaveShifter s;
    s.prepare();
    const size_t window = 4800;
    auto purity = [&](const std::vector<float>& out)
    {
        const double octave = sig::amplitudeAt(out, 2 * hz, rate, 0, window);
        return sig::toDb(octave / (std::sqrt(2.0) * sig::rms(out, 0, window)));
    };
    // Steady state after a few seconds.
    std::vector<float> block(window);
    size_t t = 0;
    auto render = [&](size_t samples)
    {
        std::vector<float> out(samples);
        for (size_t i = 0; i < samples; ++i, ++t)
            out[i] = s.processSample(float(0.5 * std::sin(2 * sig::pi * hz * double(t % 48000) / rate)));
        return out;
    };
    render(size_t(rate * 3));
    const double early = purity(render(window));
    render(size_t(rate * 60 * 5));
    const double late = purity(render(window));
    for (int k = 0; k < OctaveShifter::numBins; ++k)
        ASSERT_NEAR(std::hypot(s.synthPhaseRe[size_t(k)], s.synthPhaseIm[size_t(k)]), 1.0, 1e-5) << k;
    // The octave carries all but a small part of the output, early and late alike.
    EXPECT_GT(early, -0.5);
    EXPECT_NEAR(late, early, 0.1);
}

// The octave of a burst comes out `latencySamples` behind it; a frame phase moves the frames within the hop without
// changing the level or the timing of the octave.
TEST(OctaveShifter, LatencyAndFramePhase)
{
    const double rate = 48000.0;
    // A 1 kHz burst with a Hann envelope of 2048 samples, centred at sample 6000.
    std::vector<float> in(16384, 0.0f);
    for (int i = 0; i < 2048; ++i)
        in[size_t(6000 - 1024 + i)] =
            float((0.5 - 0.5 * std::cos(2 * sig::pi * i / 2048.0)) * 0.5 * std::sin(2 * sig::pi * 1000.0 * i / rate));
    auto centre = [](const std::vector<float>& out)
    {
        double sum = 0.0, weighted = 0.0;
        for (size_t i = 0; i < out.size(); ++i)
        {
            sum += double(out[i]) * double(out[i]);
            weighted += double(i) * double(out[i]) * double(out[i]);
        }
        return std::pair{weighted / sum, sum};
    };
    OctaveShifter plain, staggered;
    plain.prepare(0);
    staggered.prepare(256);
    const auto [centreA, energyA] = centre(shift(plain, in));
    const auto [centreB, energyB] = centre(shift(staggered, in));
    // The octave's energy centre lies three quarters of a frame behind the input's (the frame centre reaches the
    // output after two synthesis hops played at double speed), within the spread of one hop.
    EXPECT_NEAR(centreA - 6000.0, double(OctaveShifter::latencySamples), 256.0);
    EXPECT_NEAR(centreB, centreA, 128.0);
    EXPECT_NEAR(sig::toDb(energyB / energyA) / 2.0, 0.0, 0.5);
}
