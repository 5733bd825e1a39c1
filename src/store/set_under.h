// SPDX-License-Identifier: Apache-2.0
// A run of SET commands under one base key: "SET <base>:<field> <value>".
//
// The supply details are written on every pass, eighteen values under one
// key each (the system keeps no record of what changed there). Laid out from
// the format "SET %s:%s %s", each command read its format and copied the
// base key and the field name again; a SetUnder lays out the command's head
// words and the base key once, and each send() appends only what differs:
// the field name (a constant) and the value. The bytes are those send()
// lays out from "SET %s:%s %s", "SET %s:%s %d" or "SET %s:%s %.Nf" (tested
// against the client's formatter), and each goes through send() like any
// other command.
#pragma once

#include <hiredis/hiredis.h>

#include <cstddef>
#include <string_view>

namespace ipmi_redis::store {

class SetUnder {
  public:
    static constexpr std::size_t kMaxBase = 255;

    // A base longer than kMaxBase makes every send fail, as a command that
    // could not be appended.
    explicit SetUnder(std::string_view base) noexcept;

    bool send(redisContext *context, std::string_view field, std::string_view value) const;
    bool send(redisContext *context, std::string_view field, int value) const;
    // The value as %.Nf writes it, N = precision (0 to 99).
    bool send(redisContext *context, std::string_view field, double value, int precision) const;

  private:
    bool send_text(redisContext *context, std::string_view field, std::string_view value) const;

    char base_[kMaxBase + 1];
    std::size_t base_size_ = 0;
    bool usable_ = false;
};

}  // namespace ipmi_redis::store
