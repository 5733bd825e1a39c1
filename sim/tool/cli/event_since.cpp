// SPDX-License-Identifier: Apache-2.0
// Parsing `events --since` (see event_since.h).
#include "cli/event_since.h"

#include <cctype>
#include <ctime>
#include <regex>

#include "views/event_log.h"

namespace simtool {

namespace {

// Turns a time into both bounds, including the given millisecond. For 1000 the range starts at
// "1000-0" and the read position is "999-18446744073709551615", the highest ID millisecond 999 can
// hold. Zero has no millisecond before it, and a time before 1970 has no stream ID.
std::optional<SinceBound> from_ms(int64_t ms) {
    if (ms < 0) return std::nullopt;
    SinceBound bound;
    bound.range_start = std::to_string(ms) + "-0";
    // Everything at ms or later: after the last ID of the millisecond before.
    bound.read_after =
        ms == 0 ? std::string("0-0") : std::to_string(ms - 1) + "-18446744073709551615";
    return bound;
}

// A stream ID, or its milliseconds alone.
std::optional<SinceBound> stream_id(const std::string &text) {
    const std::string full = text.find('-') == std::string::npos ? text + "-0" : text;
    if (!is_stream_id(full)) return std::nullopt;
    // XRANGE needs the "(" to leave the ID itself out; XREAD leaves it out anyway.
    return SinceBound{"(" + full, full};
}

std::optional<SinceBound> time_ago(const std::string &text, int64_t now_ms) {
    static const std::regex ago(
        R"(\s*(\d{1,9})\s*(s|sec|secs|second|seconds|m|min|mins|minute|minutes|h|hour|hours|d|day|days)\s+ago\s*)",
        std::regex::icase);
    std::smatch m;
    if (!std::regex_match(text, m, ago)) return std::nullopt;
    // The pattern allows nine digits at most, so even 999999999 days in milliseconds fits 64 bits.
    // "10 min ago" takes 600000 from now_ms.
    const int64_t count = std::stoll(m[1]);
    // The first letter settles the unit, as the spellings of different units start differently;
    // lowering it matches the case-blind pattern.
    const char unit = static_cast<char>(std::tolower(static_cast<unsigned char>(m[2].str()[0])));
    const int64_t scale = unit == 's'   ? 1000
                          : unit == 'm' ? 60000
                          : unit == 'h' ? 3600000
                                        : 86400000;
    return from_ms(now_ms - count * scale);
}

std::optional<SinceBound> iso_time(const std::string &text) {
    static const std::regex iso(
        R"((\d{4})-(\d\d)-(\d\d)(?:[T ](\d\d):(\d\d)(?::(\d\d)(?:\.(\d{1,9}))?)?)?(Z|[+-]\d\d:?\d\d)?)");
    std::smatch m;
    if (!std::regex_match(text, m, iso)) return std::nullopt;
    std::tm tm{};
    tm.tm_year = std::stoi(m[1]) - 1900;
    tm.tm_mon = std::stoi(m[2]) - 1;
    tm.tm_mday = std::stoi(m[3]);
    tm.tm_hour = m[4].matched ? std::stoi(m[4]) : 0;
    tm.tm_min = m[5].matched ? std::stoi(m[5]) : 0;
    tm.tm_sec = m[6].matched ? std::stoi(m[6]) : 0;
    if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 60)
        return std::nullopt;
    // timegm and mktime rewrite tm in normal form, so 02-30 comes back as a day in March. The day
    // kept here exposes that below.
    const int mday = tm.tm_mday;
    time_t seconds = 0;
    if (m[8].matched) {
        seconds = timegm(&tm);
        const std::string zone = m[8];
        if (zone != "Z") {
            const std::string digits = zone.substr(1);
            const int hours = std::stoi(digits.substr(0, 2));
            // Counting from the end reads the minutes of both "+01:00" and "+0100".
            const int minutes = std::stoi(digits.substr(digits.size() - 2));
            const long offset = (hours * 60L + minutes) * 60L;
            // A zone ahead of UTC is subtracted: 09:44:04+01:00 is 08:44:04 UTC.
            seconds -= zone[0] == '+' ? offset : -offset;
        }
    } else {
        // Lets mktime decide whether summer time applies on that date.
        tm.tm_isdst = -1;
        seconds = mktime(&tm);
    }
    if (seconds == static_cast<time_t>(-1) || tm.tm_mday != mday) return std::nullopt;  // 02-30
    int64_t ms = static_cast<int64_t>(seconds) * 1000;
    // Padded or cut to three digits: ".5" gives 500 ms, ".123456" gives 123.
    if (m[7].matched) ms += std::stoll((m[7].str() + "00").substr(0, 3));
    return from_ms(ms);
}

}  // namespace

std::optional<SinceBound> parse_since(const std::string &text, int64_t now_ms) {
    if (auto id = stream_id(text)) return id;
    if (auto ago = time_ago(text, now_ms)) return ago;
    return iso_time(text);
}

}  // namespace simtool
