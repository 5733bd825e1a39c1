// SPDX-License-Identifier: Apache-2.0
// Pipelined store commands.
//
// The store is local but the SoC is slow and shared: a pass that waits for a
// reply after every command spends most of its time switching between the
// library and the store. While a PassScope is open on a context, send() only
// appends its command to the context's output buffer and counts it as
// pending; the pending replies are read and released, in order, when the
// next query() on that context needs the connection, when drain() is called,
// when the pending count reaches kMaxPending (so memory stays bounded; the
// commands of a watcher, command.h, are bounded by their sender), and
// when the outermost scope of the context ends. The output buffer itself is
// written out whenever it passes kFlushBytes, so the store already works on
// the first commands while the library formats the next ones. Outside every
// scope send() waits for its reply as before, so an operation that opens a
// connection, sends and closes cannot lose a command.
//
// A drain also tells the publications of publication.h whether each of
// their commands got a proper reply: one that got an error reply or none
// has its record marked unknown there, so the publisher's change tables
// never count a failed write as published, and each settled publication is
// counted in the thread's tally (publication_tally.h).
//
// Scopes nest: GetredisConnecton opens one for its own call, which drains at
// the end of the call; when the publisher task has opened one around its
// whole pass, the call's scope joins it and the draining is left to the next
// query or to the end of the pass.
//
// IPMI_REDIS_PIPELINE=0 in the environment turns pipelining off (every send
// waits for its reply), for debugging. It is read when the outermost scope of
// a context opens; the command stream the store sees is the same either way.
//
// A scope must end before its context is freed. Contexts are used by one
// thread at a time, and the pending state lives in a small table of the
// thread that opened the scope.
#pragma once

#include <hiredis/hiredis.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ipmi_redis::store {

namespace detail {
struct PublicationRecord;
struct WatchedCommand;
}  // namespace detail

// More pending commands than this are drained at once.
inline constexpr int kMaxPending = 1024;

// An output buffer this large is written out at once, without waiting for
// replies, so the store works on it while the library goes on.
inline constexpr std::size_t kFlushBytes = 16 * 1024;

class PassScope {
  public:
    explicit PassScope(redisContext *context) noexcept;
    ~PassScope();
    PassScope(const PassScope &) = delete;
    PassScope &operator=(const PassScope &) = delete;

  private:
    redisContext *context_;
    bool joined_ = false;  // false: no slot was free, commands go one at a time
    // The records of the publications inside the outermost scope
    // (publication.h); they live as long as the scope.
    std::vector<detail::PublicationRecord> publications_;
    // The commands whose replies go to a watcher (command.h, send_watched).
    std::vector<detail::WatchedCommand> watched_;
};

// Reads and releases every pending reply of the context. True when each
// pending command got a reply (also when none was pending); false when the
// connection broke, and then every command still pending counts as a command
// that got no reply.
bool drain(redisContext *context);

// Number of commands of the context still waiting for their reply.
int pending(const redisContext *context);

// Counts the outermost scopes this thread has opened: the task's passes, and
// each direct call of a host. A stage whose write failed waits for the next
// one before it tries again, so a store that refuses or does not answer is
// tried once per pass rather than at every call of the pass.
uint32_t scope_serial();

namespace detail {

// Takes the replies of the commands that one batch (batch.h) appended, as
// the context's pending replies are read in order.
class ReplySink {
  public:
    // The reply at this position of the pipeline, owned from here on; null
    // when none came back.
    virtual void resolve(int position, redisReply *reply) noexcept = 0;

    // A sink that only needs to know whether each reply came (an error
    // reply counts as one) answers false: status and integer replies are
    // then read without building them (simple_reply.h) and reach it through
    // resolve_simple().
    virtual bool needs_objects() const noexcept { return true; }
    virtual void resolve_simple(int position) noexcept { static_cast<void>(position); }

