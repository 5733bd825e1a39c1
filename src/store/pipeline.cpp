// Pending-reply bookkeeping of pipelined store commands (see pipeline.h).
#include "store/pipeline.h"

#include <cstdlib>
#include <cstring>

#include "store/sigpipe_guard.h"

namespace ipmi_redis::store {

namespace {

// A thread has at most a pass connection and an operation's connection open
// at once; a few more slots leave room for a host calling in directly.
constexpr int kSlots = 4;

// Plain data, zero at load and at the start of every thread.
thread_local detail::Pipeline t_pipelines[kSlots];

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

Pipeline *active(const redisContext *context) {
    if (context == nullptr) return nullptr;
    Pipeline *pipeline = slot_of(context);
    return pipeline != nullptr && pipeline->enabled ? pipeline : nullptr;
}

bool drain(redisContext *context, Pipeline &pipeline) {
    if (pipeline.pending == 0) return true;
    const int count = pipeline.pending;
    pipeline.pending = 0;
    // The first read flushes the output buffer: that write is what may meet
    // a closed socket.
    SigpipeGuard guard;
    bool all = true;
    for (int position = 0; position < count; ++position) {
        void *reply = nullptr;
        // After one failure the context keeps its error, and every later
        // command of the pipeline counts as one that got no reply.
        const bool got = all && redisGetReply(context, &reply) == REDIS_OK && reply != nullptr;
        if (!got && reply != nullptr) {
            freeReplyObject(reply);
            reply = nullptr;
        }
        all = all && got;
        if (pipeline.sink != nullptr) {
            pipeline.sink->resolve(position, static_cast<redisReply *>(reply));
        } else if (reply != nullptr) {
            freeReplyObject(reply);
        }
    }
    return all;
}

void flush_if_large(redisContext *context) {
    if (context->obuf == nullptr || sdslen(context->obuf) < kFlushBytes) return;
    SigpipeGuard guard;
    int done = 0;
    while (done == 0 && redisBufferWrite(context, &done) == REDIS_OK) {
    }
}

}  // namespace detail

PassScope::PassScope(redisContext *context) noexcept : context_(context) {
    if (context == nullptr) return;
    if (detail::Pipeline *open = slot_of(context)) {
        ++open->depth;
        joined_ = true;
        return;
    }
    detail::Pipeline *free_slot = slot_of(nullptr);
    if (free_slot == nullptr) return;
    *free_slot = detail::Pipeline{context, 1, 0, pipelining_wanted(), nullptr};
    joined_ = true;
}

PassScope::~PassScope() {
    if (!joined_) return;
    detail::Pipeline *pipeline = slot_of(context_);
    if (pipeline == nullptr || --pipeline->depth > 0) return;
    detail::drain(context_, *pipeline);
    *pipeline = detail::Pipeline{};
}

bool drain(redisContext *context) {
    detail::Pipeline *pipeline = detail::active(context);
    return pipeline == nullptr || detail::drain(context, *pipeline);
}

int pending(const redisContext *context) {
    const detail::Pipeline *pipeline = detail::active(context);
    return pipeline != nullptr ? pipeline->pending : 0;
}

}  // namespace ipmi_redis::store
