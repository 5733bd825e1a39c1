// SPDX-License-Identifier: Apache-2.0
// Wall-clock times as the store's readers expect them: UTC, ISO 8601,
// milliseconds, "2026-01-31T12:34:56.789Z".
#pragma once

#include <cstddef>
#include <ctime>

namespace ipmi_redis::publisher {

inline constexpr std::size_t kUtcTextSize = 32;

// Writes the time; an empty text when the clock's value cannot be shown.
void format_utc(char (&out)[kUtcTextSize], const timespec &at);

// The date and time of day of the last second written through it: times
// taken within one second (a pass's event entries) share that text and
// only add their milliseconds. Zero is an empty cache.
struct UtcSecond {
    bool set;
    time_t second;
    char text[24];  // "2026-01-31T12:34:56"
};

// format_utc() through the cache: the same text.
void format_utc(char (&out)[kUtcTextSize], const timespec &at, UtcSecond &cache);

}  // namespace ipmi_redis::publisher