  protected:
    ~ReplySink() = default;
};

// Takes the reply of a command sent with send_watched (command.h) when the
// pipeline reads it, past the call that sent it; null when none came back.
class ReplyWatcher {
  public:
    // The reply is owned from here on.
    virtual void replied(uint64_t token, redisReply *reply) noexcept = 0;

    // A watcher that only needs to know that a short string, status or
    // integer reply came answers true: such a reply is then read in place,
    // without building it (simple_reply.h, take_plain), and reaches it
    // through replied_plain(). Errors and every other reply still come to
    // replied().
    virtual bool takes_plain() const noexcept { return false; }
    virtual void replied_plain(uint64_t token) noexcept { static_cast<void>(token); }

  protected:
    ~ReplyWatcher() = default;
};

// A watched command: its number in the outermost scope (as a publication's,
// below), and whom its reply goes to.
struct WatchedCommand {
    uint32_t seq;
    ReplyWatcher *watcher;
    uint64_t token;
};

// What a publication (publication.h) does when one of its commands got an
// error reply or none: the bytes of a piece of the publisher's state are
// set to `unknown`. Commands are numbered from the start of the outermost
// scope, in the order their replies are read; a publication covers
// [first, last).
struct PublicationRecord {
    static constexpr uint32_t kOpen = UINT32_MAX;  // the publication is still sending
    static constexpr std::size_t kMaxBytes = 8;

    uint32_t first;
    uint32_t last;
    bool failed;
    bool wrong_type;  // a command got WRONGTYPE: a key of it holds another type
    bool tallied;     // counts in the thread's publication tally
    void *target;
    std::size_t size;
    unsigned char unknown[kMaxBytes];
};

// The pending state of a context while a scope is open on it; null when
// commands go one at a time (no scope, pipelining off, or no free slot).
struct Pipeline {
    redisContext *context;
    int depth;            // open scopes
    int pending;          // commands appended whose replies are unread
    int watched_pending;  // of them, watched ones (not counted towards kMaxPending)
    bool enabled;
    ReplySink *sink;    // the batch that is collecting, if any
    uint32_t resolved;  // replies read (or given up) since the scope opened
    std::vector<PublicationRecord> *publications;  // the outermost scope's
    std::vector<WatchedCommand> *watched;          // the outermost scope's, in order
};

Pipeline *active(const redisContext *context);

// The pending commands that count towards kMaxPending: all but the watched
// ones, which their senders bound.
inline int counted_pending(const Pipeline &pipeline) {
    return pipeline.pending - pipeline.watched_pending;
}

// The scope's state of the context, also when pipelining is off; null
// outside every scope.
Pipeline *tracked(const redisContext *context);

// A command sent outside the pipeline (pipelining off) got this reply.
void note_round_trip(const redisContext *context, const redisReply *reply);

// A command could not even be appended (the connection had failed): the
// publication that is sending it failed.
void note_unsent(Pipeline &pipeline);

// Marks the record of every failed publication whose commands all got
// their replies unknown (publication_failed), and forgets those that are
// done.
void settle_publications(Pipeline &pipeline);

// The one place where a publication is found failed: its record becomes
// unknown, so the next handling publishes the whole current state.
void publication_failed(const PublicationRecord &record);

// A failed publication's command got WRONGTYPE (Publication::take_wrong_type).
void note_wrong_type(const void *target) noexcept;

// Drains the pipeline of the context (which must be active).
bool drain(redisContext *context, Pipeline &pipeline);

// Writes the context's output buffer out when it has grown past
// kFlushBytes; the replies are read later. A failed write leaves the context
// broken, so the pending commands count as ones that got no reply. Inline:
// it runs after every command. obuf is the context's output buffer, an sds
// string, in the public redisContext of hiredis 0.14 and of 1.x alike.
void write_out_large(redisContext *context);
inline void flush_if_large(redisContext *context) {
    if (context->obuf != nullptr && sdslen(context->obuf) >= kFlushBytes) write_out_large(context);
}

}  // namespace detail

}  // namespace ipmi_redis::store
