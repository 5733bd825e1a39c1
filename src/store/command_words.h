// SPDX-License-Identifier: Apache-2.0
// Store commands built from text that comes from a caller.
//
// The accessors receive whole commands (or a command format with one value)
// as text from other modules of the host. Handing such text to the client as
// a printf-style format would let any '%' in it read arguments that do not
// exist, so the text is split into words here, the way the client splits a
// format at its blanks, and sent as an argument vector.
#pragma once

#include <hiredis/hiredis.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/reply.h"

namespace ipmi_redis::store {

using Words = std::vector<std::string>;

// Splits text at blanks (the character 32 only, as the client does): runs of
// blanks and blanks at either end make no empty word, and every other
// character, '%' included, is taken literally.
Words split_words(std::string_view text);

// The one conversion a value format may hold.
enum class Conversion : char { kDecimal = 'd', kText = 's' };

// Splits a format holding exactly one conversion of the given kind, with
// value put into the word in which the conversion stands ("%%" anywhere is a
// literal '%'). The words are those the client would send for the format
// and value. Any other format (no conversion, two, another conversion, a
// flag or width, a lone '%' at the end) gives nothing.
std::optional<Words> split_format(std::string_view format, Conversion conversion,
                                  std::string_view value);

// Sends the words as one command and returns its reply (null when none came
// back or there are no words).
Reply query_words(redisContext *context, const Words &words);

}  // namespace ipmi_redis::store
