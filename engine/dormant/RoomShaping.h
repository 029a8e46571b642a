#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// The room reverb's impulse-response shaping: re-fitting a measured room impulse response to a new decay time.
// Pure functions of their arguments; the room's shaper thread runs them, the tests call them directly.
namespace karsvel::roomshaping
{
inline constexpr int engineCount = 6;
inline constexpr int bandCount = 7;

// Octave band centres, Hz.
inline constexpr std::array<double, bandCount> bandHz{125, 250, 500, 1000, 2000, 4000, 8000};
// Microphone spacing of each engine pair, metres.
inline constexpr std::array<double, 3> micSpacing{0.72, 1.08, 1.62};
// The 60 dB decay time each engine's source impulse response was measured with, seconds.
inline constexpr std::array<double, engineCount> referenceDecay{0.18, 0.18, 0.25, 0.25, 0.34, 0.34};
// The decay the sources stand for: a decay target of this many seconds leaves them unchanged.
inline constexpr float unitDecay = 0.25f;

using BandTimes = std::array<double, bandCount>;                 // 60 dB decay time per band, seconds
using BandLevels = std::array<std::array<double, bandCount>, 2>; // normalised level per output channel and band

// Float comparison with a relative tolerance of the float epsilon and an absolute one of the smallest normal float.
bool approximatelyEqual(float a, float b) noexcept;

// True when a decay scale counts as unity (within 2^-52 relative or 2^-1022 absolute).
bool isUnitScale(double scale) noexcept;

// The three noise sequences A, B and C of the lengthening step for an engine, `length` samples each, in -1..1.
void noiseSequences(int engine, int length, std::vector<double>& a, std::vector<double>& b, std::vector<double>& c);

// Inter-channel coherence of a band for a microphone spacing: |sin x / x|, x = 2 pi f / 343 * spacing.
double coherence(double bandCentreHz, double spacingMetres) noexcept;

// Shapes the source impulse response of `engine` for a decay scale (target decay / 0.25 s) into `result`:
// a copy at unit scale or for a source no longer than 50 ms, an exponentially shortened tail below unit scale, and
// above it a tail rebuilt from band-filtered noise that decays band by band at the scaled band times, crossfaded
// into the source after its first 30 ms. `shouldStop` is asked between steps; returns false when it said stop
// (the result is then incomplete). Allocates: not for the render thread.
bool shapeImpulse(const juce::AudioBuffer<float>& source, int engine, double scale, const BandTimes& bandTimes,
                  const BandLevels& bandLevels, double impulseSampleRate, juce::AudioBuffer<float>& result,
                  const std::function<bool()>& shouldStop = {});
} // namespace karsvel::roomshaping
