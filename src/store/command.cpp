// SPDX-License-Identifier: Apache-2.0
// The one path by which the library's commands reach the store.
#include "store/command.h"

#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "host/signal_guard.h"
#include "store/command_format.h"
#include "store/connection.h"
#include "store/deadline_io.h"
#include "store/pipeline.h"
#include "store/publication_tally.h"

namespace ipmi_redis::store {

namespace {

// Commands whose reply is read need the connection to themselves: whatever
// is still pending before them is read and released first, in order.
void settle(redisContext *context) {
    if (detail::Pipeline *pipeline = detail::active(context)) detail::drain(context, *pipeline);
}

// What redisvCommand does on a blocking context, with the faster layout;
// append() appends the command and answers as redisAppendCommand does.
template <typename Append>
Reply query_with(redisContext *context, Append &&append) {
    if (context == nullptr) return Reply();
    settle(context);
    host::SigpipeGuard guard;
    if (append() != REDIS_OK) return Reply();
    void *reply = nullptr;
    if (detail::get_reply(context, &reply, command_timeout_ms()) != REDIS_OK) return Reply();
    detail::tally_reply(static_cast<const redisReply *>(reply));
    return Reply(static_cast<redisReply *>(reply));
}

template <typename Append>
bool send_with(redisContext *context, Append &&append) {
    detail::Pipeline *pipeline = detail::active(context);
    if (pipeline == nullptr) {
        const Reply reply = query_with(context, append);
        detail::note_round_trip(context, reply.get());
        return reply != nullptr;
    }
    // A context that already failed gives no reply to anything.
    if (context->err != 0 || append() != REDIS_OK) {
        detail::note_unsent(*pipeline);
        return false;
    }
    ++pipeline->pending;
    if (detail::counted_pending(*pipeline) >= kMaxPending) return detail::drain(context, *pipeline);
    detail::flush_if_large(context);
    return context->err == 0;
}

}  // namespace

LaidOutCommand::LaidOutCommand(const char *format, ...) {
    va_list args;
    va_start(args, format);
    // The layout of send(), so the bytes are those send() would append.
    size_ = detail::format_into(text_, sizeof text_, format, args);
    va_end(args);
}

Reply query(redisContext *context, const char *format, ...) {
    va_list args;
    va_start(args, format);
    Reply reply =
        query_with(context, [&] { return detail::append_command(context, format, args); });
    va_end(args);
    return reply;
}

bool send(redisContext *context, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const bool sent =
        send_with(context, [&] { return detail::append_command(context, format, args); });
    va_end(args);
    return sent;
}

bool pipelined(const redisContext *context) {
    return detail::active(context) != nullptr;
}

namespace {

// What send_watched() does around append(), which appends the command and
// answers as redisAppendCommand does.
template <typename Append>
bool watched_with(redisContext *context, detail::ReplyWatcher &watcher, uint64_t token,
                  Append &&append) {
    detail::Pipeline *pipeline = detail::active(context);
    if (pipeline == nullptr || pipeline->watched == nullptr || context->err != 0) return false;
    // Room first: once appended, the command must be counted.
    std::vector<detail::WatchedCommand> &watched = *pipeline->watched;
    if (watched.size() == watched.capacity()) watched.reserve(watched.size() * 2 + 16);
    if (append() != REDIS_OK) return false;
    // Its number, as the drain counts the commands of the outermost scope.
    const uint32_t seq = pipeline->resolved + static_cast<uint32_t>(pipeline->pending);
    watched.push_back(detail::WatchedCommand{seq, &watcher, token});
    // Not counted towards kMaxPending: the sender bounds how many wait.
    ++pipeline->pending;
    ++pipeline->watched_pending;
    detail::flush_if_large(context);
    return true;
}

// Commands up to this size are laid out on the stack, longer ones on the heap.
constexpr std::size_t kStackCommand = 2048;

char *put(char *out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// The command of a word layout and its values, appended to the context's
// output buffer.
int append_words(redisContext *context, const WordLayout &layout, const std::string_view *values,
                 std::size_t count) {
    if (!layout.usable() || count != layout.values()) return REDIS_ERR;
    // "$<size>\r\n<value>\r\n": at most 20 digits.
    std::size_t size = layout.fixed_size();
    for (std::size_t i = 0; i < count; ++i) size += 1 + 20 + 2 + values[i].size() + 2;
    char on_stack[kStackCommand];
    std::unique_ptr<char[]> on_heap;
    char *text = on_stack;
    if (size > sizeof on_stack) {
        on_heap.reset(new (std::nothrow) char[size]);
        if (!on_heap) return REDIS_ERR;  // no memory: not sent
        text = on_heap.get();
    }
    char *out = text;
    for (std::size_t i = 0; i < count; ++i) {
        out = put(out, layout.piece(i));
        out = detail::protocol_header('$', values[i].size(), out);
        out = put(out, values[i]);
        *out++ = '\r';
        *out++ = '\n';
    }
    out = put(out, layout.piece(count));
    return redisAppendFormattedCommand(context, text, static_cast<std::size_t>(out - text));
}

}  // namespace

bool send_watched(redisContext *context, detail::ReplyWatcher &watcher, uint64_t token,
                  const char *format, ...) {
    va_list args;
    va_start(args, format);
    const bool sent = watched_with(context, watcher, token,
                                   [&] { return detail::append_command(context, format, args); });
    va_end(args);
    return sent;
}

bool send_watched(redisContext *context, detail::ReplyWatcher &watcher, uint64_t token,
                  const WordLayout &layout, const std::string_view *values, std::size_t count) {
    return watched_with(context, watcher, token,
                        [&] { return append_words(context, layout, values, count); });
}

bool send(redisContext *context, const LaidOutCommand &command) {
    return detail::send_laid_out(context, command.protocol());
}

bool detail::send_laid_out(redisContext *context, std::string_view protocol) {
    return send_with(context, [&] {
        // A command that could not be laid out (no memory) is not sent.
        if (protocol.empty()) return REDIS_ERR;
        return redisAppendFormattedCommand(context, protocol.data(), protocol.size());
    });
}

Reply query_argv(redisContext *context, int argc, const char **argv, const size_t *lengths) {
    if (context == nullptr) return Reply();
    settle(context);
    host::SigpipeGuard guard;
    if (redisAppendCommandArgv(context, argc, argv, lengths) != REDIS_OK) return Reply();
    void *reply = nullptr;
    if (detail::get_reply(context, &reply, command_timeout_ms()) != REDIS_OK) return Reply();
    detail::tally_reply(static_cast<const redisReply *>(reply));
    return Reply(static_cast<redisReply *>(reply));
}

}  // namespace ipmi_redis::store
