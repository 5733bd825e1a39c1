// SPDX-License-Identifier: Apache-2.0
// Checked key formatting into fixed buffers.
#include "store/key.h"

#include <cstdarg>
#include <cstdio>

#include "host/log.h"
#include "ipmi_redis_host.h"

namespace ipmi_redis::store {

namespace {

// Takes a va_list because a variadic function cannot pass on its own "..."; both format functions
// below start and end the list around this call.
bool vformat_key(char *buffer, std::size_t size, const char *format, va_list args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int needed = std::vsnprintf(buffer, size, format, args);
#pragma GCC diagnostic pop
    // vsnprintf returns the length the whole text needs without its terminating zero: with size
    // 100, 99 fits, while 100 gives false and leaves the first 99 characters in the buffer.
    return needed >= 0 && static_cast<std::size_t>(needed) < size;
}

void log_overflow(int message) {
    IPMI_REDIS_LOG_ERROR(message, "!!-- Buffer OverFlow --!!");
}

}  // namespace

bool format_key(char *buffer, std::size_t size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const bool fitted = vformat_key(buffer, size, format, args);
    va_end(args);
    return fitted;
}

bool format_key_or_log(int message, char *buffer, std::size_t size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const bool fitted = vformat_key(buffer, size, format, args);
    va_end(args);
    if (!fitted) log_overflow(message);
    return fitted;
}

bool key_fits_or_log(std::size_t length, int message) {
    // Decides from the length alone, with no buffer written: 99 passes, 100 is logged and gives
    // false.
    const bool fitted = key_fits(length);
    if (!fitted) log_overflow(message);
    return fitted;
}

}  // namespace ipmi_redis::store
