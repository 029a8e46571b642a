/*
 * Delays the first two channels by a fixed sample count at twice the host rate and otherwise
 * passes them unchanged. prepare() must run before process(), and both channels share one write
 * position.
 */
#include "engine/TapeModel.h"

#include <algorithm>
#include <cmath>

namespace karsvel
{
void TapeModel::prepare(double hostSampleRate)
{
    sampleRate = 2.0 * hostSampleRate;
    // At 48 kHz the rounded count is 288, doubled to 576 samples, which is 6 ms at the model's 96
    // kHz.
    wowBaseDelay = float(2.0 * std::round(0.006 * hostSampleRate));
    for (auto& line : wowLines)
        line.assign(size_t(wowBaseDelay) + 8, 0.0f);
    hysteresis.sampleRate = sampleRate;
    designFilters();
    reset();
}

void TapeModel::designFilters() noexcept {}

void TapeModel::snapToTargets() noexcept
{
    params = targetParams;
    designFilters();
    paramsPending = false;
}

double TapeModel::levelNormaliser() const noexcept
{
    return 1.0 / std::max(levelSlope * double(drive) * double(makeup), 0.1);
}

void TapeModel::reset() noexcept
{
    for (auto& line : wowLines)
        std::fill(line.begin(), line.end(), 0.0f);
    wowWrite = 0;
    hysteresis.clear();
}

void TapeModel::process(float* const* channels, int numChannels, int numSamples) noexcept
{
    if (paramsPending)
    {
        // Pending targets are copied without a redesign, unlike snapToTargets().
        params = targetParams;
        paramsPending = false;
    }

    const int length = int(wowLines[0].size());
    const int base = int(wowBaseDelay);
    for (int i = 0; i < numSamples; ++i)
    {
        // Adding length keeps the modulo non-negative: write 3, base 576 and length 584 give read
        // 11.
        const int read = (wowWrite - base + length) % length;
        for (int ch = 0; ch < std::min(numChannels, 2); ++ch)
        {
            auto& line = wowLines[ch];
            line[size_t(wowWrite)] = channels[ch][i];
            channels[ch][i] = line[size_t(read)];
        }
        wowWrite = (wowWrite + 1) % length;
    }
}
} // namespace karsvel
