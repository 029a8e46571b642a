#include "editor/widgets/FaceplateKnob.h"

#include <algorithm>
#include <cmath>

namespace
{
// A printed value reacts to a click up to this far outside its box (layout units).
constexpr float printedValueReach = 8.0f;
// The hit circle's radius in hit radii.
constexpr float hitCircle = 1.45f;
// Drag distance (units) over the knob's whole travel, and with Shift held.
constexpr float dragTravel = 220.0f;
constexpr float fineDragTravel = 1100.0f;
// A linked drag's travel, and with Shift held.
constexpr float linkedDragTravel = 352.0f;
constexpr float fineLinkedDragTravel = 1760.0f;
// Knob travel per unit of wheel delta; a linked parameter moves 1.6 times slower.
constexpr double wheelTravel = 0.6;
constexpr double linkedWheelSlowdown = 1.6;
// The wheel starts again from the knob's position when that moved more than this since the last wheel step.
constexpr double wheelRestart = 0.02;
// Near the top a linked parameter snaps to its end.
constexpr double linkedTopSnap = 0.97;
// Arrow-key steps for parameters without a usable step count, and with Shift held.
constexpr double keyStep = 0.02;
constexpr double fineKeyStep = 0.004;
constexpr int maxSteppedKeySteps = 63;

// Degrees per radian, as the sweep arithmetic uses it.
constexpr float degreesPerRadian = 57.2957763671875f;
constexpr float radiansPerDegree = 0.0174532924f;

float distance(float dx, float dy)
{
    return std::hypot(dx, dy);
}

// One step of the grid a linear range snaps to, as a part of its travel; 0 when it does not snap.
double gridStep(const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    const double length = static_cast<double>(range.end) - range.start;
    return range.interval > 0.0f && length > 0.0 ? range.interval / length : 0.0;
}
} // namespace

FaceplateKnob::FaceplateKnob(const FaceplateLayout::Knob& record, juce::RangedAudioParameter& bound, juce::Image cap,
                             juce::Image light, juce::Image lit, float scale)
    : juce::Slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox), layout(record),
      parameter(&bound), capImage(std::move(cap)), lightImage(std::move(light)), litPanel(std::move(lit)),
      assetScale(scale)
{
    setName(layout.param);
    setTitle(bound.getName(64));
    setMouseDragSensitivity(static_cast<int>(dragTravel));
    setScrollWheelEnabled(true);
    setWantsKeyboardFocus(true);

    // The bounds hold the hit circle's square and every printed value (9 units around each) and patch of every scale.
    const float side = 3.0f * layout.hitRadius;
    auto area = juce::Rectangle<float>(side, side).withCentre(layout.centre);
    auto unite = [&area](juce::Rectangle<float> r)
    {
        if (!r.isEmpty())
            area = area.isEmpty() ? r : area.getUnion(r);
    };
    for (const auto& label : layout.labels)
        unite(label.expanded(9.0f));
    for (const auto* alternate : {&layout.alternate, &layout.alternate2, &layout.alternate3, &layout.alternate4})
        if (alternate->has_value())
        {
            for (const auto& label : (*alternate)->labels)
                unite(label.expanded(9.0f));
            for (const auto& patch : (*alternate)->patches)
                unite(patch.expanded(1.0f));
        }

    setBounds(area.getSmallestIntegerContainer());
    origin = getPosition().toFloat();
    centre = layout.centre - origin;
}

FaceplateKnob::~FaceplateKnob() = default;

const FaceplateLayout::Knob::Alternate* FaceplateKnob::scaleRecord(int k) const
{
    const std::optional<FaceplateLayout::Knob::Alternate>* records[] = {&layout.alternate, &layout.alternate2,
                                                                        &layout.alternate3, &layout.alternate4};
    if (k < 1 || k > 4 || !records[k - 1]->has_value())
        return nullptr;
    return &records[k - 1]->value();
}

bool FaceplateKnob::hasScale(int k) const
{
    return scaleRecord(k) != nullptr;
}

