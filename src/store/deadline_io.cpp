// Store replies and commands bounded by one deadline each (see deadline_io.h).
#include "store/deadline_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/error_text.h"
#include "store/reply_scan.h"
#include "store/simple_reply.h"

namespace ipmi_redis::store::detail {

namespace {

// The reader takes what one read gives in pieces of this size, as the
// client's own read does.
constexpr std::size_t kReadChunk = 16 * 1024;

long long now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void fail(redisContext *context, int error, const char *text) {
    context->err = error;
    std::snprintf(context->errstr, sizeof context->errstr, "%s", text);
}

void fail_errno(redisContext *context) {
    char text[sizeof context->errstr];
    const char *message = host::error_text(errno, text, sizeof text);
    fail(context, REDIS_ERR_IO, message);
}

// The end of the command's time, or none (-1) when the timeout is off.
class Deadline {
  public:
    explicit Deadline(long limit) : limit_(limit), end_(limit_ > 0 ? now_ms() + limit_ : -1) {}

    // Waits until the socket is ready for `events`; false (the context marked
    // failed) when the deadline passed first or the wait failed.
    bool wait(redisContext *context, short events) const {
        for (;;) {
            int left = -1;
            if (end_ >= 0) {
                const long long remaining = end_ - now_ms();
                if (remaining <= 0) return timed_out(context);
                left = static_cast<int>(remaining);
            }
            pollfd entry{context->fd, events, 0};
            const int ready = poll(&entry, 1, left);
            if (ready > 0) return true;
            if (ready == 0) return timed_out(context);
            if (errno != EINTR) {
                fail_errno(context);
                return false;
            }
        }
    }

  private:
    bool timed_out(redisContext *context) const {
        char text[sizeof context->errstr];
        std::snprintf(text, sizeof text, "%s after %ld ms", kTimedOutText, limit_);
        fail(context, REDIS_ERR_IO, text);
        return false;
    }

