#pragma once

#include <vector>

namespace karsvel
{
// A real-input FFT of a power-of-two size: the transform of N real samples as a complex FFT of N/2 points on the
// even and odd samples, then split into the N/2 + 1 bins of the non-negative frequencies. Bins are kept as separate
// real and imaginary arrays. The inverse takes those bins (a Hermitian spectrum; the imaginary parts of bin 0 and
// bin N/2 are ignored) and returns N real samples scaled by 1/N, so forward then inverse gives back the input.
class RealFft
{
public:
    // Allocates the tables for 2^order points (order >= 3).
    void prepare(int order);

    int getSize() const noexcept { return size; }

    // `samples`: N reals. `re`, `im`: N/2 + 1 bins each.
    void forward(const float* samples, float* re, float* im) noexcept;

    // `re`, `im`: N/2 + 1 bins each. `samples`: N reals out.
    void inverse(const float* re, const float* im, float* samples) noexcept;

private:
    void transform(bool inverse) noexcept;

    int size = 0; // N
    int half = 0; // N/2, the complex transform's length
    std::vector<int> bitReverse;
    std::vector<float> twiddleRe, twiddleIm; // per stage of length L at [L/2 + j]: exp(-2 pi i j / L)
    std::vector<float> twiddleImInverse;     // the imaginary parts conjugated, for the inverse
    std::vector<float> splitRe, splitIm;     // exp(-2 pi i k / N), k = 0..N/2
    std::vector<float> workRe, workIm;
};
} // namespace karsvel
