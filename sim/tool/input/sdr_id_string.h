// SPDX-License-Identifier: Apache-2.0
// The ID string of a sensor record: its type/length byte and the text it
// encodes.
//
// The type/length byte's bits 7:6 name the encoding and bits 4:0 count the
// characters that follow, as BMC SDR compilers write them: for 8-bit ASCII
// (and the rarely used Unicode) a character is a byte, a 6-bit packed
// character takes three quarters of a byte (four in three bytes), a
// BCD-plus character half a byte. The parser checks with this how many
// bytes a record must hold; the tool decodes the text for its own tables
// and messages. The library never sees the decoded text: it reads the
// record's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace simtool {

enum class IdEncoding : uint8_t {
    kUnicode = 0,
    kBcdPlus = 1,
    kSixBitAscii = 2,
    kEightBitAscii = 3
};

struct IdStringField {
    IdEncoding encoding;
    std::size_t characters;
    std::size_t bytes;  // what the characters take in the record
};

// What a type/length byte says.
IdStringField id_string_field(uint8_t type_length);

// "8-bit ASCII", "6-bit packed ASCII", "BCD-plus" or "Unicode".
const char *encoding_name(IdEncoding encoding);

// The text of field, whose bytes start at data; an 8-bit or Unicode text
// ends at its first NUL.
std::string decode_id_string(const IdStringField &field, const uint8_t *data);

}  // namespace simtool
