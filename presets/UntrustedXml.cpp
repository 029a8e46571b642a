#include "presets/UntrustedXml.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace karsvel::state
{
namespace
{
// Checks text against the XML subset our writer produces. Wherever it accepts, XmlDocument walks the same
// structure (same elements, same nesting); so the nesting limit holds for the parse that follows, and
// XmlDocument's more lenient corners (recovery after errors, DTD entities, entity text parsed as markup, a
// processing instruction inside an element, on which it loops forever) are never reached.
class PlainXmlScanner
{
public:
    explicit PlainXmlScanner(const juce::String& text)
    {
        // Decoded exactly as XmlDocument decodes it, so both see the same characters.
        for (auto p = text.getCharPointer(); !p.isEmpty();)
            chars.push_back(p.getAndAdvance());
    }

    bool scanDocument()
    {
        if (!skipMisc())
            return false;

        if (at(0) != '<' || at(1) == '!')
            return false; // no element, or a DOCTYPE or other declaration

        return scanElement(1);
    }

private:
    std::vector<juce::juce_wchar> chars;
    std::size_t pos = 0;

    juce::juce_wchar at(std::size_t offset) const noexcept
    {
        return pos + offset < chars.size() ? chars[pos + offset] : 0;
    }

    bool lookingAt(const char* ascii) const noexcept
    {
        for (std::size_t k = 0; ascii[k] != 0; ++k)
            if (at(k) != (juce::juce_wchar)ascii[k])
                return false;

        return true;
    }

    bool skipPast(const char* terminator) noexcept
    {
        const auto length = std::strlen(terminator);

        for (; pos < chars.size(); ++pos)
        {
            if (lookingAt(terminator))
            {
                pos += length;
                return true;
            }
        }

        return false;
    }

    static bool isSpace(juce::juce_wchar c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // The characters XmlDocument accepts in tag and attribute names.
    static bool isNameChar(juce::juce_wchar c) noexcept
    {
        if (c < 160)
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                   c == ':' || c == '.';

        return juce::CharacterFunctions::isLetterOrDigit(c);
    }

    void skipSpaces() noexcept
    {
        while (isSpace(at(0)))
            ++pos;
    }

    // White space, comments and processing instructions (the XML declaration among them).
    bool skipMisc() noexcept
    {
        for (;;)
        {
            skipSpaces();

            if (lookingAt("<!--"))
            {
                pos += 4;

                if (!skipPast("-->"))
                    return false;
            }
            else if (lookingAt("<?"))
            {
                pos += 2;

                if (!skipPast("?>"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    bool scanName() noexcept
    {
        if (!isNameChar(at(0)))
            return false;

        while (isNameChar(at(0)))
            ++pos;

        return true;
    }

    // "&name;", "&#digits;" or "&#xhex;" naming a character that exists.
    bool scanEntity() noexcept
    {
        ++pos; // '&'

        if (at(0) != '#')
        {
            if (!scanName() || at(0) != ';')
                return false;

            ++pos;
            return true;
        }

        ++pos;
        std::uint64_t value = 0;
        int digits = 0;

        if (at(0) == 'x' || at(0) == 'X')
        {
            ++pos;

            for (int digit; (digit = juce::CharacterFunctions::getHexDigitValue(at(0))) >= 0; ++pos)
            {
                if (++digits > 8)
                    return false;

                value = value * 16 + (std::uint64_t)digit;
            }
        }
        else
        {
            for (; at(0) >= '0' && at(0) <= '9'; ++pos)
            {
                if (++digits > 12)
                    return false;

                value = value * 10 + (std::uint64_t)(at(0) - '0');
            }
        }

        if (digits == 0 || at(0) != ';')
            return false;

        ++pos;
        return value >= 1 && value <= 0x10ffff && !(value >= 0xd800 && value <= 0xdfff);
    }

    bool scanAttributeValue() noexcept
    {
        const auto quote = at(0);

        if (quote != '"' && quote != '\'')
            return false;

        ++pos;

        for (;;)
        {
            const auto c = at(0);

            if (c == 0)
                return false;

            if (c == quote)
            {
                ++pos;
                return true;
            }

            if (c == '&')
            {
                if (!scanEntity())
                    return false;
            }
            else
            {
                ++pos;
            }
        }
    }

    bool isRepeated(const std::vector<std::pair<std::size_t, std::size_t>>& names, std::size_t start,
                    std::size_t end) const noexcept
    {
        for (const auto& [otherStart, otherEnd] : names)
            if (otherEnd - otherStart == end - start &&
                std::equal(chars.begin() + std::ptrdiff_t(start), chars.begin() + std::ptrdiff_t(end),
                           chars.begin() + std::ptrdiff_t(otherStart)))
                return true;

        return false;
    }

    // At a '<' that opens an element of the given depth (the root is 1).
    bool scanElement(int depth)
    {
        if (depth > maxXmlNesting)
            return false;

        ++pos;

        if (!scanName())
            return false;

        // Where each attribute name starts and ends: a name may appear once per element.
        std::vector<std::pair<std::size_t, std::size_t>> names;

        for (;;)
        {
            skipSpaces();

            if (lookingAt("/>"))
            {
                pos += 2;
                return true;
            }

            if (at(0) == '>')
            {
                ++pos;
                break;
            }

            const auto nameStart = pos;

            if (!scanName() || names.size() == std::size_t(maxXmlAttributes) || isRepeated(names, nameStart, pos))
                return false;

            names.emplace_back(nameStart, pos);
            skipSpaces();

            if (at(0) != '=')
                return false;

            ++pos;
            skipSpaces();

            if (!scanAttributeValue())
                return false;
        }

        for (;;)
        {
            const auto c = at(0);

            if (c == 0)
                return false; // never closed

            if (c == '&')
            {
                if (!scanEntity())
                    return false;

                continue;
            }

            if (c != '<')
            {
                ++pos;
                continue;
            }

            if (lookingAt("<!--"))
            {
                pos += 4;

                if (!skipPast("-->"))
                    return false;
            }
            else if (lookingAt("<![CDATA["))
            {
                pos += 9;

                if (!skipPast("]]>"))
                    return false;
            }
            else if (at(1) == '?')
            {
                // XmlDocument loops forever on a processing instruction followed by text inside an element (it
                // skips the instruction, sees text, steps back to read the text from before the instruction).
                return false;
            }
            else if (at(1) == '/')
            {
                pos += 2;

                if (!scanName())
                    return false;

                skipSpaces();

                if (at(0) != '>')
                    return false;

                ++pos;
                return true;
            }
            else if (!scanElement(depth + 1))
            {
                return false;
            }
        }
    }
};

// Well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(const unsigned char* s, std::size_t n) noexcept
{
    std::size_t i = 0;

    while (i < n)
    {
        const auto c = s[i];

        if (c < 0x80)
        {
            ++i;
            continue;
        }

        std::size_t extra = 0;
        std::uint32_t value = 0;

        if (c >= 0xc2 && c <= 0xdf)
        {
            extra = 1;
            value = c & 0x1fu;
        }
        else if (c >= 0xe0 && c <= 0xef)
        {
            extra = 2;
            value = c & 0x0fu;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            extra = 3;
            value = c & 0x07u;
        }
        else
        {
            return false;
        }

        if (n - i - 1 < extra)
            return false;

        for (std::size_t k = 1; k <= extra; ++k)
        {
            if ((s[i + k] & 0xc0) != 0x80)
                return false;

            value = (value << 6) | (s[i + k] & 0x3fu);
        }

        if ((extra == 2 && value < 0x800) || (extra == 3 && value < 0x10000) || value > 0x10ffff ||
            (value >= 0xd800 && value <= 0xdfff))
            return false;

        i += extra + 1;
    }

    return true;
}
} // namespace

bool isPlainXml(const juce::String& text)
{
    return PlainXmlScanner(text).scanDocument();
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml(const void* utf8, std::size_t numBytes)
{
    if (utf8 == nullptr || numBytes > maxXmlBytes)
        return {};

    auto* bytes = static_cast<const unsigned char*>(utf8);

    if (const auto* zero = std::memchr(bytes, 0, numBytes))
        numBytes = (std::size_t)(static_cast<const unsigned char*>(zero) - bytes);

    if (numBytes >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
    {
        bytes += 3;
        numBytes -= 3;
    }

    if (numBytes == 0 || !isValidUtf8(bytes, numBytes))
        return {};

    const auto text = juce::String::fromUTF8(reinterpret_cast<const char*>(bytes), (int)numBytes);

    if (!isPlainXml(text))
        return {};

    // Parsed from a string, so XmlDocument has no file to resolve anything against.
    return juce::XmlDocument(text).getDocumentElement();
}

std::unique_ptr<juce::XmlElement> readUntrustedXmlFile(const juce::File& file)
{
    juce::MemoryBlock data;

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    // Opened without blocking (a FIFO named like a preset must not hang us) and checked on the open
    // descriptor, so the file cannot be swapped between the check and the read.
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return {};

    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
              (std::uint64_t)info.st_size <= maxXmlBytes;

    if (ok)
    {
        // Room for one byte more than fstat reported, to notice a file that grew in the meantime.
        data.setSize(std::size_t(info.st_size) + 1);
        std::size_t filled = 0;

        while (filled < data.getSize())
        {
            const auto got = ::read(fd, static_cast<char*>(data.getData()) + filled, data.getSize() - filled);

            if (got < 0 && errno == EINTR)
                continue;

            if (got < 0)
            {
                ok = false;
                break;
            }

            if (got == 0)
                break;

            filled += (std::size_t)got;
        }

        ok = ok && filled <= std::size_t(info.st_size);
        data.setSize(filled);
    }

    ::close(fd);

    if (!ok)
        return {};
#else
    if (!file.existsAsFile() || file.getSize() > (juce::int64)maxXmlBytes)
        return {};

    juce::FileInputStream in(file);

    if (!in.openedOk() || in.readIntoMemoryBlock(data, (ssize_t)maxXmlBytes + 1) > maxXmlBytes)
        return {};
#endif

    return parseUntrustedXml(data.getData(), data.getSize());
}
} // namespace karsvel::state