    long limit_;
    long long end_;
};

// Drops the bytes sent from the front of the output buffer, as the
// client's own write does (its sdsrange is not declared for C++ callers in
// every client version; the inline length setter is).
void drop_written(sds buffer, std::size_t written) {
    const std::size_t length = sdslen(buffer);
    const std::size_t left = written < length ? length - written : 0;
    if (left > 0) std::memmove(buffer, buffer + written, left);
    sdssetlen(buffer, left);
    buffer[left] = '\0';
}

bool write_out(redisContext *context, const Deadline &deadline) {
    while (context->obuf != nullptr && sdslen(context->obuf) > 0) {
        const ssize_t written =
            ::send(context->fd, context->obuf, sdslen(context->obuf), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (written > 0) {
            drop_written(context->obuf, static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!deadline.wait(context, POLLOUT)) return false;
            continue;
        }
        fail_errno(context);
        return false;
    }
    return true;
}

// Reads what the socket holds into the reader; false when the context failed.
bool read_some(redisContext *context) {
    char buffer[kReadChunk];
    for (;;) {
        const ssize_t got = ::recv(context->fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            if (redisReaderFeed(context->reader, buffer, static_cast<size_t>(got)) != REDIS_OK) {
                fail(context, context->reader->err, context->reader->errstr);
                return false;
            }
            return true;
        }
        if (got == 0) {
            fail(context, REDIS_ERR_EOF, "Server closed the connection");
            return false;
        }
        if (errno == EINTR) continue;
        // Ready but nothing there after all: the caller waits again.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        fail_errno(context);
        return false;
    }
}

// Takes the next reply from the reader once the scan of its bytes allows:
// the client parses no byte of a reply before the scan has judged its
// declarations. True with *taken still null when more bytes are needed;
// false with the context failed when the reply is refused or the client
// finds it malformed. The client is idle between replies (every reply goes
// through here), so its unparsed bytes begin with the next reply.
bool take(redisContext *context, ReplyScan &scan, void **taken) {
    const redisReader *reader = context->reader;
    ReplyScan::Verdict verdict = ReplyScan::Verdict::kComplete;
    if (reader->ridx == -1)
        verdict = scan.scan(reader->buf + reader->pos, reader->len - reader->pos);
    switch (verdict) {
        case ReplyScan::Verdict::kIncomplete:
            return true;
        case ReplyScan::Verdict::kRefused:
            fail(context, REDIS_ERR_PROTOCOL, scan.refusal());
            return false;
        case ReplyScan::Verdict::kComplete:
            break;
    }
    return redisGetReplyFromReader(context, taken) == REDIS_OK;
}

}  // namespace

namespace {

// A RESP3 push message (the newer client's kind; the older one refuses
// '>' itself) answers no command: a proxy, or anything posing as a store,
// may send one at any time. It goes to the context's push handler, as the
// client's own reading does, and the reply is still to come; taken as the
// reply, every later one on the connection would be the command before's.
bool out_of_band(redisContext *context, void *taken) {
#ifdef REDIS_REPLY_PUSH
    if (static_cast<const redisReply *>(taken)->type != REDIS_REPLY_PUSH) return false;
    if (context->push_cb != nullptr) {
        context->push_cb(context->privdata, taken);
    } else {
        freeReplyObject(taken);
    }
    return true;
#else
    (void)context;
    (void)taken;
    return false;
#endif
}

// What the reader holds: 1 a reply (a simple one consumed, or *taken set),
// 0 none yet, -1 the context failed. A simple reply is well within the
// scan's limits; every other one goes through the scan and the client.
// Push messages before the reply are passed by, each with a scan of its own.
int look(redisContext *context, ReplyScan &scan, void **taken, bool *simple, bool strings) {
    for (;;) {
        if (simple != nullptr) {
            const Simple found =
                strings ? take_plain(context->reader) : take_simple(context->reader);
            if (found == Simple::kTaken) {
                *simple = true;
                return 1;
            }
            if (found == Simple::kMore) return 0;
        }
        if (!take(context, scan, taken)) return -1;
        if (*taken == nullptr) return 0;
        if (!out_of_band(context, *taken)) return 1;
        *taken = nullptr;
        scan = ReplyScan();
    }
}

int next_reply(redisContext *context, void **reply, bool *simple, long timeout_ms,
               bool strings = false) {
    void *taken = nullptr;
    if (reply != nullptr) *reply = nullptr;
    if (simple != nullptr) *simple = false;
    if (context == nullptr || context->err != 0) return REDIS_ERR;
    ReplyScan scan;
    // A reply already read costs no wait.
    int found = look(context, scan, &taken, simple, strings);
    if (found < 0) return REDIS_ERR;
    if (found == 0) {
        const Deadline deadline(timeout_ms);
        if (!write_out(context, deadline)) return REDIS_ERR;
        while (found == 0) {
            if (!deadline.wait(context, POLLIN) || !read_some(context)) return REDIS_ERR;
            found = look(context, scan, &taken, simple, strings);
            if (found < 0) return REDIS_ERR;
        }
    }
    if (reply != nullptr) {
        *reply = taken;
    } else {
        freeReplyObject(taken);
    }
    return REDIS_OK;
}

}  // namespace

int get_reply(redisContext *context, void **reply, long timeout_ms) {
    return next_reply(context, reply, nullptr, timeout_ms);
}

int get_reply_or_simple(redisContext *context, void **reply, bool *simple, long timeout_ms) {
    return next_reply(context, reply, simple, timeout_ms);
}

int get_reply_or_plain(redisContext *context, void **reply, bool *plain, long timeout_ms) {
    return next_reply(context, reply, plain, timeout_ms, true);
}

bool write_queued(redisContext *context, long timeout_ms) {
    if (context == nullptr || context->err != 0) return false;
    return write_out(context, Deadline(timeout_ms));
}

}  // namespace ipmi_redis::store::detail
