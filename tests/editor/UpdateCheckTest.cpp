#include "TestSupport.h"

#include "editor/UpdateCheck.h"
#include "editor/support/LocalHttpServer.h"
#include "editor/support/SelfSignedHttpsServer.h"
#include "editor/support/UpdateCheckCloser.h"
#include "platform/System.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <pthread.h>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

using karsvel::UpdateCheck;
using karsvel::test::LocalHttpServer;
using karsvel::test::ScopedAppDataRoot;
using karsvel::test::SelfSignedHttpsServer;
using karsvel::test::UpdateCheckCloser;

namespace
{
constexpr const char* product = "Karsvel Tape Delay";

// Bounded waits for a check's thread (it answers a local server within milliseconds).
constexpr int threadBoundMs = 20000;

// libcurl's own timeouts in the tests where only a stop, a close or the check's own deadline may end the request.
constexpr int tenMinutes = 600000;

//======================================================================================================================
struct Versions
{
    const char* a;
    const char* b;
    bool aIsNewer;
};

void PrintTo(const Versions& v, std::ostream* os)
{
    *os << '"' << v.a << "\" vs \"" << v.b << '"';
}

class VersionOrder : public ::testing::TestWithParam<Versions>
{
};
} // namespace

TEST_P(VersionOrder, ComparesDottedNumbersInOrder)
{
    const auto& v = GetParam();
    EXPECT_EQ(UpdateCheck::isNewer(v.a, v.b), v.aIsNewer);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VersionOrder,
    ::testing::Values(Versions{"1.10", "1.9", true}, Versions{"1.9", "1.10", false}, Versions{"1.2", "1.2.0", false},
                      Versions{"1.2.0", "1.2", false}, Versions{"1.2.1", "1.2", true}, Versions{"1.2", "1.2.1", false},
                      Versions{"2", "", false}, Versions{"", "1", false}, Versions{"2.0", "10.0", false},
                      Versions{"007", "7", false}, Versions{"1..2", "1.0.1", true},
                      // Numbers past any integer type compare exactly, never wrapping.
                      Versions{"1.99999999999999999999999", "1.99999999999999999999998", true},
                      Versions{"1.99999999999999999999998", "1.99999999999999999999999", false},
                      Versions{"18446744073709551617", "2", true}, Versions{"2", "18446744073709551617", false}));

namespace
{
struct Listing
{
    const char* name;
    const char* text;
    const char* version;
};

void PrintTo(const Listing& l, std::ostream* os)
{
    *os << l.name;
}

class VersionsList : public ::testing::TestWithParam<Listing>
{
};
} // namespace

TEST_P(VersionsList, FindsTheFirstWellFormedLineOfTheProduct)
{
    const auto& l = GetParam();
    EXPECT_EQ(UpdateCheck::findVersion(l.text, product), juce::String(l.version));
}

INSTANTIATE_TEST_SUITE_P(
    Table, VersionsList,
    ::testing::Values(Listing{"SkipsAMalformedLine", "Karsvel Tape Delay beta\nKarsvel Tape Delay 1.4\n", "1.4"},
                      Listing{"CaseMatters", "karsvel tape delay 1.4\n", ""},
                      Listing{"SpacesAroundAreIgnored", "   Karsvel Tape Delay   1.5  \n", "1.5"},
                      Listing{"OtherProductsIgnored", "Karsvel Reverb 3.0\nKarsvel Tape Delay 1.3.0\n", "1.3.0"},
                      Listing{"CrOnlyLines", "Karsvel Reverb 3.0\rKarsvel Tape Delay 2.1\r", "2.1"},
                      Listing{"CrLfLines", "Karsvel Reverb 3.0\r\nKarsvel Tape Delay 2.2\r\n", "2.2"},
                      Listing{"FirstLineWins", "Karsvel Tape Delay 1.1\nKarsvel Tape Delay 1.9\n", "1.1"},
                      Listing{"SuffixRefused", "Karsvel Tape Delay 1.3.0-beta\n", ""},
                      Listing{"DotsWithoutDigitsRefused", "Karsvel Tape Delay ...\n", ""},
                      Listing{"LongerProductNameRefused", "Karsvel Tape Delay Pro 2.0\n", ""},
                      Listing{"TabInsteadOfSpaceRefused", "Karsvel Tape Delay\t1.5\n", ""},
                      Listing{"EmptyText", "", ""}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

//======================================================================================================================
namespace
{
constexpr juce::int64 now = 1700000000000;
constexpr juce::int64 day = 86400000;

struct CacheCase
{
    const char* name;
    std::optional<std::string> content; // nothing: no file
    bool fresh;
    const char* text;
};

void PrintTo(const CacheCase& c, std::ostream* os)
{
    *os << c.name;
}

class CacheFile : public ::testing::TestWithParam<CacheCase>
{
};

std::string stamped(juce::int64 stamp, const std::string& text)
{
    return std::to_string(stamp) + "\n" + text;
}

void writeBytes(const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData(bytes.data(), bytes.size());
}

std::string readBytes(const juce::File& file)
{
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data))
        return "<missing>";
    return std::string(static_cast<const char*>(data.getData()), data.getSize());
}
} // namespace

