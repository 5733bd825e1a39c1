// SPDX-License-Identifier: Apache-2.0
// Escaping store bytes for output (see text_escape.h).
#include "views/text_escape.h"

#include "host/utf8.h"

namespace simtool {
namespace {

void append_hex(std::string &out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    // The byte is unsigned, so the shift gives an index of 0 to 15; 0x1B becomes \x1B.
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

std::string escape(std::string_view text, bool controls) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = ipmi_redis::text::utf8_sequence(text.substr(i));
        const auto byte = static_cast<unsigned char>(text[i]);
        // A length of 0 marks a byte that starts no well-formed sequence. Only that byte is
        // escaped and the scan resumes at the next one, so valid text after a stray byte is kept.
        if (n == 0 || (controls && n == 1 && (byte < 0x20 || byte == 0x7F))) {
            append_hex(out, byte);
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace

// Line ends, tabs and other control characters pass through unchanged here.
std::string escape_invalid_utf8(std::string_view text) {
    return escape(text, false);
}

std::string printable(std::string_view text) {
    return escape(text, true);
}

}  // namespace simtool
