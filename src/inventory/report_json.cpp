// SPDX-License-Identifier: Apache-2.0
// JSON output of the report writer.
#include "inventory/report_json.h"

#include "host/utf8.h"

namespace ipmi_redis::inventory {

namespace {

// The escape for ch, or empty when ch is written as it is.
std::string_view short_escape(unsigned char ch) {
    switch (ch) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\n':
            return "\\n";
        case '\t':
            return "\\t";
        case '\r':
            return "\\r";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        default:
            return {};
    }
}

void write_view(std::FILE *report, std::string_view text) {
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), report);
}

}  // namespace

void write_json_text(std::FILE *report, std::string_view value) {
    std::size_t plain_start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto ch = static_cast<unsigned char>(value[i]);
        const std::string_view escape = short_escape(ch);
        if (escape.empty() && ch >= 0x20 && ch < 0x80) continue;
        if (ch >= 0x80) {
            // A well-formed sequence stands as it is; any other byte is
            // escaped as its Latin-1 character, so the report stays UTF-8
            // and two values stay two texts (host/utf8.h).
            const std::size_t length = ipmi_redis::text::utf8_sequence(value.substr(i));
            if (length > 0) {
                i += length - 1;
                continue;
            }
        }
        write_view(report, value.substr(plain_start, i - plain_start));
        if (!escape.empty()) {
            write_view(report, escape);
        } else if (ch >= 0x80) {
            char escaped[ipmi_redis::text::kJsonByteEscapeSize];
            ipmi_redis::text::json_byte_escape(ch, escaped);
            write_view(report, std::string_view(escaped, sizeof escaped));
        } else {
            std::fprintf(report, "\\u%04x", static_cast<unsigned>(ch));
        }
        plain_start = i + 1;
    }
    write_view(report, value.substr(plain_start));
}

void write_member(std::FILE *report, const Member &member, std::size_t index, std::size_t count,
                  std::string_view value) {
    if (index == 0) std::fputc('{', report);
    std::fprintf(report, "\"%s\":\"", member.json_name);
    write_json_text(report, value);
    std::fputs(index + 1 == count ? "\"}," : "\",", report);
}

void close_section(std::FILE *report, bool wrote_entries) {
    // The "]" overwrites the last entry's comma, turning {...}, into {...}]. With no entries the
    // last byte is the section's own "[", which must stay.
    if (wrote_entries) std::fseek(report, -1, SEEK_CUR);
    std::fputc(']', report);
}

}  // namespace ipmi_redis::inventory
