// SPDX-License-Identifier: Apache-2.0
// The write epoch tokens and what the replies to their writes mean (see
// write_epoch.h).
#include "publisher/resync/write_epoch.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "publisher/resync/memory.h"
#include "store/command.h"
#include "store/decimal.h"
#include "store/reply.h"

namespace ipmi_redis::publisher {

namespace {

WriteEpochMemory &epoch() {
    return resync_memory().write_epoch;
}

// A new token: the next count of this process.
void make_token() {
    WriteEpochMemory &m = epoch();
    if (m.process_us == 0) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        m.process_us = static_cast<uint64_t>(now.tv_sec) * 1000000u +
                       static_cast<uint64_t>(now.tv_nsec / 1000) + 1;
        std::snprintf(m.prefix, sizeof m.prefix, "%d-%llu-", static_cast<int>(getpid()),
                      static_cast<unsigned long long>(m.process_us));
    }
    ++m.count;
    std::snprintf(m.text, sizeof m.text, "%s%llu", m.prefix,
                  static_cast<unsigned long long>(m.count));
}

// A write of this count got its reply: the store holds it, or a token of
// a write that got none before it and was applied late.
void answered(uint64_t count) {
    WriteEpochMemory &m = epoch();
    m.lowest = m.first_unanswered != 0 ? m.first_unanswered : count;
    m.highest = count;
    m.first_unanswered = 0;
}

// A write of this count got no reply: it may run, now or late.
void unanswered(uint64_t count) {
    WriteEpochMemory &m = epoch();
    if (m.first_unanswered == 0) m.first_unanswered = count;
    if (m.lowest == 0) m.lowest = count;
    m.highest = count;
}

bool acceptable(uint64_t count) {
    return count >= epoch().lowest && count <= epoch().highest;
}

// The count of a token of this process; false for anything else.
bool own_count(std::string_view token, uint64_t &count) {
    const std::string_view prefix(epoch().prefix);
    if (prefix.empty() || token.size() <= prefix.size() || token.substr(0, prefix.size()) != prefix)
        return false;
    return store::parse_count(token.substr(prefix.size()), 19, count);
}

// What a reply with a token (not an error) says, against the tokens the
// store may hold.
EpochVerdict judge(const redisReply *reply) {
    uint64_t count = 0;
    if (!epoch().known) return EpochVerdict::kIntact;
    if (store::is_kind(reply, store::Kind::kNil)) return EpochVerdict::kMissing;
    if (!own_count(store::text(reply), count) || !acceptable(count)) return EpochVerdict::kOther;
    return EpochVerdict::kIntact;
}

}  // namespace

const char *next_epoch() {
    if (!epoch().opening_made) {
        make_token();
        epoch().opening_made = true;
    }
    return epoch().text;
}

EpochVerdict epoch_replied(const redisReply *reply) {
    next_epoch();
    WriteEpochMemory &m = epoch();
    const uint64_t sent = m.count;
    m.opening_made = false;
    EpochVerdict verdict = EpochVerdict::kUnchanged;
    if (reply == nullptr) {
        unanswered(sent);
    } else if (store::is_kind(reply, store::Kind::kError)) {
        // WRONGTYPE: the GETSET did not run, and the closing write puts a
        // token back. Any other error: refused, the store holds what it held.
        if (store::is_wrong_type(reply) && m.known) verdict = EpochVerdict::kWrongType;
    } else {
        verdict = judge(reply);
        m.known = true;
        answered(sent);
    }
    m.opening_verdict = static_cast<uint8_t>(verdict);
    // A loss the last pass's closing write found, unless this reply tells
    // one; kept for a pass the store answers.
    if (reply == nullptr) return verdict;
    const auto inside = static_cast<EpochVerdict>(m.closing_verdict);
    m.closing_verdict = 0;
    return lost(verdict) ? verdict : lost(inside) ? inside : verdict;
}

void close_epoch(redisContext *context) {
    // A token of its own, never the opening one.
    WriteEpochMemory &m = epoch();
    m.opening_made = false;
    make_token();
    const uint64_t sent = m.count;
    const store::Reply reply = store::query(context, "GETSET %s %s", kEpochKey, m.text);
    EpochVerdict verdict = EpochVerdict::kUnchanged;
    if (reply == nullptr) {
        unanswered(sent);
    } else if (store::is_kind(reply.get(), store::Kind::kError)) {
        if (!store::is_wrong_type(reply.get())) return;  // refused
        // Another client made the key another type inside the pass (or
        // before it, as the opening write found): SET writes over any type.
        if (m.known && static_cast<EpochVerdict>(m.opening_verdict) != EpochVerdict::kWrongType)
            verdict = EpochVerdict::kWrongType;
        const store::Reply set = store::query(context, "SET %s %s", kEpochKey, m.text);
        if (set == nullptr) {
            unanswered(sent);
        } else if (!store::is_kind(set.get(), store::Kind::kError)) {
            m.known = true;
            answered(sent);
        }
    } else {
        verdict = judge(reply.get());
        m.known = true;
        answered(sent);
    }
    if (lost(verdict)) m.closing_verdict = static_cast<uint8_t>(verdict);
}

}  // namespace ipmi_redis::publisher
