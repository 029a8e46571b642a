#include "editor/UpdateCheck.h"

#include "editor/LeadingInteger.h"
#include "platform/AppData.h"
#include "platform/System.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>
#include <variant>

namespace karsvel
{
namespace
{
// One dot-separated number of a version: its sign and its digits without leading zeros (empty for zero).
struct VersionNumber
{
    bool negative = false;
    juce::String digits;
};

// Leading white space skipped, an optional sign, then the leading decimal digits; 0 when there are none.
VersionNumber parseVersionNumber(const juce::String& token)
{
    auto p = token.getCharPointer();
    while (juce::CharacterFunctions::isWhitespace(*p))
        ++p;

    VersionNumber number;
    if (*p == '-' || *p == '+')
        number.negative = (p.getAndAdvance() == '-');

    while (*p == '0')
        ++p;
    const auto start = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    number.digits = juce::String(start, p);
    if (number.digits.isEmpty())
        number.negative = false; // -0 is 0
    return number;
}

// <0, 0 or >0 as x is below, equal to or above y: by sign, then by the count of digits, then digit by digit.
int compare(const VersionNumber& x, const VersionNumber& y)
{
    if (x.negative != y.negative)
        return x.negative ? -1 : 1;
    int magnitude = x.digits.length() - y.digits.length();
    if (magnitude == 0)
        magnitude = x.digits.compare(y.digits);
    return x.negative ? -magnitude : magnitude;
}

// The text split at every ".", empty parts kept ("1..2" has three).
juce::StringArray splitAtDots(const juce::String& text)
{
    juce::StringArray parts;
    int from = 0;
    for (int dot = text.indexOfChar('.'); dot >= 0; dot = text.indexOfChar(from, '.'))
    {
        parts.add(text.substring(from, dot));
        from = dot + 1;
    }
    parts.add(text.substring(from));
    return parts;
}

// The bytes up to the first zero byte as text when they are UTF-8; a sequence cut off at the end (a reply read up to
// its bound) is dropped. Nothing for anything else.
std::optional<juce::String> utf8Text(const juce::MemoryBlock& bytes)
{
    if (bytes.isEmpty())
        return juce::String();
    const auto* data = static_cast<const char*>(bytes.getData());
    const auto* zero = static_cast<const char*>(std::memchr(data, 0, bytes.getSize()));
    const auto size = static_cast<int>(zero != nullptr ? zero - data : static_cast<std::ptrdiff_t>(bytes.getSize()));
    for (int cut = 0; cut <= 3 && cut <= size; ++cut)
        if (juce::CharPointer_UTF8::isValidString(data, size - cut))
            return juce::String::fromUTF8(data, size - cut);
    return std::nullopt;
}

// The path of the versions list under the site.
constexpr const char* versionsPath = "/downloads/versions.txt";

// Done once per process before the first request. libcurl's global set-up is thread-safe in the libcurl we link
// (7.84 and later), but it is done here, once, all the same. A request given up during its name lookup leaves
// libcurl's lookup thread running detached until the system's lookup returns (see CURLOPT_QUICK_EXIT below), and that
// thread runs libcurl's code: libcurl is therefore kept loaded for the rest of the process, so that unloading the
// plug-in can never unmap code the thread still runs.
void prepareLibcurl()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       curl_global_init(CURL_GLOBAL_DEFAULT);
                       Dl_info library{};
                       if (dladdr(reinterpret_cast<void*>(&curl_easy_init), &library) != 0 &&
                           library.dli_fname != nullptr)
                           dlopen(library.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE); // never closed
                   });
}
} // namespace

//======================================================================================================================
// One request at a time over libcurl's multi interface: the thread waits on the request's sockets in short rounds,
// looking at its exit flag and the fetch's deadline after each, and a stop wakes the wait at once (wakeUp). Redirects
// are not followed here; get() reports them and fetch() decides.
class UpdateCheck::Transfer
{
public:
    using Clock = std::chrono::steady_clock;

    // How a request ended. complete: the reply ended cleanly with its whole body, or its body reached maxReplyBytes
    // and reading stopped there on our side; status and the redirect's address (already made absolute) are set only
    // then.
    struct Reply
    {
        bool complete = false;
        long status = 0;
        juce::String redirect;
    };

