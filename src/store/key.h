// SPDX-License-Identifier: Apache-2.0
// Keys are built into fixed 100-byte buffers, so a key holds at most 99
// characters. format_key() reports whether the whole key fitted; callers log
// their own overflow line and end the operation as the system defines.
#pragma once

#include <cstddef>

namespace ipmi_redis::store {

inline constexpr std::size_t kKeySize = 100;
using KeyBuffer = char[kKeySize];

// snprintf into buffer; true when the text fitted completely.
bool format_key(char *buffer, std::size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace ipmi_redis::store
