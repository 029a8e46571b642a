#include "engine/chain/TapeModel.h"

#include <algorithm>
#include <cmath>

namespace karsvel
{
namespace
{
using simd::Vec2;

constexpr double halfPi = 0.5 * pi;
constexpr double ln10Over20 = 0.11512925464970228420; // ln(10) / 20: 10^(x/20) = exp(x * ln10Over20)

// Drive scale against the reversibility: breakpoints and values.
constexpr double driveTableX[8] = {0.55, 0.6, 0.65, 0.7, 0.75, 0.8, 0.9, 0.95};
constexpr double driveTableY[8] = {1.0, 1.15, 1.25, 1.335, 1.42, 1.46, 1.46, 1.43};

double driveScaleFor(double reversibility) noexcept
{
    if (reversibility <= driveTableX[0])
        return 1.0;
    if (reversibility > driveTableX[7])
        return driveTableY[7];
    int i = 0;
    while (i < 7 && driveTableX[i + 1] <= reversibility)
        ++i;
    if (i == 7)
        return driveTableY[7];
    const double t = (reversibility - driveTableX[i]) / (driveTableX[i + 1] - driveTableX[i]);
    return driveTableY[i] + (driveTableY[i + 1] - driveTableY[i]) * t;
}

// The tape's level gains go through the chain's own exp, as the input gain's D^0.6 does, not through the std::pow of
// decibelsToGain: the two differ in the last bits.
double tapeDecibelsToGain(double dB) noexcept
{
    return simd::exp(dB * ln10Over20);
}

struct GlideField
{
    double TapeModelParams::*field;
    bool logarithmic;
    double threshold;
    unsigned groups;
};

// A first-order section's state for both channels, taken from the shared section for a block and stored back.
struct FirstOrderState
{
    Vec2 x1, y1;

    explicit FirstOrderState(const StereoFirstOrder& f) noexcept : x1(Vec2::load(f.x1)), y1(Vec2::load(f.y1)) {}
    void store(StereoFirstOrder& f) const noexcept
    {
        x1.store(f.x1);
        y1.store(f.y1);
    }
    Vec2 process(Vec2 x, Vec2 b0, Vec2 b1, Vec2 a1) noexcept
    {
        const Vec2 y = b0 * x + b1 * x1 - a1 * y1;
        x1 = x;
        y1 = y;
        return y;
    }
};

// The same for a second-order section.
struct BiquadState
{
    Vec2 s1, s2;

