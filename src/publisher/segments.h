// SPDX-License-Identifier: Apache-2.0
// Splitting store keys and set members at ':', and the one reading of a
// name-list member.
//
// The key layouts the publisher reads (account keys, sensor-name members)
// are colon-separated, and the system counts their segments the way strtok
// does: a run of colons is one separator and empty segments do not count.
// This splitter gives the same answer without strtok's hidden state, so it
// is safe on any thread and leaves the text untouched.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace ipmi_redis::publisher {

// Segment number `position` (counted from 1) of text, or none.
constexpr std::optional<std::string_view> colon_segment(std::string_view text, int position) {
    int seen = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ':') ++i;
        if (i == text.size()) break;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ':') ++i;
        if (++seen == position) return text.substr(start, i - start);
    }
    return std::nullopt;
}

// The sensor name a member of a name list ("Redfish:Chassis:Self:Sensors:
// CPU_Power") carries: its fifth segment, whatever follows it; none for a
// member of fewer segments. The workstation tool reads the lists with the
// same function.
constexpr std::optional<std::string_view> list_member_name(std::string_view member) {
    return colon_segment(member, 5);
}

}  // namespace ipmi_redis::publisher
