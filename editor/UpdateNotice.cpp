/*
 * Draws a clickable notice once a shared update check reports a newer version. The constructor
 * starts the check unless the platform switches it off and, given a check, runs a one-second poll.
 * poll repaints when the answer flips and stops the timer once it is true. paint, hitTest and
 * mouseUp all read showsUpdate, so until then the component draws nothing and lets clicks pass.
 */
#include "editor/UpdateNotice.h"

#include "platform/System.h"

UpdateNotice::UpdateNotice(karsvel::UpdateCheck* check, juce::Typeface::Ptr face)
    : updateCheck(check), typeface(std::move(face)), updatePoll([this] { poll(); })
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);

    if (updateCheck == nullptr)
        return;
    if (!karsvel::platform::updateCheckSwitchedOff())
        updateCheck->start(juce::Time::currentTimeMillis());
    updatePoll.startTimer(1000);
}

UpdateNotice::~UpdateNotice() = default;

bool UpdateNotice::showsUpdate() const
{
    return updateCheck != nullptr && updateCheck->updateAvailable.load();
}

void UpdateNotice::poll()
{
    const bool available = showsUpdate();
    // Repaints only when the answer differs from the one last drawn, so most ticks do nothing.
    if (available != shownAvailable)
    {
        shownAvailable = available;
        repaint();
    }
    // No more polls once true; paint and hitTest still read the flag directly each time.
    if (available)
        updatePoll.stopTimer();
}

void UpdateNotice::paint(juce::Graphics& g)
{
    if (!showsUpdate())
        return;

    g.setColour(juce::Colour(isMouseOver() ? hoverColour : colour));
    g.setFont(karsvel::compat::FontOptions(typeface).withPointHeight(12.0f).withKerningFactor(0.28f));
    g.drawText(text, juce::Rectangle<int>(0, 0, getWidth(), 20), juce::Justification::centredLeft, false);
}

bool UpdateNotice::hitTest(int, int)
{
    return showsUpdate();
}

void UpdateNotice::mouseMove(const juce::MouseEvent&)
{
    repaint();
}

// Hover changes the colour paint picks, so entering, moving and leaving each repaint.
void UpdateNotice::mouseEnter(const juce::MouseEvent&)
{
    repaint();
}

void UpdateNotice::mouseExit(const juce::MouseEvent&)
{
    repaint();
}

void UpdateNotice::mouseUp(const juce::MouseEvent& e)
{
    if (e.mouseWasDraggedSinceMouseDown() || !showsUpdate())
        return;
    // The page's address is the check's own, made from the site and fixed text when the check was built.
    karsvel::platform::webBrowser().openPage(juce::URL(updateCheck->downloadUrl));
}
