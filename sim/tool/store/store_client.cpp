// SPDX-License-Identifier: Apache-2.0
// The tool's store connection (see store_client.h).
#include "store/store_client.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "store/deadline_io.h"
#include "store/timeout_setting.h"

namespace simtool {

std::string resolve_path(const std::string &system_path) {
    const char *root = std::getenv("IPMI_REDIS_ROOT");
    if (root == nullptr || *root == '\0') return system_path;
    return std::string(root) + system_path;
}

std::string store_socket_path() {
    return resolve_path("/run/redis/redis.sock");
}

#ifndef IPMI_REDIS_STORE_TIMEOUT_MS
#define IPMI_REDIS_STORE_TIMEOUT_MS 10000
#endif

// Read as the library reads it, so that both wait alike whatever the
// environment says.
long store_timeout_ms() {
    return ipmi_redis::store::timeout_ms_from_environment(IPMI_REDIS_STORE_TIMEOUT_MS);
}

StoreClient::StoreClient(const std::string &socket, long timeout_ms)
    : socket_(socket), timeout_ms_(timeout_ms) {
    const timeval timeout{static_cast<time_t>(timeout_ms / 1000),
                          static_cast<suseconds_t>((timeout_ms % 1000) * 1000)};
    context_.reset(timeout_ms > 0 ? redisConnectUnixWithTimeout(socket.c_str(), timeout)
                                  : redisConnectUnix(socket.c_str()));
    if (!context_) throw std::runtime_error("cannot reach the store at " + socket);
    if (context_->err != 0) {
        // Nobody listening is the usual cause: the tool never starts the store.
        const std::string error = context_->errstr;
        const bool absent = error == std::strerror(ENOENT) || error == std::strerror(ECONNREFUSED);
        throw std::runtime_error(
            "cannot reach the store at " + socket + ": " + context_->errstr +
            (absent ? " (start one: redis-server --port 0 --unixsocket " + socket + ")" : ""));
    }
    if (timeout_ms > 0) redisSetTimeout(context_.get(), timeout);
}

namespace {

// A write to a store that went away raises SIGPIPE, whose default ends the
// process without a word. While a command is sent the signal is blocked on
// the calling thread; one it raised is taken back before the mask is
// restored, so the failure is the EPIPE the command reports. The process's
// own disposition is left alone (a closed standard output still ends run).
class SigpipeBlocked {
  public:
    SigpipeBlocked() {
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_only, &saved_);
    }
    ~SigpipeBlocked() {
        sigset_t pending;
        sigpending(&pending);
        if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
            sigset_t pipe_only;
            sigemptyset(&pipe_only);
            sigaddset(&pipe_only, SIGPIPE);
            const timespec no_wait{0, 0};
            sigtimedwait(&pipe_only, nullptr, &no_wait);
        }
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    SigpipeBlocked(const SigpipeBlocked &) = delete;
    SigpipeBlocked &operator=(const SigpipeBlocked &) = delete;

  private:
    sigset_t saved_{};
    bool was_pending_ = false;
};

}  // namespace

