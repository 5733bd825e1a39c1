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

}  // namespace ipmi_redis::store::detail