    explicit BiquadState(const StereoBiquad& f) noexcept : s1(Vec2::load(f.s1)), s2(Vec2::load(f.s2)) {}
    void store(StereoBiquad& f) const noexcept
    {
        s1.store(f.s1);
        s2.store(f.s2);
    }
    Vec2 process(Vec2 x, Vec2 b0, Vec2 b1, Vec2 b2, Vec2 a1, Vec2 a2) noexcept
    {
        const Vec2 y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

// The input saturation's bias point tanh(0.7 * 0.006) and the output saturation's, with its constants held in
// single precision.
const double inputBias = std::tanh(0.0042);
const double outputSlope = double(0.4f);
const double outputBias = std::tanh(double(0.004f));
const double outputScale = 1.0 / (outputSlope * (1.0 - outputBias * outputBias));
// The output clip's argument is 0.4 z + 0.4 * 0.01 (single-precision constants): around that point p,
// tanh(0.4 z + p) - tanh 0.004 = tanh(0.4 z) (1 - T^2) / (1 + T tanh(0.4 z)) + (T - tanh 0.004), T = tanh p.
const double outputPoint = std::tanh(outputSlope * double(0.01f));
const double outputSpread = 1.0 - outputPoint * outputPoint;
const double outputStep = outputPoint - outputBias;
} // namespace

TapeModel::TapeModel()
{
    driftState.state = driftSeed;
    designFilters();
}

void TapeModel::prepare(double hostSampleRate)
{
    sampleRate = 2.0 * hostSampleRate;
    paramGlide = onePoleForTime(0.025, sampleRate);
    wowBaseDelay = float(2.0 * std::round(0.006 * hostSampleRate));
    wowMaxDeviation = float(0.0055 * sampleRate);
    const auto lineLength = size_t(std::ceil(double(wowBaseDelay) + double(wowMaxDeviation))) + 8;
    for (auto& line : wowLines)
        line.assign(lineLength, 0.0f);
    hysteresis.prepare(sampleRate);
    playbackCutoffHz = 7000.0;
    designFilters();
    reset();
}

void TapeModel::designFilters() noexcept
{
    design(designAll);
}

void TapeModel::snapToTargets() noexcept
{
    params = targetParams;
    designFilters();
    paramsPending = false;
}

void TapeModel::reset() noexcept
{
    for (auto* f : {&emphasis, &deEmphasis, &shelf, &lowSplitOutput, &lowSplitInput, &dcBlock})
        f->reset();
    for (auto* f : {&subsonic, &bump, &dip, &playbackLowPass})
        f->reset();
    hysteresis.reset();
    for (auto& line : wowLines)
        std::fill(line.begin(), line.end(), 0.0f);
    wowWrite = 0;
    wowPhases[0] = wowPhases[1] = wowPhases[2] = 0.0;
    driftPhase = 0.0;
    driftFrom = driftTo = 0.0;
    driftState.state = driftSeed;
}

double TapeModel::levelNormaliser() const noexcept
{
    return 1.0 / std::max(levelSlope * double(drive) * double(makeup), 0.1);
}

void TapeModel::design(unsigned groups) noexcept
{
    const double fs = sampleRate;
    const double K = 2.0 * fs;
    const auto& p = params;

    if (groups & designEmphasis)
    {
        const double kt = K * p.emphasisTau;
        emphasis.b0 = (1.0 + kt) / (1.0 + kt / 10.0);
        emphasis.b1 = (1.0 - kt) / (1.0 + kt / 10.0);
        emphasis.a1 = (1.0 - kt / 10.0) / (1.0 + kt / 10.0);
        deEmphasis.b0 = (1.0 + kt / 10.0) / (1.0 + kt);
        deEmphasis.b1 = (1.0 - kt / 10.0) / (1.0 + kt);
        deEmphasis.a1 = (1.0 - kt) / (1.0 + kt);
    }
    if (groups & designSubsonic)
        subsonic.setHighPass(p.subsonicHz, fs, 1.414);
    if (groups & designBump)
        bump.setPeak(p.bumpHz, fs, 2.0 * p.bumpQ, p.bumpGainDb);
    if (groups & designDip)
        dip.setPeak(p.dipHz, fs, 2.0 * p.dipQ, p.dipGainDb);
    if (groups & designPlayback)
    {
        const double corner = std::min(0.45 * fs, playbackCutoffHz > 0.0 ? playbackCutoffHz : p.fallbackCutoffHz);
        playbackLowPass.setLowPass(corner, fs, 1.1);
    }
    if (groups & designShelf)
        shelf.setHighShelf(std::min(0.49 * fs, p.shelfHz), fs, p.shelfGainDb);
    if (groups & designSplits)
    {
        lowSplitOutput.setLowPass(110.0, fs);
        lowSplitInput.setLowPass(140.0, fs);
        dcBlock.b0 = K / (K + 10.0 * pi);
        dcBlock.b1 = -dcBlock.b0;
        dcBlock.a1 = (10.0 * pi - K) / (K + 10.0 * pi);
    }
    if (groups & designHysteresis)
        hysteresis.setConstants(15.9, 1.23, p.reversibility, 0.0016);
    if (groups & designGains)
    {
        levelSlope = 0.338 * p.reversibility - 0.0019;
        driveScale = driveScaleFor(p.reversibility);
        const double D = tapeDecibelsToGain(p.driveDb);
        const double R = tapeDecibelsToGain(p.tapeLevelDb - 18.0);
        drive = float(driveScale * D / R);
        // D^0.6 / (R * 10^(6/20))
        inputGain = simd::exp(0.6 * p.driveDb * ln10Over20) / (R * 1.9952623149688795);
        const double driven = levelSlope * double(drive);
        makeup = float(std::sqrt((0.35 * driven) * (0.35 * driven) + 1.0) / driven);
    }
    if (groups & designWow)
    {
        const double r = p.wowRate;
        if (r > 0.0)
        {
            // Each component's excursion is its share of the depth over its angular rate, so its pitch deviation
            // depends on the depth alone.
            wowAmplitudes[0] = 0.45 / (twoPi * 0.55 * r);
            wowAmplitudes[1] = 0.3 / (twoPi * 4.3 * r);
            wowAmplitudes[2] = 0.15 / (twoPi * 9.7 * r);
            wowAmplitudes[3] = 0.35 * (1.3 / r) / pi;
        }
        else
        {
            std::fill(std::begin(wowAmplitudes), std::end(wowAmplitudes), 0.0);
        }
        wowIncrements[0] = twoPi * 0.55 * r / fs;
        wowIncrements[1] = twoPi * 4.3 * r / fs;
        wowIncrements[2] = twoPi * 9.7 * r / fs;
        driftIncrement = r / (1.3 * fs);
        wowRotationCos[0] = Vec2::set(std::cos(wowIncrements[0]), std::cos(wowIncrements[1]));
        wowRotationSin[0] = Vec2::set(std::sin(wowIncrements[0]), std::sin(wowIncrements[1]));
        wowRotationCos[1] = Vec2::set(std::cos(wowIncrements[2]), std::cos(pi * driftIncrement));
        wowRotationSin[1] = Vec2::set(std::sin(wowIncrements[2]), std::sin(pi * driftIncrement));
    }
    cacheCoefficients();
}

void TapeModel::cacheCoefficients() noexcept
{
    auto& c = chain;
    auto first = [](const StereoFirstOrder& f, Vec2& b0, Vec2& b1, Vec2& a1)
    {
        b0 = Vec2::broadcast(f.b0);
        b1 = Vec2::broadcast(f.b1);
        a1 = Vec2::broadcast(f.a1);
    };
    auto second = [](const StereoBiquad& f, Vec2& b0, Vec2& b1, Vec2& b2, Vec2& a1, Vec2& a2)
    {
        b0 = Vec2::broadcast(f.b0);
        b1 = Vec2::broadcast(f.b1);
        b2 = Vec2::broadcast(f.b2);
        a1 = Vec2::broadcast(f.a1);
        a2 = Vec2::broadcast(f.a2);
    };
    first(lowSplitInput, c.inB0, c.inB1, c.inA1);
    first(emphasis, c.emB0, c.emB1, c.emA1);
    first(deEmphasis, c.deB0, c.deB1, c.deA1);
    second(subsonic, c.subB0, c.subB1, c.subB2, c.subA1, c.subA2);
    second(bump, c.bumpB0, c.bumpB1, c.bumpB2, c.bumpA1, c.bumpA2);
    second(dip, c.dipB0, c.dipB1, c.dipB2, c.dipA1, c.dipA2);
    second(playbackLowPass, c.lpB0, c.lpB1, c.lpB2, c.lpA1, c.lpA2);
    first(shelf, c.shB0, c.shB1, c.shA1);
    first(lowSplitOutput, c.outB0, c.outB1, c.outA1);
    first(dcBlock, c.dcB0, c.dcB1, c.dcA1);
    c.inputGain = inputGain;
    c.saturationScale = 1.0 / (0.7 * inputGain);
    c.drive = double(drive);
    c.makeup = double(makeup) / 15.9;
    c.mix = params.modelMix;
}

void TapeModel::glideParams() noexcept
{
    static constexpr GlideField fields[] = {
        {&TapeModelParams::emphasisTau, true, 0.0001, designEmphasis},
        {&TapeModelParams::tapeLevelDb, false, 0.0001, designGains},
        {&TapeModelParams::bumpHz, true, 0.0001, designBump},
        {&TapeModelParams::bumpGainDb, false, 0.0001, designBump},
        {&TapeModelParams::bumpQ, false, 0.00001, designBump},
        {&TapeModelParams::subsonicHz, true, 0.0001, designSubsonic},
        {&TapeModelParams::dipHz, true, 0.0001, designDip},
        {&TapeModelParams::dipGainDb, false, 0.0001, designDip},
        {&TapeModelParams::fallbackCutoffHz, true, 0.0001, designPlayback},
        {&TapeModelParams::wowRate, false, 0.000001, designWow},
        {&TapeModelParams::reversibility, false, 0.00001, designHysteresis | designGains},
        {&TapeModelParams::shelfHz, true, 0.0001, designShelf},
        {&TapeModelParams::shelfGainDb, false, 0.0001, designShelf},
        {&TapeModelParams::driveDb, false, 0.0001, designGains},
        {&TapeModelParams::wowDepth, false, 0.000000001, 0u},
        {&TapeModelParams::modelMix, false, 0.0001, 0u},
    };

    bool moved = false;
    unsigned groups = 0;
    for (const auto& f : fields)
    {
        double& current = params.*(f.field);
        const double target = targetParams.*(f.field);
        if (current == target)
            continue;
        moved = true;
        groups |= f.groups;
        if (f.logarithmic)
        {
            // The frequency and time fields glide in the logarithmic domain. The target computation holds them
            // fixed, so this branch only runs if a caller moves them.
            const double distance = (current > 0.0 && target > 0.0) ? std::log(target / current) : 0.0;
            current = std::fabs(distance) <= 0.0001 ? target : current * std::exp(paramGlide * distance);
        }
        else
        {
            current = std::fabs(target - current) <= f.threshold ? target : current + paramGlide * (target - current);
        }
    }
    paramsPending = moved;
    if (moved)
        design(groups); // only what depends on the fields that moved: the rest would come out the same
}

double TapeModel::nextDriftValue() noexcept
{
    return double(driftState.nextBits(32)) * (2.0 / 4294967296.0) - 1.0;
}

bool TapeModel::glideMovesFilters() const noexcept
{
    // Only these fields may move within a run of samples processed stage by stage: they reach the chain through
    // per-sample gains and the wow depth. Any other moving field changes filters, the hysteresis constants or the
    // wow rates.
    TapeModelParams a = params, b = targetParams;
    for (auto* p : {&a, &b})
        p->tapeLevelDb = p->driveDb = p->wowDepth = p->modelMix = 0.0;
    const double* x = &a.emphasisTau;
    const double* y = &b.emphasisTau;
    for (size_t i = 0; i < sizeof(TapeModelParams) / sizeof(double); ++i)
        if (x[i] != y[i])
            return true;
    return false;
}

void TapeModel::process(float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numChannels <= 0 || numSamples <= 0 || wowLines[0].empty())
        return;
    float* left = channels[0];
    float* right = numChannels > 1 ? channels[1] : nullptr;
    int done = 0;
    while (done < numSamples)
    {
        // While a filter design glides, every sample has its own coefficients: run one sample at a time.
        const int length = paramsPending && glideMovesFilters() ? 1 : std::min(chunkLength, numSamples - done);
        processChunk(left + done, right != nullptr ? right + done : nullptr, length);
        done += length;
    }
}

// The chain is compiled twice: for the baseline instruction set and, where the processor has them, with AVX2 and
// fused multiply-add (the same two-lane vectors, shorter dependency chains). Both run the same code.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KARSVEL_WIDE_CHAIN 1
#define KARSVEL_CHAIN_INLINE __attribute__((always_inline)) inline
#else
#define KARSVEL_WIDE_CHAIN 0
#define KARSVEL_CHAIN_INLINE inline
#endif

bool TapeModel::wideInstructions() noexcept
{
#if KARSVEL_WIDE_CHAIN
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return wide && wideAllowed.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

void TapeModel::allowWideInstructions(bool allowed) noexcept
{
    wideAllowed.store(allowed, std::memory_order_relaxed);
}

void TapeModel::processChunk(float* left, float* right, int numSamples) noexcept
{
#if KARSVEL_WIDE_CHAIN
    if (wideInstructions())
    {
        processChunkWide(left, right, numSamples);
        return;
    }
#endif
    processChunkBase(left, right, numSamples);
}

#if KARSVEL_WIDE_CHAIN
__attribute__((target("avx2,fma"), flatten)) void TapeModel::processChunkWide(float* left, float* right,
                                                                              int numSamples) noexcept
{
    processChunkBase(left, right, numSamples);
}
#else
void TapeModel::processChunkWide(float* left, float* right, int numSamples) noexcept
{
    processChunkBase(left, right, numSamples);
}
#endif

KARSVEL_CHAIN_INLINE void TapeModel::processChunkBase(float* left, float* right, int numSamples) noexcept
{
    // The chain runs stage by stage over the chunk: the recursive filters and the hysteresis each in their own short
    // loop, and the soft clips two samples at a time in single precision. Within the chunk the filter coefficients
    // are fixed; the gains a saturation glide moves are taken per sample.
    constexpr int room = chunkLength + 1; // one spare element when the clips take an odd chunk in pairs
    struct SampleGains
    {
        double inputGain, saturationScale, drive, makeup, mix;
    };
    SampleGains gains[chunkLength];
    float delays[chunkLength + 1];
    Vec2 y[room], plain[room], a[room], b[room];

    // Parameter glide, and the wow and flutter components, once per sample. The three periodic components and the
    // drift's blend angle pi * driftPhase run as unit phasors, exact at the chunk's start and rotated by their step
    // per sample; their phases advance alongside as the state to continue from.
    double depth[room], sine1[room], sine2[room], sine3[room], driftCosine[room], driftStart[room], driftSpan[room];
    {
        auto centred = [](double phase) { return phase > pi ? phase - twoPi : phase; };
        Vec2 sin12 = simd::sinPi(Vec2::set(centred(wowPhases[0]), centred(wowPhases[1])));
        Vec2 cos12 = simd::sinPi(Vec2::set(centred(wowPhases[0] + halfPi), centred(wowPhases[1] + halfPi)));
        Vec2 sin3d = simd::sinPi(Vec2::set(centred(wowPhases[2]), pi * driftPhase));
        Vec2 cos3d = simd::sinPi(Vec2::set(centred(wowPhases[2] + halfPi), halfPi - pi * driftPhase));
        for (int i = 0; i < numSamples; ++i)
        {
            if (paramsPending)
                glideParams();
            gains[i] = {chain.inputGain, chain.saturationScale, chain.drive, chain.makeup, chain.mix};
            depth[i] = params.wowDepth;
            sine1[i] = sin12.lane0();
            sine2[i] = sin12.lane1();
            sine3[i] = sin3d.lane0();
            driftCosine[i] = cos3d.lane1();
            driftStart[i] = driftFrom;
            driftSpan[i] = driftTo - driftFrom;

            const Vec2 nextSin12 = sin12 * wowRotationCos[0] + cos12 * wowRotationSin[0];
            cos12 = cos12 * wowRotationCos[0] - sin12 * wowRotationSin[0];
            sin12 = nextSin12;
            const Vec2 nextSin3d = sin3d * wowRotationCos[1] + cos3d * wowRotationSin[1];
            cos3d = cos3d * wowRotationCos[1] - sin3d * wowRotationSin[1];
            sin3d = nextSin3d;
            for (int k = 0; k < 3; ++k)
            {
                wowPhases[k] += wowIncrements[k];
                if (wowPhases[k] >= twoPi)
                    wowPhases[k] -= twoPi;
            }
            driftPhase += driftIncrement;
            if (driftPhase >= 1.0)
            {
                // A new drift segment: the blend angle steps back by pi.
                driftPhase -= 1.0;
                driftFrom = driftTo;
                driftTo = nextDriftValue();
                const Vec2 flip = Vec2::set(1.0, -1.0);
                sin3d = sin3d * flip;
                cos3d = cos3d * flip;
            }
        }
    }

    // The line delay of each sample, two samples at a time: the periodic components and the drift's raised-cosine
    // blend, the deviation saturating softly at its largest excursion, around the base delay.
    {
        for (auto* v : {depth, sine1, sine2, sine3, driftCosine, driftStart, driftSpan})
            v[numSamples] = 0.0;
        const double deviation = double(wowMaxDeviation);
        const auto longest = float(wowLines[0].size()) - 4.0f;
        for (int i = 0; i < numSamples; i += 2)
        {
            if (depth[i] <= 0.0 && depth[i + 1] <= 0.0)
            {
                delays[i] = delays[i + 1] = wowBaseDelay;
                continue;
            }
            const Vec2 blend =
                Vec2::load(driftStart + i) + Vec2::load(driftSpan + i) * (0.5 - 0.5 * Vec2::load(driftCosine + i));
            const Vec2 seconds = Vec2::load(depth + i) *
                                 (wowAmplitudes[0] * Vec2::load(sine1 + i) + wowAmplitudes[1] * Vec2::load(sine2 + i) +
                                  wowAmplitudes[2] * Vec2::load(sine3 + i) + wowAmplitudes[3] * blend);
            const Vec2 m = simd::tanh(seconds * (sampleRate / deviation)) * deviation + double(wowBaseDelay);
            const float m0 = float(m.lane0()), m1 = float(m.lane1());
            delays[i] = depth[i] <= 0.0 ? wowBaseDelay : (m0 < 3.0f ? 3.0f : std::min(m0, longest));
            delays[i + 1] = depth[i + 1] <= 0.0 ? wowBaseDelay : (m1 < 3.0f ? 3.0f : std::min(m1, longest));
        }
    }
    const auto& c = chain;

    // Wow lines: write, then read the modulated tap and the plain one.
    {
        float* line0 = wowLines[0].data();
        float* line1 = wowLines[1].data();
        const int length = int(wowLines[0].size());
        const int plainDelay = int(wowBaseDelay);
        int write = wowWrite;
        for (int i = 0; i < numSamples; ++i)
        {
            line0[write] = left[i];
            line1[write] = right != nullptr ? right[i] : 0.0f;
            int at = write - plainDelay;
            if (at < 0)
                at += length;
            plain[i] = Vec2::set(line0[at], line1[at]);
            y[i] = plain[i];
            if (delays[i] != wowBaseDelay)
            {
                // Catmull-Rom at write - delay; the position stays within one line length behind the write.
                const double position = double(write) - double(delays[i]) + double(length);
                const int whole = int(position);
                const double t = position - double(whole);
                const int i0 = whole >= length ? whole - length : whole;
                const int im1 = i0 == 0 ? length - 1 : i0 - 1;
                const int i1 = i0 + 1 == length ? 0 : i0 + 1;
                const int i2 = i1 + 1 == length ? 0 : i1 + 1;
                const Vec2 xm1 = Vec2::set(line0[im1], line1[im1]);
                const Vec2 x0 = Vec2::set(line0[i0], line1[i0]);
                const Vec2 x1 = Vec2::set(line0[i1], line1[i1]);
                const Vec2 x2 = Vec2::set(line0[i2], line1[i2]);
                const Vec2 tv = Vec2::broadcast(t);
                y[i] = x0 + tv * (0.5 * (x1 - xm1) + tv * ((xm1 - 2.5 * x0 + 2.0 * x1 - 0.5 * x2) +
                                                           tv * (0.5 * (x2 - xm1) + 1.5 * (x0 - x1))));
            }
            if (++write == length)
                write = 0;
        }
        wowWrite = write;
    }
    y[numSamples] = plain[numSamples] = Vec2();

    // Input saturation. The band below 140 Hz: u = y g, l = low(u); s = tanh(l) - l + u. Then the biased soft clip
    // (tanh(0.7 (s + 0.006)) - tanh 0.0042) / (0.7 (1 - tanh^2 0.0042)) / g, written as
    // tanh(0.7 s) / (0.7 (1 + tanh 0.0042 tanh(0.7 s))) / g by the addition theorem, so that no two nearly equal
    // values are subtracted.
    {
        FirstOrderState split(lowSplitInput);
        for (int i = 0; i < numSamples; ++i)
        {
            a[i] = y[i] * gains[i].inputGain;                   // u
            b[i] = split.process(a[i], c.inB0, c.inB1, c.inA1); // l
        }
        split.store(lowSplitInput);
        a[numSamples] = b[numSamples] = Vec2();
        for (int i = 0; i < numSamples; i += 2)
        {
            Vec2 t0 = b[i], t1 = b[i + 1];
            simd::tanhPair(t0, t1);
            Vec2 s0 = 0.7 * (t0 - b[i] + a[i]), s1 = 0.7 * (t1 - b[i + 1] + a[i + 1]);
            simd::tanhPair(s0, s1);
            a[i] = s0 * gains[i].saturationScale / (1.0 + inputBias * s0);
            if (i + 1 < numSamples)
                a[i + 1] = s1 * gains[i + 1].saturationScale / (1.0 + inputBias * s1);
        }
    }

    // Record emphasis, and the field: drive times signal taken in single precision, limited to +-12.
    {
        FirstOrderState emph(emphasis);
        for (int i = 0; i < numSamples; ++i)
        {
            const Vec2 e = emph.process(a[i], c.emB0, c.emB1, c.emA1);
            b[i] = simd::roundToFloat(Vec2::broadcast(gains[i].drive) * simd::roundToFloat(e)) * (1.0 / 12.0);
        }
        emph.store(emphasis);
        b[numSamples] = Vec2();
        for (int i = 0; i < numSamples; i += 2)
        {
            simd::tanhPair(b[i], b[i + 1]);
            b[i] = 12.0 * b[i];
            b[i + 1] = 12.0 * b[i + 1];
        }
    }

    // Magnetisation.
    {
        Vec2 magnetisation = Vec2::load(hysteresis.magnetisation);
        Vec2 lastField = Vec2::load(hysteresis.lastField);
        hysteresis::run(hysteresis.getCoefficients(), hysteresis.sampleRate, magnetisation, lastField, b, numSamples);
        magnetisation.store(hysteresis.magnetisation);
        lastField.store(hysteresis.lastField);
    }

    // Playback: de-emphasis and the head's tone curve, then the split for the output saturation.
    {
        FirstOrderState deEmph(deEmphasis), shelfState(shelf), split(lowSplitOutput);
        BiquadState sub(subsonic), bumpState(bump), dipState(dip), lowPass(playbackLowPass);
        for (int i = 0; i < numSamples; ++i)
        {
            Vec2 t = deEmph.process(b[i] * gains[i].makeup, c.deB0, c.deB1, c.deA1);
            t = sub.process(t, c.subB0, c.subB1, c.subB2, c.subA1, c.subA2);
            t = bumpState.process(t, c.bumpB0, c.bumpB1, c.bumpB2, c.bumpA1, c.bumpA2);
            t = dipState.process(t, c.dipB0, c.dipB1, c.dipB2, c.dipA1, c.dipA2);
            t = lowPass.process(t, c.lpB0, c.lpB1, c.lpB2, c.lpA1, c.lpA2);
            a[i] = shelfState.process(t, c.shB0, c.shB1, c.shA1);  // t
            b[i] = split.process(a[i], c.outB0, c.outB1, c.outA1); // l2
        }
        deEmph.store(deEmphasis);
        shelfState.store(shelf);
        split.store(lowSplitOutput);
        sub.store(subsonic);
        bumpState.store(bump);
        dipState.store(dip);
        lowPass.store(playbackLowPass);
    }

    // Output saturation: z = tanh(0.9 l2) / 0.9 - l2 + t, then the biased soft clip of z, again by the addition
    // theorem around its bias point, and the DC blocker.
    {
        a[numSamples] = b[numSamples] = Vec2();
        for (int i = 0; i < numSamples; i += 2)
        {
            Vec2 t0 = 0.9 * b[i], t1 = 0.9 * b[i + 1];
            simd::tanhPair(t0, t1);
            Vec2 z0 = outputSlope * (t0 * (1.0 / 0.9) - b[i] + a[i]);
            Vec2 z1 = outputSlope * (t1 * (1.0 / 0.9) - b[i + 1] + a[i + 1]);
            simd::tanhPair(z0, z1);
            a[i] = (z0 * outputSpread / (1.0 + outputPoint * z0) + outputStep) * outputScale;
            a[i + 1] = (z1 * outputSpread / (1.0 + outputPoint * z1) + outputStep) * outputScale;
        }
        FirstOrderState dc(dcBlock);
        for (int i = 0; i < numSamples; ++i)
        {
            const Vec2 r = dc.process(a[i], c.dcB0, c.dcB1, c.dcA1);
            const Vec2 out = plain[i] + gains[i].mix * (r - plain[i]);
            left[i] = float(out.lane0());
            if (right != nullptr)
                right[i] = float(out.lane1());
        }
        dc.store(dcBlock);
    }
}
} // namespace karsvel
