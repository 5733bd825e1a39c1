// SPDX-License-Identifier: Apache-2.0
// UTC time texts (see utc_text.h).
#include "publisher/utc_text.h"

#include <cstdio>

namespace ipmi_redis::publisher {

// Every failure path leaves an empty string, so the buffer is terminated on return.
void format_utc(char (&out)[kUtcTextSize], const timespec &at) {
    tm parts{};
    const time_t seconds = at.tv_sec;
    if (gmtime_r(&seconds, &parts) == nullptr) {
        out[0] = '\0';
        return;
    }
    char whole[24];
    if (std::strftime(whole, sizeof whole, "%Y-%m-%dT%H:%M:%S", &parts) == 0) {
        out[0] = '\0';
        return;
    }
    // Integer division cuts the fraction instead of rounding it: 789999999 ns gives ".789".
    std::snprintf(out, sizeof out, "%s.%03dZ", whole, static_cast<int>(at.tv_nsec / 1000000));
}

}  // namespace ipmi_redis::publisher
