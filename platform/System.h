#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// What the plug-in takes from the machine besides the application-data folder (platform/AppData.h): the desktop's
// primary display, the default web browser, the maker's web site and the switch that keeps the update check off.
// Each is read through one function here; the display and the browser are small interfaces whose system form this
// file provides and which a test replaces for its own lifetime with a Scoped... object (the previous one comes back
// when it goes), so nothing a test installs outlives the test.
namespace karsvel::platform
{
// The desktop's primary display.
class DisplayArea
{
public:
    virtual ~DisplayArea() = default;

    // Width of the primary display's user area (the part windows may use) in logical pixels; nothing when there is
    // no display.
    virtual std::optional<int> primaryUserAreaWidth() const = 0;
};

// The user's default web browser.
class WebBrowser
{
public:
    virtual ~WebBrowser() = default;

    // Opens the page; false when no browser could be started.
    virtual bool openPage(const juce::URL& page) = 0;
};

// The display and browser in use: the system's own unless a test has put a replacement in place.
DisplayArea& displayArea();
WebBrowser& webBrowser();

// Puts `replacement` in place of the display for the lifetime of the object. Message thread.
class ScopedDisplayArea
{
public:
    explicit ScopedDisplayArea(DisplayArea& replacement);
    ~ScopedDisplayArea();

private:
    DisplayArea* previous;
    JUCE_DECLARE_NON_COPYABLE(ScopedDisplayArea)
};

// Puts `replacement` in place of the browser for the lifetime of the object. Message thread.
class ScopedWebBrowser
{
public:
    explicit ScopedWebBrowser(WebBrowser& replacement);
    ~ScopedWebBrowser();

private:
    WebBrowser* previous;
    JUCE_DECLARE_NON_COPYABLE(ScopedWebBrowser)
};

// The maker's web site: scheme and host without a trailing slash, the build's https address (KARSVEL_SITE_URL)
// unless a local test site is in place.
juce::String siteUrl();

// True for exactly "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT" with PORT a decimal number 1..65535 without
// leading zeros: the only addresses a test may put in the build's place.
bool isLocalTestSite(const juce::String& address);

// Puts a local test site in place of the build's address for the lifetime of the object. An address that is not a
// local test site is refused: nothing changes and accepted() is false. A local https site may bring the certificate
// (a PEM file) that the update check is to trust for it in place of the system's authorities, as a site whose
// certificate an authority vouches for is trusted.
class ScopedLocalSite
{
public:
    explicit ScopedLocalSite(const juce::String& address, const juce::File& trustedCertificate = {});
    ~ScopedLocalSite();

    bool accepted() const { return isAccepted; }

private:
    juce::String previous;
    juce::File previousCertificate;
    bool isAccepted = false;
    JUCE_DECLARE_NON_COPYABLE(ScopedLocalSite)
};

// The certificate the local test site in place brings; the empty file (the system's authorities) for the build's
// address.
juce::File localSiteCertificate();

// The environment variable that keeps the update check off when it holds "off": the test programs set it for
// themselves and for the applications they start, so no test reaches the maker's site.
inline constexpr const char* updateCheckVariable = "KARSVEL_UPDATE_CHECK";

// True when the environment switches the update check off.
bool updateCheckSwitchedOff();
} // namespace karsvel::platform
