// SPDX-License-Identifier: Apache-2.0
// Escaping store bytes for output (see text_escape.h).
#include "views/text_escape.h"

namespace simtool {
namespace {

bool continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

void append_hex(std::string &out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

std::string escape(std::string_view text, bool controls) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8_sequence_length(text.substr(i));
        const auto byte = static_cast<unsigned char>(text[i]);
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

std::size_t utf8_sequence_length(std::string_view text) {
    const auto *b = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t size = text.size();
    if (b[0] < 0x80) return 1;
    // The second byte's range depends on the first (RFC 3629, section 4).
    unsigned char low = 0x80, high = 0xBF;
    std::size_t length = 0;
    if (b[0] >= 0xC2 && b[0] <= 0xDF) {
        length = 2;
    } else if (b[0] >= 0xE0 && b[0] <= 0xEF) {
        length = 3;
        if (b[0] == 0xE0) low = 0xA0;   // no overlong forms
        if (b[0] == 0xED) high = 0x9F;  // no surrogates
    } else if (b[0] >= 0xF0 && b[0] <= 0xF4) {
        length = 4;
        if (b[0] == 0xF0) low = 0x90;   // no overlong forms
        if (b[0] == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (size < length || b[1] < low || b[1] > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (!continuation(b[k])) return 0;
    }
    return length;
}

std::string escape_invalid_utf8(std::string_view text) {
    return escape(text, false);
}

std::string printable(std::string_view text) {
    return escape(text, true);
}

}  // namespace simtool
