#include "Phrase.h"

#include <cmath>
#include <vector>

namespace karsvel::tools
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// A plucked string (Karplus-Strong): a noise burst circulating in a delay line of one period,
// averaged with its neighbour on each pass so the high partials die first.
void addPluck(juce::AudioBuffer<float>& out, int start, double frequency, float level, double sampleRate,
              juce::Random& random)
{
    const auto period = juce::jmax(2, (int)std::lround(sampleRate / frequency));
    std::vector<float> line((size_t)period);

    for (auto& s : line)
        s = random.nextFloat() * 2.0f - 1.0f;

    const auto length = juce::jmin(out.getNumSamples() - start, (int)(1.6 * sampleRate));
    auto pos = 0;

    for (int i = 0; i < length; ++i)
    {
        const auto next = (pos + 1) % period;
        const auto y = line[(size_t)pos];
        line[(size_t)pos] = 0.4985f * (y + line[(size_t)next]);
        pos = next;

        // a short fade-out at the end of the note's life avoids a click
        const auto fade = juce::jmin(1.0f, (float)(length - i) / (float)(0.05 * sampleRate));

        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            out.addSample(ch, start + i, level * y * fade);
    }
}

void addTone(juce::AudioBuffer<float>& out, int start, double frequency, float level, double seconds, double sampleRate)
{
    const auto length = juce::jmin(out.getNumSamples() - start, (int)(seconds * sampleRate));

    for (int i = 0; i < length; ++i)
    {
        // Hann-shaped envelope: no clicks at either end
        const auto envelope = 0.5 - 0.5 * std::cos(twoPi * i / juce::jmax(1, length - 1));
        const auto y = (float)(level * envelope * std::sin(twoPi * frequency * i / sampleRate));

        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            out.addSample(ch, start + i, y);
    }
}
} // namespace

juce::StringArray phraseKinds()
{
    return {"plucks", "clicks", "tones"};
}

juce::AudioBuffer<float> makePhrase(const juce::String& kind, double sampleRate, double bpm, double seconds)
{
    juce::AudioBuffer<float> out(2, juce::jmax(1, (int)std::lround(seconds * sampleRate)));
    out.clear();

    const auto beat = 60.0 / juce::jlimit(20.0, 999.0, bpm);
    const auto at = [&](double beats) { return (int)std::lround(beats * beat * sampleRate); };
    juce::Random random(1234);

    if (kind == "clicks")
    {
        for (double b = 0.0; at(b) < out.getNumSamples() / 2; b += 1.0)
            for (int ch = 0; ch < 2; ++ch)
                out.setSample(ch, at(b), 0.8f);
    }
    else if (kind == "tones")
    {
        const double notes[] = {440.0, 660.0, 550.0, 880.0};

        for (int n = 0; n < 4 && at(n) < out.getNumSamples(); ++n)
            addTone(out, at(n), notes[n], 0.4f, 0.12, sampleRate);
    }
    else
    {
        // a short minor-pentatonic figure: eighths, then a held low note
        const double midi[] = {57, 60, 64, 67, 69, 67, 64, 45};
        const double beats[] = {0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 4.0};

        for (int n = 0; n < 8; ++n)
            if (at(beats[n]) < out.getNumSamples())
                addPluck(out, at(beats[n]), 440.0 * std::pow(2.0, (midi[n] - 69.0) / 12.0), 0.5f, sampleRate, random);
    }

    return out;
}
} // namespace karsvel::tools
