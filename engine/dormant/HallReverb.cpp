/*
 * Sets up a stereo hall reverb for a sample rate without processing audio. prepare sizes every
 * delay line and all-pass from fixed millisecond tables, builds up to 32 early-reflection taps per
 * listener by mirroring a fixed source in a rectangular room (imagesFor feeds
 * buildEarlyReflections), designs the fixed filters, then calls reset, designTone and
 * updateDecayGains in that order. setTargets and applyDensity later change tone, decay and
 * all-pass gains, and every reset replays the same seeded line modulation.
 */
#include "engine/dormant/HallReverb.h"

#include <algorithm>
#include <cmath>

namespace karsvel
{
namespace
{
// Nominal lengths of the 16 late lines; prepare turns each into lineDelays in samples and adds
// room for the modulation swing.
constexpr double lineMs[HallReverb::lineCount] = {31.3, 34.7, 37.9, 41.3, 44.9, 48.7, 52.9, 57.1,
                                                  61.7, 66.7, 72.1, 77.9, 84.1, 90.7, 98.3, 106.1};
constexpr double loopAllPassMs[HallReverb::lineCount] = {3.1, 3.7, 4.3, 4.9, 5.3, 5.9, 6.7, 7.3,
                                                         2.9, 3.3, 4.1, 4.7, 5.1, 5.7, 6.1, 6.9};
// Listener positions (x, y, z) in metres, one per output channel.
constexpr double listeners[2][3] = {{31.0, 6.5, 1.6}, {30.2, 8.1, 1.7}};
// Upper delay limits of the air-absorption groups, milliseconds.
constexpr double airGroupMs[4] = {20.0, 40.0, 65.0, 1e9};
// Low-pass cutoff of each air group, lower for later groups; prepare caps each at 0.45 times the
// rate, so at 22050 Hz group 0 uses 9922.5 Hz.
constexpr double airGroupHz[4] = {15000.0, 10000.0, 7000.0, 4800.0};
// Input diffuser delays in seconds; the second chain's are the first's times 1.13.
constexpr double diffuserSeconds[2][4] = {{0.00713, 0.00529, 0.01691, 0.01273},
                                          {0.0080569, 0.0059777, 0.0191083, 0.0143849}};
// Base gains that prepare restores and applyDensity scales, the scaled values capped at 0.85.
constexpr float diffuserGains[4] = {0.7f, 0.7f, 0.6f, 0.6f};
constexpr float loopAllPassGain = 0.5f;

// The hall: 34 x 22 x 14 m, the source at (2, 11, 1.8), sound at 343 m/s.
constexpr double hallSize[3] = {34.0, 22.0, 14.0};
constexpr double sourcePosition[3] = {2.0, 11.0, 1.8};
constexpr double speedOfSound = 343.0;

constexpr double bodyHz = 280.0;
constexpr double bodyGainDb = -2.8;
constexpr double airShelfGainDb = -3.5;
// The 8th-order Butterworth low-pass as four sections: 2Q of each.
constexpr double lowPassAlphaDivisors[4] = {1.0196, 1.2026, 1.8, 5.1258};

// Fixed seed, so every reset draws the same line points, values and periods.
constexpr uint64_t lineModulationSeed = 18961;

constexpr float minDecaySeconds = 0.5f;
constexpr float maxDecaySeconds = 20.0f;

double distance(const double (&a)[3], const double (&b)[3]) noexcept
{
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
} // namespace

// Visits 5 x 5 x 5 room copies times 8 sign combinations, 1000 candidates, keeping reflection
// orders 1-3 that arrive 5-90 ms after the direct sound. For listener 0 the direct path is about
// 29.35 m; the wall mirror at x = -2 (i = 0, x negative, order 1) is 33.31 m away, giving (33.31 -
// 29.35) / 343 = 11.5 ms and gain 0.8 / 33.31 = 0.024.
std::vector<HallReverb::Image> HallReverb::imagesFor(const double (&listener)[3])
{
    const double direct = distance(sourcePosition, listener);
    std::vector<Image> images;

    // Image order along one axis: |2n| for the image on the source's side, |2n - 1| for the mirrored one.
    const auto axisOrder = [](int n, bool positive) { return positive ? std::abs(2 * n) : std::abs(2 * n - 1); };
    constexpr bool yzSigns[4][2] = {{true, true}, {true, false}, {false, true}, {false, false}};

    for (int i = -2; i <= 2; ++i)
        for (int j = -2; j <= 2; ++j)
            for (int k = -2; k <= 2; ++k)
                for (bool xPositive : {true, false})
                    for (const auto& yz : yzSigns)
                    {
                        const bool yPositive = yz[0], zPositive = yz[1];
                        const double image[3] = {
                            2.0 * hallSize[0] * i + (xPositive ? sourcePosition[0] : -sourcePosition[0]),
                            2.0 * hallSize[1] * j + (yPositive ? sourcePosition[1] : -sourcePosition[1]),
                            2.0 * hallSize[2] * k + (zPositive ? sourcePosition[2] : -sourcePosition[2])};
                        const int order = axisOrder(i, xPositive) + axisOrder(j, yPositive) + axisOrder(k, zPositive);
                        // Order 0 occurs only for the source itself, so it is dropped here.
                        if (order < 1 || order > 3)
                            continue;

                        const double d = distance(image, listener);
                        const double delayMs = (d - direct) / speedOfSound * 1000.0;
                        // The floor mirror (z = -1.8) reaches listener 0 only 0.57 ms after the
                        // direct sound and is dropped; the 90 ms limit keeps taps inside the early
                        // lines, which prepare sizes to 90 ms plus 8 samples.
                        if (delayMs < 5.0 || delayMs > 90.0)
                            continue;

                        images.push_back({delayMs, std::pow(0.8, order) / d});
                    }

    // A stable sort keeps generation order among equal delays, so the same images fill the 32 taps
    // on every call.
    std::stable_sort(images.begin(), images.end(),
                     [](const Image& a, const Image& b) { return a.delayMs < b.delayMs; });
    return images;
}

void HallReverb::buildEarlyReflections()
{
    for (int listener = 0; listener < 2; ++listener)
    {
        const auto images = imagesFor(listeners[listener]);
        const size_t used = std::min(images.size(), size_t(tapCount));

        double energy = 0.0;
        for (size_t t = 0; t < used; ++t)
            energy += images[t].gain * images[t].gain;
        // Scales the used gains so their squares sum to 1; with no qualifying images used is 0 and
        // every tap is reset to silence.
        const double norm = energy > 0.0 ? 1.0 / std::sqrt(energy) : 0.0;

        for (size_t t = 0; t < size_t(tapCount); ++t)
        {
            auto& tap = taps[listener][t];
            if (t >= used)
            {
                tap = {};
                continue;
            }
            const double d = images[t].delayMs;
            // The group counts the limits the delay exceeds: 11.5 ms gives 0, 50 ms gives 2,
            // anything past 65 ms gives 3, since 1e9 is never exceeded.
            tap.group = int(
                std::count_if(std::begin(airGroupMs), std::end(airGroupMs), [d](double limit) { return d > limit; }));
            tap.samples = int(std::nearbyint(d * 0.001 * sampleRate));
            // After normalisation later taps are weighted up: 0.4 at 0 ms, 0.7 at 30 ms, 1 from 60
            // ms on.
            tap.gain = float(images[t].gain * norm * (0.4 + 0.6 * std::min(d / 60.0, 1.0)));
        }
    }
}

void HallReverb::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;

