/*
 * A test reference for the tape model: it runs one oversampled sample at a time through a wow
 * delay line, low-band input saturation, pre-emphasis, a Jiles-Atherton magnetisation solver per
 * channel, de-emphasis and playback filters, and an output saturation with a DC blocker. `prepare`
 * sets the rates and buffers and `snap` installs the parameters. While `paramsPending` is set,
 * each sample first glides the parameters toward `targetParams` and redesigns every coefficient.
 * `designFilters` derives all coefficients and gains from `params` alone, so it must run after any
 * change to them.
 */
#pragma once

#include "engine/basics/DspBasics.h"
#include "engine/chain/TapeModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// A plain rendition of the tape model, written formula by formula with the standard library's functions, one channel
// at a time and without any of the fast model's arrangements. The tests hold `karsvel::TapeModel` to it.
namespace karsvel::test
{
// Magnetisation solver, one channel: Jiles-Atherton with the explicit midpoint method.
struct ReferenceHysteresis
{
    // Fixed Jiles-Atherton constants; `designFilters` overwrites reversibility from the parameters
    // and restores the other three.
    double saturation = 15.9, pinning = 1.23, reversibility = 0.6, coupling = 0.0016;
    double sampleRate = 96000.0;
    // State carried between calls: the magnetisation and the field of the previous sample, both
    // starting at zero.
    double magnetisation = 0.0, lastField = 0.0;
    // Largest field change allowed per sub-step before `process` splits a sample further.
    double fieldPerSubStep = 0.6;
    int maxSubSteps = 64; // 4 gives the solver before its sub-step cap was raised

    // Returns dM/dH at field h and magnetisation m, for a field rising (delta +1) or falling
    // (delta -1).
    double slope(double h, double m, double delta) const
    {
        const double He = h + coupling * m;
        double L, Lp;
        // Near zero the Langevin function is about x/3 with slope 1/3, which avoids dividing by a
        // tiny He.
        if (std::fabs(He) < 0.0001)
        {
            L = He / 3.0;
            Lp = 1.0 / 3.0;
        }
        else
        {
            const double coth = 1.0 / std::tanh(He);
            L = coth - 1.0 / He;
            // Derivative of coth(x) - 1/x, written as 1/x^2 - coth^2 + 1.
            Lp = 1.0 / (He * He) - coth * coth + 1.0;
        }
        const double distance = saturation * L - m;
        double D = delta * (1.0 - reversibility) * pinning - coupling * distance;
        // Keeps D at least 1e-6 away from zero with its sign; an exact zero becomes +1e-6.
        if (std::fabs(D) < 0.000001)
            D = D < 0.0 ? -0.000001 : 0.000001;
        // The irreversible term counts only while the field moves toward the anhysteretic curve.
        const double g = delta * distance > 0.0 ? 1.0 : 0.0;
        return (reversibility * saturation * Lp + g * (1.0 - reversibility) * distance / D) /
               (1.0 - reversibility * coupling * saturation * Lp);
    }

