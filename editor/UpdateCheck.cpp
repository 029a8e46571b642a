#include "editor/UpdateCheck.h"

#include "editor/LeadingInteger.h"
#include "platform/AppData.h"
#include "platform/System.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>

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
} // namespace

UpdateCheck::UpdateCheck(const juce::String& key, const juce::String& version, const juce::String& downloadSlug,
                         int timeoutMs)
    : juce::Thread("Karsvel update check"), productKey(key), currentVersion(version),
      // The addresses are made of the site and fixed text only: nothing received from the network ever reaches the
      // browser.
      versionsUrl(platform::siteUrl() + "/downloads/versions.txt"),
      downloadUrl(platform::siteUrl() + "/download/" + downloadSlug + "/"),
      cacheFile(platform::applicationSupport().getChildFile("Karsvel Audio").getChildFile("update-check.txt")),
      connectionTimeoutMs(timeoutMs)
{
    addListener(this);
}

UpdateCheck::~UpdateCheck()
{
    // stopThread would kill a thread that outlives its grace period; this one always ends once asked, because the
    // exit signal cancels the request it may be waiting on.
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
    juce::WebInputStream stream(juce::URL(versionsUrl), false);
    stream.withConnectionTimeout(connectionTimeoutMs);

    {
        const std::scoped_lock lock(streamLock);
        if (threadShouldExit())
            return {};
        liveStream = &stream;
    }
    const juce::ScopeGuard forgetStream{[this]
                                        {
                                            const std::scoped_lock lock(streamLock);
                                            liveStream = nullptr;
                                        }};

    if (!stream.connect(nullptr) || stream.getStatusCode() != 200)
        return {};

    juce::MemoryBlock body;
    char buffer[4096];
    while (body.getSize() < maxReplyBytes && !threadShouldExit())
    {
        const auto wanted = std::min(sizeof(buffer), maxReplyBytes - body.getSize());
        const int got = stream.read(buffer, static_cast<int>(wanted));
        if (got <= 0)
            break;
        body.append(buffer, static_cast<size_t>(got));
    }
    if (threadShouldExit())
        return {};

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
    const std::scoped_lock lock(streamLock);
    if (liveStream != nullptr)
        liveStream->cancel();
}
} // namespace karsvel

UpdateCheckHolder::UpdateCheckHolder()
    : check(std::make_unique<karsvel::UpdateCheck>(JucePlugin_Name, JucePlugin_VersionString, "tape-delay"))
{
}

UpdateCheckHolder::~UpdateCheckHolder() = default;
