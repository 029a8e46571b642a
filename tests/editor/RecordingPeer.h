#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace karsvel::test
{
// A desktop window that opens no native window: its peer only records the areas the component tree asks to have
// repainted, in the window's own coordinates. Put the editor inside it at (0, 0) to see exactly which parts of the
// window a timer tick or a click would redraw, without a display and without waiting for a real paint.
class RecordingWindow : public juce::Component
{
public:
    class Peer : public juce::ComponentPeer
    {
    public:
        Peer(juce::Component& c, int flags) : juce::ComponentPeer(c, flags) {}

        std::vector<juce::Rectangle<int>> repaints;

        using juce::ComponentPeer::globalToLocal;
        using juce::ComponentPeer::localToGlobal;

        void repaint(const juce::Rectangle<int>& area) override { repaints.push_back(area); }
        void performAnyPendingRepaintsNow() override {}

        void* getNativeHandle() const override { return nullptr; }
        void setVisible(bool) override {}
        void setTitle(const juce::String&) override {}
        void setBounds(const juce::Rectangle<int>& newBounds, bool) override { bounds = newBounds; }
        juce::Rectangle<int> getBounds() const override { return bounds; }
        juce::Point<float> localToGlobal(juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
        juce::Point<float> globalToLocal(juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
        void setMinimised(bool) override {}
        bool isMinimised() const override { return false; }
        void setFullScreen(bool) override {}
        bool isFullScreen() const override { return false; }
        void setIcon(const juce::Image&) override {}
        bool contains(juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains(p); }
        OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
        juce::BorderSize<int> getFrameSize() const override { return {}; }
        bool setAlwaysOnTop(bool) override { return false; }
        void toFront(bool) override {}
        void toBehind(juce::ComponentPeer*) override {}
        bool isFocused() const override { return false; }
        void grabFocus() override {}
        void setAlpha(float) override {}
        juce::StringArray getAvailableRenderingEngines() override { return {"Software Renderer"}; }
        void textInputRequired(juce::Point<int>, juce::TextInputTarget&) override {}

    private:
        juce::Rectangle<int> bounds;
    };

    // Holds `content` at (0, 0), sized to it, on the desktop.
    explicit RecordingWindow(juce::Component& content)
    {
        setSize(content.getWidth(), content.getHeight());
        addAndMakeVisible(content);
        setVisible(true);
        addToDesktop(0);
        peer()->repaints.clear();
    }

    ~RecordingWindow() override { removeFromDesktop(); }

    Peer* peer() const { return dynamic_cast<Peer*>(getPeer()); }

    // The recorded areas since the last call, and forget them.
    std::vector<juce::Rectangle<int>> takeRepaints()
    {
        auto result = std::move(peer()->repaints);
        peer()->repaints.clear();
        return result;
    }

protected:
    juce::ComponentPeer* createNewPeer(int styleFlags, void*) override { return new Peer(*this, styleFlags); }
};
} // namespace karsvel::test