    // 200 ms plus four samples, at least 8: 9604 at 48000 Hz.
    for (auto& line : preDelay)
        line.setSize(std::max(int(std::ceil(0.2 * sampleRate)) + 4, 8));
    for (auto& line : early)
        line.setSize(std::max(reverb::nearestInt(0.09 * sampleRate) + 8, 9));

    buildEarlyReflections();

    for (int g = 0; g < 4; ++g)
        airCoefficients[g] = float(onePoleForFrequency(std::min(0.45 * sampleRate, airGroupHz[g]), sampleRate));

    for (int chain = 0; chain < 2; ++chain)
        for (int i = 0; i < 4; ++i)
        {
            const int delay = std::max(1, reverb::nearestInt(diffuserSeconds[chain][i] * sampleRate));
            // Delay at least one sample; the buffer holds it plus two, never fewer than 8.
            diffusers[size_t(chain)][size_t(i)].setSize(delay, std::max(delay, 6) + 2);
        }

    modulationExcursion = 0.001 * sampleRate;
    for (int i = 0; i < lineCount; ++i)
    {
        lineDelays[i] = lineMs[i] * 0.001 * sampleRate;
        const int length = int(std::ceil(4.0 * modulationExcursion + lineDelays[i])) + 8;
        lines[size_t(i)].setSize(length < 1 ? 8 : length);

        const int delay = std::max(1, reverb::nearestInt(loopAllPassMs[i] * 0.001 * sampleRate));
        loopAllPasses[size_t(i)].setSize(delay, std::max(delay, 6) + 2);
    }

    dampingCoefficients[0] = float(onePoleForFrequency(180.0, sampleRate));
    dampingCoefficients[1] = float(onePoleForFrequency(std::min(0.4 * sampleRate, 3000.0), sampleRate));

    cut.prepare(sampleRate);

    bodyFilter.setPeak(bodyHz, sampleRate, 1.8, bodyGainDb);
    airShelf.setHighShelf(std::min(0.49 * sampleRate, 1400.0), sampleRate, airShelfGainDb);
    for (int s = 0; s < 4; ++s)
        lowPass[s].setLowPass(std::min(0.45 * sampleRate, 9800.0), sampleRate, lowPassAlphaDivisors[s]);

