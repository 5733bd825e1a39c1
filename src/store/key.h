// SPDX-License-Identifier: Apache-2.0
// Keys are built into fixed 100-byte buffers, so a key holds at most 99
// characters. format_key() and key_fits() report whether the whole key
// fits; their _or_log forms also log "!!-- Buffer OverFlow --!!" under the
// caller's message number, and the caller ends the operation as the system
// defines.
#pragma once

#include <cstddef>

namespace ipmi_redis::store {

inline constexpr std::size_t kKeySize = 100;
using KeyBuffer = char[kKeySize];

// snprintf into buffer; true when the text fitted completely.
bool format_key(char *buffer, std::size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// format_key, logging the overflow under message when the key did not fit.
bool format_key_or_log(int message, char *buffer, std::size_t size, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// Whether a key of `length` characters fits a KeyBuffer: what format_key
// would answer, for callers that decide before they build the key (and
// build it only when they write it).
constexpr bool key_fits(std::size_t length) {
    return length < kKeySize;
}

// key_fits, logging the overflow under message when the key would not fit.
bool key_fits_or_log(std::size_t length, int message);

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
