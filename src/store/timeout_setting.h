// SPDX-License-Identifier: Apache-2.0
// How IPMI_REDIS_STORE_TIMEOUT_MS is read.
//
// Header-only, because two programs must read it alike: the library, for
// every command it sends, and the workstation tool, whose read-back of the
// store must wait no longer than the library it drives (the tool loads the
// library with dlopen and cannot call into it beyond the exported names).
#pragma once

#include <cstdlib>

#include "host/setting_number.h"

namespace ipmi_redis::store {

// An hour: anything longer is no bound worth the name, and more likely a
// typo than a wish.
constexpr long kMaxTimeoutMs = 3600000;

// `text` when it is a number of milliseconds by the settings' rule
// (host/setting_number.h) within range (0 meaning none); otherwise
// `fallback`. Malformed text is ignored rather than guessed at.
inline long parse_timeout_ms(const char *text, long fallback) {
    long long value = 0;
    return host::setting_number(text, kMaxTimeoutMs, value) ? static_cast<long>(value) : fallback;
}

// The timeout the environment sets, or `fallback` (the build's value).
inline long timeout_ms_from_environment(long fallback) {
    return parse_timeout_ms(std::getenv("IPMI_REDIS_STORE_TIMEOUT_MS"), fallback);
}

}  // namespace ipmi_redis::store