    // protocol: "https", or "http" for a local test site over http: the only scheme any request or redirect uses.
    // trustedCertificate: the certificate a local test site brings, trusted in place of the system's authorities;
    // the empty file for the system's.
    Transfer(const char* protocol, int connectionTimeoutMs, const juce::File& trustedCertificate)
        : multi(curl_multi_init()), easy(curl_easy_init())
    {
        if (multi == nullptr || easy == nullptr)
            return;

        const auto timeoutSeconds = static_cast<long>((connectionTimeoutMs + 999) / 1000);
        const auto userAgent = juce::String("curl/") + curl_version_info(CURLVERSION_NOW)->version;
        ready = curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                limitProtocols(protocol, [this](const CurlOption& option) { return setOption(option); }) &&
                curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
                // Covers the TLS handshake too.
                curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectionTimeoutMs)) == CURLE_OK &&
                curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 100L) == CURLE_OK &&
                curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, timeoutSeconds) == CURLE_OK &&
                curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.toRawUTF8()) == CURLE_OK &&
                curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::receive) == CURLE_OK &&
                curl_easy_setopt(easy, CURLOPT_WRITEDATA, this) == CURLE_OK &&
                (trustedCertificate == juce::File() ||
                 curl_easy_setopt(easy, CURLOPT_CAINFO, trustedCertificate.getFullPathName().toRawUTF8()) == CURLE_OK);

        // Giving up a request whose name lookup is pending then leaves libcurl's lookup thread to finish on its own
        // instead of waiting for it (up to the system's lookup timeout). A libcurl older than 7.87 lacks the option:
        // the fetch works all the same, only a stop during a slow lookup then waits for it.
        curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    }

    ~Transfer()
    {
        if (easy != nullptr)
        {
            if (added)
                curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
        }
        if (multi != nullptr)
            curl_multi_cleanup(multi);
    }

    bool isReady() const { return ready; }

    // Any thread, while the transfer exists: makes the current or next wait return at once.
    void wakeUp() { curl_multi_wakeup(multi); }

    // GETs `address` and waits for its end, the deadline or the thread's exit flag (incomplete then).
    Reply get(const juce::String& address, Clock::time_point deadline, const juce::Thread& thread)
    {
        body.reset();
        reachedBound = false;

        const auto leftMs = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (leftMs <= 0 || curl_easy_setopt(easy, CURLOPT_URL, address.toRawUTF8()) != CURLE_OK ||
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(leftMs)) != CURLE_OK ||
            curl_multi_add_handle(multi, easy) != CURLM_OK)
            return {};
        added = true;
        const juce::ScopeGuard remove{[this]
                                      {
                                          curl_multi_remove_handle(multi, easy);
                                          added = false;
                                      }};

        for (;;)
        {
            if (thread.threadShouldExit())
                return {};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return {};

            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK)
                return {};
            if (running == 0)
                break;

            // A signal landing on the thread ends the wait early as if it had timed out; the round then simply
            // starts again.
            const auto waitMs = static_cast<int>(std::min<std::int64_t>(left, maxWaitMs));
            if (curl_multi_poll(multi, nullptr, 0, waitMs, nullptr) != CURLM_OK)
                return {};
        }

        auto result = CURLE_FAILED_INIT;
        int queued = 0;
        while (const auto* message = curl_multi_info_read(multi, &queued))
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                result = message->data.result;

        // A body cut short (CURLE_PARTIAL_FILE), a reply that stalled under the low-speed limit or ran out of time
        // (CURLE_OPERATION_TIMEDOUT) and any other transfer error leave nothing. Our own stop at maxReplyBytes ends
        // the transfer with a write error, and what was read up to there counts.
        if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && reachedBound))
            return {};

        Reply reply;
        reply.complete = true;
        if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status) != CURLE_OK)
            return {};
        const char* redirect = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect != nullptr)
            reply.redirect = juce::String::fromUTF8(redirect);
        return reply;
    }

    // The body of the last request, at most maxReplyBytes.
    juce::MemoryBlock body;

private:
    // The longest single wait: the exit flag and the deadline are looked at again after it.
    static constexpr std::int64_t maxWaitMs = 100;

    // curl_easy_setopt on this request (limitProtocols sets its options through it).
    int setOption(const CurlOption& option)
    {
        return std::visit(
            [this, &option](auto value)
            { return static_cast<int>(curl_easy_setopt(easy, static_cast<CURLoption>(option.option), value)); },
            option.value);
    }

    static size_t receive(char* data, size_t size, size_t count, void* user)
    {
        auto& transfer = *static_cast<Transfer*>(user);
        const auto arrived = size * count;
        const auto taken = std::min(arrived, maxReplyBytes - transfer.body.getSize());
        transfer.body.append(data, taken);
        if (taken < arrived)
            transfer.reachedBound = true; // refusing the rest ends the transfer
        return taken;
    }

    CURLM* const multi;
    CURL* const easy;
    bool ready = false;
    bool added = false;
    bool reachedBound = false;

    JUCE_DECLARE_NON_COPYABLE(Transfer)
};