    double process(double H)
    {
        const double fs = sampleRate;
        double M = magnetisation;
        const double Hp = lastField;
        const double dH = H - Hp;
        const double rho = dH * fs;
        const double delta = rho >= 0.0 ? 1.0 : -1.0;
        // Sub-step count from the field jump, for example dH = 3 gives ceil(3 / 0.6) = 5. A zero
        // jump is raised to one step, and large jumps are capped at `maxSubSteps`.
        const int n = std::clamp(int(std::ceil(std::fabs(dH) / fieldPerSubStep)), 1, maxSubSteps);
        // Since rho = dH * fs, each sub-step advances the field by T * rho = dH / n.
        const double T = 1.0 / (fs * n);
        for (int k = 0; k < n; ++k)
        {
            const double Ha = Hp + dH * k / n;
            const double Hb = Hp + dH * (k + 0.5) / n;
            const double Mhalf = M + (T / 2.0) * (rho * slope(Ha, M, delta));
            M = M + T * (rho * slope(Hb, Mhalf, delta));
        }
        // A non-finite result restarts from zero, and any result is then clamped to plus or minus
        // saturation.
        if (!std::isfinite(M))
            M = 0.0;
        M = std::clamp(M, -saturation, saturation);
        magnetisation = M;
        lastField = H;
        return M;
    }
};

struct ReferenceTapeModel
{
    // Used while positive; zero or below falls back to the parameter's cutoff.
    double playbackCutoffHz = 7000.0;
    double sampleRate = 96000.0;
    // `params` is the value in use and moves toward `targetParams` while a glide is pending.
    TapeModelParams params, targetParams;
    double paramGlide = 1.0;
    bool paramsPending = false;
    StereoFirstOrder emphasis, deEmphasis;
    ReferenceHysteresis hysteresis[2];
    StereoBiquad subsonic, bump, dip, playbackLowPass;
    StereoFirstOrder shelf;
    double levelSlope = 0.0, driveScale = 1.0;
    StereoFirstOrder lowSplitOutput, lowSplitInput;
    double inputGain = 1.0;
    StereoFirstOrder dcBlock;
    float drive = 1.0f, makeup = 1.0f;
    // One ring buffer per channel, at most two channels.
    std::vector<float> lines[2];
    int wowWrite = 0;
    float wowBaseDelay = 0.0f, wowMaxDeviation = 1.0f;
    double wowPhases[3] = {0.0, 0.0, 0.0};
    double driftPhase = 0.0, driftFrom = 0.0, driftTo = 0.0;
    uint64_t driftState = 31390;
    float lastDelay = 0.0f; // the line delay of the latest sample, for the wow tests

    static constexpr double pi = 3.14159265358979323846;

    void prepare(double hostRate)
    {
        sampleRate = 2.0 * hostRate;
        // One-pole glide step for a 25 ms time constant, about 0.000417 per sample at 96 kHz.
        paramGlide = 1.0 - std::exp(-1.0 / (0.025 * sampleRate));
        // At 48 kHz this is 2 * 288 = 576 model samples, and `wowMaxDeviation` is 528, so each
        // line holds ceil(1104) + 8 = 1112 samples.
        wowBaseDelay = float(2.0 * std::round(0.006 * hostRate));
        wowMaxDeviation = float(0.0055 * sampleRate);
        for (auto& line : lines)
            line.assign(size_t(std::ceil(double(wowBaseDelay) + double(wowMaxDeviation))) + 8, 0.0f);
        for (auto& h : hysteresis)
            h = ReferenceHysteresis{};
        for (auto& h : hysteresis)
            h.sampleRate = sampleRate;
        designFilters();
    }

    void snap(const TapeModelParams& p)
    {
        targetParams = params = p;
        designFilters();
        paramsPending = false;
    }

