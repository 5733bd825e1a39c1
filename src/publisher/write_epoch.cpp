// SPDX-License-Identifier: Apache-2.0
// The write epoch token and what its GETSET reply means (see write_epoch.h).
#include "publisher/write_epoch.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "publisher/publisher_state.h"
#include "store/reply.h"

namespace ipmi_redis::publisher {

namespace {

// Fixes the process part on the first call and keeps it afterwards; later calls only raise the
// count.
void make_next() {
    if (memory().write_epoch.process_us == 0) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        // The added 1 keeps the value nonzero even for a clock at 0, since 0 marks a process part
        // not yet chosen.
        memory().write_epoch.process_us = static_cast<uint64_t>(now.tv_sec) * 1000000u +
                                          static_cast<uint64_t>(now.tv_nsec / 1000) + 1;
    }
    ++memory().write_epoch.count;
    std::snprintf(memory().write_epoch.next, sizeof memory().write_epoch.next, "%d-%llu-%llu",
                  static_cast<int>(getpid()),
                  static_cast<unsigned long long>(memory().write_epoch.process_us),
                  static_cast<unsigned long long>(memory().write_epoch.count));
}

// Both are tokens of the same size, `from` always terminated.
void copy(char (&to)[kTokenSize], const char (&from)[kTokenSize]) {
    std::memcpy(to, from, sizeof to);
}

}  // namespace

// The pointer refers to shared state that epoch_replied() overwrites, so the command must be built
// from it before the reply is handed in.
const char *next_epoch() {
    if (memory().write_epoch.next[0] == '\0') make_next();
    return memory().write_epoch.next;
}

EpochVerdict epoch_replied(const redisReply *reply) {
    // Guarantees a non-empty token to confirm below, even if none was asked for before.
    next_epoch();
    EpochVerdict verdict = EpochVerdict::kIntact;
    if (store::is_kind(reply, store::Kind::kError)) {
        verdict = EpochVerdict::kUnchanged;
    } else if (reply == nullptr) {
        // Ran or not: the next reply decides.
        copy(memory().write_epoch.unanswered, memory().write_epoch.next);
        verdict = EpochVerdict::kUnchanged;
    } else {
        // With neither token set, the first reply has nothing to be compared with and passes as
        // intact, whatever the key held.
        const bool knew =
            memory().write_epoch.confirmed[0] != '\0' || memory().write_epoch.unanswered[0] != '\0';
        // With count 4 confirmed and 5 unanswered, a reply of 4 is intact and a reply of 5
        // diverged.
        const bool same = store::is_kind(reply, store::Kind::kString) &&
                          memory().write_epoch.confirmed[0] != '\0' &&
                          store::text(reply) == std::string_view(memory().write_epoch.confirmed);
        if (knew && !same) verdict = EpochVerdict::kDiverged;
        // The GETSET has stored this token, so it is saved before make_next() overwrites it.
        copy(memory().write_epoch.confirmed, memory().write_epoch.next);
        memory().write_epoch.unanswered[0] = '\0';
    }
    // Advances after a refusal or silence too, so a token that may have reached the store is not
    // sent twice.
    make_next();
    return verdict;
}

}  // namespace ipmi_redis::publisher
