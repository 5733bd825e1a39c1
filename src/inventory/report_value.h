// SPDX-License-Identifier: Apache-2.0
// What one GET contributes to the report.
//
// A value is the text of a string reply; anything else the store answered
// (nil, an error such as a key of another type, an integer or status) is
// "NA", so a single value that is not there never fails the report. No
// reply at all is another matter: the connection broke and the value was
// not read, so the callers fail their section rather than write "NA" for
// it. Texts are taken up to their first NUL, the way the gathered
// fixed-width fields hold them too.
#pragma once

#include <hiredis/hiredis.h>

#include <cstddef>
#include <cstring>
#include <string_view>

#include "store/reply.h"

namespace ipmi_redis::inventory {

inline std::string_view report_value(const redisReply *reply) {
    if (!store::is_kind(reply, store::Kind::kString) || reply->str == nullptr) return "NA";
    return std::string_view(reply->str, ::strnlen(reply->str, reply->len));
}

// How many bytes of value fit in limit bytes without cutting a UTF-8
// character in two: a cut that would fall inside a character moves back to
// its start, so the field and the report stay valid UTF-8 where the value
// was. Bytes that are not UTF-8 are cut where they stand.
inline std::size_t utf8_cut(std::string_view value, std::size_t limit) {
    if (value.size() <= limit) return value.size();
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(value[i]); };
    const auto continuation = [&](std::size_t i) { return (byte(i) & 0xC0) == 0x80; };
    if (!continuation(limit)) return limit;
    // The character's first byte is at most three bytes back.
    std::size_t start = limit;
    while (start > 0 && limit - start < 3 && continuation(start)) --start;
    const unsigned char lead = byte(start);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return lead >= 0xC0 && start + length > limit ? start : limit;
}

// Copies the value into a fixed field of width bytes, cut to at most
// width - 1 bytes at a character boundary when longer, always terminated.
// False, with the field left as it was, when no reply came back.
template <std::size_t width>
bool copy_value(char (&field)[width], const redisReply *reply) {
    if (reply == nullptr) return false;
    const std::string_view value = report_value(reply);
    const std::size_t length = utf8_cut(value, width - 1);
    std::memcpy(field, value.data(), length);
    field[length] = '\0';
    return true;
}

}  // namespace ipmi_redis::inventory
