// Closing the update check while its name lookup hangs. This program has a test of its own because it replaces the
// system's getaddrinfo for the whole process: a lookup of the maker's site host blocks until the test lets it go and
// then fails, so nothing is ever looked up or reached on the network (every other name goes to the system's lookup,
// and nothing else in this program looks one up).

#include "TestSupport.h"

#include "editor/UpdateCheck.h"
#include "editor/support/UpdateCheckCloser.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <string>
#include <thread>

namespace
{
// The lookup of one host name, held until released (or for a minute at most).
struct HeldLookup
{
    std::mutex lock;
    std::condition_variable changed;
    std::string host;
    bool entered = false;
    bool released = false;
    bool returned = false;

    template <typename Condition>
    bool waitUntil(Condition condition, int timeoutMs)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), condition);
    }

    void release()
    {
        {
            const std::scoped_lock guard(lock);
            released = true;
        }
        changed.notify_all();
    }
};

HeldLookup heldLookup;

// The host of "https://host" or "https://host:port".
std::string hostOf(const std::string& site)
{
    const auto start = site.find("://") + 3;
    return site.substr(start, site.find(':', start) - start);
}
} // namespace

// Stands in for the system's lookup (libcurl's lookup thread calls it).
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) noexcept
{
    {
        std::unique_lock guard(heldLookup.lock);
        if (node != nullptr && !heldLookup.host.empty() && heldLookup.host == node)
        {
            heldLookup.entered = true;
            heldLookup.changed.notify_all();
            heldLookup.changed.wait_for(guard, std::chrono::minutes(1), [] { return heldLookup.released; });
            heldLookup.returned = true;
            heldLookup.changed.notify_all();
            return EAI_NONAME;
        }
    }
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto system = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return system != nullptr ? system(node, service, hints, result) : EAI_FAIL;
}

TEST(UpdateCheckLookup, ClosingDuringASlowNameLookupReturnsAtOnce)
{
    const std::string site = KARSVEL_SITE_URL;
    const auto host = hostOf(site);
    in_addr numeric{};
    if (inet_pton(AF_INET, host.c_str(), &numeric) == 1)
        GTEST_SKIP() << "the site is a numeric address: there is no lookup to hold";
    if (curl_version_info(CURLVERSION_NOW)->ares != nullptr)
        GTEST_SKIP() << "libcurl looks names up with c-ares, not through getaddrinfo";

    // No proxy: the request goes for the site's host itself.
    setenv("no_proxy", "*", 1);
    {
        const std::scoped_lock guard(heldLookup.lock);
        heldLookup.host = host;
    }

    constexpr int boundMs = 20000;
    // The close takes milliseconds; the held lookup would keep a close that waits for it a minute.
    constexpr int closeBoundMs = 2000;

    karsvel::test::ScopedAppDataRoot root;
    auto check = std::make_unique<karsvel::UpdateCheck>("Karsvel Tape Delay", "1.2.0", "tape-delay");
    const auto cacheFile = check->cacheFile;
    check->start(juce::Time::currentTimeMillis());
    ASSERT_TRUE(heldLookup.waitUntil([] { return heldLookup.entered; }, boundMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const karsvel::test::UpdateCheckCloser closer(std::move(check));
    const bool closedInTime = closer.closedWithin(closeBoundMs);
    bool lookupStillHeld;
    {
        const std::scoped_lock guard(heldLookup.lock);
        lookupStillHeld = !heldLookup.returned;
    }

    // The lookup goes on without the check; let it end, as a slow lookup eventually does.
    heldLookup.release();
    EXPECT_TRUE(closedInTime) << "closing waited for the lookup";
    EXPECT_TRUE(lookupStillHeld);
    ASSERT_TRUE(closer.closedWithin(boundMs));
    RecordProperty("closeMicroseconds", static_cast<int>(closer.closeTime().count()));
    EXPECT_TRUE(heldLookup.waitUntil([] { return heldLookup.returned; }, boundMs));
    EXPECT_FALSE(cacheFile.exists());
}
