// SPDX-License-Identifier: Apache-2.0
// The one path by which the library's commands reach the store.
#include "store/command.h"

#include <cstdarg>

#include "store/command_format.h"
#include "store/deadline_io.h"
#include "store/pipeline.h"
#include "store/sigpipe_guard.h"

namespace ipmi_redis::store {

namespace {

// Commands whose reply is read need the connection to themselves: whatever
// is still pending before them is read and released first, in order.
void settle(redisContext *context) {
    if (detail::Pipeline *pipeline = detail::active(context)) detail::drain(context, *pipeline);
}

Reply vquery(redisContext *context, const char *format, va_list args) {
    if (context == nullptr) return Reply();
    settle(context);
    SigpipeGuard guard;
    // What redisvCommand does on a blocking context, with the faster layout.
    if (detail::append_command(context, format, args) != REDIS_OK) return Reply();
    void *reply = nullptr;
    if (detail::get_reply(context, &reply) != REDIS_OK) return Reply();
    return Reply(static_cast<redisReply *>(reply));
}

bool vsend(redisContext *context, const char *format, va_list args) {
    detail::Pipeline *pipeline = detail::active(context);
    if (pipeline == nullptr) {
        const Reply reply = vquery(context, format, args);
        detail::note_round_trip(context, reply.get());
        return reply != nullptr;
    }
    // A context that already failed gives no reply to anything.
    if (context->err != 0 || detail::append_command(context, format, args) != REDIS_OK) {
        detail::note_unsent(*pipeline);
        return false;
    }
    if (++pipeline->pending >= kMaxPending) return detail::drain(context, *pipeline);
    detail::flush_if_large(context);
    return context->err == 0;
}

}  // namespace

Reply query(redisContext *context, const char *format, ...) {
    va_list args;
    va_start(args, format);
    Reply reply = vquery(context, format, args);
    va_end(args);
    return reply;
}

bool send(redisContext *context, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const bool sent = vsend(context, format, args);
    va_end(args);
    return sent;
}

Reply query_argv(redisContext *context, int argc, const char **argv, const size_t *lengths) {
    if (context == nullptr) return Reply();
    settle(context);
    SigpipeGuard guard;
    if (redisAppendCommandArgv(context, argc, argv, lengths) != REDIS_OK) return Reply();
    void *reply = nullptr;
    if (detail::get_reply(context, &reply) != REDIS_OK) return Reply();
    return Reply(static_cast<redisReply *>(reply));
}

}  // namespace ipmi_redis::store
