// SPDX-License-Identifier: Apache-2.0
// Outside text in the library's JSON: a sensor name from the SDR, a value
// another client stored. JSON is UTF-8, and a strict reader refuses a
// document with any byte that does not belong to a well-formed sequence (an
// SDR ID string may be 8-bit Latin-1; a name cut to its field may end in
// half a character). So each well-formed sequence is copied as it stands,
// and every other byte is written as the escape of the character that byte
// is in Latin-1 ("\u00fc" for 0xFC). Unlike the replacement character,
// which every such byte would share, that keeps two different values two
// different texts: the inventory digest is taken over the report, and a
// serial number that changed from one Latin-1 letter to another must
// change it.
#pragma once

#include <cstddef>
#include <string_view>

namespace ipmi_redis::text {

// The JSON escape of a byte outside any well-formed sequence (0x80 to
// 0xFF): "\u00" and its two lower-case hex digits, the byte read as
// Latin-1.
inline constexpr std::size_t kJsonByteEscapeSize = 6;
constexpr void json_byte_escape(unsigned char byte, char (&out)[kJsonByteEscapeSize]) {
    constexpr char kHex[] = "0123456789abcdef";
    out[0] = '\\';
    out[1] = 'u';
    out[2] = '0';
    out[3] = '0';
    out[4] = kHex[byte >> 4];
    out[5] = kHex[byte & 0x0F];
}

// The length of the well-formed UTF-8 sequence that starts text (1 to 4),
// or 0 when its first byte starts none: a stray continuation byte, an
// overlong form, a surrogate, a code point past U+10FFFF, a sequence cut
// short.
constexpr std::size_t utf8_sequence(std::string_view text) {
    if (text.empty()) return 0;
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
        if (lead == 0xED) high = 0x9F;  // the surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong below U+10000
        if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < length || at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((at(i) & 0xC0) != 0x80) return 0;
    }
    return length;
}

}  // namespace ipmi_redis::text
