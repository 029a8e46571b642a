#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <variant>

namespace karsvel
{
// Finds out whether a newer version of the product has been published: one per process, shared by every processor.
// The first editor of the process starts it (start); it answers from the cache file when the last completed check is
// under 24 hours old, otherwise its thread fetches the maker's versions list once, caches it and compares the version
// listed for this product with its own. updateAvailable carries the answer to the editor's notice.
//
// The versions list is plain text, one product per line: the product key, one space, a dotted version ("Karsvel Tape
// Delay 1.3.0"); lines end in LF, CR LF or CR. The cache file holds the time of the last completed check in
// milliseconds since 1970, one LF and the list as it was received (at most keptCharacters characters).
class UpdateCheck : public juce::Thread, private juce::Thread::Listener
{
public:
    // The thread is not started. The site address (platform/System.h) and the application-data folder
    // (platform/AppData.h) are read here, once. connectionTimeoutMs bounds the connection with its TLS handshake and
    // sets the low-speed limit (a reply slower than 100 bytes a second over that time, in whole seconds, is given
    // up); totalTimeoutMs bounds the whole fetch, redirects included, whatever the server or the system does.
    UpdateCheck(const juce::String& productKey, const juce::String& currentVersion, const juce::String& downloadSlug,
                int connectionTimeoutMs = defaultConnectionTimeoutMs, int totalTimeoutMs = defaultTotalTimeoutMs);

    // Asks the thread to stop, which wakes the request under way, and waits for it to end: within milliseconds in
    // every phase of the request (name lookup, connection, TLS handshake, waiting for the reply, reading it). The
    // thread is never killed, and a stopped check writes no cache and raises no flag.
    ~UpdateCheck() override;

    // Starts the check, once per process: the first call answers from a fresh cache at once (setting
    // updateAvailable) or starts the thread at background priority; later calls do nothing.
    void start(juce::int64 nowMs);

    // Reads the cache file: `text` receives the cached list, whatever the result (empty when the file is missing,
    // unreadable, larger than maxCacheBytes, not UTF-8 or without a line feed). True when the file has its line feed
    // and its stamp is positive and lies less than 24 hours before nowMs; a stamp in the future is stale.
    static bool readFreshCache(const juce::File& file, juce::String& text, juce::int64 nowMs);

    // The version listed for `key` in a versions list: the first line that, trimmed, starts with the key and one
    // space and continues with digits and dots only (at least one digit). Empty when no line qualifies.
    static juce::String findVersion(const juce::String& text, const juce::String& key);

    // True when version a is newer than version b, comparing the dot-separated numbers in order (a missing number
    // counts as 0, so "1.2" equals "1.2.0", and "1.10" is newer than "1.9"). False when either is empty. Numbers of
    // any length compare exactly.
    static bool isNewer(const juce::String& a, const juce::String& b);

    // True when the fetch from `site` may follow a redirect to `location` (an absolute address): for an https site,
    // any https address; for a local test site (platform::isLocalTestSite), only addresses on that very site (same
    // scheme, host and port). Anything else is refused, and a refused redirect ends the fetch with nothing kept.
    static bool mayFollowRedirect(const juce::String& site, const juce::String& location);

    // One option of a libcurl request as curl_easy_setopt takes it: the option (a CURLoption) and its value, a text or
    // a number.
    struct CurlOption
    {
        int option;
        std::variant<const char*, long> value;
    };

    // Sets one option on a request and answers as curl_easy_setopt does (a CURLcode: CURLE_OK when set,
    // CURLE_UNKNOWN_OPTION when the libcurl in use does not know the option).
    using SetCurlOption = std::function<int(const CurlOption&)>;

    // Limits a request, and any redirect libcurl would follow, to the one scheme `protocol` ("https", or "http" for a
    // local test site) through `set`: with the text options of libcurl 7.85 and later (CURLOPT_PROTOCOLS_STR,
    // CURLOPT_REDIR_PROTOCOLS_STR) or, for each one the libcurl in use at run time does not know, with the older
    // bit-mask option (CURLOPT_PROTOCOLS, CURLOPT_REDIR_PROTOCOLS). False when the limit could not be set in either
    // form, or `protocol` is neither scheme: the request must then not go out.
    static bool limitProtocols(const char* protocol, const SetCurlOption& set);

    void run() override;

    static constexpr int defaultConnectionTimeoutMs = 5000;
    static constexpr int defaultTotalTimeoutMs = 20000;
    // Most redirects one fetch follows.
    static constexpr int maxRedirects = 5;
    // Most reply bytes read; the list kept from them is at most keptCharacters long.
    static constexpr std::size_t maxReplyBytes = 16 * 1024;
    static constexpr int keptCharacters = 4096;
    // A cache file larger than this (a stamp line and keptCharacters characters of up to four UTF-8 bytes) is stale.
    static constexpr juce::int64 maxCacheBytes = 64 + 4 * keptCharacters;
    static constexpr juce::int64 freshForMs = 24 * 60 * 60 * 1000;

    const juce::String productKey;
    const juce::String currentVersion;
    const juce::String versionsUrl;
    const juce::String downloadUrl;
    const juce::File cacheFile;
    const int connectionTimeoutMs;
    const int totalTimeoutMs;

    std::atomic<bool> started{false};
    std::atomic<bool> updateAvailable{false};

private:
    class Transfer;

    // Fetches the versions list: the first keptCharacters characters of a 200 reply that lists this product, else
    // empty. Only a reply that ended cleanly with its whole body counts (reading stops on our side at maxReplyBytes);
    // a cut or stalled reply, a refused redirect or the end of totalTimeoutMs gives empty. Returns early, empty, when
    // the thread is asked to stop.
    juce::String fetch();

    // Replaces the cache with the stamp, a line feed and the text, byte for byte. Failures are ignored.
    void writeCache(juce::int64 nowMs, const juce::String& text) const;

    // Called on the thread that asks this one to stop: wakes the request under way, which then ends.
    void exitSignalSent() override;

    // The site the addresses were made from.
    const juce::String site;

    std::mutex transferLock;
    Transfer* liveTransfer = nullptr; // the request under way, guarded by transferLock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UpdateCheck)
};
} // namespace karsvel

// The process-wide owner of the one update check, shared through juce::SharedResourcePointer: made with the first
// processor, gone with the last.
struct UpdateCheckHolder
{
    UpdateCheckHolder();
    ~UpdateCheckHolder();

    std::unique_ptr<karsvel::UpdateCheck> check;
};
