// SPDX-License-Identifier: Apache-2.0
// UTC time texts (see utc_text.h).
#include "publisher/utc_text.h"

#include <cstdio>
#include <cstring>

namespace ipmi_redis::publisher {

void format_utc(char (&out)[kUtcTextSize], const timespec &at) {
    tm parts{};
    const time_t seconds = at.tv_sec;
    // gmtime_r returns null when the year does not fit in tm, and the caller then gets an empty
    // text instead of whatever its buffer held before.
    if (gmtime_r(&seconds, &parts) == nullptr) {
        out[0] = '\0';
        return;
    }
    char whole[24];
    if (std::strftime(whole, sizeof whole, "%Y-%m-%dT%H:%M:%S", &parts) == 0) {
        out[0] = '\0';
        return;
    }
    // Nanoseconds are cut, not rounded: 999999999 gives 999, so the text never runs ahead into the
    // next second.
    std::snprintf(out, sizeof out, "%s.%03dZ", whole, static_cast<int>(at.tv_nsec / 1000000));
}

void format_utc(char (&out)[kUtcTextSize], const timespec &at, UtcSecond &cache) {
    const long ms = at.tv_nsec / 1000000;
    // Milliseconds outside 0 to 999 take the full path, because the digit arithmetic at the end
    // has room for three digits only.
    if (!cache.set || cache.second != at.tv_sec || ms < 0 || ms > 999) {
        format_utc(out, at);
        // "<date>T<time>.mmmZ": the part before the point is the second's.
        const char *point = std::strchr(out, '.');
        // A failed conversion leaves no point to find, so the cache stays unset and the next call
        // formats in full.
        cache.set = point != nullptr && ms >= 0 && ms <= 999 &&
                    static_cast<std::size_t>(point - out) < sizeof cache.text;
        if (cache.set) {
            cache.second = at.tv_sec;
            std::memcpy(cache.text, out, static_cast<std::size_t>(point - out));
            cache.text[point - out] = '\0';
        }
        return;
    }
    const std::size_t n = std::strlen(cache.text);
    std::memcpy(out, cache.text, n);
    out[n] = '.';
    // For 45 ms the three digits are 0, 4 and 5, the same zero padding %03d gives.
    out[n + 1] = static_cast<char>('0' + ms / 100);
    out[n + 2] = static_cast<char>('0' + ms / 10 % 10);
    out[n + 3] = static_cast<char>('0' + ms % 10);
    out[n + 4] = 'Z';
    out[n + 5] = '\0';
}

}  // namespace ipmi_redis::publisher
