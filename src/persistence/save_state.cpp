// SPDX-License-Identifier: Apache-2.0
// getRDBChangeSinceLastBgsave and the reading of the INFO persistence text.
#include "persistence/save_state.h"

#include <climits>
#include <cstdint>

#include "host/boundary.h"
#include "ipmi_redis.h"
#include "store/command.h"
#include "store/decimal.h"
#include "store/reply.h"

namespace ipmi_redis::persistence {

std::optional<int> info_field(std::string_view text, std::string_view field) {
    const std::size_t at = text.find(field);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(at + field.size());
    // Only the first occurrence is tried: if other text than ':' follows it, the result is none
    // even when the field stands again further on.
    if (rest.empty() || rest.front() != ':') return std::nullopt;
    rest.remove_prefix(1);
    std::size_t i = 0;
    while (i < rest.size() && store::is_c_space(rest[i])) ++i;
    bool negative = false;
    // Either sign is consumed here, but only '-' sets negative.
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) negative = rest[i++] == '-';
    if (i >= rest.size() || rest[i] < '0' || rest[i] > '9') return std::nullopt;
    int64_t value = 0;
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
        // Growth stops once value passes 2147483648, so it cannot overflow 64 bits, while the loop
        // still consumes the remaining digits. "99999999999" stays at 9999999999 after ten digits
        // and is clamped to 2147483647 below.
        if (value <= static_cast<int64_t>(INT_MAX) + 1) value = value * 10 + (rest[i] - '0');
    }
    // The sign is applied before clamping so that -2147483648 survives; its magnitude alone is
    // above INT_MAX.
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return static_cast<int>(value);
}

bool parse_save_state(std::string_view text, int &changes_since_save, int &save_in_progress) {
    constexpr std::string_view kInProgress = "rdb_bgsave_in_progress";
    constexpr std::string_view kChanges = "rdb_changes_since_last_save";
    // Both names are looked for before either output is written, so a text lacking one leaves the
    // caller's values alone.
    if (text.find(kInProgress) == std::string_view::npos ||
        text.find(kChanges) == std::string_view::npos) {
        return false;
    }
    const std::optional<int> in_progress = info_field(text, kInProgress);
    if (!in_progress) return false;
    // Stored before the changes are parsed: the wait loop in save_and_wait tests this value even
    // after a failed poll.
    save_in_progress = *in_progress;
    const std::optional<int> changes = info_field(text, kChanges);
    if (!changes) return false;
    changes_since_save = *changes;
    return true;
}

}  // namespace ipmi_redis::persistence

extern "C" int getRDBChangeSinceLastBgsave(redisContext *c, int *changes_since_save,
                                           int *save_in_progress) {
    using namespace ipmi_redis;
    return guarded(-1, [&] {
        // Nowhere to put the values: nothing is asked of the store.
        if (changes_since_save == nullptr || save_in_progress == nullptr) return -1;
        const store::Reply reply = store::query(c, "info persistence");
        // The err test follows the query so that it also sees a connection error raised by the
        // query itself.
        if (c == nullptr || c->err != 0 || !store::is_value(reply.get())) return -1;
        return persistence::parse_save_state(store::text(reply.get()), *changes_since_save,
                                             *save_in_progress)
                   ? 0
                   : -1;
    });
}
