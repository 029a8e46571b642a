#include "TestSupport.h"

#include "editor/EmbeddedResources.h"
#include "editor/support/EditorSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using karsvel::UpdateCheck;
using karsvel::test::RecordingBrowser;
using karsvel::test::ScopedAppDataRoot;

namespace
{
// An update check of the test's own (not the process's), answered from a cache file the test writes.
struct OwnCheck
{
    ScopedAppDataRoot root;
    std::optional<karsvel::platform::ScopedLocalSite> site;
    std::unique_ptr<UpdateCheck> check;

    explicit OwnCheck(const char* localSite = nullptr)
    {
        if (localSite != nullptr)
            site.emplace(localSite);
        check = std::make_unique<UpdateCheck>("Karsvel Tape Delay", "1.2.0", "tape-delay");
    }

    // A check finished a minute ago left this list; starting now answers from it without a thread.
    void cacheFreshList(const std::string& list) const
    {
        const auto nowMs = juce::Time::currentTimeMillis();
        check->cacheFile.getParentDirectory().createDirectory();
        check->cacheFile.replaceWithText(juce::String(nowMs - 60000) + "\n" + list, false, false, nullptr);
    }

    void answerFromCache(const std::string& list)
    {
        cacheFreshList(list);
        check->start(juce::Time::currentTimeMillis());
        ASSERT_FALSE(check->isThreadRunning());
    }
};

// Sets or removes an environment variable for the lifetime of the object.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* variable, const char* value) : name(variable)
    {
        if (const char* old = std::getenv(name))
            previous = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

    ~ScopedEnvironment()
    {
        if (previous)
            setenv(name, previous->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
};

// Where the notice put ink: opaque pixels, their bounds, and whether every one has the notice's colour.
struct Ink
{
    int pixels = 0;
    juce::Rectangle<int> bounds;
    bool allInColour = true;
};

Ink paintAndFindInk(UpdateNotice& notice)
{
    juce::Image image(juce::Image::ARGB, notice.getWidth(), notice.getHeight(), true);
    {
        juce::Graphics g(image);
        notice.paintEntireComponent(g, false);
    }
    const auto colour = juce::Colour(UpdateNotice::colour);
    Ink ink;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt(x, y);
            if (pixel.getAlpha() < 0xc0)
                continue;
            ++ink.pixels;
            ink.bounds = ink.pixels == 1 ? juce::Rectangle<int>(x, y, 1, 1)
                                         : ink.bounds.getUnion(juce::Rectangle<int>(x, y, 1, 1));
            ink.allInColour = ink.allInColour && std::abs(pixel.getRed() - colour.getRed()) <= 3 &&
                              std::abs(pixel.getGreen() - colour.getGreen()) <= 3 &&
                              std::abs(pixel.getBlue() - colour.getBlue()) <= 3;
        }
    return ink;
}

// A press and release on the notice, the mouse moved between them or not.
void click(UpdateNotice& notice, bool dragged)
{
    const juce::Point<float> at(30.0f, 10.0f);
    const auto when = juce::Time::getCurrentTime();
    const juce::MouseEvent release(juce::Desktop::getInstance().getMainMouseSource(),
                                   dragged ? at.translated(40, 0) : at, juce::ModifierKeys(),
                                   juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                   juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                   juce::MouseInputSource::defaultTiltY, &notice, &notice, when, at, when, 1, dragged);
    notice.mouseUp(release);
}
} // namespace

TEST(UpdateNotice, BlankAndLetsClicksThroughUntilAnUpdateShows)
{
    OwnCheck own;
    UpdateNotice notice(own.check.get(), karsvel::resources::makeTypeface());
    notice.setBounds(0, 0, 230, 20);

    EXPECT_EQ(notice.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
    EXPECT_TRUE(notice.updatePoll.isTimerRunning());
    EXPECT_EQ(notice.updatePoll.getTimerInterval(), 1000);

    EXPECT_EQ(paintAndFindInk(notice).pixels, 0);
    EXPECT_FALSE(notice.hitTest(30, 10));
    notice.poll();
    EXPECT_FALSE(notice.shownAvailable);
    EXPECT_TRUE(notice.updatePoll.isTimerRunning());

    own.answerFromCache("Karsvel Tape Delay 1.3.0\n");
    notice.poll();
    EXPECT_TRUE(notice.shownAvailable);
    EXPECT_FALSE(notice.updatePoll.isTimerRunning());
    EXPECT_TRUE(notice.hitTest(30, 10));

    // "UPDATE AVAILABLE" in amber, from the left edge, vertically centred in the 20-unit row, not cut short.
    const auto ink = paintAndFindInk(notice);
    EXPECT_GT(ink.pixels, 60);
    EXPECT_TRUE(ink.allInColour);
    EXPECT_LE(ink.bounds.getX(), 3);
    EXPECT_GT(ink.bounds.getRight(), 80);
    EXPECT_LT(ink.bounds.getRight(), 200);
    EXPECT_NEAR(ink.bounds.getCentreY(), 10, 2);
}

TEST(UpdateNotice, ClickOpensExactlyTheDownloadPage)
{
    RecordingBrowser browser;
    const karsvel::platform::ScopedWebBrowser useBrowser(browser);

    OwnCheck own;
    UpdateNotice notice(own.check.get(), karsvel::resources::makeTypeface());
    notice.setBounds(0, 0, 230, 20);

    // Nothing to announce: a click opens nothing.
    click(notice, false);
    EXPECT_TRUE(browser.pages.empty());

    // The list may say anything; the page is the product's own on the maker's site.
    own.answerFromCache("Karsvel Tape Delay 1.3.0 \nhttps://elsewhere.example/download/\n");
    click(notice, true);
    EXPECT_TRUE(browser.pages.empty());
    click(notice, false);
    ASSERT_EQ(browser.pages.size(), 1u);
    EXPECT_EQ(browser.pages[0], juce::String(KARSVEL_SITE_URL) + "/download/tape-delay/");
}

TEST(UpdateNotice, DownloadPageFollowsTheSite)
{
    RecordingBrowser browser;
    const karsvel::platform::ScopedWebBrowser useBrowser(browser);

    OwnCheck own("http://127.0.0.1:8080");
    own.answerFromCache("Karsvel Tape Delay 2.0\n");
    UpdateNotice notice(own.check.get(), karsvel::resources::makeTypeface());
    notice.setBounds(0, 0, 230, 20);
    click(notice, false);
    ASSERT_EQ(browser.pages.size(), 1u);
    EXPECT_EQ(browser.pages[0], "http://127.0.0.1:8080/download/tape-delay/");
}

TEST(UpdateNotice, WithoutACheckStaysBlankAndDoesNotPoll)
{
    RecordingBrowser browser;
    const karsvel::platform::ScopedWebBrowser useBrowser(browser);

    UpdateNotice notice(nullptr, karsvel::resources::makeTypeface());
    notice.setBounds(0, 0, 230, 20);
    EXPECT_FALSE(notice.updatePoll.isTimerRunning());
    EXPECT_FALSE(notice.hitTest(30, 10));
    EXPECT_EQ(paintAndFindInk(notice).pixels, 0);
    click(notice, false);
    EXPECT_TRUE(browser.pages.empty());
}

TEST(UpdateNotice, StartsTheCheckOnceUnlessTheEnvironmentSwitchesItOff)
{
    OwnCheck own;
    own.cacheFreshList("Karsvel Tape Delay 1.4\n");

    {
        const ScopedEnvironment off(karsvel::platform::updateCheckVariable, "off");
        UpdateNotice notice(own.check.get(), karsvel::resources::makeTypeface());
        EXPECT_FALSE(own.check->started);
        EXPECT_FALSE(own.check->updateAvailable);
        EXPECT_TRUE(notice.updatePoll.isTimerRunning());
    }

    const ScopedEnvironment on(karsvel::platform::updateCheckVariable, nullptr);
    UpdateNotice first(own.check.get(), karsvel::resources::makeTypeface());
    EXPECT_TRUE(own.check->started);
    // Answered from the fresh cache in the constructor, without a thread.
    EXPECT_TRUE(own.check->updateAvailable);
    EXPECT_FALSE(own.check->isThreadRunning());

    // An editor opened later shows the notice at its first paint; its poll stops on its first tick.
    UpdateNotice later(own.check.get(), karsvel::resources::makeTypeface());
    later.setBounds(0, 0, 230, 20);
    EXPECT_GT(paintAndFindInk(later).pixels, 60);
    later.poll();
    EXPECT_FALSE(later.updatePoll.isTimerRunning());
}

TEST(UpdateNotice, SitsOnTheFaceplateUnderTheLegendWithTheProcessCheck)
{
    karsvel::test::PreparedProcessor fixture;
    auto editor = karsvel::test::openFaceplateEditor(*fixture.processor);
    const auto& notice = editor->updateNotice;
    EXPECT_EQ(notice.getParentComponent(), &editor->faceplate);
    EXPECT_EQ(notice.getBounds(), juce::Rectangle<int>(74, 115, 230, 20));
    EXPECT_TRUE(notice.isVisible());
    EXPECT_EQ(notice.updateCheck, fixture.processor->updateCheckHolder->check.get());
    EXPECT_NE(notice.typeface, nullptr);

    // The test programs switch the check off: opening an editor reaches no site.
    EXPECT_TRUE(karsvel::platform::updateCheckSwitchedOff());
    EXPECT_FALSE(notice.updateCheck->started);
    EXPECT_FALSE(notice.updateCheck->isThreadRunning());
}