    void designFilters()
    {
        // K is the bilinear transform's 2 fs.
        const double fs = sampleRate, K = 2.0 * fs;
        const auto& p = params;
        const double tau = p.emphasisTau;
        // Emphasis is (1 + s tau) / (1 + s tau / 10), with ten times the gain at high frequencies.
        // De-emphasis is its exact reciprocal.
        emphasis.b0 = (1 + K * tau) / (1 + K * tau / 10);
        emphasis.b1 = (1 - K * tau) / (1 + K * tau / 10);
        emphasis.a1 = (1 - K * tau / 10) / (1 + K * tau / 10);
        deEmphasis.b0 = (1 + K * tau / 10) / (1 + K * tau);
        deEmphasis.b1 = (1 - K * tau / 10) / (1 + K * tau);
        deEmphasis.a1 = (1 - K * tau) / (1 + K * tau);

        {
            // Second-order high-pass with Q of about 0.707; the divisor is 2Q.
            const double w = 2 * pi * p.subsonicHz / fs, alpha = std::sin(w) / 1.414, a0 = 1 + alpha;
            subsonic.b0 = (1 + std::cos(w)) / 2 / a0;
            subsonic.b1 = -(1 + std::cos(w)) / a0;
            subsonic.b2 = (1 + std::cos(w)) / 2 / a0;
            subsonic.a1 = -2 * std::cos(w) / a0;
            subsonic.a2 = (1 - alpha) / a0;
        }
        // Peaking filter with A = 10^(dB/40) and alpha = sin(w) / (2Q); the dip uses Q 1.4.
        auto peak = [&](StereoBiquad& f, double hz, double dB, double alphaDivisor)
        {
            const double w = 2 * pi * hz / fs, A = std::pow(10.0, dB / 40), alpha = std::sin(w) / alphaDivisor;
            const double a0 = 1 + alpha / A;
            f.b0 = (1 + alpha * A) / a0;
            f.b1 = -2 * std::cos(w) / a0;
            f.b2 = (1 - alpha * A) / a0;
            f.a1 = -2 * std::cos(w) / a0;
            f.a2 = (1 - alpha / A) / a0;
        };
        peak(bump, p.bumpHz, p.bumpGainDb, 2 * p.bumpQ);
        peak(dip, p.dipHz, p.dipGainDb, 2.8);
        {
            // The cutoff is capped at 0.45 fs, and the low-pass divisor gives Q 0.55.
            const double f = std::min(0.45 * fs, playbackCutoffHz > 0 ? playbackCutoffHz : p.fallbackCutoffHz);
            const double w = 2 * pi * f / fs, alpha = std::sin(w) / 1.1, a0 = 1 + alpha;
            playbackLowPass.b0 = (1 - std::cos(w)) / 2 / a0;
            playbackLowPass.b1 = (1 - std::cos(w)) / a0;
            playbackLowPass.b2 = (1 - std::cos(w)) / 2 / a0;
            playbackLowPass.a1 = -2 * std::cos(w) / a0;
            playbackLowPass.a2 = (1 - alpha) / a0;
        }
        {
            const double g = std::pow(10.0, p.shelfGainDb / 20);
            // First-order high shelf with a prewarped corner: unity gain at DC and gain g at
            // Nyquist.
            const double M = std::sqrt(g) * std::tan(pi * std::min(0.49 * fs, p.shelfHz) / fs) * K, N = K + M;
            shelf.b0 = (g * K + M) / N;
            shelf.b1 = (M - g * K) / N;
            shelf.a1 = (M - K) / N;
        }
        auto lowSplit = [&](StereoFirstOrder& f, double hz)
        {
            // First-order low-pass with unity gain at DC and a corner at hz, used to split off the
            // low band.
            const double t = 1 / (2 * pi * hz);
            f.b0 = f.b1 = 1 / (1 + K * t);
            f.a1 = (1 - K * t) / (1 + K * t);
        };
        lowSplit(lowSplitOutput, 110);
        lowSplit(lowSplitInput, 140);
        // First-order high-pass with its corner at 5 Hz, since 10 pi = 2 pi * 5.
        dcBlock.b0 = K / (K + 10 * pi);
        dcBlock.b1 = -K / (K + 10 * pi);
        dcBlock.a1 = (10 * pi - K) / (K + 10 * pi);

        for (auto& h : hysteresis)
        {
            h.saturation = 15.9;
            h.pinning = 1.23;
            h.reversibility = p.reversibility;
            h.coupling = 0.0016;
        }
        // At reversibility 0.6 this is 0.2028 - 0.0019 = 0.2009.
        levelSlope = 0.338 * p.reversibility - 0.0019;
        // Piecewise-linear drive table over half-open intervals. For example, 0.72 gives 1.335 +
        // 0.085 * 0.4 = 1.369, and 0.6 gives exactly 1.15.
        const double xs[8] = {0.55, 0.6, 0.65, 0.7, 0.75, 0.8, 0.9, 0.95};
        const double ys[8] = {1.0, 1.15, 1.25, 1.335, 1.42, 1.46, 1.46, 1.43};
        if (p.reversibility <= 0.55)
            driveScale = 1.0;
        else if (p.reversibility > 0.95)
            driveScale = 1.43;
        else
            for (int i = 0; i < 7; ++i)
                if (xs[i] <= p.reversibility && p.reversibility < xs[i + 1])
                    driveScale = ys[i] + (ys[i + 1] - ys[i]) * (p.reversibility - xs[i]) / (xs[i + 1] - xs[i]);
        // The half-open intervals leave 0.95 itself unmatched, so it is set here.
        if (p.reversibility == 0.95)
            driveScale = 1.43;

        // At 0 dB drive and 7 dB tape level, R = 10^(-11/20) = 0.2818, so drive = 1.15 / 0.2818 =
        // 4.0804 and inputGain = 1.7783.
        const double D = std::pow(10.0, p.driveDb / 20), R = std::pow(10.0, (p.tapeLevelDb - 18) / 20);
        drive = float(driveScale * D / R);
        inputGain = std::pow(D, 0.6) / (R * 1.9952623149688795);
        // With levelSlope * drive = 0.8197, this gives sqrt(0.2869^2 + 1) / 0.8197 = 1.2691.
        makeup = float(std::sqrt(std::pow(0.35 * levelSlope * drive, 2) + 1) / (levelSlope * drive));
    }