UpdateCheck::UpdateCheck(const juce::String& key, const juce::String& version, const juce::String& downloadSlug,
                         int connectionTimeout, int totalTimeout)
    : juce::Thread("Karsvel update check"), productKey(key), currentVersion(version),
      // The addresses are made of the site and fixed text only: nothing received from the network ever reaches the
      // browser.
      versionsUrl(platform::siteUrl() + versionsPath),
      downloadUrl(platform::siteUrl() + "/download/" + downloadSlug + "/"),
      cacheFile(platform::applicationSupport().getChildFile("Karsvel Audio").getChildFile("update-check.txt")),
      connectionTimeoutMs(connectionTimeout), totalTimeoutMs(totalTimeout),
      site(versionsUrl.dropLastCharacters(static_cast<int>(std::strlen(versionsPath))))
{
    addListener(this);
}

UpdateCheck::~UpdateCheck()
{
    // stopThread would kill a thread that outlives its grace period; this one always ends once asked, because the
    // exit signal wakes the request it may be waiting on, and the request then ends without waiting for anything.
    // Waiting for it means no code of ours can be unloaded while it runs.
    signalThreadShouldExit();
    notify();
    waitForThreadToExit(-1);
    removeListener(this);
}

void UpdateCheck::start(juce::int64 nowMs)
{
    if (started.exchange(true))
        return;

    juce::String text;
    if (readFreshCache(cacheFile, text, nowMs))
        updateAvailable = isNewer(findVersion(text, productKey), currentVersion);
    else
        startThread(juce::Thread::Priority::background);
}

bool UpdateCheck::readFreshCache(const juce::File& file, juce::String& text, juce::int64 nowMs)
{
    text = {};

    // Only a regular file of bounded size is read (a pipe or a device in its place could block or never end).
    std::error_code error;
    if (!std::filesystem::is_regular_file(file.getFullPathName().toStdString(), error))
        return false;

    juce::MemoryBlock bytes;
    {
        juce::FileInputStream in(file);
        if (!in.openedOk() || in.getTotalLength() > maxCacheBytes)
            return false;
        if (in.readIntoMemoryBlock(bytes, maxCacheBytes + 1) > static_cast<size_t>(maxCacheBytes))
            return false;
    }

    const auto content = utf8Text(bytes);
    if (!content)
        return false;

    // A cache without its line feed is malformed, so stale.
    const int lineFeed = content->indexOfChar('\n');
    if (lineFeed < 0)
        return false;
    const auto stamp = leadingInteger(content->substring(0, lineFeed));
    text = content->substring(lineFeed + 1);

    // Unsigned difference: a stamp after nowMs wraps to a huge age and counts as stale.
    const auto age = static_cast<std::uint64_t>(nowMs) - static_cast<std::uint64_t>(stamp);
    return stamp > 0 && age < static_cast<std::uint64_t>(freshForMs);
}

juce::String UpdateCheck::findVersion(const juce::String& text, const juce::String& key)
{
    const auto prefix = key + " ";
    for (const auto& rawLine : juce::StringArray::fromLines(text))
    {
        const auto line = rawLine.trim();
        if (!line.startsWith(prefix))
            continue;
        const auto version = line.substring(prefix.length()).trim();
        if (version.containsOnly("0123456789.") && version.containsAnyOf("0123456789"))
            return version;
    }
    return {};
}

bool UpdateCheck::isNewer(const juce::String& a, const juce::String& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;

    const auto x = splitAtDots(a);
    const auto y = splitAtDots(b);
    for (int i = 0; i < std::max(x.size(), y.size()); ++i)
    {
        const auto order = compare(parseVersionNumber(x[i]), parseVersionNumber(y[i]));
        if (order != 0)
            return order > 0;
    }
    return false;
}

