#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <string>
#include <vector>

namespace karsvel::test
{
// A mouse event for `component` at `position` (its own coordinates), as the mouse source would deliver it.
inline juce::MouseEvent mouseAt(juce::Component& component, juce::Point<float> position,
                                juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                juce::Point<float> downPosition = {-1.0f, -1.0f}, int clicks = 1)
{
    if (downPosition == juce::Point<float>(-1.0f, -1.0f))
        downPosition = position;
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &component, &component, now, downPosition, now,
                            clicks, downPosition != position);
}

// A press, optional drag steps and a release, delivered to the component's handlers.
inline void click(juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = {})
{
    const auto withButton = mods.withFlags(juce::ModifierKeys::leftButtonModifier);
    c.mouseDown(mouseAt(c, at, withButton));
    c.mouseUp(mouseAt(c, at, mods));
}

inline void drag(juce::Component& c, juce::Point<float> from, const std::vector<juce::Point<float>>& path,
                 juce::ModifierKeys mods = {})
{
    const auto withButton = mods.withFlags(juce::ModifierKeys::leftButtonModifier);
    c.mouseDown(mouseAt(c, from, withButton));
    juce::Point<float> last = from;
    for (const auto& p : path)
    {
        c.mouseDrag(mouseAt(c, p, withButton, from));
        last = p;
    }
    c.mouseUp(mouseAt(c, last, mods, from));
}

inline juce::MouseWheelDetails wheelNotch(float deltaY, float deltaX = 0.0f, bool reversed = false)
{
    juce::MouseWheelDetails wheel{};
    wheel.deltaX = deltaX;
    wheel.deltaY = deltaY;
    wheel.isReversed = reversed;
    wheel.isSmooth = false;
    wheel.isInertial = false;
    return wheel;
}

// One X11 wheel notch as JUCE reports it on Linux.
inline constexpr float linuxWheelNotch = 50.0f / 256.0f;

// What the host sees of the processor's parameters: change gestures and value changes, in order, by parameter id.
class HostView : public juce::AudioProcessorListener
{
public:
    explicit HostView(juce::AudioProcessor& p) : processor(p) { processor.addListener(this); }
    ~HostView() override { processor.removeListener(this); }

    struct Event
    {
        char kind; // 'b' gesture begins, 'c' value change, 'e' gesture ends
        std::string id;
        float value;
    };

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        events.push_back({'c', idOf(index), value});
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.push_back({'b', idOf(index), 0.0f});
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.push_back({'e', idOf(index), 0.0f});
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    // The events of one parameter as letters, e.g. "bcce".
    std::string sequence(const std::string& id) const
    {
        std::string s;
        for (const auto& e : events)
            if (e.id == id)
                s += e.kind;
        return s;
    }

    int count(char kind, const std::string& id) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.kind == kind && e.id == id ? 1 : 0;
        return n;
    }

    // Empty when every value change of every parameter lies inside a gesture on that parameter and every gesture
    // that began has ended; else what went wrong.
    std::string faults() const
    {
        std::map<std::string, int> open;
        std::string report;
        for (const auto& e : events)
        {
            auto& depth = open[e.id];
            if (e.kind == 'b')
                ++depth;
            else if (e.kind == 'e' && --depth < 0)
                report += e.id + ": gesture ended without a begin; ";
            else if (e.kind == 'c' && depth <= 0)
                report += e.id + ": change outside a gesture; ";
            if (depth < 0)
                depth = 0;
        }
        for (const auto& [id, depth] : open)
            if (depth > 0)
                report += id + ": gesture left open; ";
        return report;
    }

    void clear() { events.clear(); }

    std::vector<Event> events;

private:
    std::string idOf(int index) const
    {
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(processor.getParameters()[index]))
            return withId->paramID.toStdString();
        return std::to_string(index);
    }

    juce::AudioProcessor& processor;
};
} // namespace karsvel::test
