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

}  // namespace ipmi_redis::publisher
