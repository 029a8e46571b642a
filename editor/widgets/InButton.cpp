/*
 * Paints the IN button in layers, each sized from `rect`. The layers are a blue outer glow, the
 * metal border, a gradient face, an inner shadow clipped to the face, the lamp-lit face and halo,
 * and a darkening while pressed. The glow and lamp layers are painted only when the button is on
 * and `lit` is above 0.
 */
#include "editor/widgets/InButton.h"

#include "editor/widgets/Palette.h"

#include <algorithm>

namespace
{
// Fills a rounded rectangle through a path, so it can be shadowed and clipped alike.
juce::Path roundedRectangle(juce::Rectangle<float> r, float corner)
{
    juce::Path path;
    path.addRoundedRectangle(r, corner);
    return path;
}

juce::Rectangle<float> reducedNotBelowZero(juce::Rectangle<float> r, float amount)
{
    // Shrinks the rectangle by `amount` on each side about its centre, with sizes floored at 0.
    // For example, a 10-wide rectangle reduced by 8 becomes 0 wide with the same centre.
    return r.withSizeKeepingCentre(std::max(0.0f, r.getWidth() - 2.0f * amount),
                                   std::max(0.0f, r.getHeight() - 2.0f * amount));
}
} // namespace

InButton::InButton() = default;

InButton::~InButton() = default;

bool InButton::hitTest(int x, int y)
{
    // Left and top edges inclusive, right and bottom exclusive.
    return rect.expanded(3.0f).contains(static_cast<float>(x), static_cast<float>(y));
}

void InButton::paintButton(juce::Graphics& g, bool /*highlighted*/, bool down)
{
    const auto R = rect;
    const bool on = getToggleState();
    const float glow = on ? lit : 0.0f;

    // Everything scales with the printed button's width; the shipped 40-unit button has k = 1.
    const float k = juce::jlimit(0.3f, 1.0f, R.getWidth() / 40.0f);
    // For a 20-unit button, k = 0.5, giving c = 2.5 and a glow radius of 8. Any width under 12
    // units keeps k at 0.3.
    const float c = 5.0f * k;

    // The glow is drawn first, so the border and face cover its inner part; its alpha follows
    // `glow`.
    if (glow > 0.0f)
        juce::DropShadow(juce::Colour(0x0050a5ffu).withAlpha(0.65f * glow), juce::roundToInt(16.0f * k), {})
            .drawForPath(g, roundedRectangle(R.expanded(c), 2.0f * c));

    // The metal border.
    g.setColour(karsvel::palette::buttonBorder);
    g.fillRoundedRectangle(R, c);

    // The face.
    const auto inner = reducedNotBelowZero(R, 2.0f * k);
    const float faceCorner = 3.0f * k;
    g.setGradientFill(juce::ColourGradient::vertical(juce::Colour(0xff37486au), inner.getY(), juce::Colour(0xff1c293fu),
                                                     inner.getBottom()));
    g.fillRoundedRectangle(inner, faceCorner);

    // The inner shadow: dark under the top edge, fading rings inside the rim.
    {
        juce::Graphics::ScopedSaveState state(g);
        // The clip keeps the shadow strokes off the metal border.
        g.reduceClipRegion(roundedRectangle(inner, faceCorner));

        g.setGradientFill(juce::ColourGradient::vertical(juce::Colours::black.withAlpha(juce::uint8(0x99)),
                                                         inner.getY(), juce::Colours::transparentBlack,
                                                         inner.getY() + 7.0f * k));
        g.fillRect(inner.withHeight(7.0f * k));

        const juce::uint8 ringAlpha[] = {0x29, 0x1f, 0x15, 0x0a};
        // Four rings step k further in with falling alpha. Each is moved down by k, so the shadow
        // sits heavier under the top edge. Corners stop at 0.5 so small buttons keep a valid
        // radius.
        for (int i = 0; i < 4; ++i)
        {
            const float step = static_cast<float>(i) * k;
            g.setColour(juce::Colours::black.withAlpha(ringAlpha[i]));
            g.drawRoundedRectangle(reducedNotBelowZero(inner, step + 0.5f).translated(0.0f, k),
                                   std::max(faceCorner - step, 0.5f), k);
        }
    }

    // The lamp lighting the face from behind.
    if (glow > 0.0f)
    {
        // The whole lamp layer fades at once with `glow`. At `lit` 0.5 the gradient and halo show
        // at half strength without their colours being altered.
        g.beginTransparencyLayer(glow);

        // A radial gradient from a pale centre at 40% of the face's height out to its bottom-right
        // corner.
        juce::ColourGradient light(juce::Colour(0xffdcf2ffu), inner.getX() + 0.5f * inner.getWidth(),
                                   inner.getY() + 0.4f * inner.getHeight(), juce::Colour(0xff1b5fd0u), inner.getRight(),
                                   inner.getBottom(), true);
        light.addColour(0.5, juce::Colour(0xff4aa3ffu));
        g.setGradientFill(light);
        g.fillRoundedRectangle(inner, faceCorner);

        const juce::uint8 haloAlpha[] = {0x39, 0x28, 0x19, 0x0e, 0x06, 0x02};
        // Six white rings step inward with falling alpha and brighten the rim of the lit face.
        for (int i = 0; i < 6; ++i)
        {
            const float step = static_cast<float>(i) * k;
            g.setColour(juce::Colours::white.withAlpha(haloAlpha[i]));
            g.drawRoundedRectangle(reducedNotBelowZero(inner, step + 0.5f), std::max(faceCorner - step, 0.5f), k);
        }

        g.endTransparencyLayer();
    }

    // Drawn last, so pressing darkens the lamp too.
    if (down)
    {
        g.setColour(juce::Colours::black.withAlpha(juce::uint8(0x2e)));
        g.fillRoundedRectangle(inner, faceCorner);
    }
}
