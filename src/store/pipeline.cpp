// SPDX-License-Identifier: Apache-2.0
// Pending-reply bookkeeping of pipelined store commands (see pipeline.h).
#include "store/pipeline.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/signal_guard.h"
#include "store/connection.h"
#include "store/deadline_io.h"
#include "store/publication_tally.h"
#include "store/reply.h"
#include "store/simple_reply.h"

namespace ipmi_redis::store {

namespace {

// A thread has at most a pass connection and an operation's connection open
// at once; a few more slots leave room for a host calling in directly.
constexpr int kSlots = 4;

// Plain data, zero at load and at the start of every thread.
thread_local detail::Pipeline t_pipelines[kSlots];
thread_local uint32_t t_scope_serial;

bool pipelining_wanted() {
    const char *value = std::getenv("IPMI_REDIS_PIPELINE");
    return value == nullptr || std::strcmp(value, "0") != 0;
}

detail::Pipeline *slot_of(const redisContext *context) {
    for (detail::Pipeline &pipeline : t_pipelines) {
        if (pipeline.context == context) return &pipeline;
    }
    return nullptr;
}

}  // namespace

namespace detail {

Pipeline *tracked(const redisContext *context) {
    return context != nullptr ? slot_of(context) : nullptr;
}

Pipeline *active(const redisContext *context) {
    if (context == nullptr) return nullptr;
    Pipeline *pipeline = slot_of(context);
    return pipeline != nullptr && pipeline->enabled ? pipeline : nullptr;
}

namespace {

bool proper(const redisReply *reply) {
    return reply != nullptr && reply->type != REDIS_REPLY_ERROR;
}

// Marks the publication that sent command seq, which got `reply` (an error
// reply or none), as failed. Records are in the order of their commands and
// do not overlap (publications do not nest; at most the last one is open),
// so the commands of one drain, taken in order, are matched by one walk of
// the records: `cursor` is where the walk stands, and moves only forward.
void mark_failed(Pipeline &pipeline, uint32_t seq, const redisReply *reply, std::size_t &cursor) {
    if (pipeline.publications == nullptr) return;
    std::vector<PublicationRecord> &records = *pipeline.publications;
    while (cursor < records.size() && records[cursor].last <= seq) ++cursor;
    if (cursor == records.size() || records[cursor].first > seq) return;
    PublicationRecord &record = records[cursor];
    record.failed = true;
    if (is_wrong_type(reply)) record.wrong_type = true;
    if (record.tallied) tally_error(pipeline.context, reply);
}

}  // namespace

void note_round_trip(const redisContext *context, const redisReply *reply) {
    Pipeline *pipeline = tracked(context);
    if (pipeline == nullptr || pipeline->publications == nullptr) return;
    const uint32_t seq = pipeline->resolved++;
    std::size_t cursor = 0;
    if (!proper(reply)) mark_failed(*pipeline, seq, reply, cursor);
    settle_publications(*pipeline);
}

void note_unsent(Pipeline &pipeline) {
    // Only the last record can be open.
    if (pipeline.publications == nullptr || pipeline.publications->empty()) return;
    PublicationRecord &record = pipeline.publications->back();
    if (record.last != PublicationRecord::kOpen) return;
    record.failed = true;
    if (record.tallied) tally_error(pipeline.context, nullptr);
}

void publication_failed(const PublicationRecord &record) {
    std::memcpy(record.target, record.unknown, record.size);
}

void settle_publications(Pipeline &pipeline) {
    if (pipeline.publications == nullptr) return;
    std::vector<PublicationRecord> &records = *pipeline.publications;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        PublicationRecord &record = records[i];
        const bool done =
            record.last != PublicationRecord::kOpen && record.last <= pipeline.resolved;
        if (!done) {
            records[kept++] = record;
            continue;
        }
        if (record.tallied) tally_settled(record.first != record.last, record.failed);
        if (record.failed) publication_failed(record);
        if (record.failed && record.wrong_type) note_wrong_type(record.target);
    }
    records.resize(kept);
}

bool drain(redisContext *context, Pipeline &pipeline) {
    if (pipeline.pending == 0) return true;
    const int count = pipeline.pending;
    pipeline.pending = 0;
    pipeline.watched_pending = 0;
    const uint32_t base = pipeline.resolved;
    pipeline.resolved += static_cast<uint32_t>(count);
    // The first read flushes the output buffer: that write is what may meet
    // a closed socket.
    host::SigpipeGuard guard;
    bool all = true;
    std::size_t cursor = 0;
    // Only a sink that looks into its replies needs them built.
    ReplySink *sink = pipeline.sink;
    const bool objects = sink != nullptr && sink->needs_objects();
    // The watched commands of this drain, in order: their replies are built
    // and handed to their watchers.
    std::vector<WatchedCommand> *watched = pipeline.watched;
    std::size_t next_watched = 0;
    // The setting, read once a drain rather than for every reply.
    long timeout = -1;
    auto watched_at = [&](int position) -> const WatchedCommand * {
        if (watched == nullptr || next_watched == watched->size()) return nullptr;
        const WatchedCommand &w = (*watched)[next_watched];
        return w.seq == base + static_cast<uint32_t>(position) ? &w : nullptr;
    };
    auto before_watched = [&](int position) {
        if (watched == nullptr || next_watched == watched->size()) return count - position;
        const uint32_t seq = (*watched)[next_watched].seq;
        const uint32_t here = base + static_cast<uint32_t>(position);
        return seq > here ? static_cast<int>(seq - here) : 0;
    };
    for (int position = 0; position < count; ++position) {
        if (!objects && all && context->err == 0) {
            // The simple replies the reader already holds, in one run, up to
            // the next watched command.
            std::size_t taken = 0;
            const int most = std::min(count - position, before_watched(position));
            take_simple_run(context->reader, static_cast<std::size_t>(most), taken);
            if (sink != nullptr) {
                for (std::size_t i = 0; i < taken; ++i) {
                    sink->resolve_simple(position + static_cast<int>(i));
                }
            }
            position += static_cast<int>(taken);
            if (position == count) break;
        }
        const WatchedCommand *watch = watched_at(position);
        // A plain reply the reader already holds, for a watcher that takes
        // them: no read, no scan.
        if (watch != nullptr && all && context->err == 0 && watch->watcher->takes_plain() &&
            take_plain(context->reader) == Simple::kTaken) {
            ++next_watched;
            watch->watcher->replied_plain(watch->token);
            continue;
        }
        void *reply = nullptr;
        bool simple = false;
        const auto read = [&] {
            if (timeout < 0) timeout = command_timeout_ms();
            if (watch != nullptr && watch->watcher->takes_plain())
                return get_reply_or_plain(context, &reply, &simple, timeout);
            if (objects || watch != nullptr) return get_reply(context, &reply, timeout);
            return get_reply_or_simple(context, &reply, &simple, timeout);
        };
        // After one failure the context keeps its error, and every later
        // command of the pipeline counts as one that got no reply.
        const bool got = all && read() == REDIS_OK && (simple || reply != nullptr);
        if (!got && reply != nullptr) {
            freeReplyObject(reply);
            reply = nullptr;
        }
        all = all && got;
        if (simple) {
            // A status, an integer (or a short string for a watcher): a
            // proper reply, no refusal to count.
            if (watch != nullptr) {
                ++next_watched;
                watch->watcher->replied_plain(watch->token);
            } else if (sink != nullptr) {
                sink->resolve_simple(position);
            }
            continue;
        }
        tally_reply(static_cast<const redisReply *>(reply));
        if (!proper(static_cast<const redisReply *>(reply))) {
            mark_failed(pipeline, base + static_cast<uint32_t>(position),
                        static_cast<const redisReply *>(reply), cursor);
        }
        if (watch != nullptr) {
            ++next_watched;
            watch->watcher->replied(watch->token, static_cast<redisReply *>(reply));
        } else if (sink != nullptr) {
            sink->resolve(position, static_cast<redisReply *>(reply));
        } else if (reply != nullptr) {
            freeReplyObject(reply);
        }
    }
    if (watched != nullptr && next_watched > 0) {
        watched->erase(watched->begin(), watched->begin() + static_cast<long>(next_watched));
    }
    settle_publications(pipeline);
    return all;
}

void write_out_large(redisContext *context) {
    host::SigpipeGuard guard;
    write_queued(context, command_timeout_ms());
}

}  // namespace detail

