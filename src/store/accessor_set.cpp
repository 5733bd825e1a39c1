// SPDX-License-Identifier: Apache-2.0
// SetredisConnectonipmi: sends one command with one value for another module
// of the host, on a connection of its own.
//
// The caller's format is never handed to the client as a format: it is
// checked to hold exactly the one conversion its value type asks for, then
// split into words with the value in place, which gives the same command the
// client would have sent for a valid format. Any other format is refused
// before a connection is opened, since a stray conversion would read values
// that were never passed.
#include <cstring>
#include <string>

#include "host/boundary.h"
#include "host/log.h"
#include "ipmi_redis.h"
#include "store/command_words.h"
#include "store/connection.h"
#include "store/decimal.h"

namespace {

using ipmi_redis::store::Conversion;

constexpr int kSent = 0;
constexpr int kFailed = 1;

bool is_int_type(const char *value_type) {
    return value_type != nullptr && std::strcmp(value_type, "int") == 0;
}

int set_value(const char *format, const char *value, const char *value_type) {
    namespace log = ipmi_redis::log;
    namespace store = ipmi_redis::store;
    const bool as_int = is_int_type(value_type);
    const Conversion conversion = as_int ? Conversion::kDecimal : Conversion::kText;
    if (value == nullptr) {
        IPMI_REDIS_LOG_ERROR(log::msg::kAccessorValueMissing, "!!-- Command value missing --!!");
        return kFailed;
    }
    // Without a type the value cannot be told to be an integer or a text.
    if (value_type == nullptr) {
        IPMI_REDIS_LOG_ERROR(log::msg::kAccessorTypeMissing,
                             "!!-- Command value type missing --!!");
        return kFailed;
    }
    const std::string text =
        as_int ? std::to_string(store::parse_decimal(value)) : std::string(value);
    const auto words =
        format != nullptr ? store::split_format(format, conversion, text) : std::nullopt;
    if (!words) {
        IPMI_REDIS_LOG_ERROR(log::msg::kAccessorFormatRefused,
                             "!!-- Command format refused: exactly one %s expected --!!",
                             as_int ? "%d" : "%s");
        return kFailed;
    }

    const store::Connection connection = store::connect();
    if (!store::usable(connection.get())) return kFailed;
    // The reply is released unseen: a command the store rejects still counts
    // as sent, and so does one that got no reply.
    store::query_words(connection.get(), *words);
    return kSent;
}

}  // namespace

extern "C" int SetredisConnectonipmi(const char *format, const char *value,
                                     const char *value_type) {
    return ipmi_redis::guarded(kFailed, [&] { return set_value(format, value, value_type); });
}
