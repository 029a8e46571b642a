#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace karsvel::test
{
// The glyphs a drawing produced: for each, the typeface JUCE actually resolved for it and where it went. This is what
// text really looks like, whatever a look-and-feel answers when asked.
struct DrawnText
{
    struct Glyph
    {
        juce::Typeface::Ptr typeface;
        int number;
        juce::Point<float> position; // in the drawing's device coordinates
    };

    // True when glyphs were drawn and every one of them came from `typeface`.
    bool allFrom(const juce::Typeface* typeface) const
    {
        if (glyphs.empty())
            return false;
        for (const auto& g : glyphs)
            if (g.typeface.get() != typeface)
                return false;
        return true;
    }

    std::vector<Glyph> glyphs;
};

// A software renderer that notes every glyph it draws.
class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    GlyphRecorder(const juce::Image& target, DrawnText& into)
        : juce::LowLevelGraphicsSoftwareRenderer(target), text(into)
    {
    }

    void drawGlyph(int glyphNumber, const juce::AffineTransform& t) override
    {
        text.glyphs.push_back(
            {getFont().getTypefacePtr(), glyphNumber, juce::Point<float>(t.getTranslationX(), t.getTranslationY())});
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph(glyphNumber, t);
    }

private:
    DrawnText& text;
};

// Runs `draw` on a w x h image through a recorder and returns the glyphs it drew.
inline DrawnText recordText(int w, int h, const std::function<void(juce::Graphics&)>& draw)
{
    DrawnText text;
    juce::Image image(juce::Image::ARGB, w, h, true);
    GlyphRecorder recorder(image, text);
    {
        juce::Graphics g(recorder);
        draw(g);
    }
    return text;
}
} // namespace karsvel::test
