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
    // Zeroing also empties first_error, which is what lets the next error be kept.
    t_tally = PublicationTally{};
    return taken;
}

namespace detail {

void tally_settled(bool sent, bool failed) noexcept {
    // A command that could not be appended leaves sent false but failed true; it still counts as
    // made, so failed never exceeds made.
    if (!sent && !failed) return;
    ++t_tally.made;
    if (failed) ++t_tally.failed;
}

void tally_error(const redisContext *context, const redisReply *reply) noexcept {
    char *const text = t_tally.first_error;
    // A failed publication's error goes before a refusal of another command.
    if (text[0] != '\0' && !t_tally.first_is_refusal) return;
    // Cleared so that a later failure finds a text that is no refusal and leaves it alone.
    t_tally.first_is_refusal = false;
    std::string_view why = "no reply";
    if (reply != nullptr && reply->type == REDIS_REPLY_ERROR && reply->str != nullptr) {
        why = std::string_view(reply->str, reply->len);
    } else if (context != nullptr && context->err != 0) {
        why = context->errstr;
    }
    // An empty text would read as no error kept, and a later one would replace it.
    if (why.empty()) why = "error reply";
    // At most 127 bytes, leaving one for the terminator: a 200-byte error loses its last 73.
    const std::size_t shown = std::min(why.size(), PublicationTally::kErrorSize - 1);
    std::snprintf(text, PublicationTally::kErrorSize, "%.*s", static_cast<int>(shown), why.data());
}

void tally_reply(const redisReply *reply) noexcept {
    if (reply == nullptr || reply->type != REDIS_REPLY_ERROR || reply->str == nullptr) return;
    const std::string_view text(reply->str, reply->len);
    // The trailing space makes the whole first word match: "OOM command" counts, "OOMX" does not.
    static constexpr std::string_view kRefusals[] = {"OOM ",     "MISCONF ",    "READONLY ",
                                                     "LOADING ", "NOREPLICAS ", "MASTERDOWN "};
    bool refused = false;
    for (const std::string_view code : kRefusals)
        refused = refused || text.substr(0, code.size()) == code;
    if (!refused) return;
    ++t_tally.refused;
    // drain() calls this before mark_failed(), so a publication's OOM reply may be stored here as
    // a refusal first, then tally_error() rewrites it as a failure.
    if (t_tally.first_error[0] != '\0') return;
    const std::size_t shown = std::min(text.size(), PublicationTally::kErrorSize - 1);
    std::snprintf(t_tally.first_error, PublicationTally::kErrorSize, "%.*s",
                  static_cast<int>(shown), text.data());
    t_tally.first_is_refusal = true;
}

}  // namespace detail

}  // namespace ipmi_redis::store
