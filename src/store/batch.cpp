// SPDX-License-Identifier: Apache-2.0
// Batches of commands whose replies are looked at (see batch.h).
#include "store/batch.h"

#include <cstdarg>

#include "host/signal_guard.h"
#include "store/command_format.h"
#include "store/connection.h"
#include "store/deadline_io.h"
#include "store/publication_tally.h"

namespace ipmi_redis::store {

namespace {

// The context's pipeline, claimed for this sink; null when the batch must
// send one command at a time.
detail::Pipeline *claim(redisContext *context, detail::ReplySink *sink) {
    detail::Pipeline *pipeline = detail::active(context);
    // A pipeline serves one sink at a time. A batch opened while another one is collecting gets
    // null here and falls back to round_trip() for each command.
    if (pipeline == nullptr || pipeline->sink != nullptr) return nullptr;
    pipeline->sink = sink;
    return pipeline;
}

// Reads every outstanding reply into the sink and gives the context back.
void release(redisContext *context, detail::ReplySink *sink) {
    if (detail::Pipeline *pipeline = detail::active(context)) {
        if (pipeline->sink != sink) return;
        // The drain must come before the sink is cleared, since the outstanding replies are
        // delivered through it.
        detail::drain(context, *pipeline);
        pipeline->sink = nullptr;
    }
}

// One command, waiting for its reply.
Reply round_trip(redisContext *context, const char *format, va_list args) {
    host::SigpipeGuard guard;
    void *reply = nullptr;
    // An append that fails skips the wait for a reply. Both failures give the caller the same
    // empty Reply.
    if (detail::append_command(context, format, args) != REDIS_OK ||
        detail::get_reply(context, &reply, command_timeout_ms()) != REDIS_OK) {
        return Reply();
    }
    detail::tally_reply(static_cast<const redisReply *>(reply));
    return Reply(static_cast<redisReply *>(reply));
}

// Appends one command to a claimed pipeline; its position, or -1 when the
// context cannot take it.
int append(redisContext *context, detail::Pipeline &pipeline, const char *format, va_list args) {
    if (context->err != 0 || detail::append_command(context, format, args) != REDIS_OK) return -1;
    if (detail::counted_pending(pipeline) >= kMaxPending) {
        // The new command stays in the buffer; it is first of the next round.
        detail::drain(context, pipeline);
    }
    // The position is taken only after a possible drain, so it belongs to the round the command is
    // really answered in.
    const int position = pipeline.pending++;
    detail::flush_if_large(context);
    return position;
}

void drain_if_active(redisContext *context) {
    if (detail::Pipeline *pipeline = detail::active(context)) detail::drain(context, *pipeline);
}

}  // namespace

// ---- Batch -------------------------------------------------------------------

Batch::Batch(redisContext *context) noexcept : scope_(context), context_(context) {
    collecting_ = claim(context, this) != nullptr;
}

Batch::~Batch() {
    // Pending replies are written into this object, so they have to be read while its members
    // still exist. A batch that never claimed the pipeline has nothing to give back.
    if (collecting_) release(context_, this);
}

void Batch::send(const char *format, ...) {
    // A full batch neither sends nor counts the command, and replied() is false for the index it
    // would have had.
    if (count_ == kCapacity) return;
    const std::size_t index = count_++;
    // Starting from kNoReply covers a null context and a failed append without more bookkeeping.
    // It also keeps a drain inside append() from settling this entry, as only kPending ones are
    // matched.
    state_[index] = State::kNoReply;
    if (context_ == nullptr) return;
    va_list args;
    va_start(args, format);
    detail::Pipeline *pipeline = collecting_ ? detail::active(context_) : nullptr;
    if (pipeline == nullptr) {
        const Reply reply = round_trip(context_, format, args);
        if (reply != nullptr) state_[index] = State::kReplied;
        wrong_type_[index] = is_wrong_type(reply.get());
    } else {
        const int position = append(context_, *pipeline, format, args);
        if (position >= 0) {
            position_[index] = position;
            state_[index] = State::kPending;
        }
    }
    va_end(args);
}

bool Batch::replied(std::size_t i) {
    if (i >= count_) return false;
    // The first question about a pending command reads all outstanding replies. Send every command
    // before asking, or the batch is split into several round trips.
    if (state_[i] == State::kPending) drain_if_active(context_);
    return state_[i] == State::kReplied;
}

bool Batch::wrong_type(std::size_t i) {
    // replied() goes first because it checks the index and runs the drain that fills wrong_type_.
    return replied(i) && wrong_type_[i];
}

void Batch::resolve(int position, redisReply *reply) noexcept {
    // Takes ownership, so the reply is freed on return; only its outcome is kept.
    const Reply owned(reply);
    settle(position, reply != nullptr ? State::kReplied : State::kNoReply, is_wrong_type(reply));
}

void Batch::resolve_simple(int position) noexcept {
    settle(position, State::kReplied, false);
}

void Batch::settle(int position, State state, bool wrong_type) noexcept {
    for (std::size_t i = 0; i < count_; ++i) {
        // Checking the state as well as the position matters once a drain has started a new round:
        // a settled entry with position 0 is passed over for the one still waiting at 0.
        if (state_[i] == State::kPending && position_[i] == position) {
            state_[i] = state;
            wrong_type_[i] = wrong_type;
            return;
        }
    }
}

// ---- QueryBatch --------------------------------------------------------------

QueryBatch::QueryBatch(redisContext *context) noexcept : scope_(context), context_(context) {
    collecting_ = claim(context, this) != nullptr;
}

QueryBatch::~QueryBatch() {
    if (collecting_) release(context_, this);
}

void QueryBatch::add(const char *format, ...) {
    // Both vectors grow before the context is looked at, so indexes follow the order of the calls
    // and a command that was never sent still has an empty reply to take.
    replies_.emplace_back();
    positions_.push_back(-1);
    if (context_ == nullptr) return;
    va_list args;
    va_start(args, format);
    detail::Pipeline *pipeline = collecting_ ? detail::active(context_) : nullptr;
    if (pipeline == nullptr) {
        replies_.back() = round_trip(context_, format, args);
    } else {
        positions_.back() = append(context_, *pipeline, format, args);
    }
    va_end(args);
}

Reply QueryBatch::take(std::size_t i) {
    if (i >= replies_.size()) return Reply();
    // A position of -1 means the entry is already answered or was never queued, so there is
    // nothing to wait for.
    if (positions_[i] >= 0) drain_if_active(context_);
    // The reply leaves the batch here, so each index is meant to be taken once.
    return std::move(replies_[i]);
}

void QueryBatch::resolve(int position, redisReply *reply) noexcept {
    // Owning the reply at once frees it even when no entry matches the position.
    Reply owned(reply);
    // Commands are resolved in the order they were added.
    while (next_unresolved_ < positions_.size() && positions_[next_unresolved_] < 0) {
        ++next_unresolved_;
    }
    // With positions 0, -1 and 1, the reply for 1 finds the cursor moved past the unqueued second
    // entry and lands in the third.
    if (next_unresolved_ < positions_.size() && positions_[next_unresolved_] == position) {
        replies_[next_unresolved_] = std::move(owned);
        positions_[next_unresolved_++] = -1;
    }
}

}  // namespace ipmi_redis::store