    inputGain.reset(sampleRate, 0.05);
    outputGain.reset(sampleRate, 0.05);
    preDelaySamples.reset(sampleRate, 0.05);

    // With densityApplied back at 1 and base gains restored, applyDensity(1) is a no-op and any
    // other factor rescales from the base values.
    densityApplied = 1.0f;
    for (auto& chain : diffusers)
        for (size_t i = 0; i < 4; ++i)
            chain[i].gain = diffuserGains[i];
    for (auto& allPass : loopAllPasses)
        allPass.gain = loopAllPassGain;

    reset();
    designTone();
    // Reads lineDelays and the loop all-pass delays sized above, so it must stay after the sizing.
    updateDecayGains();
}

void HallReverb::applyDensity(float factor) noexcept
{
    if (factor == densityApplied)
        return;

    densityApplied = factor;
    for (auto& chain : diffusers)
        for (size_t i = 0; i < 4; ++i)
            chain[i].gain = std::min(diffuserGains[i] * factor, 0.85f);
    for (auto& allPass : loopAllPasses)
        allPass.gain = std::min(loopAllPassGain * factor, 0.7f);
}

void HallReverb::updateDecayGains() noexcept
{
    const double T = clampValue(decayCurrent, minDecaySeconds, maxDecaySeconds);
    const double lowT = 1.35 * T;
    // The low band decays 1.35 times longer than T; the high band takes 0.16 T at tone 0 up to
    // 0.62 T at tone 1.
    const double highT = (0.46 * double(clampValue(toneCurrent, 0.0f, 1.0f)) + 0.16) * T;

    for (int i = 0; i < lineCount; ++i)
    {
        const double loopSeconds = (double(loopAllPasses[size_t(i)].delay) + lineDelays[i]) / sampleRate;
        // 10^(-3 x loop / T) makes any loop fall 60 dB after T seconds whatever its length: a 34.4
        // ms loop with T = 2 s gives about 0.888.
        decayGains[0][i] = float(std::pow(10.0, -3.0 * loopSeconds / lowT));
        decayGains[1][i] = float(std::pow(10.0, -3.0 * loopSeconds / T));
        decayGains[2][i] = float(std::pow(10.0, -3.0 * loopSeconds / highT));
    }
    // Low compensation is always sqrt(1 / 1.35), about 0.861; high is 1.3 at tone 0.5 (uncapped
    // 1.60) and about 1.27 at tone 1.
    bandCompensation[0] = float(std::sqrt(T / lowT));
    bandCompensation[1] = float(std::min(std::sqrt(T / highT), 1.3));
}

void HallReverb::setTargets(const Targets& targets, bool snap) noexcept
{
    reverb::setTankTargets(*this, targets, minDecaySeconds, maxDecaySeconds, snap);
    if (snap)
    {
        designTone();
        updateDecayGains();
    }
}

void HallReverb::reset() noexcept
{
    for (auto& line : preDelay)
        line.clear();
    for (auto& line : early)
        line.clear();
    for (auto& chain : diffusers)
        for (auto& allPass : chain)
            allPass.clear();
    for (auto& line : lines)
        line.clear();
    for (auto& allPass : loopAllPasses)
        allPass.clear();

    std::fill(std::begin(airState), std::end(airState), 0.0f);
    std::fill(std::begin(lineState), std::end(lineState), 0.0);
    bandState[0] = bandState[1] = 0.0;

    // Each line gets a random starting point, a random value and a random 0.5-1.3 s period, the same on every reset.
    Lcg48 generator;
    generator.state = lineModulationSeed;
    for (int i = 0; i < lineCount; ++i)
    {
        linePhase[i] = 0.0;
        linePoint[i] = 2.0 * generator.nextUnit() - 1.0;
        lineRandom[i] = generator.nextUnit();
        // Draws go point, value, period for each line in turn, so reordering them changes every
        // line's modulation.
        lineStep[i] = 1.0 / ((0.5 + 0.8 * generator.nextUnit()) * sampleRate);
    }
    lineRandomState = generator.state;

    cut.reset();
    toneFilter.reset();
    bodyFilter.reset();
    for (auto& section : lowPass)
        section.reset();
    airShelf.reset();

    restartFlag = true;
    restartCount = 0;
}

void HallReverb::designTone() noexcept
{
    // Cutoff 2500 Hz at tone 0, about 5477 Hz at 0.5 and 12000 Hz at 1, capped at 0.45 times the
    // rate.
    toneFilter.setButterworthLowPass(std::min(0.45 * sampleRate, 2500.0 * std::pow(4.8, toneCurrent)), sampleRate);
}
} // namespace karsvel
