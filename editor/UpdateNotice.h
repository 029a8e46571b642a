#pragma once

#include "compat/JuceCompat.h"
#include "editor/UpdateCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The "UPDATE AVAILABLE" line printed on the faceplate under the serial legend. It shows once the process's update
// check has found a newer version; clicking it opens the product's download page in the default browser. While
// there is nothing to announce it draws nothing and lets clicks through to the faceplate.
class UpdateNotice : public juce::Component
{
public:
    // Starts the check, once per process (not when the environment switches it off), and polls its answer every
    // second until an update shows. With no check (none in the process) the notice stays blank and does not poll.
    UpdateNotice(karsvel::UpdateCheck* check, juce::Typeface::Ptr typeface);
    ~UpdateNotice() override;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    bool hitTest(int x, int y) override;
    void paint(juce::Graphics& g) override;

    // The one-second poll: repaints when the answer changed; stops once an update shows.
    void poll();

    // True when the check has found a newer version.
    bool showsUpdate() const;

    static constexpr const char* text = "UPDATE AVAILABLE";
    static constexpr juce::uint32 colour = 0xffe8a83f;
    static constexpr juce::uint32 hoverColour = 0xffecb965; // colour moved 20 % toward white

    karsvel::UpdateCheck* const updateCheck;
    const juce::Typeface::Ptr typeface;
    bool shownAvailable = false;
    karsvel::compat::TimedCallback updatePoll;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UpdateNotice)
};
