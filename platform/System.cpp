/*
 * Supplies the system's own display and browser objects, plus the process-wide slots that the
 * Scoped... objects fill for a test. All slots live in one Installed record guarded by its mutex.
 * Each getter reads its slot under the lock and falls back to the system object, or to the build's
 * address, when the slot is empty. Each Scoped... constructor saves the slot's old content and its
 * destructor writes it back, so nested scopes must end in reverse order of creation.
 */
#include "platform/System.h"

#include "platform/Launch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <mutex>
#include <string_view>

#ifndef KARSVEL_SITE_URL
#error "KARSVEL_SITE_URL (the maker's web site) is set by the build"
#endif

// The build checks the address in full (cmake/KarsvelSiteUrl.cmake); this keeps a build made some other way honest.
static_assert(std::string_view(KARSVEL_SITE_URL).starts_with("https://"), "the maker's site is reached over https");

namespace karsvel::platform
{
namespace
{
class SystemDisplayArea final : public DisplayArea
{
public:
    std::optional<int> primaryUserAreaWidth() const override
    {
        // The desktop is queried only when a message manager already exists;
        // getInstanceWithoutCreating never creates one, and without one the width is unknown.
        if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
            return std::nullopt;
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            return display->userArea.getWidth();
        return std::nullopt;
    }
};

class SystemWebBrowser final : public WebBrowser
{
public:
    bool openPage(const juce::URL& page) override
    {
        // toString(true) keeps the query parameters, so the scheme check sees the whole address
        // the browser gets.
        const auto address = page.toString(true);
        // Only web pages; the address goes to the opener as one argument, never through a shell.
        if (!address.startsWith("https://") && !address.startsWith("http://"))
            return false;

#if JUCE_LINUX || JUCE_BSD
        return launchDetached({"xdg-open", "x-www-browser"}, address.toStdString());
#else
        return page.launchInDefaultBrowser();
#endif
    }
};

struct Installed
{
    // One mutex guards all four slots. A null pointer or an empty site string means the system's
    // own form is in use.
    std::mutex lock;
    DisplayArea* display = nullptr;
    WebBrowser* browser = nullptr;
    juce::String localSite;
    juce::File localSiteCertificate;
};

Installed& installed()
{
    static Installed state;
    return state;
}

SystemDisplayArea systemDisplay;
SystemWebBrowser systemBrowser;
} // namespace

DisplayArea& displayArea()
{
    auto& state = installed();
    const std::scoped_lock lock(state.lock);
    // The lock covers only the choice of object. A returned replacement stays valid only while its
    // owner keeps it alive.
    return state.display != nullptr ? *state.display : systemDisplay;
}

WebBrowser& webBrowser()
{
    auto& state = installed();
    const std::scoped_lock lock(state.lock);
    return state.browser != nullptr ? *state.browser : systemBrowser;
}

ScopedDisplayArea::ScopedDisplayArea(DisplayArea& replacement)
{
    auto& state = installed();
    const std::scoped_lock lock(state.lock);
    previous = std::exchange(state.display, &replacement);
}

ScopedDisplayArea::~ScopedDisplayArea()
{
    auto& state = installed();
    const std::scoped_lock lock(state.lock);
    state.display = previous;
}

ScopedWebBrowser::ScopedWebBrowser(WebBrowser& replacement)
{
    auto& state = installed();
    const std::scoped_lock lock(state.lock);
    previous = std::exchange(state.browser, &replacement);
}

ScopedWebBrowser::~ScopedWebBrowser()
{
    auto& state = installed();
    const std::scoped_lock lock(state.lock);
    state.browser = previous;
}

juce::String siteUrl()
{
    auto& state = installed();
    const std::scoped_lock lock(state.lock);
    return state.localSite.isNotEmpty() ? state.localSite : juce::String(KARSVEL_SITE_URL);
}

bool isLocalTestSite(const juce::String& address)
{
    juce::String prefix;
    // The two schemes never both match, because "https" differs from "http:" at the fifth
    // character; prefix ends as the one the address begins with.
    for (const char* scheme : {"http://127.0.0.1:", "https://127.0.0.1:"})
        if (address.startsWith(scheme))
            prefix = scheme;
    if (prefix.isEmpty())
        return false;
    const auto port = address.substring(prefix.length());
    if (port.isEmpty() || port.length() > 5 || !port.containsOnly("0123456789") || port.startsWithChar('0'))
        return false;
    return port.getIntValue() <= 65535;
}

ScopedLocalSite::ScopedLocalSite(const juce::String& address, const juce::File& trustedCertificate)
{
    auto& state = installed();
    const std::scoped_lock lock(state.lock);
    // The old values are saved even for a refused address, so the destructor then writes back
    // exactly what was there.
    previous = state.localSite;
    previousCertificate = state.localSiteCertificate;
    isAccepted = isLocalTestSite(address);
    if (isAccepted)
    {
        state.localSite = address;
        state.localSiteCertificate = trustedCertificate;
    }
}

ScopedLocalSite::~ScopedLocalSite()
{
    auto& state = installed();
    const std::scoped_lock lock(state.lock);
    state.localSite = previous;
    state.localSiteCertificate = previousCertificate;
}

juce::File localSiteCertificate()
{
    auto& state = installed();
    const std::scoped_lock lock(state.lock);
    return state.localSite.isNotEmpty() ? state.localSiteCertificate : juce::File();
}

bool updateCheckSwitchedOff()
{
    // The value is trimmed and compared ignoring case, so " OFF " also switches the check off.
    return juce::SystemStats::getEnvironmentVariable(updateCheckVariable, {}).trim().equalsIgnoreCase("off");
}
} // namespace karsvel::platform