bool UpdateCheck::mayFollowRedirect(const juce::String& site, const juce::String& location)
{
    if (platform::isLocalTestSite(site))
    {
        // That very site: its address followed by the path, a query or a fragment, so that "http://127.0.0.1:80"
        // does not take "http://127.0.0.1:8080/...".
        if (!location.startsWith(site))
            return false;
        const auto rest = location.substring(site.length());
        return rest.isEmpty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
    }

    const juce::String https("https://");
    return site.startsWith(https) && location.startsWithIgnoreCase(https) && location.length() > https.length();
}

bool UpdateCheck::limitProtocols(const char* protocol, const SetCurlOption& set)
{
    long mask = 0;
    if (std::strcmp(protocol, "https") == 0)
        mask = CURLPROTO_HTTPS;
    else if (std::strcmp(protocol, "http") == 0)
        mask = CURLPROTO_HTTP;
    else
        return false;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // Each limit in its text form (libcurl 7.85 and later) and its older bit-mask form. libcurl's headers mark the
    // bit-mask options deprecated since 7.85 and warn at every use, but they are the only form an older libcurl at run
    // time knows, and they are set only where it answers that the text form is unknown.
    const std::pair<CURLoption, CURLoption> forms[] = {{CURLOPT_PROTOCOLS_STR, CURLOPT_PROTOCOLS},
                                                       {CURLOPT_REDIR_PROTOCOLS_STR, CURLOPT_REDIR_PROTOCOLS}};
#pragma GCC diagnostic pop

    for (const auto& [textOption, maskOption] : forms)
    {
        auto result = set({textOption, protocol});
        if (result == CURLE_UNKNOWN_OPTION)
            result = set({maskOption, mask});
        if (result != CURLE_OK)
            return false;
    }
    return true;
}

void UpdateCheck::run()
{
    const auto now = juce::Time::currentTimeMillis();

    juce::String text;
    if (!readFreshCache(cacheFile, text, now))
    {
        const auto kept = fetch();
        if (threadShouldExit())
            return;
        if (kept.isNotEmpty())
            text = kept;
        // Every completed check restarts the 24 hours, also when it brought nothing usable; an earlier list stays.
        writeCache(now, text);
    }

    updateAvailable = isNewer(findVersion(text, productKey), currentVersion);
}

juce::String UpdateCheck::fetch()
{
    prepareLibcurl();

    Transfer transfer(site.startsWith("https://") ? "https" : "http", connectionTimeoutMs,
                      platform::isLocalTestSite(site) ? platform::localSiteCertificate() : juce::File());
    if (!transfer.isReady())
        return {};

    {
        const std::scoped_lock lock(transferLock);
        if (threadShouldExit())
            return {};
        liveTransfer = &transfer;
    }
    const juce::ScopeGuard forgetTransfer{[this]
                                          {
                                              const std::scoped_lock lock(transferLock);
                                              liveTransfer = nullptr;
                                          }};

    const auto deadline = Transfer::Clock::now() + std::chrono::milliseconds(totalTimeoutMs);
    auto address = versionsUrl;
    for (int redirects = 0;; ++redirects)
    {
        const auto reply = transfer.get(address, deadline, *this);
        if (!reply.complete)
            return {};
        if (reply.status == 200)
            break;

        // A redirect leads only where the list stays as trustworthy as at the site itself.
        const bool isRedirect = reply.status >= 300 && reply.status < 400 && reply.redirect.isNotEmpty();
        if (!isRedirect || redirects == maxRedirects || !mayFollowRedirect(site, reply.redirect))
            return {};
        address = reply.redirect;
    }
    if (threadShouldExit())
        return {};

    const auto& body = transfer.body;
    const auto text = utf8Text(body);
    if (!text)
        return {};
    const auto kept = text->substring(0, keptCharacters);
    return findVersion(kept, productKey).isNotEmpty() ? kept : juce::String();
}

void UpdateCheck::writeCache(juce::int64 nowMs, const juce::String& text) const
{
    // No line-ending conversion: the list is kept exactly as received (a CR-only list stays one line per product).
    cacheFile.getParentDirectory().createDirectory();
    cacheFile.replaceWithText(juce::String(nowMs) + "\n" + text, false, false, nullptr);
}

void UpdateCheck::exitSignalSent()
{
    const std::scoped_lock lock(transferLock);
    if (liveTransfer != nullptr)
        liveTransfer->wakeUp();
}
} // namespace karsvel

UpdateCheckHolder::UpdateCheckHolder()
    : check(std::make_unique<karsvel::UpdateCheck>(JucePlugin_Name, JucePlugin_VersionString, "tape-delay"))
{
}

UpdateCheckHolder::~UpdateCheckHolder() = default;
