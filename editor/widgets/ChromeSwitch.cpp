#include "editor/widgets/ChromeSwitch.h"

#include "compat/JuceCompat.h"

#include <algorithm>
#include <cmath>

namespace
{
// A press must move this far along the lever (units) before it counts as a drag.
constexpr int dragThreshold = 4;
// Lever travel per timer tick: a full throw from -1 to +1 takes 8 ticks.
constexpr float glideStep = 0.25f;
constexpr int glideIntervalMs = 8;
} // namespace

ChromeSwitch::ChromeSwitch()
{
    startTimer(glideIntervalMs);
}

ChromeSwitch::~ChromeSwitch()
{
    stopTimer();
}

void ChromeSwitch::attachSelector(juce::RangedAudioParameter& parameter)
{
    selectorParameter = &parameter;
    selectorAttachment = std::make_unique<juce::ParameterAttachment>(
        parameter,
        [this](float choice)
        {
            selectedIndex = juce::jlimit(0, 2, juce::roundToInt(choice));
            repaint();
        },
        nullptr);
    selectorAttachment->sendInitialUpdate();
}

bool ChromeSwitch::isHorizontal() const
{
    return slot.getWidth() > slot.getHeight();
}

float ChromeSwitch::restingPosition() const
{
    if (selectorParameter != nullptr)
        return static_cast<float>(selectedIndex - 1);
    return getToggleState() ? 1.0f : -1.0f;
}

int ChromeSwitch::frameIndex() const
{
    const int h = filmstrip.getHeight();
    const int frames = h > 0 ? std::max(filmstrip.getWidth() / h, 1) : 1;
    const int last = frames - 1;
    return juce::jlimit(0, last, juce::roundToInt(static_cast<float>(last) * (position + 1.0f) * 0.5f));
}

void ChromeSwitch::mouseDown(const juce::MouseEvent&)
{
    // The toggle button's own press is left out: a press never puts the button down and never clicks it.
    dragged = false;
    dragStartIndex = selectedIndex;
}

void ChromeSwitch::select(int index)
{
    index = juce::jlimit(0, 2, index);
    if (index == selectedIndex || selectorAttachment == nullptr)
        return;
    selectedIndex = index;
    selectorAttachment->setValueAsCompleteGesture(static_cast<float>(index));
}

void ChromeSwitch::mouseDrag(const juce::MouseEvent& e)
{
    const auto moved = e.position - e.mouseDownPosition;
    const int n = juce::roundToInt(isHorizontal() ? moved.x : moved.y);
    if (std::abs(n) < dragThreshold)
        return;

    dragged = true;
    if (selectorParameter != nullptr)
    {
        const int steps = std::max(std::abs(n) / 2 / 7, 1);
        select(dragStartIndex + (n > 0 ? steps : -steps));
    }
    else
    {
        const bool on = n > 0;
        if (on != getToggleState())
            setToggleState(on, juce::sendNotificationSync);
    }
}

void ChromeSwitch::mouseUp(const juce::MouseEvent& e)
{
    // Released on the lever: inside the bounds and the hit area (the component's own `contains` needs a window).
    const auto at = e.getPosition();
    const bool released = getLocalBounds().contains(at) && hitTest(at.x, at.y);

    if (!dragged && released)
    {
        if (selectorParameter != nullptr)
        {
            const float c = isHorizontal() ? e.position.x : e.position.y;
            const float start = isHorizontal() ? slot.getX() : slot.getY();
            const float middle = start + std::max(slot.getWidth(), slot.getHeight()) / 2.0f;
            int target = selectedIndex + (c > middle ? 1 : -1);
            // At an end the lever steps back the other way.
            if (target < 0 || target > 2)
                target = selectedIndex + (c > middle ? -1 : 1);
            select(target);
        }
        else
        {
            setToggleState(!getToggleState(), juce::sendNotificationSync);
        }
    }
    dragged = false;
}

bool ChromeSwitch::hitTest(int x, int y)
{
    const auto area = isHorizontal() ? slot.expanded(18.0f, 12.0f) : slot.expanded(12.0f, 18.0f);
    // Left and top edges inclusive, right and bottom exclusive.
    return area.contains(static_cast<float>(x), static_cast<float>(y));
}

void ChromeSwitch::timerCallback()
{
    const float target = restingPosition();
    if (karsvel::compat::approximatelyEqual(position, target))
        return;
    position = position < target ? std::min(position + glideStep, target) : std::max(position - glideStep, target);
    repaint();
}

void ChromeSwitch::paintButton(juce::Graphics& g, bool /*highlighted*/, bool down)
{
    if (!filmstrip.isValid())
        return;

    const int h = filmstrip.getHeight();
    const auto frame = filmstrip.getClippedImage({frameIndex() * h, 0, h, h});
    const auto centre = slot.getCentre();
    const float side = static_cast<float>(h);

    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    g.setOpacity(down ? 0.92f : 1.0f);
    // The frame is drawn 0.45 x its pixel size in units, centred on the slot.
    g.drawImageTransformed(
        frame,
        juce::AffineTransform::scale(1.35f / 3.0f).translated(centre.x - 0.225f * side, centre.y - 0.225f * side));
}