    void glide()
    {
        bool moved = false;
        // Glides in the log domain and snaps once the ratio is within 1e-4 in log; needs positive
        // values.
        auto logField = [&](double& current, double target)
        {
            if (std::fabs(std::log(target / current)) <= 0.0001)
                current = target;
            else
                current = current * std::exp(paramGlide * std::log(target / current));
        };
        // Moves a fixed share of the gap and snaps once within the field's threshold.
        auto linField = [&](double& current, double target, double threshold)
        {
            if (std::fabs(target - current) <= threshold)
                current = target;
            else
                current += paramGlide * (target - current);
        };
        const TapeModelParams before = params;
        auto& p = params;
        const auto& t = targetParams;
        logField(p.emphasisTau, t.emphasisTau);
        linField(p.tapeLevelDb, t.tapeLevelDb, 0.0001);
        logField(p.bumpHz, t.bumpHz);
        linField(p.bumpGainDb, t.bumpGainDb, 0.0001);
        linField(p.bumpQ, t.bumpQ, 0.00001);
        logField(p.subsonicHz, t.subsonicHz);
        logField(p.dipHz, t.dipHz);
        linField(p.dipGainDb, t.dipGainDb, 0.0001);
        logField(p.fallbackCutoffHz, t.fallbackCutoffHz);
        linField(p.wowRate, t.wowRate, 0.000001);
        linField(p.reversibility, t.reversibility, 0.00001);
        logField(p.shelfHz, t.shelfHz);
        linField(p.shelfGainDb, t.shelfGainDb, 0.0001);
        linField(p.driveDb, t.driveDb, 0.0001);
        linField(p.wowDepth, t.wowDepth, 0.000000001);
        linField(p.modelMix, t.modelMix, 0.0001);
        const double* a = &before.emphasisTau;
        const double* b = &params.emphasisTau;
        for (int i = 0; i < 17; ++i)
            moved = moved || a[i] != b[i];
        // The glide ends on the first pass that moves nothing, after every field has snapped to
        // its target.
        paramsPending = moved;
        // Redesigns on every glide step, the last one included.
        designFilters();
    }

    double random()
    {
        // 48-bit linear congruential generator; the drift tests repeat the same sequence from seed
        // 31390.
        driftState = (driftState * 25214903917ULL + 11) % (uint64_t(1) << 48);
        // Maps the top 32 of the 48 state bits to [-1, 1).
        return double(uint32_t(driftState >> 16)) * std::pow(2.0, -32) * 2 - 1;
    }

    float delayOfThisSample()
    {
        const double a = params.wowDepth, r = params.wowRate;
        double displacement = 0.0;
        if (a > 0)
        {
            // Raised-cosine blend from the last random value to the next over one drift segment.
            const double q = driftFrom + (driftTo - driftFrom) * (0.5 - 0.5 * std::cos(pi * driftPhase));
            // Each sine's amplitude is divided by its angular rate, so its slope, the speed
            // deviation, peaks at depth times its share. The result is in seconds.
            displacement = a * 0.45 / (2 * pi * 0.55 * r) * std::sin(wowPhases[0]) +
                           a * 0.3 / (2 * pi * 4.3 * r) * std::sin(wowPhases[1]) +
                           a * 0.15 / (2 * pi * 9.7 * r) * std::sin(wowPhases[2]) + q * a * 0.35 * (1.3 / r) / pi;
        }
        displacement *= sampleRate;
        const double fs = sampleRate;
        // Phases advance only after use, so the first sample sees phase zero.
        const double increments[3] = {2 * pi * 0.55 * r / fs, 2 * pi * 4.3 * r / fs, 2 * pi * 9.7 * r / fs};
        for (int i = 0; i < 3; ++i)
        {
            wowPhases[i] += increments[i];
            if (wowPhases[i] >= 2 * pi)
                wowPhases[i] -= 2 * pi;
        }
        // A drift segment lasts 1.3 / r seconds, 2.6 s at rate 0.5. From and to both start at
        // zero, so the first segment has no drift.
        driftPhase += r / (1.3 * fs);
        if (driftPhase >= 1)
        {
            driftPhase -= 1;
            driftFrom = driftTo;
            driftTo = random();
        }
        // A tanh soft limit within plus or minus `wowMaxDeviation` around the base delay.
        float m = float(std::tanh(displacement / wowMaxDeviation) * wowMaxDeviation + wowBaseDelay);
        // Keeps the delay within [3, size - 4], so all four interpolation taps lie among written
        // samples inside the ring.
        if (m < 3)
            m = 3;
        else
            m = std::min(m, float(lines[0].size()) - 4);
        return m;
    }

