// The one path by which the library's commands reach the store.
#include "store/command.h"

#include <cstdarg>

#include "store/sigpipe_guard.h"

namespace ipmi_redis::store {

namespace {

Reply vquery(redisContext *context, const char *format, va_list args) {
    if (context == nullptr) return Reply();
    SigpipeGuard guard;
    return Reply(static_cast<redisReply *>(redisvCommand(context, format, args)));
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
    Reply reply = vquery(context, format, args);
    va_end(args);
    return reply != nullptr;
}

Reply query_argv(redisContext *context, int argc, const char **argv, const size_t *lengths) {
    if (context == nullptr) return Reply();
    SigpipeGuard guard;
    return Reply(static_cast<redisReply *>(redisCommandArgv(context, argc, argv, lengths)));
}

}  // namespace ipmi_redis::store
