// SPDX-License-Identifier: Apache-2.0
// Writing the report's JSON: entries member by member, and section closing.
//
// Every byte of the report enters its digest, so the layout is fixed: no
// white space, members in a fixed order, each entry "{...}," until the
// section is closed. Values are escaped as JSON requires (double quote,
// backslash, control characters) and written unchanged otherwise, so a
// report of plain values is byte for byte what the Redfish side expects.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace ipmi_redis::inventory {

// One member of an entry: the key below the resource that holds its value
// and the member's name in the report.
struct Member {
    const char *key_suffix;
    const char *json_name;
};

// Writes value as the body of a JSON string (without the quotes).
void write_json_text(std::FILE *report, std::string_view value);

// Writes member index of an entry of count members: "{" before the first,
// "\"name\":\"value\"" and "," after each but the last, "}," after the last.
void write_member(std::FILE *report, const Member &member, std::size_t index, std::size_t count,
                  std::string_view value);

// Ends a section: over the "," of the last entry when there was one, then
// "]", so the bytes are as if commas stood only between entries.
void close_section(std::FILE *report, bool wrote_entries);

}  // namespace ipmi_redis::inventory
