// SPDX-License-Identifier: Apache-2.0
// What `events --since` accepts: a stream ID ("1799055844433-0", or its
// milliseconds alone), a time in ISO 8601 ("2027-01-04T09:44:04Z",
// "2027-01-04T09:44:04.250+01:00", "2027-01-04 09:44", "2027-01-04"; without
// a zone the local time) or a time ago ("10 min ago", "2 hours ago",
// "30s ago").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace simtool {

struct SinceBound {
    // The XRANGE start: "(<id>" after a stream ID, "<ms>-0" from a time.
    std::string range_start;
    // The XREAD position that reads what comes after it.
    std::string read_after;
};

// The bound of text; nullopt when it is none of the forms above. now_ms is
// the wall clock, for the times ago.
std::optional<SinceBound> parse_since(const std::string &text, int64_t now_ms);

}  // namespace simtool
