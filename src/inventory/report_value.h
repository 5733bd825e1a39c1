// SPDX-License-Identifier: Apache-2.0
// What one GET contributes to the report.
//
// A value is the text of a string reply; anything else (no reply, nil, an
// error such as a key of another type, an integer or status) is "NA", so a
// single unreadable value never fails the report. Texts are taken up to
// their first NUL, the way the gathered fixed-width fields hold them too.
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

// Copies the value into a fixed field of width bytes, cut to width - 1
// characters when longer, always terminated.
template <std::size_t width>
void copy_value(char (&field)[width], const redisReply *reply) {
    const std::string_view value = report_value(reply);
    const std::size_t length = value.size() < width ? value.size() : width - 1;
    std::memcpy(field, value.data(), length);
    field[length] = '\0';
}

}  // namespace ipmi_redis::inventory
