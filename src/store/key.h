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

// Whether a key of `length` characters fits a KeyBuffer: what format_key
// would answer, for callers that decide before they build the key (and
// build it only when they write it).
constexpr bool key_fits(std::size_t length) {
    return length < kKeySize;
}

// The characters %d writes for value.
constexpr std::size_t decimal_width(int value) {
    std::size_t n = value < 0 ? 2 : 1;
    for (long long rest = value < 0 ? -static_cast<long long>(value) : value; rest >= 10;
         rest /= 10) {
        ++n;
    }
    return n;
}

}  // namespace ipmi_redis::store
