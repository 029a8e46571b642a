#pragma once

#include "engine/basics/DspBasics.h"

namespace karsvel
{
// The low-cut and high-cut pair on an effect's wet signal. Each corner glides on a logarithmic scale; each cut fades in
// or out as a whole when its knob reaches or leaves the "Off" end of its range, so moving a knob never clicks.
class WetCut
{
public:
    // A low target at or below this is the low cut's "Off" end; a high target at or above `highOffFrom` the high
    // cut's.
    static constexpr float lowOffUpTo = 20.2f;
    static constexpr float highOffFrom = 19800.0f;

    // Records the rate, empties both filters, puts the corners on their targets with the fades to match and designs
    // both filters.
    void prepare(double newSampleRate) noexcept;

    // The corners jump to their targets, the fades to match, and both filters are designed at once.
    void snapToTargets() noexcept;

    // Takes new corner targets (already limited by the caller); with `snap` the corners and fades settle on them and
    // both filters are designed at once, otherwise they glide there in update().
    void setTargets(float lowHz, float highHz, bool snap) noexcept
    {
        lowTarget = lowHz;
        highTarget = highHz;
        if (snap)
            snapToTargets();
    }

    // Empties both filters and puts the corners and fades on their targets, as after preparation. A filter whose
    // corner was still gliding is redesigned at the target, so it never stays at a corner nothing asks for.
    void reset() noexcept;

    // Advances the glides and fades by `numSamples` samples and redesigns the filters whose corner moved (both with
    // `snap`).
    void update(int numSamples, bool snap) noexcept;

    // One sample of one channel. Both filters always run, so their states stay current while faded out.
    double process(double x, int channel) noexcept
    {
        const double hp = highPass.process(x, channel);
        const double y = lowEnable > 0.0f ? x + double(lowEnable) * (hp - x) : x;
        const double lp = lowPass.process(y, channel);
        return highEnable > 0.0f ? y + double(highEnable) * (lp - y) : y;
    }

    double sampleRate = 48000.0;
    float lowTarget = 20.0f;     // low-cut corner asked for, Hz
    float highTarget = 20000.0f; // high-cut corner asked for, Hz
    float low = 20.0f;           // current low-cut corner, Hz
    float high = 20000.0f;       // current high-cut corner, Hz
    float lowEnable = 0.0f;      // how much of the low cut is applied, 0..1
    float highEnable = 0.0f;     // how much of the high cut is applied, 0..1
    StereoBiquad highPass;       // the low cut
    StereoBiquad lowPass;        // the high cut

private:
    void cornersFromTargets() noexcept;
    void designHighPass() noexcept;
    void designLowPass() noexcept;

    // Glide and fade steps for the last sub-block length, kept so a steady length costs no exponential.
    int stepLength = -1;
    float glideStep = 0.0f;
    float fadeStep = 0.0f;
};
} // namespace karsvel