namespace {

// Laid out as an argument vector: no key or value is ever read as a format.
bool append(redisContext *context, const std::vector<std::string> &argv) {
    std::vector<const char *> args;
    std::vector<size_t> lengths;
    for (const std::string &a : argv) {
        args.push_back(a.data());
        lengths.push_back(a.size());
    }
    return redisAppendCommandArgv(context, static_cast<int>(args.size()), args.data(),
                                  lengths.data()) == REDIS_OK;
}

bool timed_out(const redisContext &context) {
    constexpr std::size_t kTimedOutLength = sizeof ipmi_redis::store::detail::kTimedOutText - 1;
    return context.err == REDIS_ERR_IO &&
           std::strncmp(context.errstr, ipmi_redis::store::detail::kTimedOutText,
                        kTimedOutLength) == 0;
}

std::string refusal(const std::vector<std::string> &argv, const redisReply &reply) {
    return "store refused " + argv.front() + " " + (argv.size() > 1 ? argv[1] : "") + ": " +
           std::string(reply.str, reply.len);
}

long long now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

ReplyPtr StoreClient::next_reply(long limit, long long end) {
    // What is left of the batch's time, at least a moment: a reply already
    // read costs no wait, and one still to come fails at the deadline.
    long left = 0;
    if (limit > 0) left = static_cast<long>(std::max(1LL, end - now_ms()));
    void *taken = nullptr;
    if (context_->err == 0) ipmi_redis::store::detail::get_reply(context_.get(), &taken, left);
    ReplyPtr reply(static_cast<redisReply *>(taken));
    if (!reply && timed_out(*context_))
        throw StoreTimeout("store at " + socket_ + ": no reply within " + std::to_string(limit) +
                           " ms");
    if (!reply)
        throw std::runtime_error("store at " + socket_ + ": " +
                                 (context_->err != 0 ? context_->errstr : "no reply"));
    return reply;
}

ReplyPtr StoreClient::command(const std::vector<std::string> &argv, long extra_wait_ms) {
    const SigpipeBlocked quiet;
    // The library's rule: the timeout bounds the whole command, its sending
    // and all of its reply, not each read of the socket, so a store that
    // sends a byte now and then cannot hold the tool for ever.
    const long limit = timeout_ms_ > 0 ? timeout_ms_ + extra_wait_ms : 0;
    const long long end = now_ms() + limit;
    if (context_->err == 0 && !append(context_.get(), argv))
        throw std::runtime_error("store at " + socket_ + ": " + context_->errstr);
    ReplyPtr reply = next_reply(limit, end);
    if (reply->type == REDIS_REPLY_ERROR) throw StoreReplyError(refusal(argv, *reply));
    return reply;
}

std::vector<ReplyPtr> StoreClient::pipeline(const std::vector<std::vector<std::string>> &batch) {
    std::vector<ReplyPtr> replies;
    if (batch.empty()) return replies;
    const SigpipeBlocked quiet;
    // One timeout for the whole batch, as for one command: its sending and
    // every reply of it.
    const long limit = timeout_ms_;
    const long long end = now_ms() + limit;
    for (const std::vector<std::string> &argv : batch) {
        if (context_->err == 0 && !append(context_.get(), argv))
            throw std::runtime_error("store at " + socket_ + ": " + context_->errstr);
    }
    replies.reserve(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) replies.push_back(next_reply(limit, end));
    // Every reply is read before an error is told, so the connection stays
    // in step with the store for the next command.
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (replies[i]->type == REDIS_REPLY_ERROR)
            throw StoreReplyError(refusal(batch[i], *replies[i]));
    }
    return replies;
}

std::optional<std::string> string_of(const redisReply &reply) {
    if (reply.type != REDIS_REPLY_STRING) return std::nullopt;
    return std::string(reply.str, reply.len);
}

std::map<std::string, std::string> hash_of(const redisReply &reply) {
    std::map<std::string, std::string> fields;
    for (size_t i = 0; reply.type == REDIS_REPLY_ARRAY && i + 1 < reply.elements; i += 2) {
        const auto name = string_of(*reply.element[i]);
        const auto value = string_of(*reply.element[i + 1]);
        if (name && value) fields[*name] = *value;
    }
    return fields;
}

std::vector<std::string> strings_of(const redisReply &reply) {
    std::vector<std::string> out;
    for (size_t i = 0; reply.type == REDIS_REPLY_ARRAY && i < reply.elements; ++i) {
        if (auto text = string_of(*reply.element[i])) out.push_back(std::move(*text));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<long long> info_number(const std::string &info, const char *name) {
    const std::string line = std::string("\n") + name + ":";
    const std::size_t at = info.find(line);
    if (at == std::string::npos) return std::nullopt;
    return std::strtoll(info.c_str() + at + line.size(), nullptr, 10);
}

std::string StoreClient::info(const char *section) {
    return string_of(*command({"INFO", section})).value_or("");
}

std::optional<std::string> StoreClient::get(const std::string &key) {
    return string_of(*command({"GET", key}));
}

std::map<std::string, std::string> StoreClient::hgetall(const std::string &key) {
    return hash_of(*command({"HGETALL", key}));
}

std::vector<std::string> StoreClient::keys(const std::string &pattern) {
    return strings_of(*command({"KEYS", pattern}));
}

}  // namespace simtool