PassScope::PassScope(redisContext *context) noexcept : context_(context) {
    if (context == nullptr) return;
    if (detail::Pipeline *open = slot_of(context)) {
        ++open->depth;
        joined_ = true;
        return;
    }
    ++t_scope_serial;
    detail::Pipeline *free_slot = slot_of(nullptr);
    if (free_slot == nullptr) return;
    *free_slot = detail::Pipeline{context,        1,        0, 0, pipelining_wanted(), nullptr, 0,
                                  &publications_, &watched_};
    joined_ = true;
}

PassScope::~PassScope() {
    if (!joined_) return;
    detail::Pipeline *pipeline = slot_of(context_);
    if (pipeline == nullptr || --pipeline->depth > 0) return;
    detail::drain(context_, *pipeline);
    detail::settle_publications(*pipeline);
    *pipeline = detail::Pipeline{};
}

bool drain(redisContext *context) {
    detail::Pipeline *pipeline = detail::active(context);
    return pipeline == nullptr || detail::drain(context, *pipeline);
}

uint32_t scope_serial() {
    return t_scope_serial;
}

int pending(const redisContext *context) {
    const detail::Pipeline *pipeline = detail::active(context);
    return pipeline != nullptr ? pipeline->pending : 0;
}

}  // namespace ipmi_redis::store
