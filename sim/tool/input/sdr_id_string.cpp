// SPDX-License-Identifier: Apache-2.0
// Decoding SDR ID strings (see sdr_id_string.h).
#include "input/sdr_id_string.h"

namespace simtool {
namespace {

// Packed characters are taken least significant bits first: the first
// character is bits 5:0 of the first byte.
std::string unpack_six_bit(const uint8_t *data, std::size_t characters) {
    // The loop ends on the character count alone, so data must hold (characters * 6 + 7) / 8
    // bytes.
    std::string text;
    uint32_t bits = 0;
    int held = 0;
    for (std::size_t i = 0; text.size() < characters; ++i) {
        if (held < 6) {
            // A new byte goes above the bits still held. For two characters in 0xA1 0x08: the low
            // six bits of 0xA1 are 0x21, giving 'A', and 2 stays behind; 0x08 shifted by two joins
            // it as 0x22, giving 'B'.
            bits |= static_cast<uint32_t>(data[i]) << held;
            held += 8;
        }
        while (held >= 6 && text.size() < characters) {
            // Adding 0x20 maps the codes 0..63 to space through underscore, so lower case cannot
            // occur.
            text.push_back(static_cast<char>((bits & 0x3F) + 0x20));
            bits >>= 6;
            held -= 6;
        }
    }
    return text;
}

// Two characters a byte, the high nibble first.
std::string unpack_bcd_plus(const uint8_t *data, std::size_t characters) {
    static constexpr char kDigits[] = "0123456789 -.:,_";
    std::string text;
    for (std::size_t i = 0; i < characters; ++i) {
        const uint8_t byte = data[i / 2];
        // With an odd count the last low nibble is ignored: three characters from 0x12 0x30 give
        // "123".
        text.push_back(kDigits[i % 2 == 0 ? byte >> 4 : byte & 0x0F]);
    }
    return text;
}

}  // namespace

IdStringField id_string_field(uint8_t type_length) {
    const auto encoding = static_cast<IdEncoding>(type_length >> 6);
    // Bit 5 is masked off and has no effect on the count.
    const std::size_t characters = type_length & 0x1F;
    std::size_t bytes = characters;
    // Rounded up to whole bytes. A type/length byte of 0x85 means five 6-bit characters: 30 bits,
    // so 4 bytes. Five BCD-plus characters take 3.
    if (encoding == IdEncoding::kSixBitAscii) bytes = (characters * 6 + 7) / 8;
    if (encoding == IdEncoding::kBcdPlus) bytes = (characters + 1) / 2;
    return IdStringField{encoding, characters, bytes};
}

const char *encoding_name(IdEncoding encoding) {
    switch (encoding) {
        case IdEncoding::kUnicode:
            return "Unicode";
        case IdEncoding::kBcdPlus:
            return "BCD-plus";
        case IdEncoding::kSixBitAscii:
            return "6-bit packed ASCII";
        case IdEncoding::kEightBitAscii:
            break;
    }
    return "8-bit ASCII";
}

// data must have field.bytes readable bytes; nothing here checks it. For sensor records
// check_sensor_record has made sure of that during parsing.
std::string decode_id_string(const IdStringField &field, const uint8_t *data) {
    switch (field.encoding) {
        case IdEncoding::kBcdPlus:
            return unpack_bcd_plus(data, field.characters);
        case IdEncoding::kSixBitAscii:
            return unpack_six_bit(data, field.characters);
        case IdEncoding::kUnicode:
        case IdEncoding::kEightBitAscii:
            break;
    }
    std::string text(reinterpret_cast<const char *>(data), field.bytes);
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

}  // namespace simtool
