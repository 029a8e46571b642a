#pragma once

#include "engine/chain/RealFft.h"

#include <cstddef>

#include <vector>

namespace karsvel
{
// The octave-up voice of the tape delay's Octave mode: a phase vocoder with phase locking to spectral peaks. It
// stretches the signal to twice its length at the same pitch by doubling every bin's phase advance between frames
// (analysis hop 512, synthesis hop 1024, 4096-point frames), and plays the result back at twice the speed by averaging
// sample pairs. One sample in, one sample out.
//
// The phase arithmetic runs on unit phasors rather than angles. Doubling the true phase advance of a bin is, modulo a
// full turn, doubling its measured phase difference (the expected advance and the principal-value correction drop
// out), so a peak's synthesis phasor turns by the square of (phase / last phase); every other bin takes its analysed
// phase offset to its peak by one complex multiplication. This gives the same spectrum as the angle arithmetic
// without an arctangent, sine or cosine per bin.
class OctaveShifter
{
public:
    static constexpr int fftOrder = 12;
    static constexpr int fftSize = 1 << fftOrder;   // 4096
    static constexpr int numBins = fftSize / 2 + 1; // 2049
    static constexpr int hop = 512;
    // How far behind its input the octave comes out, measured at the energy centre of a short burst: a frame's centre
    // reaches the output two synthesis hops later, played at double speed, which is three quarters of a frame.
    static constexpr int latencySamples = 3 * fftSize / 4; // 3072
    static constexpr int powerLead = 4;                    // padding before bin 0 of `power`

    // Allocates every buffer and starts from silence. `framePhase` (0..511) places this shifter's frames that many
    // samples into the hop: giving the two channels' shifters different phases keeps their frames out of the same
    // host block. It does not change the latency.
    void prepare(int framePhase = 0);

    // Back to silence: input, overlap, output and phase memories emptied, positions back at the frame phase.
    void reset() noexcept;

    // Pushes one input sample and returns one output sample.
    float processSample(float x) noexcept
    {
        input[std::size_t(inputPos)] = x;
        inputPos = (inputPos + 1) & (fftSize - 1);
        const float y = output[std::size_t(outputPos)];
        ++outputPos;
        if (++hopCount == hop)
        {
            hopCount = 0;
            outputPos = 0;
            processFrame();
        }
        return y;
    }

    // --- State ---
    RealFft fft;
    std::vector<float> window;       // periodic Hann window, 4096
    std::vector<float> input;        // circular buffer of the latest input, 4096
    std::vector<float> overlap;      // overlap-add accumulator of the stretched signal, 8192
    std::vector<float> output;       // the next 512 output samples
    std::vector<float> frame;        // the frame in the time domain, 4096
    std::vector<float> binRe, binIm; // the frame's bins, 2049 each (padded)
    // The phases are kept as unit phasors (cos, sin): an angle held within one turn by construction, so the
    // accumulated synthesis phases keep their precision however long the shifter runs.
    std::vector<float> lastPhaseRe, lastPhaseIm;   // analysis phase of each bin in the previous frame
    std::vector<float> synthPhaseRe, synthPhaseIm; // accumulated synthesis phase of each bin
    std::vector<float> power;     // squared bin magnitudes of the current frame, from `powerLead` (padded)
    std::vector<int> peaks;       // the spectral peaks of the current frame, ascending
    std::vector<int> nearestPeak; // the peak each bin is locked to
    float gain = 2.0f / 3.0f;     // overlap-add gain: the squared windows at the synthesis hop sum to 1.5
    int inputPos = 0, hopCount = 0, outputPos = 0;

private:
    void processFrame() noexcept;

    int phaseOffset = 0;
    std::vector<float> synthesisWindow;        // window times gain
    std::vector<float> phaseRe, phaseIm;       // this frame's analysis phases
    std::vector<float> rotationRe, rotationIm; // per peak: its synthesis phase less its analysis phase
};
} // namespace karsvel
