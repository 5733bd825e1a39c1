// SPDX-License-Identifier: Apache-2.0
// Store values made safe to print. The store holds bytes, not text: a value
// the firmware wrote in Latin-1, or binary junk, must still reach a
// terminal, a JSON document or a plot label without aborting the tool or
// moving the cursor. Valid UTF-8 passes unchanged (except control
// characters on a terminal); every other byte becomes the four characters
// \xNN, so nothing is lost and the output stays valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace simtool {

// text with every byte outside a well-formed UTF-8 sequence written as
// \xNN (upper-case hex). The result is always valid UTF-8. A well-formed
// sequence is the library's (host/utf8.h).
std::string escape_invalid_utf8(std::string_view text);

// As escape_invalid_utf8, and the C0 controls and DEL written as \xNN as
// well: for a terminal, a table cell or a plot label.
std::string printable(std::string_view text);

}  // namespace simtool
