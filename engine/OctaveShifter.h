#pragma once

namespace karsvel
{
// Stand-in for the octave-up shifter until the real one lands: same interface, silent output, so Octave mode plays
// only its plain echo.
class OctaveShifter
{
public:
    // Sizes the buffers and creates the transform; `framePhase` places the frames within the hop.
    void prepare(int framePhase = 0);

    // Empties the buffers and sets the positions to 0.
    void reset() noexcept;

    // Takes one input sample and returns one output sample.
    float processSample(float input) noexcept;
};
} // namespace karsvel