    // Four-point cubic Hermite interpolation at a fractional delay behind the write index.
    double readLine(const std::vector<float>& line, double delay) const
    {
        const int L = int(line.size());
        const double p = wowWrite - delay;
        const double fl = std::floor(p);
        const double t = p - fl;
        // The double modulo wraps negative indices into the ring.
        auto at = [&](int i) { return double(line[size_t(((i % L) + L) % L)]); };
        const int i = int(fl);
        const double xm1 = at(i - 1), x0 = at(i), x1 = at(i + 1), x2 = at(i + 2);
        if (t == 0.0)
            return x0;
        return x0 + t * (0.5 * (x1 - xm1) +
                         t * ((xm1 - 2.5 * x0 + 2 * x1 - 0.5 * x2) + t * (0.5 * (x2 - xm1) + 1.5 * (x0 - x1))));
    }

    // One oversampled sample of every channel, in place.
    void processSample(float* x, int numChannels)
    {
        if (paramsPending)
            glide();
        const float m = delayOfThisSample();
        lastDelay = m;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            lines[ch][size_t(wowWrite)] = x[ch];
            const double y = readLine(lines[ch], m);
            // Dry signal at the fixed base delay, so the mix blends signals aligned in time.
            const double y0 = readLine(lines[ch], wowBaseDelay);
            const double u = y * inputGain;
            const double l = lowSplitInput.process(u, ch);
            // Saturates only the band below 140 Hz and passes the rest linearly.
            const double s = std::tanh(l) - l + u;
            // Biased soft clip with its offset removed and its slope at zero divided out, giving 0
            // -> 0 and unity small-signal gain. The division by `inputGain` undoes the input gain.
            const double v = (std::tanh(0.7 * (s + 0.006)) - std::tanh(0.0042)) /
                             (0.7 * (1 - std::pow(std::tanh(0.0042), 2))) / inputGain;
            const double e = emphasis.process(v, ch);
            const float product = drive * float(e);
            // Soft-limits the field to plus or minus 12.
            const double H = 12 * std::tanh(double(product) / 12);
            const double M = hysteresis[ch].process(H);
            // Scales magnetisation by the saturation 15.9 before makeup gain.
            const double h = (M / 15.9) * makeup;
            double t = deEmphasis.process(h, ch);
            t = subsonic.process(t, ch);
            t = bump.process(t, ch);
            t = dip.process(t, ch);
            t = playbackLowPass.process(t, ch);
            t = shelf.process(t, ch);
            const double l2 = lowSplitOutput.process(t, ch);
            // The output stage treats the band below 110 Hz the same way, with a 0.9 factor.
            const double z = std::tanh(0.9 * l2) / 0.9 - l2 + t;
            const double q = (std::tanh(0.4f * (z + 0.01f)) - std::tanh(double(0.004f))) /
                             (0.4f * (1 - std::pow(std::tanh(double(0.004f)), 2)));
            const double r = dcBlock.process(q, ch);
            // modelMix 0 gives the dry delayed signal, and 1 gives the full chain.
            x[ch] = float(y0 + params.modelMix * (r - y0));
        }
        // The write index advances once per sample, after every channel has written and read.
        if (++wowWrite == int(lines[0].size()))
            wowWrite = 0;
    }

    void process(float* const* channels, int numChannels, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // At most two channels; a mono call feeds zero to the unused second slot.
            float frame[2] = {channels[0][i], numChannels > 1 ? channels[1][i] : 0.0f};
            processSample(frame, numChannels);
            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] = frame[ch];
        }
    }
};
} // namespace karsvel::test
