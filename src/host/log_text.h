// SPDX-License-Identifier: Apache-2.0
// Outside text in a log line: a setting's value, an identifier the store
// holds. Copied as it stands, a line end in it would split the line, and a
// control byte could rewrite what a terminal shows; so each byte that is not
// printable ASCII is written as an escape (\n, \r, \t, \xNN), as are the
// backslash and the double quote that would end the quoted value. What does
// not fit the buffer is cut at a whole escape and marked with "...".
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace ipmi_redis::log {

// Room for a value of 48 bytes escaped whole, 4 bytes each at worst.
inline constexpr std::size_t kEscapedSize = 200;
using EscapedText = char[kEscapedSize];

inline const char *escaped(std::string_view text, EscapedText &out) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char piece[5] = {};
        if (c == '\n') {
            std::snprintf(piece, sizeof piece, "\\n");
        } else if (c == '\r') {
            std::snprintf(piece, sizeof piece, "\\r");
        } else if (c == '\t') {
            std::snprintf(piece, sizeof piece, "\\t");
        } else if (c == '\\' || c == '"') {
            std::snprintf(piece, sizeof piece, "\\%c", c);
        } else if (c < 0x20 || c > 0x7E) {
            std::snprintf(piece, sizeof piece, "\\x%02X", c);
        } else {
            piece[0] = static_cast<char>(c);
        }
        const std::size_t size = std::char_traits<char>::length(piece);
        // Keep room for "..." and the terminating zero.
        if (n + size + 4 > kEscapedSize) {
            std::snprintf(out + n, kEscapedSize - n, "...");
            return out;
        }
        for (std::size_t k = 0; k < size; ++k) out[n++] = piece[k];
    }
    out[n] = '\0';
    return out;
}

}  // namespace ipmi_redis::log
