#pragma once

#include "engine/basics/DspBasics.h"
#include "engine/chain/TapeHysteresis.h"
#include "engine/chain/TapeMath.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace karsvel
{
// The tape model's parameters, glided inside the model. The defaults are the tape's fixed character, the one place
// its constants are written: the target computation starts from them and sets only the drive and the wow depth.
struct TapeModelParams
{
    double emphasisTau = 0.00007;      // record emphasis time constant, s
    double tapeLevelDb = 7.0;          // tape operating level, dB
    double bumpHz = 18.0;              // head bump centre
    double bumpGainDb = 3.0;           // head bump gain
    double bumpQ = 0.8;                // head bump quality
    double subsonicHz = 7.0;           // subsonic high-pass corner
    double dipHz = 90.0;               // playback dip centre
    double dipGainDb = -1.0;           // playback dip gain
    double fallbackCutoffHz = 11500.0; // playback low-pass corner when none is set
    double wowRate = 0.5;              // speed of the wow and flutter components
    double dipQ = 1.4;                 // playback dip quality (not glided)
    double reversibility = 0.6;        // reversible fraction of the magnetisation
    double shelfHz = 10000.0;          // high shelf corner
    double shelfGainDb = 0.0;          // high shelf gain
    double driveDb = 0.0;              // drive into the tape, -12..+18 dB
    double wowDepth = 0.0;             // wow and flutter depth
    double modelMix = 1.0;             // modelled signal against the plain delayed one
};

// The sound of the tape in the echo path, run at twice the host rate on the heads' signal: a delay line modulated by
// wow and flutter, a soft saturation, record emphasis, magnetic hysteresis, playback de-emphasis and the playback
// head's tone curve, and a second soft saturation. Both channels travel together through one vector of two doubles.
class TapeModel
{
public:
    TapeModel();

    // Sizes the wow lines for the host rate (the model runs at twice that), designs every filter and clears all
    // state.
    void prepare(double hostSampleRate);

    // Recomputes every coefficient and derived gain from `params`.
    void designFilters() noexcept;

    // `params` jumps to `targetParams`, designed at once; nothing glides afterwards.
    void snapToTargets() noexcept;

    // Empties the model: filter and hysteresis states, wow lines and write position, wow and drift phases, drift
    // points, and the drift generator back at its start. Parameters and designs stay.
    void reset() noexcept;

    // Runs the model in place over a block of oversampled samples, one or two channels.
    void process(float* const* channels, int numChannels, int numSamples) noexcept;

    // Brings the model's small-signal gain back to about 1: 1 / max(levelSlope * drive * makeup, 0.1).
    double levelNormaliser() const noexcept;

    // The chain runs with AVX2 and fused multiply-add where the processor has them. Tests and benchmarks turn that
    // off to check the baseline instruction set on the same machine.
    static void allowWideInstructions(bool allowed) noexcept;

    // --- State ---
    double playbackCutoffHz = 7000.0;
    double sampleRate = 96000.0;
    TapeModelParams params, targetParams;
    double paramGlide = 1.0;
    bool paramsPending = false;
    StereoFirstOrder emphasis, deEmphasis;
    TapeHysteresis hysteresis;
    StereoBiquad subsonic, bump, dip, playbackLowPass;
    StereoFirstOrder shelf;
    double levelSlope = 0.0;
    double driveScale = 1.0;
    StereoFirstOrder lowSplitOutput;
    StereoFirstOrder lowSplitInput;
    double inputGain = 1.0;
    StereoFirstOrder dcBlock;
    float drive = 1.0f;
    float makeup = 1.0f;
    std::vector<float> wowLines[2];
    int wowWrite = 0;
    float wowBaseDelay = 0.0f;
    float wowMaxDeviation = 1.0f;
    double wowPhases[3] = {0.0, 0.0, 0.0};
    double driftPhase = 0.0;
    double driftFrom = 0.0, driftTo = 0.0;
    Lcg48 driftState; // the drift's random generator

    static constexpr uint64_t driftSeed = 31390;

private:
    // Groups of derived values, redesigned only when a field they depend on moved.
    enum Design : unsigned
    {
        designEmphasis = 1u << 0,
        designSubsonic = 1u << 1,
        designBump = 1u << 2,
        designDip = 1u << 3,
        designPlayback = 1u << 4,
        designShelf = 1u << 5,
        designSplits = 1u << 6,
        designHysteresis = 1u << 7,
        designGains = 1u << 8,
        designWow = 1u << 9,
        designAll = (1u << 10) - 1
    };

    // Longest run of samples processed stage by stage.
    static constexpr int chunkLength = 64;

    void design(unsigned groups) noexcept;
    void glideParams() noexcept;
    bool glideMovesFilters() const noexcept;
    double nextDriftValue() noexcept;
    void cacheCoefficients() noexcept;
    void processChunk(float* left, float* right, int numSamples) noexcept;
    void processChunkWide(float* left, float* right, int numSamples) noexcept;
    void processChunkBase(float* left, float* right, int numSamples) noexcept;

    // Whether the chain runs with AVX2 and fused multiply-add instructions.
    static bool wideInstructions() noexcept;
    static inline std::atomic<bool> wideAllowed{true};

    // Wow and flutter, derived from `wowRate` and the rate.
    double wowAmplitudes[4] = {0.0, 0.0, 0.0, 0.0}; // seconds per unit depth: three components and the drift
    double wowIncrements[3] = {0.0, 0.0, 0.0};
    double driftIncrement = 0.0;
    // One sample's rotation of the component phasors: the first two components, then the third and the drift blend.
    simd::Vec2 wowRotationCos[2], wowRotationSin[2];

    // Every filter coefficient of the chain broadcast to both channels, and the gains that may move from one sample
    // to the next while the saturation glides; refreshed after each design.
    struct Coefficients
    {
        simd::Vec2 inB0, inB1, inA1; // lowSplitInput
        simd::Vec2 emB0, emB1, emA1; // emphasis
        simd::Vec2 deB0, deB1, deA1; // deEmphasis
        simd::Vec2 subB0, subB1, subB2, subA1, subA2;
        simd::Vec2 bumpB0, bumpB1, bumpB2, bumpA1, bumpA2;
        simd::Vec2 dipB0, dipB1, dipB2, dipA1, dipA2;
        simd::Vec2 lpB0, lpB1, lpB2, lpA1, lpA2;
        simd::Vec2 shB0, shB1, shA1;    // shelf
        simd::Vec2 outB0, outB1, outA1; // lowSplitOutput
        simd::Vec2 dcB0, dcB1, dcA1;    // dcBlock
        double inputGain = 1.0;         // before the input saturation
        double saturationScale = 1.0;   // 1 / (0.7 inputGain): the input saturation's normalisation
        double drive = 1.0;             // single-precision drive
        double makeup = 1.0;            // makeup / 15.9
        double mix = 1.0;               // modelMix
    } chain;
};
} // namespace karsvel
