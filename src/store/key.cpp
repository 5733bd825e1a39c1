// SPDX-License-Identifier: Apache-2.0
// Checked key formatting into fixed buffers.
#include "store/key.h"

#include <cstdarg>
#include <cstdio>

namespace ipmi_redis::store {

bool format_key(char *buffer, std::size_t size, const char *format, ...) {
    va_list args;
    va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int needed = std::vsnprintf(buffer, size, format, args);
#pragma GCC diagnostic pop
    va_end(args);
    return needed >= 0 && static_cast<std::size_t>(needed) < size;
}

}  // namespace ipmi_redis::store
