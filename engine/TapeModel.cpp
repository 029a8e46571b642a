#include "engine/TapeModel.h"

#include <algorithm>
#include <cmath>

namespace karsvel
{
namespace
{
using simd::Vec2;

constexpr double pi = 3.14159265358979323846;
constexpr double halfPi = 1.57079632679489661923;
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

double decibelsToGain(double dB) noexcept { return simd::exp(dB * ln10Over20); }

// Audio-cookbook peaking section with the given alpha.
void designPeak(StereoBiquad& f, double hz, double gainDb, double alphaDivisor, double rate) noexcept
{
    const double w = twoPi * hz / rate;
    const double A = std::pow(10.0, gainDb / 40.0);
    const double alpha = std::sin(w) / alphaDivisor;
    const double a0 = 1.0 + alpha / A;
    f.b0 = (1.0 + alpha * A) / a0;
    f.b1 = -2.0 * std::cos(w) / a0;
    f.b2 = (1.0 - alpha * A) / a0;
    f.a1 = f.b1;
    f.a2 = (1.0 - alpha / A) / a0;
}

// One-pole low-pass by the bilinear transform without pre-warping, time constant tau.
void designLowSplit(StereoFirstOrder& f, double tau, double K) noexcept
{
    f.b0 = f.b1 = 1.0 / (1.0 + K * tau);
    f.a1 = (1.0 - K * tau) / (1.0 + K * tau);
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
const double outputOffset = double(0.01f);
const double outputBias = std::tanh(double(0.004f));
const double outputScale = 1.0 / (outputSlope * (1.0 - outputBias * outputBias));
} // namespace

TapeModel::TapeModel()
{
    driftState.state = driftSeed;
    designFilters();
}

void TapeModel::prepare(double hostSampleRate)
{
    sampleRate = 2.0 * hostSampleRate;
    paramGlide = 1.0 - std::exp(-1.0 / (0.025 * sampleRate));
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

void TapeModel::designFilters() noexcept { design(designAll); }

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
    {
        const double w = twoPi * p.subsonicHz / fs;
        const double cw = std::cos(w), alpha = std::sin(w) / 1.414, a0 = 1.0 + alpha;
        subsonic.b0 = subsonic.b2 = (1.0 + cw) / (2.0 * a0);
        subsonic.b1 = -(1.0 + cw) / a0;
        subsonic.a1 = -2.0 * cw / a0;
        subsonic.a2 = (1.0 - alpha) / a0;
    }
    if (groups & designBump)
        designPeak(bump, p.bumpHz, p.bumpGainDb, 2.0 * p.bumpQ, fs);
    if (groups & designDip)
        designPeak(dip, p.dipHz, p.dipGainDb, 2.8, fs);
    if (groups & designPlayback)
    {
        const double corner = std::min(0.45 * fs, playbackCutoffHz > 0.0 ? playbackCutoffHz : p.fallbackCutoffHz);
        const double w = twoPi * corner / fs;
        const double cw = std::cos(w), alpha = std::sin(w) / 1.1, a0 = 1.0 + alpha;
        playbackLowPass.b0 = playbackLowPass.b2 = (1.0 - cw) / (2.0 * a0);
        playbackLowPass.b1 = (1.0 - cw) / a0;
        playbackLowPass.a1 = -2.0 * cw / a0;
        playbackLowPass.a2 = (1.0 - alpha) / a0;
    }
    if (groups & designShelf)
    {
        const double g = std::pow(10.0, p.shelfGainDb / 20.0);
        const double M = std::sqrt(g) * std::tan(pi * std::min(0.49 * fs, p.shelfHz) / fs) * K;
        const double N = K + M;
        shelf.b0 = (g * K + M) / N;
        shelf.b1 = (M - g * K) / N;
        shelf.a1 = (M - K) / N;
    }
    if (groups & designSplits)
    {
        designLowSplit(lowSplitOutput, 1.0 / (twoPi * 110.0), K);
        designLowSplit(lowSplitInput, 1.0 / (twoPi * 140.0), K);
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
        const double D = decibelsToGain(p.driveDb);
        const double R = decibelsToGain(p.tapeLevelDb - 18.0);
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
    c.inputGain = Vec2::broadcast(inputGain);
    c.saturationScale = Vec2::broadcast(1.0 / (0.7 * (1.0 - inputBias * inputBias)) / inputGain);
    first(emphasis, c.emB0, c.emB1, c.emA1);
    c.drive = Vec2::broadcast(double(drive));
    c.makeup = Vec2::broadcast(double(makeup) / 15.9);
    first(deEmphasis, c.deB0, c.deB1, c.deA1);
    second(subsonic, c.subB0, c.subB1, c.subB2, c.subA1, c.subA2);
    second(bump, c.bumpB0, c.bumpB1, c.bumpB2, c.bumpA1, c.bumpA2);
    second(dip, c.dipB0, c.dipB1, c.dipB2, c.dipA1, c.dipA2);
    second(playbackLowPass, c.lpB0, c.lpB1, c.lpB2, c.lpA1, c.lpA2);
    first(shelf, c.shB0, c.shB1, c.shA1);
    first(lowSplitOutput, c.outB0, c.outB1, c.outA1);
    first(dcBlock, c.dcB0, c.dcB1, c.dcA1);
    c.mix = Vec2::broadcast(params.modelMix);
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

float TapeModel::wowDelay() noexcept
{
    const double depth = params.wowDepth;
    double displacement = 0.0;
    if (depth > 0.0)
    {
        // The three periodic components and the drift's raised-cosine blend, computed together.
        auto centred = [](double phase) { return phase > pi ? phase - twoPi : phase; };
        const Vec2 s12 = simd::sinPi(Vec2::set(centred(wowPhases[0]), centred(wowPhases[1])));
        const Vec2 s3c = simd::sinPi(Vec2::set(centred(wowPhases[2]), halfPi - pi * driftPhase));
        const double blend = driftFrom + (driftTo - driftFrom) * (0.5 - 0.5 * s3c.lane1());
        const double seconds = depth * (wowAmplitudes[0] * s12.lane0() + wowAmplitudes[1] * s12.lane1() +
                                        wowAmplitudes[2] * s3c.lane0() + wowAmplitudes[3] * blend);
        displacement = seconds * sampleRate;
    }

    for (int i = 0; i < 3; ++i)
    {
        wowPhases[i] += wowIncrements[i];
        if (wowPhases[i] >= twoPi)
            wowPhases[i] -= twoPi;
    }
    driftPhase += driftIncrement;
    if (driftPhase >= 1.0)
    {
        driftPhase -= 1.0;
        driftFrom = driftTo;
        driftTo = nextDriftValue();
    }

    if (depth <= 0.0)
        return wowBaseDelay;

    // The deviation saturates softly at the largest excursion.
    const double deviation = double(wowMaxDeviation);
    auto m = float(simd::tanh(displacement / deviation) * deviation + double(wowBaseDelay));
    const auto longest = float(wowLines[0].size()) - 4.0f;
    return m < 3.0f ? 3.0f : std::min(m, longest);
}

void TapeModel::process(float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numChannels <= 0 || numSamples <= 0 || wowLines[0].empty())
        return;

    float* left = channels[0];
    float* right = numChannels > 1 ? channels[1] : nullptr;
    float* line0 = wowLines[0].data();
    float* line1 = wowLines[1].data();
    const int length = int(wowLines[0].size());
    const int plainDelay = int(wowBaseDelay);

    FirstOrderState inSplit(lowSplitInput), emph(emphasis), deEmph(deEmphasis), shelfState(shelf),
        outSplit(lowSplitOutput), dc(dcBlock);
    BiquadState sub(subsonic), bumpState(bump), dipState(dip), lowPass(playbackLowPass);
    Vec2 magnetisation = Vec2::load(hysteresis.magnetisation);
    Vec2 lastField = Vec2::load(hysteresis.lastField);

    for (int i = 0; i < numSamples; ++i)
    {
        if (paramsPending)
            glideParams();
        const float delay = wowDelay();
        const auto& c = chain;

        // Wow lines: write, then read the modulated tap and the plain one.
        line0[wowWrite] = left[i];
        line1[wowWrite] = right != nullptr ? right[i] : 0.0f;
        int plain = wowWrite - plainDelay;
        if (plain < 0)
            plain += length;
        const Vec2 y0 = Vec2::set(line0[plain], line1[plain]);
        Vec2 y = y0;
        if (delay != wowBaseDelay)
        {
            // Catmull-Rom at wowWrite - delay; the position stays within one line length behind the write.
            const double position = double(wowWrite) - double(delay) + double(length);
            const int whole = int(position);
            const double t = position - double(whole);
            int i0 = whole >= length ? whole - length : whole;
            int im1 = i0 == 0 ? length - 1 : i0 - 1;
            int i1 = i0 + 1 == length ? 0 : i0 + 1;
            int i2 = i1 + 1 == length ? 0 : i1 + 1;
            const Vec2 xm1 = Vec2::set(line0[im1], line1[im1]);
            const Vec2 x0 = Vec2::set(line0[i0], line1[i0]);
            const Vec2 x1 = Vec2::set(line0[i1], line1[i1]);
            const Vec2 x2 = Vec2::set(line0[i2], line1[i2]);
            const Vec2 tv = Vec2::broadcast(t);
            y = x0 + tv * (0.5 * (x1 - xm1) +
                           tv * ((xm1 - 2.5 * x0 + 2.0 * x1 - 0.5 * x2) + tv * (0.5 * (x2 - xm1) + 1.5 * (x0 - x1))));
        }

        // Input saturation: only the band below 140 Hz is soft-clipped, then a gently biased soft clip.
        const Vec2 u = y * c.inputGain;
        const Vec2 low = inSplit.process(u, c.inB0, c.inB1, c.inA1);
        const Vec2 s = simd::tanh(low) - low + u;
        const Vec2 v = (simd::tanh(0.7 * (s + 0.006)) - inputBias) * c.saturationScale;

        // Record emphasis and the field, drive times signal taken in single precision, limited to +-12.
        const Vec2 e = emph.process(v, c.emB0, c.emB1, c.emA1);
        const Vec2 product = simd::roundToFloat(c.drive * simd::roundToFloat(e));
        const Vec2 field = 12.0 * simd::tanh(product * (1.0 / 12.0));

        // Magnetisation.
        const Vec2 m =
            hysteresis::step(hysteresis.getCoefficients(), hysteresis.sampleRate, field, magnetisation, lastField);
        const Vec2 h = m * c.makeup;

        // Playback: de-emphasis and the head's tone curve.
        Vec2 t = deEmph.process(h, c.deB0, c.deB1, c.deA1);
        t = sub.process(t, c.subB0, c.subB1, c.subB2, c.subA1, c.subA2);
        t = bumpState.process(t, c.bumpB0, c.bumpB1, c.bumpB2, c.bumpA1, c.bumpA2);
        t = dipState.process(t, c.dipB0, c.dipB1, c.dipB2, c.dipA1, c.dipA2);
        t = lowPass.process(t, c.lpB0, c.lpB1, c.lpB2, c.lpA1, c.lpA2);
        t = shelfState.process(t, c.shB0, c.shB1, c.shA1);

        // Output saturation: the lows once more, then a biased soft clip and the DC blocker.
        const Vec2 low2 = outSplit.process(t, c.outB0, c.outB1, c.outA1);
        const Vec2 z = simd::tanh(0.9 * low2) * (1.0 / 0.9) - low2 + t;
        const Vec2 q = (simd::tanh(outputSlope * (z + outputOffset)) - outputBias) * outputScale;
        const Vec2 r = dc.process(q, c.dcB0, c.dcB1, c.dcA1);

        const Vec2 out = y0 + c.mix * (r - y0);
        left[i] = float(out.lane0());
        if (right != nullptr)
            right[i] = float(out.lane1());

        if (++wowWrite == length)
            wowWrite = 0;
    }

    inSplit.store(lowSplitInput);
    emph.store(emphasis);
    deEmph.store(deEmphasis);
    shelfState.store(shelf);
    outSplit.store(lowSplitOutput);
    dc.store(dcBlock);
    sub.store(subsonic);
    bumpState.store(bump);
    dipState.store(dip);
    lowPass.store(playbackLowPass);
    magnetisation.store(hysteresis.magnetisation);
    lastField.store(hysteresis.lastField);
}
} // namespace karsvel
