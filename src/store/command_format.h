// SPDX-License-Identifier: Apache-2.0
// Turning a command format and its values into the store's wire protocol.
//
// The client library's own formatter copies the format one character at a
// time into a growing string; on the BMC's small core it was most of the
// cost of a publisher pass. The library's formats only use %s, %d, %i, %u,
// %f, %.Nf, %llu, %lld and %%, so those are laid out here directly from the format and the values,
// with the client's splitting rules: the format is split into arguments at
// its own blanks (blanks before the first word skipped, runs of blanks count
// once), a value stays whole inside the argument it stands in, and a
// conversion makes an argument even when its value is empty. Every other
// format, and one too large for the fixed tables, goes to the client's own
// formatter, so the bytes sent are always those the client would send.
#pragma once

#include <hiredis/hiredis.h>

#include <cstdarg>
#include <cstddef>
#include <string>

namespace ipmi_redis::store::detail {

// Appends the command to the context's output buffer; REDIS_OK or REDIS_ERR
// as redisvAppendCommand answers. args is left unconsumed.
int append_command(redisContext *context, const char *format, va_list args);

// The protocol text of the command, as append_command would append it; false
// when the format is refused. For tests against the client's formatter.
bool format_command(std::string &out, const char *format, ...);

// The protocol text of the command into out; its size, or 0 when the format
// is refused or the text is longer than room. args is left unconsumed.
std::size_t format_into(char *out, std::size_t room, const char *format, va_list args);

// The text %lld (decimal_text) or %.Nf (fixed_text) writes for value, into
// out; its length, or 0 when it does not fit in room.
std::size_t decimal_text(char *out, std::size_t room, long long value);
std::size_t fixed_text(char *out, std::size_t room, double value, int precision);

// The number of decimal digits of value. Most values (argument counts and
// sizes) are below 100: those take no division loop.
inline std::size_t decimal_digits(std::size_t value) {
    if (value < 10) return 1;
    if (value < 100) return 2;
    std::size_t n = 3;
    for (value /= 1000; value != 0; value /= 10) ++n;
    return n;
}

// "<kind><value>\r\n" into out, as the client writes a command's header
// ('*' and its argument count) or a bulk's ('$' and its size); the end of
// what was written, at most 23 bytes.
inline char *protocol_header(char kind, std::size_t value, char *out) {
    *out++ = kind;
    if (value < 10) {
        *out++ = static_cast<char>('0' + value);
    } else if (value < 100) {
        *out++ = static_cast<char>('0' + value / 10);
        *out++ = static_cast<char>('0' + value % 10);
    } else {
        const std::size_t n = decimal_digits(value);
        for (std::size_t i = n; i > 0; --i) {
            out[i - 1] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        out += n;
    }
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

}  // namespace ipmi_redis::store::detail
