// SPDX-License-Identifier: Apache-2.0
// Commands sent together whose callers still look at each reply.
//
// A Batch is for a few commands where only the arrival of each reply
// matters (an error reply counts as one); a QueryBatch keeps every reply for
// the caller, for runs of independent reads such as the values of a list of
// entries. Either way the commands travel together with whatever else is
// pending on the context (pipeline.h), and the first look at a reply reads
// every reply outstanding, in one round trip. Inside a PassScope the batch
// joins it; outside one it pipelines on its own, and its commands are done
// when it ends. With pipelining switched off, or while another batch is
// collecting on the same context, each command waits for its reply.
//
//   store::Batch batch(c);
//   batch.send("HSET %s %s %d", key, "MinConsumedWatts", min);
//   batch.send("HSET %s %s %d", key, "MaxConsumedWatts", max);
//   if (!batch.replied(0)) log(...);
//   if (!batch.replied(1)) log(...);
//
//   store::QueryBatch reads(c);
//   for (each member m) reads.add("GET %s:Name", m);
//   for (each member i) use(reads.take(i));
#pragma once

#include <hiredis/hiredis.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/pipeline.h"
#include "store/reply.h"

namespace ipmi_redis::store {

class Batch final : private detail::ReplySink {
  public:
    static constexpr std::size_t kCapacity = 16;

    explicit Batch(redisContext *context) noexcept;
    ~Batch();
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;

    // Adds command number size() - 1. Beyond kCapacity commands, or when the
    // context cannot take it, the command counts as one without a reply.
    void send(const char *format, ...) __attribute__((format(printf, 2, 3)));

    std::size_t size() const { return count_; }

    // True when command i got a reply. Reads the outstanding replies first.
    bool replied(std::size_t i);

    // True when command i got WRONGTYPE: a key it writes holds another
    // type. Reads the outstanding replies first.
    bool wrong_type(std::size_t i);

  private:
    enum class State : uint8_t { kPending, kReplied, kNoReply };

    void resolve(int position, redisReply *reply) noexcept override;
    bool needs_objects() const noexcept override { return false; }
    void resolve_simple(int position) noexcept override;
    void settle(int position, State state, bool wrong_type) noexcept;

    PassScope scope_;
    redisContext *context_;
    bool collecting_ = false;
    std::size_t count_ = 0;
    State state_[kCapacity] = {};
    bool wrong_type_[kCapacity] = {};
    int position_[kCapacity] = {};
};

class QueryBatch final : private detail::ReplySink {
  public:
    explicit QueryBatch(redisContext *context) noexcept;
    ~QueryBatch();
    QueryBatch(const QueryBatch &) = delete;
    QueryBatch &operator=(const QueryBatch &) = delete;

    // Adds command number size() - 1.
    void add(const char *format, ...) __attribute__((format(printf, 2, 3)));

    std::size_t size() const { return replies_.size(); }

    // Hands over the reply of command i (null when none came back, or when
    // it was taken before). Reads the outstanding replies first.
    Reply take(std::size_t i);

  private:
    void resolve(int position, redisReply *reply) noexcept override;

    PassScope scope_;
    redisContext *context_;
    bool collecting_ = false;
    std::vector<Reply> replies_;
    std::vector<int> positions_;  // pipeline position of each command; -1 once resolved
    std::size_t next_unresolved_ = 0;
};

}  // namespace ipmi_redis::store