void FaceplateKnob::rebind(juce::RangedAudioParameter& newParameter, int scale, const juce::String& name)
{
    activeScale = hasScale(scale) ? scale : 0;
    parameter = &newParameter;
    setName(name);
    setTitle(newParameter.getName(64));
    wheelPosition = -1.0;
    wheelLanding = -1.0;
    repaint();
}

const juce::Array<juce::Rectangle<float>>& FaceplateKnob::printedValues() const
{
    const auto* record = scaleRecord(scaleOverride >= 0 ? scaleOverride : activeScale);
    return record != nullptr ? record->labels : layout.labels;
}

bool FaceplateKnob::isReversed() const
{
    const auto* record = scaleRecord(activeScale);
    return record != nullptr ? record->reversed : layout.reversed;
}

const juce::Image& FaceplateKnob::litPrint() const
{
    if (activeScale >= 1 && activeScale <= 4)
        return alternatePanels[static_cast<size_t>(activeScale - 1)].lit;
    return litPanel;
}

float FaceplateKnob::scalePosition() const
{
    float p = 0.0f;
    // (The slider's conversion changes nothing but is not declared const.)
    if (getMaximum() > getMinimum())
        p = static_cast<float>(const_cast<FaceplateKnob*>(this)->valueToProportionOfLength(getValue()));
    return isReversed() ? 1.0f - p : p;
}

