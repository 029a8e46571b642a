/*
 * Re-fits a room impulse response to a new decay, scaled relative to a reference decay. A scale of
 * one, or unusable input, copies the source. A scale below one keeps the source and steepens its
 * decay after the first 30 ms. A scale above one keeps the first 50 ms and rebuilds a longer tail
 * from seeded noise split into filtered bands, each with its own decay, inter-channel coherence
 * and level, then crossfades it in and fades the end.
 */
#include "engine/dormant/RoomShaping.h"

#include "engine/basics/DspBasics.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace karsvel::roomshaping
{
namespace
{
constexpr double ln1000 = 6.9078; // 60 dB in nepers, as the decay rates use it
constexpr uint64_t noiseSeed = 0x5eed00;

// A band's decay time only shapes anything when it is a positive, finite time; a time of 0 (or a broken one)
// would make its envelope 0 * infinity at the crossover sample.
bool isUsableTime(double seconds) noexcept
{
    return std::isfinite(seconds) && seconds > 0.0;
}

// Multiplies every sample from lo on by exp(q·t). The source falls 60 dB in reference seconds and
// the target in scale·reference seconds, so q is the difference of the two rates. With reference
// 0.25 s and scale 0.5, q = -6.9078·(8 − 4) ≈ -27.6 per second, so a sample 0.1 s past lo keeps
// about 6% of its level.
void shortenTail(juce::AudioBuffer<float>& result, double scale, double reference, int lo, double sr)
{
    const double q = -ln1000 * (1.0 / (scale * reference) - 1.0 / reference);
    const int length = result.getNumSamples();
    for (int ch = 0; ch < result.getNumChannels(); ++ch)
    {
        auto* samples = result.getWritePointer(ch);
        for (int n = lo; n < length; ++n)
            samples[n] = float(samples[n] * std::exp(double(n - lo) * q / sr));
    }
}
} // namespace

bool approximatelyEqual(float a, float b) noexcept
{
    // Exact equality covers equal infinities; otherwise the gap must be below the smallest normal
    // float or one float epsilon of the larger magnitude.
    if (a == b)
        return true;
    const float diff = std::abs(a - b);
    return diff <= std::numeric_limits<float>::min() ||
           diff <= std::numeric_limits<float>::epsilon() * std::max(std::abs(a), std::abs(b));
}

bool isUnitScale(double scale) noexcept
{
    const double diff = std::abs(scale - 1.0);
    return diff <= std::ldexp(1.0, -52) * std::max(1.0, std::abs(scale)) || diff <= std::ldexp(1.0, -1022);
}

void noiseSequences(int engine, int length, std::vector<double>& a, std::vector<double>& b, std::vector<double>& c)
{
    Lcg48 generator;
    // Seeding with the engine index gives each engine different noise, yet every pass for the same
    // engine and length draws the same sequences.
    generator.state = uint64_t(engine) | noiseSeed;
    a.resize(size_t(length));
    b.resize(size_t(length));
    c.resize(size_t(length));

    // The state wraps on 64 bits here; the value only reads bits 16-47, so that is the 48-bit sequence.
    const auto draw = [&generator]
    {
        generator.state = generator.state * Lcg48::multiplier + Lcg48::increment;
        const double u = double(uint32_t(generator.state >> 16)) * (1.0 / 4294967296.0);
        return std::min(u, 0.9999999) * 2.0 - 1.0;
    };
    for (int k = 0; k < length; ++k)
    {
        a[size_t(k)] = draw();
        b[size_t(k)] = draw();
        c[size_t(k)] = draw();
    }
}

double coherence(double bandCentreHz, double spacingMetres) noexcept
{
    // x is the wavenumber at 343 m/s times the spacing. For example, 1000 Hz with 0.1715 m gives x
    // = π, so |sin x / x| falls to about 0.
    const double x = twoPi * bandCentreHz / 343.0 * spacingMetres;
    return x == 0.0 ? 1.0 : std::abs(std::sin(x) / x);
}

bool shapeImpulse(const juce::AudioBuffer<float>& source, int engine, double scale, const BandTimes& bandTimes,
                  const BandLevels& bandLevels, double sr, juce::AudioBuffer<float>& result,
                  const std::function<bool()>& shouldStop)
{
    const auto stopped = [&shouldStop] { return shouldStop && shouldStop(); };

    const int M = source.getNumSamples();
    const int sourceChannels = source.getNumChannels();
    // lo is the 30 ms kept as is, hi the 20 ms crossfade and ap their sum; at 48 kHz these are
    // 1440, 960 and 2400 samples.
    const int lo = int(0.03 * sr);
    const int hi = int(0.02 * sr);
    const int ap = lo + hi;

    if (isUnitScale(scale) || ap >= M || sourceChannels == 0 || !std::isfinite(scale) || scale <= 0.0)
    {
        result.makeCopyOf(source);
        return true;
    }

    const double reference = referenceDecay[size_t(juce::jlimit(0, engineCount - 1, engine))];
    if (scale < 1.0)
    {
        result.makeCopyOf(source);
        shortenTail(result, scale, reference, lo, sr);
        return true;
    }

    // Lengthening: the new length covers the longest scaled band time, at least the source, at most 2 s.
    const int pair = juce::jlimit(0, 2, engine / 2);
    double longest = 0.0;
    for (double t : bandTimes)
        if (isUsableTime(t * scale))
            longest = std::max(longest, t * scale);
    // A scaled band time of 1 s at 48 kHz gives X = 2400 + 48000 = 50400 samples, inside the
    // 96000-sample cap.
    int X = ap + int(longest * sr);
    X = std::max(X, M);
    X = std::min(X, int(2.0 * sr));

    result.setSize(2, X, false, true, false);
    result.clear();
    for (int c = 0; c < 2; ++c)
        result.copyFrom(c, 0, source, std::min(c, sourceChannels - 1), 0, std::min(ap, X));

    std::vector<double> noiseA, noiseB, noiseC;
    noiseSequences(engine, X, noiseA, noiseB, noiseC);
    if (stopped())
        return false;

    std::vector<double> accumulator(static_cast<size_t>(X)), band(static_cast<size_t>(X));
    const int window = std::max(hi, 1);

    for (int c = 0; c < 2; ++c)
    {
        std::fill(accumulator.begin(), accumulator.end(), 0.0);
        // Noise A is shared by both channels and B or C belongs to one channel. Mixing them by rho
        // and sqrt(1 − rho²) sets the channels' correlation to the band's coherence.
        const auto& own = c == 0 ? noiseB : noiseC;

        for (int j = 0; j < bandCount; ++j)
        {
            if (stopped())
                return false;

            const double bandTime = bandTimes[size_t(j)] * scale;
            const double level = bandLevels[size_t(c)][size_t(j)];
            if (!isUsableTime(bandTime) || !std::isfinite(level))
                continue;

            // The centre is capped at 0.45·sr. A fresh filter for each band means no state carries
            // over from the previous band.
            const double f = std::min(0.45 * sr, bandHz[size_t(j)]);
            StereoBiquad filter;
            if (j == 0)
                filter.setButterworthLowPass(1.41 * f, sr);
            else if (j == bandCount - 1)
                filter.setButterworthHighPass(f / 1.41, sr);
            else
                filter.setBandPass(f, sr, 2.82);

            const double rho = coherence(bandHz[size_t(j)], micSpacing[size_t(pair)]);
            const double independent = std::sqrt(std::max(0.0, 1.0 - rho * rho));
            // This per-sample log decay reaches -60 dB after bandTime seconds; before lo the
            // envelope stays at 1.
            const double rate = -ln1000 / (sr * bandTime);

            double energy = 0.0;
            for (int k = 0; k < X; ++k)
            {
                const double z = noiseA[size_t(k)] * rho + own[size_t(k)] * independent;
                const double envelope = k < lo ? 1.0 : std::exp(double(k - lo) * rate);
                const double s = envelope * filter.process(z, 0);
                band[size_t(k)] = s;
                if (k >= lo && k < ap)
                    energy += s * s;
            }

            // Energy is measured only over the 20 ms after lo, so the band's RMS there is scaled
            // to level. A silent or non-finite measurement drops the band.
            const double rms = std::sqrt(energy / double(window));
            if (rms > 0.0 && std::isfinite(rms))
            {
                const double gain = level / rms;
                for (int k = 0; k < X; ++k)
                    accumulator[size_t(k)] += band[size_t(k)] * gain;
            }
        }

        // Raised-cosine crossfade from the source into the rebuilt tail over 20 ms after the first 30 ms.
        const int from = std::min(c, sourceChannels - 1);
        const float* src = source.getReadPointer(from);
        float* out = result.getWritePointer(c);
        for (int i = 0; i + lo < X; ++i)
        {
            // a rises from 0 to 1 over the window and then stays at 1, so past 50 ms only the
            // rebuilt tail remains. Beyond the source's end, the original counts as 0.
            const double a = 0.5 - 0.5 * std::cos(pi * std::min(1.0, double(i) / double(window)));
            const double original = lo + i < M ? double(src[lo + i]) : 0.0;
            out[lo + i] = float(a * accumulator[size_t(lo + i)] + (1.0 - a) * original);
        }
    }

    // Fade the last 30 ms out linearly.
    const int n = std::min(int(0.03 * sr), X);
    for (int c = 0; c < 2; ++c)
    {
        float* out = result.getWritePointer(c);
        for (int m = 0; m < n; ++m)
            out[X - n + m] *= float(1.0 - double(m) / double(n));
    }
    return true;
}
} // namespace karsvel::roomshaping
