#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <limits>

namespace karsvel
{
// The integer at the start of `text`: leading white space skipped, an optional sign, then decimal digits; 0 when
// there are none. A value beyond the 64-bit range stops at that range's end, so no text can overflow it.
inline std::int64_t leadingInteger(const juce::String& text)
{
    auto p = text.getCharPointer();
    while (juce::CharacterFunctions::isWhitespace(*p))
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    constexpr auto limit = std::numeric_limits<std::int64_t>::max();
    std::int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const int digit = static_cast<int>(*p - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    // -limit is representable, so the negated value never overflows either.
    return negative ? -magnitude : magnitude;
}
} // namespace karsvel