int FaceplateKnob::labelAt(juce::Point<float> point) const
{
    const auto& values = printedValues();
    int best = -1;
    float bestScore = 0.0f;
    for (int i = 0; i < values.size(); ++i)
    {
        const auto r = values.getReference(i);
        const float edge = distance(juce::jlimit(r.getX(), r.getRight(), point.x) - point.x,
                                    juce::jlimit(r.getY(), r.getBottom(), point.y) - point.y);
        if (edge > printedValueReach)
            continue;
        const float score = edge + 0.01f * distance(r.getCentreX() - point.x, r.getCentreY() - point.y);
        if (best < 0 || score < bestScore)
        {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

double FaceplateKnob::labelPosition(int index) const
{
    const auto c = printedValues()[index].getCentre();
    const float angle = std::atan2(c.x - origin.x - centre.x, -(c.y - origin.y - centre.y));
    const float degrees = angle * degreesPerRadian;
    return juce::jlimit(0.0, 1.0, (static_cast<double>(degrees) + 135.0) / 270.0);
}

int FaceplateKnob::litValue() const
{
    const auto& values = printedValues();
    if (values.isEmpty())
        return -1;
    const double position = scalePosition();
    int lit = 0;
    for (int i = 1; i < values.size(); ++i)
        if (std::abs(labelPosition(lit) - position) > std::abs(labelPosition(i) - position))
            lit = i;
    return lit;
}

bool FaceplateKnob::linkedModeFor(const juce::ModifierKeys& mods) const
{
    return linkedParam != nullptr && linkedByDefault != mods.isAltDown();
}

bool FaceplateKnob::hitTest(int x, int y)
{
    const auto p = juce::Point<float>(static_cast<float>(x), static_cast<float>(y));
    if (distance(p.x - centre.x, p.y - centre.y) <= hitCircle * layout.hitRadius)
        return true;
    return labelAt(p + origin) >= 0;
}

void FaceplateKnob::mouseMove(const juce::MouseEvent& e)
{
    setMouseCursor(labelAt(e.position + origin) >= 0 ? juce::MouseCursor::PointingHandCursor
                                                     : juce::MouseCursor::NormalCursor);
    juce::Slider::mouseMove(e);
}

void FaceplateKnob::mouseDown(const juce::MouseEvent& e)
{
    held = true;
    pressHandled = false;
    printedValuePress = false;

    if (onPopupClick && e.mods.isPopupMenu())
    {
        pressHandled = true;
        onPopupClick(e);
        return;
    }

    // Command is the Ctrl key where there is no Command key; a popup-menu click is never a command-click.
    if (onCommandClick && e.mods.isCommandDown() && !e.mods.isPopupMenu() && isEnabled())
    {
        pressHandled = true;
        onCommandClick(e);
        return;
    }

    if (linkedModeFor(e.mods) && isEnabled())
    {
        const int value = labelAt(e.position + origin);
        if (linkedByDefault && value >= 0 && printedValues().size() >= 2)
        {
            pressHandled = true;
            printedValuePress = true;
            linkedParam->beginChangeGesture();
            linkedParam->setValueNotifyingHost(static_cast<float>(labelPosition(value)));
            linkedParam->endChangeGesture();
            return;
        }

        linkedDragging = true;
        dragPosition = linkedParam->getValue();
        lastMousePosition = e.position;
        linkedParam->beginChangeGesture();
        if (onLinkedDrag)
            onLinkedDrag(true);
        return;
    }

    const int value = labelAt(e.position + origin);
    if (value >= 0 && isEnabled() && !e.mods.isPopupMenu() && printedValues().size() >= 2)
    {
        pressHandled = true;
        printedValuePress = true;
        double p = labelPosition(value);
        if (isReversed())
            p = 1.0 - p;
        parameter->beginChangeGesture();
        setValue(proportionOfLengthToValue(p), juce::sendNotificationSync);
        parameter->endChangeGesture();
        return;
    }

    dragPosition = valueToProportionOfLength(getValue());
    lastMousePosition = e.position;
    juce::Slider::mouseDown(e);

    // The slider began no drag: its single-click reset (Alt) ran as one complete gesture, or the knob is disabled.
    // The press ends here, so no drag afterwards writes the position from before the reset.
    if (getThumbBeingDragged() < 0)
        pressHandled = true;
}

void FaceplateKnob::mouseDrag(const juce::MouseEvent& e)
{
    // Rightward and upward are positive.
    float delta = (e.position.x - lastMousePosition.x) + (lastMousePosition.y - e.position.y);

    if (linkedDragging)
    {
        const float travel = e.mods.isShiftDown() ? fineLinkedDragTravel : linkedDragTravel;
        dragPosition = juce::jlimit(0.0, 1.0, dragPosition + delta / travel);
        lastMousePosition = e.position;
        linkedParam->setValueNotifyingHost(dragPosition > linkedTopSnap ? 1.0f : static_cast<float>(dragPosition));
        return;
    }

    if (pressHandled || !isEnabled() || e.mods.isPopupMenu())
        return;

    if (linkedModeFor(e.mods))
    {
        lastMousePosition = e.position;
        return;
    }

    if (isReversed())
        delta = -delta;
    const float travel = e.mods.isShiftDown() ? fineDragTravel : dragTravel;
    dragPosition = juce::jlimit(0.0, 1.0, dragPosition + delta / travel);
    lastMousePosition = e.position;
    // Written inside the gesture the slider's mouse-down began.
    setValue(proportionOfLengthToValue(dragPosition), juce::sendNotificationSync);
}

void FaceplateKnob::mouseUp(const juce::MouseEvent& e)
{
    if (linkedDragging)
    {
        linkedDragging = false;
        linkedParam->endChangeGesture();
        if (onLinkedDrag)
            onLinkedDrag(false);
    }
    else if (!pressHandled)
    {
        juce::Slider::mouseUp(e);
    }
    pressHandled = false;
    held = false;
}

void FaceplateKnob::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (linkedModeFor(e.mods))
    {
        linkedParam->beginChangeGesture();
        linkedParam->setValueNotifyingHost(linkedParam->getDefaultValue());
        linkedParam->endChangeGesture();
        return;
    }

    // A double-click on a printed value stays on that value: its second press already jumped there.
    if (isEnabled() && !printedValuePress)
        juce::Slider::mouseDoubleClick(e);
}

void FaceplateKnob::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // While a press holds the knob, the gesture it opened is the only one: the wheel waits for the release.
    if (!isEnabled() || held)
        return;

    double delta = std::abs(wheel.deltaX) > std::abs(wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;
    if (wheel.isReversed)
        delta = -delta;

    if (linkedModeFor(e.mods))
    {
        const double current = linkedParam->getValue();
        if (linkedWheelPosition < 0.0 || std::abs(current - linkedWheelLanding) > wheelRestart)
            linkedWheelPosition = current;
        linkedWheelPosition = juce::jlimit(0.0, 1.0, linkedWheelPosition + delta * wheelTravel / linkedWheelSlowdown);
        linkedParam->beginChangeGesture();
        linkedParam->setValueNotifyingHost(
            linkedWheelPosition > linkedTopSnap ? 1.0f : static_cast<float>(linkedWheelPosition));
        linkedParam->endChangeGesture();
        linkedWheelLanding = linkedParam->getValue();
        return;
    }

    const double current = scalePosition();
    if (wheelPosition < 0.0 || std::abs(current - wheelLanding) > wheelRestart)
        wheelPosition = current;
    wheelPosition = juce::jlimit(0.0, 1.0, wheelPosition + delta * wheelTravel);
    const double p = isReversed() ? 1.0 - wheelPosition : wheelPosition;

    // Every wheel event is one complete gesture.
    parameter->beginChangeGesture();
    setValue(proportionOfLengthToValue(p), juce::sendNotificationSync);
    parameter->endChangeGesture();
    wheelLanding = scalePosition();
}

bool FaceplateKnob::keyPressed(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const bool up = code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey;
    const bool down = code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey;
    if (!up && !down)
        return juce::Slider::keyPressed(key);

    // While a press holds the knob, the gesture it opened is the only one: the arrows wait for the release (and are
    // still taken, so they do not reach the host's window).
    if (held)
        return true;

    // Parameters with a few stops move one stop per key; others by 0.02 of their travel, or 0.004 with Shift. A
    // value that snaps to a grid coarser than that (a percentage in whole steps) takes one step of its grid instead,
    // so the fine step always moves it.
    const int steps = parameter->getNumSteps();
    double step = keyStep;
    if (steps >= 2 && steps <= maxSteppedKeySteps)
        step = 1.0 / (steps - 1);
    else if (key.getModifiers().isShiftDown())
        step = std::max(fineKeyStep, gridStep(*parameter));

    const double value = juce::jlimit(0.0, 1.0, parameter->getValue() + (up ? step : -step));
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(static_cast<float>(value));
    parameter->endChangeGesture();
    return true;
}

void FaceplateKnob::focusGained(FocusChangeType cause)
{
    keyboardFocused = cause == focusChangedByTabKey;
    repaint();
}

void FaceplateKnob::focusLost(FocusChangeType)
{
    keyboardFocused = false;
    repaint();
}

void FaceplateKnob::drawPatch(juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area) const
{
    // The pixels of `area` in an image made at `assetScale` pixels per unit, drawn back onto the layout units.
    const float s = assetScale;
    const int x0 = std::max(0, static_cast<int>(std::floor(s * area.getX())));
    const int y0 = std::max(0, static_cast<int>(std::floor(s * area.getY())));
    const int x1 = std::min(image.getWidth(), static_cast<int>(std::ceil(s * area.getX() + s * area.getWidth())));
    const int y1 = std::min(image.getHeight(), static_cast<int>(std::ceil(s * area.getY() + s * area.getHeight())));
    if (x1 <= x0 || y1 <= y0)
        return;

    g.drawImageTransformed(image.getClippedImage({x0, y0, x1 - x0, y1 - y0}),
                           juce::AffineTransform::scale(1.0f / s).translated(static_cast<float>(x0) / s - origin.x,
                                                                             static_cast<float>(y0) / s - origin.y));
}

void FaceplateKnob::drawRimHighlight(juce::Graphics& g, float radius, float width, float intensity) const
{
    // 140 degrees of rim around the upper left, brightest at -45 degrees and fading to nothing at both ends.
    for (int i = 0; i < 18; ++i)
    {
        const float a0 = static_cast<float>(i) * 2.4434609f / 18.0f - 2.0071287f;
        const float a1 = static_cast<float>(i + 1) * 2.4434609f / 18.0f - 2.0071287f;
        const float c = std::cos(((a0 + a1) / 2.0f + juce::MathConstants<float>::pi / 4.0f) * 90.0f / 70.0f);
        const float b = intensity * std::max(0.0f, c * c);

        juce::Path arc;
        arc.addCentredArc(centre.x, centre.y, radius, radius, 0.0f, a0, a1, true);
        g.setColour(juce::Colours::white.withAlpha(b));
        g.strokePath(arc, juce::PathStrokeType(width, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }
}

void FaceplateKnob::paint(juce::Graphics& g)
{
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);

    // The alternate scale's print over the base print.
    const int labelScale = scaleOverride >= 0 ? scaleOverride : activeScale;
    if (const auto* record = scaleRecord(labelScale))
    {
        const auto& print = alternatePanels[static_cast<size_t>(labelScale - 1)].print;
        if (print.isValid())
            for (const auto& patch : record->patches)
                drawPatch(g, print, patch);
    }

    // The printed value nearest the position, lit.
    const int lit = litValue();
    if (lit >= 0 && scaleOverride < 0 && litPrint().isValid())
        drawPatch(g, litPrint(), printedValues()[lit].expanded(2.0f));

    if (keyboardFocused && hasKeyboardFocus(false))
    {
        const float diameter = 2.11f * layout.hitRadius;
        g.setColour(juce::Colour(0xffffc65au));
        g.drawEllipse(juce::Rectangle<float>(diameter, diameter).withCentre(centre),
                      std::max(0.06f * layout.hitRadius, 1.5f));
    }

    float position = scalePosition();
    if (linkedByDefault && linkedParam != nullptr && scaleOverride == 1)
        position = linkedParam->getValue();

    const float s = assetScale;
    const float scale = layout.scale;
    if (capImage.isValid())
    {
        const float r = 37.0f * scale;

        auto shadow =
            [&](juce::Point<float> offset, float reach, float core, juce::uint8 coreAlpha, juce::uint8 edgeAlpha)
        {
            const auto c = centre + offset * scale;
            const float R = reach * r;
            const float t = core * r / R;
            juce::ColourGradient gradient(juce::Colours::black.withAlpha(coreAlpha), c, juce::Colours::transparentBlack,
                                          c + juce::Point<float>(R, 0.0f), true);
            gradient.addColour(t, juce::Colours::black.withAlpha(coreAlpha));
            gradient.addColour(t + (1.0f - t) * 0.45f, juce::Colours::black.withAlpha(edgeAlpha));
            g.setGradientFill(gradient);
            g.fillEllipse(juce::Rectangle<float>(2.0f * R, 2.0f * R).withCentre(c));
        };
        shadow({3.5f, 10.0f}, 1.6f, 0.8f, 0x80, 0x2d);  // the drop shadow
        shadow({0.5f, 2.0f}, 1.14f, 0.95f, 0xb2, 0x3e); // the contact shadow

        const float angle = (position * 270.0f - 135.0f) * radiansPerDegree;
        g.drawImageTransformed(
            capImage, juce::AffineTransform::translation(-capImage.getWidth() / 2.0f, -capImage.getHeight() / 2.0f)
                          .scaled(scale / s)
                          .rotated(angle)
                          .translated(centre));

        drawRimHighlight(g, 44.0f * scale - 0.6f, 1.0f, 0.14f);
        drawRimHighlight(g, 37.0f * scale - 0.9f * scale, 1.3f * scale, 0.24f);
    }

    if (lightImage.isValid())
        g.drawImageTransformed(lightImage, juce::AffineTransform::translation(-lightImage.getWidth() / 2.0f,
                                                                              -lightImage.getHeight() / 2.0f)
                                               .scaled(scale / s)
                                               .translated(centre));
}
