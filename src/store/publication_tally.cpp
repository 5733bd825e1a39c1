// SPDX-License-Identifier: Apache-2.0
// The per-thread tally of settled publications (see publication_tally.h).
#include "store/publication_tally.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace ipmi_redis::store {

namespace {

// Plain data, zero at load and at the start of every thread.
thread_local PublicationTally t_tally;

}  // namespace

PublicationTally take_publication_tally() noexcept {
    const PublicationTally taken = t_tally;
    t_tally = PublicationTally{};
    return taken;
}

namespace detail {

void tally_settled(bool sent, bool failed) noexcept {
    if (!sent && !failed) return;
    ++t_tally.made;
    if (failed) ++t_tally.failed;
}

void tally_error(const redisContext *context, const redisReply *reply) noexcept {
    char *const text = t_tally.first_error;
    if (text[0] != '\0') return;
    std::string_view why = "no reply";
    if (reply != nullptr && reply->type == REDIS_REPLY_ERROR && reply->str != nullptr) {
        why = std::string_view(reply->str, reply->len);
    } else if (context != nullptr && context->err != 0) {
        why = context->errstr;
    }
    if (why.empty()) why = "error reply";
    const std::size_t shown = std::min(why.size(), PublicationTally::kErrorSize - 1);
    std::snprintf(text, PublicationTally::kErrorSize, "%.*s", static_cast<int>(shown), why.data());
}

}  // namespace detail

}  // namespace ipmi_redis::store
