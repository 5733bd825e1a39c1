// SPDX-License-Identifier: Apache-2.0
// Fuzz target: the JSON the inventory report is written in. Values come
// from the store and may hold any bytes. Each value is escaped alone and
// must read back, through a strict JSON string reader, as exactly its own
// bytes, each byte outside a well-formed UTF-8 sequence as the character
// it is in Latin-1 (so no two values read back alike), with
// nothing escaped that needs no escape. Entries of up to five members are
// then written as a section would be and closed; the whole document must
// parse with nlohmann::json (which takes only UTF-8, as JSON requires) and
// hold every value so read.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inventory/report_json.h"

namespace {

namespace inventory = ipmi_redis::inventory;

// Room for the largest document an input of libFuzzer's maximum length
// gives: every byte escaped as \u00XX, plus the member names.
constexpr std::size_t kDocumentRoom = 1 << 20;

constexpr inventory::Member kMembers[] = {
    {"Name", "Name"},
    {"Status:State", "State"},
    {"SerialNumber", "SerialNumber"},
    {"Manufacturer", "Manufacturer"},
    {"Model", "Model"},
};
constexpr std::size_t kMemberCount = sizeof kMembers / sizeof kMembers[0];

// Writes through a report stream into memory and gives back the bytes.
template <typename Write>
std::string written(Write write) {
    static std::vector<char> room(kDocumentRoom);
    std::FILE *stream = fmemopen(room.data(), room.size(), "w+");
    if (stream == nullptr) std::abort();
    write(stream);
    const long length = std::ftell(stream);
    std::fclose(stream);
    if (length < 0) std::abort();
    return std::string(room.data(), static_cast<std::size_t>(length));
}

void put_utf8(std::string &out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | code >> 6));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | code >> 12));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// The bytes a JSON string body stands for, or none when it is not one: no
// raw '"' or control character, a backslash only in a valid escape. Bytes
// of 0x80 and above are taken as they are. Surrogate escapes, which the
// writer never makes, are refused.
std::optional<std::string> json_string_body(std::string_view body) {
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const auto ch = static_cast<unsigned char>(body[i]);
        if (ch == '"' || ch < 0x20) return std::nullopt;
        if (ch != '\\') {
            out.push_back(static_cast<char>(ch));
            continue;
        }
        if (++i == body.size()) return std::nullopt;
        switch (body[i]) {
            case '"':
                out.push_back('"');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '/':
                out.push_back('/');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                if (body.size() - i < 5) return std::nullopt;
                uint32_t code = 0;
                for (std::size_t k = 1; k <= 4; ++k) {
                    const char hex = body[i + k];
                    code <<= 4;
                    if (hex >= '0' && hex <= '9') {
                        code |= static_cast<uint32_t>(hex - '0');
                    } else if (hex >= 'a' && hex <= 'f') {
                        code |= static_cast<uint32_t>(hex - 'a' + 10);
                    } else if (hex >= 'A' && hex <= 'F') {
                        code |= static_cast<uint32_t>(hex - 'A' + 10);
                    } else {
                        return std::nullopt;
                    }
                }
                if (code >= 0xD800 && code <= 0xDFFF) return std::nullopt;
                put_utf8(out, code);
                i += 4;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return out;
}

// The length of the well-formed UTF-8 sequence at text[i], 0 when none
// starts there.
std::size_t sequence_at(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    uint32_t code = 0;
    uint32_t least = 0;
    if (lead < 0x80) {
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, code = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - i <= extra) return 0;
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        code = code << 6 | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return extra + 1;
}

// What the value reads back as, and the length of its escaped text: only
// '"', '\\', control characters and bytes outside a sequence grow.
struct Expected {
    std::string text;
    std::size_t escaped_length = 0;
};
Expected expected(std::string_view value) {
    Expected out;
    for (std::size_t i = 0; i < value.size();) {
        const auto ch = static_cast<unsigned char>(value[i]);
        const std::size_t length = sequence_at(value, i);
        if (length == 0) {
            const auto byte = static_cast<unsigned char>(value[i]);
            out.text.push_back(static_cast<char>(0xC0 | byte >> 6));
            out.text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
            out.escaped_length += 6;
            ++i;
            continue;
        }
        out.text.append(value.substr(i, length));
        if (ch == '"' || ch == '\\' || ch == '\n' || ch == '\t' || ch == '\r' || ch == '\b' ||
            ch == '\f') {
            out.escaped_length += 2;
        } else if (ch < 0x20) {
            out.escaped_length += 6;
        } else {
            out.escaped_length += length;
        }
        i += length;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::size_t entries = input.ConsumeIntegralInRange<std::size_t>(0, 3);
    const std::size_t members = input.ConsumeIntegralInRange<std::size_t>(1, kMemberCount);
    std::vector<std::vector<std::string>> values(entries);
    std::vector<std::vector<std::string>> read_back(entries);
    for (std::size_t e = 0; e < entries; ++e) {
        for (std::size_t m = 0; m < members; ++m) {
            values[e].push_back(input.ConsumeRandomLengthString());
            const std::string &value = values[e].back();
            const Expected want = expected(value);
            read_back[e].push_back(want.text);

            const std::string escaped =
                written([&](std::FILE *out) { inventory::write_json_text(out, value); });
            if (escaped.size() != want.escaped_length) std::abort();
            if (json_string_body(escaped) != want.text) std::abort();
        }
    }

    const std::string document = written([&](std::FILE *out) {
        std::fputs("{\"Section\":[", out);
        for (const auto &entry : values) {
            for (std::size_t m = 0; m < members; ++m) {
                inventory::write_member(out, kMembers[m], m, members, entry[m]);
            }
        }
        inventory::close_section(out, entries > 0);
        std::fputc('}', out);
    });

    const nlohmann::json parsed = nlohmann::json::parse(document, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || parsed.size() != 1) std::abort();
    const nlohmann::json &section = parsed["Section"];
    if (!section.is_array() || section.size() != entries) std::abort();
    for (std::size_t e = 0; e < entries; ++e) {
        const nlohmann::json &entry = section[e];
        if (!entry.is_object() || entry.size() != members) std::abort();
        for (std::size_t m = 0; m < members; ++m) {
            const auto found = entry.find(kMembers[m].json_name);
            if (found == entry.end() || !found->is_string()) std::abort();
            if (found->get<std::string>() != read_back[e][m]) std::abort();
        }
    }
    return 0;
}
