// SPDX-License-Identifier: Apache-2.0
// The write epoch token and what its GETSET reply means (see write_epoch.h).
#include "publisher/write_epoch.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "store/reply.h"

namespace ipmi_redis::publisher {

namespace {

// "<pid>-<microseconds>-<count>" with 64-bit numbers fits easily.
constexpr std::size_t kTokenSize = 64;

struct EpochState {
    uint64_t process_us;  // 0 until the first token is made
    uint64_t count;
    char next[kTokenSize];
    // The token the store is known to hold; empty when nothing is known
    // (before the first confirmed write).
    char confirmed[kTokenSize];
    // A GETSET of this token got no reply: it may or may not have run.
    char unanswered[kTokenSize];
};
EpochState epoch;

void make_next() {
    if (epoch.process_us == 0) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        epoch.process_us = static_cast<uint64_t>(now.tv_sec) * 1000000u +
                           static_cast<uint64_t>(now.tv_nsec / 1000) + 1;
    }
    ++epoch.count;
    std::snprintf(epoch.next, sizeof epoch.next, "%d-%llu-%llu", static_cast<int>(getpid()),
                  static_cast<unsigned long long>(epoch.process_us),
                  static_cast<unsigned long long>(epoch.count));
}

void copy(char (&to)[kTokenSize], const char *from) {
    std::snprintf(to, sizeof to, "%s", from);
}

}  // namespace

const char *next_epoch() {
    if (epoch.next[0] == '\0') make_next();
    return epoch.next;
}

EpochVerdict epoch_replied(const redisReply *reply) {
    next_epoch();
    EpochVerdict verdict = EpochVerdict::kIntact;
    if (store::is_kind(reply, store::Kind::kError)) {
        verdict = EpochVerdict::kUnchanged;
    } else if (reply == nullptr) {
        // Ran or not: the next reply decides.
        copy(epoch.unanswered, epoch.next);
        verdict = EpochVerdict::kUnchanged;
    } else {
        const bool knew = epoch.confirmed[0] != '\0' || epoch.unanswered[0] != '\0';
        const bool same = store::is_kind(reply, store::Kind::kString) &&
                          epoch.confirmed[0] != '\0' &&
                          store::text(reply) == std::string_view(epoch.confirmed);
        if (knew && !same) verdict = EpochVerdict::kDiverged;
        copy(epoch.confirmed, epoch.next);
        epoch.unanswered[0] = '\0';
    }
    make_next();
    return verdict;
}

}  // namespace ipmi_redis::publisher