TEST_P(CacheFile, FreshForTwentyFourHoursFromAPositiveStamp)
{
    const auto& c = GetParam();
    ScopedAppDataRoot root;
    const auto file = root.root().getChildFile("update-check.txt");
    if (c.content)
        writeBytes(file, *c.content);

    juce::String text = "left over";
    EXPECT_EQ(UpdateCheck::readFreshCache(file, text, now), c.fresh);
    EXPECT_EQ(text, juce::String::fromUTF8(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CacheFile,
    ::testing::Values(CacheCase{"JustUnderADayOld", stamped(now - day + 1, "Karsvel Tape Delay 1.3\n"), true,
                                "Karsvel Tape Delay 1.3\n"},
                      CacheCase{"ADayOld", stamped(now - day, "list"), false, "list"},
                      CacheCase{"StampedInTheFuture", stamped(now + 1, "list"), false, "list"},
                      CacheCase{"StampZero", stamped(0, "list"), false, "list"},
                      CacheCase{"NegativeStamp", stamped(-5, "list"), false, "list"},
                      CacheCase{"StampBeyondSixtyFourBits", "99999999999999999999999999\nlist", false, "list"},
                      CacheCase{"SignAndSpacesBeforeTheStamp", " +" + stamped(now - 10, "list"), true, "list"},
                      CacheCase{"GarbageStamp", "soon\nlist", false, "list"},
                      CacheCase{"NoLineFeed", std::to_string(now - 10), false, ""},
                      CacheCase{"EmptyListKept", stamped(now - 10, ""), true, ""},
                      CacheCase{"CrOnlyListKeptAsIs", stamped(now - 10, "Karsvel Reverb 1\rKarsvel Tape Delay 2\r"),
                                true, "Karsvel Reverb 1\rKarsvel Tape Delay 2\r"},
                      CacheCase{"EmptyFile", std::string(), false, ""}, CacheCase{"NoFile", std::nullopt, false, ""},
                      CacheCase{"NotUtf8", stamped(now - 10, "\xff\xfe list"), false, ""},
                      CacheCase{"LargerThanItsBound",
                                stamped(now - 10, std::string(static_cast<size_t>(UpdateCheck::maxCacheBytes), 'x')),
                                false, ""}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(UpdateCheckCache, AFolderInTheCachesPlaceIsStale)
{
    ScopedAppDataRoot root;
    const auto folder = root.root().getChildFile("update-check.txt");
    ASSERT_TRUE(folder.createDirectory());
    juce::String text = "left over";
    EXPECT_FALSE(UpdateCheck::readFreshCache(folder, text, now));
    EXPECT_TRUE(text.isEmpty());
}

//======================================================================================================================
namespace
{
struct SiteCase
{
    const char* address;
    bool accepted;
};

void PrintTo(const SiteCase& s, std::ostream* os)
{
    *os << '"' << s.address << '"';
}

class LocalSite : public ::testing::TestWithParam<SiteCase>
{
};
} // namespace

TEST_P(LocalSite, OnlyAPortOnTheLoopbackAddressReplacesTheSite)
{
    const auto& s = GetParam();
    const auto built = karsvel::platform::siteUrl();
    ASSERT_EQ(built, juce::String(KARSVEL_SITE_URL));
    {
        const karsvel::platform::ScopedLocalSite site(s.address);
        EXPECT_EQ(site.accepted(), s.accepted);
        EXPECT_EQ(karsvel::platform::siteUrl(), s.accepted ? juce::String(s.address) : built);
    }
    EXPECT_EQ(karsvel::platform::siteUrl(), built);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LocalSite,
    ::testing::Values(SiteCase{"http://127.0.0.1:8080", true}, SiteCase{"http://127.0.0.1:1", true},
                      SiteCase{"http://127.0.0.1:65535", true}, SiteCase{"http://127.0.0.1", false},
                      SiteCase{"http://127.0.0.1:", false}, SiteCase{"http://127.0.0.1:0", false},
                      SiteCase{"http://127.0.0.1:65536", false}, SiteCase{"http://127.0.0.1:08080", false},
                      SiteCase{"https://127.0.0.1:8443", true}, SiteCase{"https://127.0.0.1:0", false},
                      SiteCase{"https://127.0.0.1", false}, SiteCase{"https://127.0.0.1:8443/", false},
                      SiteCase{"HTTPS://127.0.0.1:8443", false}, SiteCase{"https://localhost:8443", false},
                      SiteCase{"ftp://127.0.0.1:8080", false}, SiteCase{"http://localhost:8080", false},
                      SiteCase{"http://127.0.0.2:8080", false}, SiteCase{"http://127.0.0.1:8080/", false},
                      SiteCase{"http://127.0.0.1:80\"; touch x", false}, SiteCase{"http://evil.example:80", false},
                      SiteCase{"", false}));

namespace
{
struct RedirectCase
{
    const char* site;
    const char* location;
    bool followed;
};

void PrintTo(const RedirectCase& r, std::ostream* os)
{
    *os << '"' << r.site << "\" to \"" << r.location << '"';
}

class RedirectRule : public ::testing::TestWithParam<RedirectCase>
{
};
} // namespace

TEST_P(RedirectRule, FollowsOnlyToHttpsOrWithinTheLocalTestSite)
{
    const auto& r = GetParam();
    EXPECT_EQ(UpdateCheck::mayFollowRedirect(r.site, r.location), r.followed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RedirectRule,
    ::testing::Values(
        // The maker's https site: any https address, nothing else.
        RedirectCase{"https://karsvel.example", "https://karsvel.example/downloads/versions-2.txt", true},
        RedirectCase{"https://karsvel.example", "https://cdn.karsvel.example:8443/versions.txt", true},
        RedirectCase{"https://karsvel.example", "HTTPS://cdn.karsvel.example/versions.txt", true},
        RedirectCase{"https://karsvel.example", "http://karsvel.example/downloads/versions.txt", false},
        RedirectCase{"https://karsvel.example", "http://127.0.0.1:8080/downloads/versions.txt", false},
        RedirectCase{"https://karsvel.example", "ftp://karsvel.example/versions.txt", false},
        RedirectCase{"https://karsvel.example", "file:///etc/passwd", false},
        RedirectCase{"https://karsvel.example", "https://", false}, RedirectCase{"https://karsvel.example", "", false},
        // A local test site: only that very site (scheme, host and port).
        RedirectCase{"http://127.0.0.1:8080", "http://127.0.0.1:8080/downloads/moved.txt", true},
        RedirectCase{"http://127.0.0.1:8080", "http://127.0.0.1:8080/?list=1", true},
        RedirectCase{"http://127.0.0.1:8080", "http://127.0.0.1:8080", true},
        RedirectCase{"http://127.0.0.1:80", "http://127.0.0.1:8080/downloads/versions.txt", false},
        RedirectCase{"http://127.0.0.1:8080", "http://127.0.0.1:8081/downloads/versions.txt", false},
        RedirectCase{"http://127.0.0.1:8080", "http://127.0.0.1:8080@evil.example/versions.txt", false},
        RedirectCase{"http://127.0.0.1:8080", "http://127.0.0.1:8080.evil.example/versions.txt", false},
        RedirectCase{"http://127.0.0.1:8080", "https://127.0.0.1:8080/downloads/versions.txt", false},
        RedirectCase{"http://127.0.0.1:8080", "https://karsvel.example/downloads/versions.txt", false},
        RedirectCase{"https://127.0.0.1:8443", "https://127.0.0.1:8443/downloads/moved.txt", true},
        RedirectCase{"https://127.0.0.1:8443", "https://karsvel.example/downloads/versions.txt", false},
        RedirectCase{"https://127.0.0.1:8443", "http://127.0.0.1:8443/downloads/versions.txt", false},
        // An http site that is not a local test site trusts nothing.
        RedirectCase{"http://karsvel.example", "http://karsvel.example/downloads/versions.txt", false},
        RedirectCase{"http://karsvel.example", "https://karsvel.example/downloads/versions.txt", false}));

//======================================================================================================================
// The one scheme of a request and its redirects on any libcurl: the text options where the libcurl in use knows them
// (7.85 and later), else the older bit-mask options, and no request at all without either.
namespace
{
// The bit-mask options are deprecated since libcurl 7.85 (the headers warn at every use); here they only name what
// was set.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
constexpr int protocolsBitMask = CURLOPT_PROTOCOLS;
constexpr int redirectProtocolsBitMask = CURLOPT_REDIR_PROTOCOLS;
#pragma GCC diagnostic pop

// Each option set and its value as text.
using Settings = std::vector<std::pair<int, std::string>>;

// Stands in for curl_easy_setopt on one request: answers CURLE_UNKNOWN_OPTION for the options listed, as a libcurl
// older than them does, sets every other one and records it.
struct FakeLibcurl
{
    std::vector<int> unknown;
    Settings set;

    UpdateCheck::SetCurlOption setter()
    {
        return [this](const UpdateCheck::CurlOption& option)
        {
            if (std::find(unknown.begin(), unknown.end(), option.option) != unknown.end())
                return static_cast<int>(CURLE_UNKNOWN_OPTION);
            if (const auto* text = std::get_if<const char*>(&option.value))
                set.emplace_back(option.option, *text);
            else
                set.emplace_back(option.option, std::to_string(std::get<long>(option.value)));
            return static_cast<int>(CURLE_OK);
        };
    }
};
} // namespace

TEST(UpdateCheckProtocols, NewerLibcurlTakesTheTextOptions)
{
    for (const char* protocol : {"https", "http"})
    {
        FakeLibcurl curl;
        EXPECT_TRUE(UpdateCheck::limitProtocols(protocol, curl.setter())) << protocol;
        EXPECT_EQ(curl.set, (Settings{{CURLOPT_PROTOCOLS_STR, protocol}, {CURLOPT_REDIR_PROTOCOLS_STR, protocol}}));
    }
}

TEST(UpdateCheckProtocols, OlderLibcurlTakesTheBitMaskOptionsForTheSameScheme)
{
    for (const auto& [protocol, bit] : {std::pair{"https", CURLPROTO_HTTPS}, std::pair{"http", CURLPROTO_HTTP}})
    {
        FakeLibcurl curl{{CURLOPT_PROTOCOLS_STR, CURLOPT_REDIR_PROTOCOLS_STR}, {}};
        EXPECT_TRUE(UpdateCheck::limitProtocols(protocol, curl.setter())) << protocol;
        EXPECT_EQ(curl.set,
                  (Settings{{protocolsBitMask, std::to_string(bit)}, {redirectProtocolsBitMask, std::to_string(bit)}}));
    }
}

TEST(UpdateCheckProtocols, WithoutEitherFormTheRequestIsRefused)
{
    FakeLibcurl none{{CURLOPT_PROTOCOLS_STR, CURLOPT_REDIR_PROTOCOLS_STR, protocolsBitMask, redirectProtocolsBitMask},
                     {}};
    EXPECT_FALSE(UpdateCheck::limitProtocols("https", none.setter()));

    // Nor when only the redirects' limit cannot be set.
    FakeLibcurl noRedirectLimit{{CURLOPT_REDIR_PROTOCOLS_STR, redirectProtocolsBitMask}, {}};
    EXPECT_FALSE(UpdateCheck::limitProtocols("https", noRedirectLimit.setter()));

    // Nor for any other scheme.
    FakeLibcurl all;
    EXPECT_FALSE(UpdateCheck::limitProtocols("ftp", all.setter()));
}

TEST(UpdateCheckHolder, OneCheckForTheProductNotStartedWithAddressesFromTheSite)
{
    ScopedAppDataRoot root;
    KarsvelEffectsAudioProcessor processor;
    const auto* check = processor.updateCheckHolder->check.get();
    ASSERT_NE(check, nullptr);

    EXPECT_EQ(check->getThreadName(), "Karsvel update check");
    EXPECT_EQ(check->productKey, processor.getName());
    EXPECT_EQ(check->currentVersion, "1.2.0");
    EXPECT_EQ(check->versionsUrl, juce::String(KARSVEL_SITE_URL) + "/downloads/versions.txt");
    EXPECT_EQ(check->downloadUrl, juce::String(KARSVEL_SITE_URL) + "/download/tape-delay/");
    EXPECT_TRUE(check->versionsUrl.startsWith("https://"));
    EXPECT_EQ(check->connectionTimeoutMs, 5000);
    EXPECT_FALSE(check->started);
    EXPECT_FALSE(check->isThreadRunning());
    EXPECT_FALSE(check->updateAvailable);
}

//======================================================================================================================
// The check against a versions list served by a local server.
namespace
{
class UpdateCheckOnline : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listening());
        ASSERT_TRUE(site.accepted());
    }

    std::unique_ptr<UpdateCheck> makeCheck(int connectionTimeoutMs = UpdateCheck::defaultConnectionTimeoutMs,
                                           int totalTimeoutMs = UpdateCheck::defaultTotalTimeoutMs)
    {
        return std::make_unique<UpdateCheck>(product, "1.2.0", "tape-delay", connectionTimeoutMs, totalTimeoutMs);
    }

    juce::File cacheFile() const
    {
        return root.root()
            .getChildFile("Application Support")
            .getChildFile("Karsvel Audio")
            .getChildFile("update-check.txt");
    }

    ScopedAppDataRoot root;
    LocalHttpServer server;
    karsvel::platform::ScopedLocalSite site{juce::String(server.site())};
};

// A cache written by an earlier process, older than a day.
std::string staleCache(const std::string& list)
{
    return stamped(juce::Time::currentTimeMillis() - 25 * 3600 * 1000, list);
}

struct Fetch
{
    const char* name;
    int status;
    std::string body;
    std::optional<std::string> earlierList; // in a stale cache
    bool updateAvailable;
    std::string cachedList;
};

void PrintTo(const Fetch& f, std::ostream* os)
{
    *os << f.name;
}

class UpdateCheckFetch : public UpdateCheckOnline, public ::testing::WithParamInterface<Fetch>
{
};
} // namespace

TEST_F(UpdateCheckOnline, CacheFileLivesUnderTheApplicationDataRoot)
{
    EXPECT_EQ(makeCheck()->cacheFile, cacheFile());
    EXPECT_EQ(makeCheck()->versionsUrl, juce::String(server.site()) + "/downloads/versions.txt");
}

TEST_P(UpdateCheckFetch, CompletedCheckCachesTheListRawAndRaisesTheFlag)
{
    const auto& f = GetParam();
    server.reply(f.status, f.body);
    if (f.earlierList)
        writeBytes(cacheFile(), staleCache(*f.earlierList));

    auto check = makeCheck();
    const auto before = juce::Time::currentTimeMillis();
    check->start(before);
    ASSERT_TRUE(check->waitForThreadToExit(threadBoundMs));
    const auto after = juce::Time::currentTimeMillis();

    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(server.lastPath(), "/downloads/versions.txt");
    EXPECT_EQ(check->updateAvailable.load(), f.updateAvailable);

    // The stamp of this check, a line feed and the list byte for byte.
    const auto cached = readBytes(cacheFile());
    const auto lineFeed = cached.find('\n');
    ASSERT_NE(lineFeed, std::string::npos) << cached;
    const auto stamp = std::stoll(cached.substr(0, lineFeed));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(cached.substr(lineFeed + 1), f.cachedList);

    // Within the next 24 hours the cache answers.
    juce::String text;
    EXPECT_TRUE(UpdateCheck::readFreshCache(cacheFile(), text, after));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateCheckFetch,
    ::testing::Values(
        Fetch{"NewerVersion",
              200,
              "Karsvel Reverb 2.0.0\nKarsvel Tape Delay 1.3.0\n",
              {},
              true,
              "Karsvel Reverb 2.0.0\nKarsvel Tape Delay 1.3.0\n"},
        Fetch{"SameVersion", 200, "Karsvel Tape Delay 1.2.0\n", {}, false, "Karsvel Tape Delay 1.2.0\n"},
        Fetch{"OlderVersion", 200, "Karsvel Tape Delay 1.1.9", {}, false, "Karsvel Tape Delay 1.1.9"},
        Fetch{"CrOnlyList",
              200,
              "Karsvel Reverb 9.9\rKarsvel Tape Delay 1.10\r",
              {},
              true,
              "Karsvel Reverb 9.9\rKarsvel Tape Delay 1.10\r"},
        Fetch{"CrLfList",
              200,
              "Karsvel Reverb 1.0\r\nKarsvel Tape Delay 1.2.1\r\n",
              {},
              true,
              "Karsvel Reverb 1.0\r\nKarsvel Tape Delay 1.2.1\r\n"},
        // Nothing usable: the earlier list stays and still answers.
        Fetch{"NotFoundKeepsTheEarlierList", 404, "Karsvel Tape Delay 9.0\n", "Karsvel Tape Delay 1.2.0\n", false,
              "Karsvel Tape Delay 1.2.0\n"},
        Fetch{"ListWithoutThisProductKeepsTheEarlierList", 200, "Karsvel Reverb 3.0\n", "Karsvel Tape Delay 1.5\n",
              true, "Karsvel Tape Delay 1.5\n"},
        Fetch{"ServerErrorWithNothingEarlier", 500, "", {}, false, ""},
        // Only the first 4096 characters count.
        Fetch{
            "ProductLineBeyondTheKeptPart", 200, std::string(5000, '#') + "\nKarsvel Tape Delay 2.0\n", {}, false, ""}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(UpdateCheckOnline, FreshCacheAnswersAtOnceWithoutARequest)
{
    const auto nowMs = juce::Time::currentTimeMillis();
    const auto cache = stamped(nowMs - 1000, "Karsvel Tape Delay 1.3\n");
    writeBytes(cacheFile(), cache);
    server.reply(200, "Karsvel Tape Delay 9.9\n");

    auto check = makeCheck();
    check->start(nowMs);
    EXPECT_TRUE(check->started);
    EXPECT_TRUE(check->updateAvailable);
    EXPECT_FALSE(check->isThreadRunning());

    // The thread itself also looks at the cache before it fetches.
    auto another = makeCheck();
    another->startThread();
    ASSERT_TRUE(another->waitForThreadToExit(threadBoundMs));
    EXPECT_TRUE(another->updateAvailable);

    EXPECT_EQ(server.requests(), 0);
    EXPECT_EQ(readBytes(cacheFile()), cache);
}

TEST_F(UpdateCheckOnline, FreshEmptyCacheLeavesTheFlagDown)
{
    const auto nowMs = juce::Time::currentTimeMillis();
    writeBytes(cacheFile(), stamped(nowMs - 1000, ""));
    server.reply(200, "Karsvel Tape Delay 9.9\n");

    auto check = makeCheck();
    check->start(nowMs);
    EXPECT_FALSE(check->updateAvailable);
    EXPECT_FALSE(check->isThreadRunning());
    EXPECT_EQ(server.requests(), 0);
}

TEST_F(UpdateCheckOnline, StartsOnceOnly)
{
    server.reply(200, "Karsvel Tape Delay 1.3\n");
    auto check = makeCheck();
    check->start(juce::Time::currentTimeMillis());
    ASSERT_TRUE(check->waitForThreadToExit(threadBoundMs));
    ASSERT_EQ(server.requests(), 1);

    // The cache is fresh now, and a second start does not look again: the flag stays as the first left it.
    check->updateAvailable = false;
    check->start(juce::Time::currentTimeMillis());
    EXPECT_FALSE(check->isThreadRunning());
    EXPECT_FALSE(check->updateAvailable);
    EXPECT_EQ(server.requests(), 1);
}

TEST_F(UpdateCheckOnline, BodyThatNeverEndsIsReadOnlyUpToItsBound)
{
    server.replyEndlessly("Karsvel Tape Delay 2.0\n");
    auto check = makeCheck();
    check->start(juce::Time::currentTimeMillis());
    ASSERT_TRUE(check->waitForThreadToExit(threadBoundMs));

    EXPECT_TRUE(check->updateAvailable);
    const auto cached = juce::String::fromUTF8(readBytes(cacheFile()).c_str());
    const auto list = cached.fromFirstOccurrenceOf("\n", false, false);
    EXPECT_EQ(list.length(), UpdateCheck::keptCharacters);
    EXPECT_TRUE(list.startsWith("Karsvel Tape Delay 2.0\n"));
}

// A server that takes the request and never answers. The check is given a connection timeout of ten minutes, so
// only the cancelled request can end it within the bound below. (Should it not end, the check is left running rather
// than waited for, so the failure shows at once.) Closing the check while it waits, as the last instance of the
// plug-in does, is UpdateCheckClosing's case WaitingForTheReply.
TEST_F(UpdateCheckOnline, StopsPromptlyWhileWaitingForAReplyAndLeavesNothingBehind)
{
    server.staySilent();

    // Asked to stop while it waits: it ends, caches nothing and raises no flag.
    auto check = makeCheck(tenMinutes, tenMinutes);
    check->start(juce::Time::currentTimeMillis());
    ASSERT_TRUE(server.waitForRequests(1, threadBoundMs));
    check->signalThreadShouldExit();
    if (!check->waitForThreadToExit(threadBoundMs))
    {
        check.release();
        FAIL() << "the check did not stop while waiting for a reply";
    }
    EXPECT_FALSE(check->updateAvailable);
    EXPECT_FALSE(cacheFile().exists());
}

//======================================================================================================================
// Replies that do not end cleanly, and redirects: a new list counts only when a whole reply came from the site,
// directly or through redirects within it. Anything else is a completed check that brought nothing: the cache gets
// this check's stamp and keeps the earlier list.
namespace
{
const std::string newList = "Karsvel Tape Delay 2.0\n";
const std::string earlierList = "Karsvel Tape Delay 1.2.0\n";

struct Servers
{
    LocalHttpServer& site;
    LocalHttpServer& elsewhere; // where a forged redirect points: it serves a newer version to whoever asks
};

struct Exchange
{
    const char* name;
    std::function<void(const Servers&)> serve;
    int requestsAtTheSite;
    bool newListKept;
};

void PrintTo(const Exchange& e, std::ostream* os)
{
    *os << e.name;
}

class UpdateCheckExchange : public UpdateCheckOnline, public ::testing::WithParamInterface<Exchange>
{
protected:
    LocalHttpServer elsewhere;
};
} // namespace

TEST_P(UpdateCheckExchange, KeepsANewListOnlyFromAWholeReplyOfTheSite)
{
    const auto& e = GetParam();
    ASSERT_TRUE(elsewhere.listening());
    elsewhere.reply(200, "Karsvel Tape Delay 9.9\n");
    e.serve({server, elsewhere});
    writeBytes(cacheFile(), staleCache(earlierList));

    // A connection timeout of one second: the low-speed limit (100 bytes a second) then gives a trickle up after
    // about a second.
    auto check = makeCheck(1000);
    const auto before = juce::Time::currentTimeMillis();
    check->start(before);
    ASSERT_TRUE(check->waitForThreadToExit(threadBoundMs));

    EXPECT_EQ(server.requests(), e.requestsAtTheSite);
    EXPECT_EQ(elsewhere.requests(), 0);
    EXPECT_EQ(check->updateAvailable.load(), e.newListKept);

    const auto cached = readBytes(cacheFile());
    const auto lineFeed = cached.find('\n');
    ASSERT_NE(lineFeed, std::string::npos) << cached;
    EXPECT_GE(std::stoll(cached.substr(0, lineFeed)), before);
    EXPECT_EQ(cached.substr(lineFeed + 1), e.newListKept ? newList : earlierList);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateCheckExchange,
    ::testing::Values(
        // 1000 bytes announced, 25 sent, connection closed.
        Exchange{"BodyCutShortOfItsLength", [](const Servers& s) { s.site.replyCut(newList + "##", 1000); }, 1, false},
        Exchange{"BodyTricklingUnderTheSpeedLimit", [](const Servers& s) { s.site.replyTrickling(newList); }, 1, false},
        Exchange{"RedirectToAnotherSiteRefused",
                 [](const Servers& s)
                 {
                     s.site.reply(200, newList);
                     s.site.redirect("/downloads/versions.txt", 302, s.elsewhere.site() + "/downloads/versions.txt");
                 },
                 1, false},
        Exchange{"RedirectLoopEndsAfterFiveRedirects",
                 [](const Servers& s)
                 {
                     s.site.reply(200, newList);
                     s.site.redirect("/downloads/versions.txt", 302, "/downloads/versions.txt");
                 },
                 1 + UpdateCheck::maxRedirects, false},
        Exchange{"RelativeRedirectWithinTheSiteFollowed",
                 [](const Servers& s)
                 {
                     s.site.reply(200, newList);
                     s.site.redirect("/downloads/versions.txt", 301, "/downloads/moved.txt");
                 },
                 2, true},
        Exchange{"AbsoluteRedirectWithinTheSiteFollowed",
                 [](const Servers& s)
                 {
                     s.site.reply(200, newList);
                     s.site.redirect("/downloads/versions.txt", 307, s.site.site() + "/downloads/moved.txt");
                 },
                 2, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The site's certificate is checked. An https site whose certificate no authority vouches for serves a newer version:
// nothing of it is kept and no notice shows, and the earlier list stays. The same server, with the client trusting its
// certificate as an authority, gives the list: the certificate names 127.0.0.1, so only trust differs between the two.
// The server's log shows that the refusal was the certificate check's, not a failure to connect or to shake hands: the
// server presented its certificate, and the client then ended the connection without asking for a file.
TEST_F(UpdateCheckOnline, SiteWithASelfSignedCertificateGivesNothingUnlessItIsTrusted)
{
    const auto openssl = SelfSignedHttpsServer::findOpenssl();
    if (openssl.empty())
        GTEST_SKIP() << "openssl was not found along PATH: this test serves the list over https with openssl s_server "
                        "(the Debian package openssl; scripts/install-deps.sh installs it)";
    SelfSignedHttpsServer https(openssl, {{"downloads/versions.txt", newList}});
    ASSERT_TRUE(https.running()) << https.problem();

    for (const bool trusted : {false, true})
    {
        SCOPED_TRACE(trusted ? "the client trusts the certificate" : "no authority vouches for the certificate");
        const karsvel::platform::ScopedLocalSite httpsSite(juce::String(https.site()),
                                                           trusted ? https.certificate() : juce::File());
        ASSERT_TRUE(httpsSite.accepted());
        writeBytes(cacheFile(), staleCache(earlierList));
        const auto logBefore = https.log().size();

        auto check = makeCheck();
        ASSERT_TRUE(check->versionsUrl.startsWith(https.site().c_str()));
        const auto before = juce::Time::currentTimeMillis();
        check->start(before);
        ASSERT_TRUE(check->waitForThreadToExit(threadBoundMs));
        EXPECT_TRUE(https.running()) << "the server ended during the check: " << https.problem();

        EXPECT_EQ(bool(check->updateAvailable), trusted);
        const auto cached = readBytes(cacheFile());
        const auto lineFeed = cached.find('\n');
        ASSERT_NE(lineFeed, std::string::npos) << cached;
        EXPECT_GE(std::stoll(cached.substr(0, lineFeed)), before);
        EXPECT_EQ(cached.substr(lineFeed + 1), trusted ? newList : earlierList);

        // The client's last word ends the server's log of this connection: an alert it sent (the log reaches the file
        // a moment after the check's thread has ended), or, trusted, the file it asked for.
        std::string log;
        for (int waited = 0; waited < threadBoundMs; waited += 20)
        {
            log = https.log().substr(logBefore);
            if (log.find(trusted ? "FILE:" : "SSL3 alert read:") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const auto logged = [&log](const char* line) { return log.find(line) != std::string::npos; };
        EXPECT_TRUE(logged("SSL_accept:SSLv3/TLS write certificate"))
            << "the handshake never reached the certificate:\n"
            << log;
        if (trusted)
        {
            EXPECT_TRUE(logged("FILE:downloads/versions.txt")) << "the client did not ask for the list:\n" << log;
        }
        else
        {
            // A libcurl on GnuTLS (Debian's) finishes the handshake, checks the certificate and closes the
            // connection; one on OpenSSL refuses in the handshake with the alert "unknown CA".
            EXPECT_TRUE(logged("SSL3 alert read:fatal:unknown CA") || (logged("SSL_accept:SSLv3/TLS read finished") &&
                                                                       logged("SSL3 alert read:warning:close notify")))
                << "the client did not refuse the certificate:\n"
                << log;
            EXPECT_FALSE(logged("FILE:")) << "the client asked for a file:\n" << log;
        }
    }
}

//======================================================================================================================
// Closing the last instance while the request hangs: the destructor returns at once in every phase the local server
// can hold the request in, whatever libcurl's own timeouts (ten minutes here). The thread is waited for, never killed.
namespace
{
// The close takes milliseconds; the bound leaves a busy machine ample room and is still far below the seconds
// libcurl's own timeouts would take.
constexpr int closeBoundMs = 2000;

struct Phase
{
    const char* name;
    bool overTls;
    std::function<void(LocalHttpServer&)> answer;
};

void PrintTo(const Phase& p, std::ostream* os)
{
    *os << p.name;
}

class UpdateCheckClosing : public UpdateCheckOnline, public ::testing::WithParamInterface<Phase>
{
};
} // namespace

TEST_P(UpdateCheckClosing, DestructorReturnsPromptlyAndLeavesNothingBehind)
{
    const auto& phase = GetParam();
    phase.answer(server);
    std::optional<karsvel::platform::ScopedLocalSite> tlsSite;
    if (phase.overTls)
    {
        tlsSite.emplace(juce::String(server.tlsSite()));
        ASSERT_TRUE(tlsSite->accepted());
    }

    auto check = makeCheck(tenMinutes, tenMinutes);
    ASSERT_EQ(check->versionsUrl.startsWith("https://"), phase.overTls);
    check->start(juce::Time::currentTimeMillis());
    // Over TLS the server sees a connection but never a request: the handshake never ends.
    ASSERT_TRUE(phase.overTls ? server.waitForConnections(1, threadBoundMs) : server.waitForRequests(1, threadBoundMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(check->isThreadRunning());

    const UpdateCheckCloser closer(std::move(check));
    ASSERT_TRUE(closer.closedWithin(closeBoundMs)) << "closing took longer than " << closeBoundMs << " ms";
    RecordProperty("closeMicroseconds", static_cast<int>(closer.closeTime().count()));
    EXPECT_FALSE(cacheFile().exists());
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateCheckClosing,
    ::testing::Values(Phase{"WaitingForTheReply", false, [](LocalHttpServer& s) { s.staySilent(); }},
                      Phase{"TlsHandshake", true, [](LocalHttpServer& s) { s.staySilent(); }},
                      Phase{"ReadingTheBody", false, [](LocalHttpServer& s) { s.replyTrickling(newList); }}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

//======================================================================================================================
// Signals landing on the check's thread while it waits (a host's handler, a profiler) neither make it spin nor keep it
// beyond its own deadline.
namespace
{
// A no-op SIGUSR1 handler installed without SA_RESTART, so that a signal interrupts the wait it lands in, for the
// lifetime of the object.
class ScopedInterruptingSignal
{
public:
    ScopedInterruptingSignal()
    {
        struct sigaction action
        {
        };
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        installed = sigaction(SIGUSR1, &action, &previous) == 0;
    }

    ~ScopedInterruptingSignal()
    {
        if (installed)
            sigaction(SIGUSR1, &previous, nullptr);
    }

    bool installed = false;

private:
    struct sigaction previous
    {
    };
};

std::chrono::nanoseconds cpuTime(clockid_t clock)
{
    timespec time{};
    clock_gettime(clock, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}
} // namespace

TEST_F(UpdateCheckOnline, SignalsWhileWaitingNeitherSpinTheThreadNorKeepItPastItsDeadline)
{
    constexpr int deadlineMs = 4000;
    server.staySilent();
    const ScopedInterruptingSignal signal;
    ASSERT_TRUE(signal.installed);

    // Only the check's own deadline can end it: the server never answers and libcurl's timeouts are ten minutes.
    auto check = makeCheck(tenMinutes, deadlineMs);
    check->start(juce::Time::currentTimeMillis());
    ASSERT_TRUE(server.waitForRequests(1, threadBoundMs));
    const auto thread = reinterpret_cast<pthread_t>(check->getThreadId());
    clockid_t cpuClock{};
    ASSERT_EQ(pthread_getcpuclockid(thread, &cpuClock), 0);

    // A second of signals, one every few milliseconds.
    const auto cpuBefore = cpuTime(cpuClock);
    const auto signalledFrom = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - signalledFrom < std::chrono::seconds(1) && check->isThreadRunning())
    {
        pthread_kill(thread, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(check->isThreadRunning()) << "the signals ended the wait";
    const auto cpuUsed = cpuTime(cpuClock) - cpuBefore;
    const auto wallTime = std::chrono::steady_clock::now() - signalledFrom;
    // A thread spinning on the interrupted wait uses all of it.
    EXPECT_LT(cpuUsed, wallTime / 2) << "CPU " << cpuUsed.count() << " ns in " << wallTime.count() << " ns";
    RecordProperty("cpuMicrosecondsInOneSecondOfSignals",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(cpuUsed).count()));

    if (!check->waitForThreadToExit(deadlineMs + threadBoundMs))
    {
        check.release();
        FAIL() << "the check did not end by its deadline";
    }
    // Running out of time is a completed check that brought nothing.
    EXPECT_FALSE(check->updateAvailable);
    const auto cached = readBytes(cacheFile());
    const auto lineFeed = cached.find('\n');
    ASSERT_NE(lineFeed, std::string::npos) << cached;
    EXPECT_EQ(cached.substr(lineFeed + 1), "");
}
