// The demo's reads of the store (see demo_store.h).
#include "demo_store.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace demo {

// Connects to the store and turns its replies into plain strings and containers. Each read goes
// through command, which returns an owning reply pointer, and the text is copied out before that
// reply is freed. Missing values, error replies and failed commands all collapse into a dash or an
// empty container, so callers cannot tell these apart.
std::string root_path(const std::string &system_path) {
    const char *root = std::getenv("IPMI_REDIS_ROOT");
    return std::string(root != nullptr ? root : "") + system_path;
}

Client connect_store() {
    const std::string socket = root_path("/run/redis/redis.sock");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // Each try uses a new context; a failed one is freed at the end of the iteration.
        Client client(redisConnectUnix(socket.c_str()));
        if (client && client->err == 0) {
            ReplyPtr pong = command(client.get(), {"PING"});
            // An accepted connection is not enough: a store still loading its data answers PING
            // with an error reply, which leads to another try.
            if (pong && pong->type == REDIS_REPLY_STATUS) return client;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

ReplyPtr command(redisContext *c, const std::vector<std::string> &argv) {
    std::vector<const char *> args;
    std::vector<size_t> lengths;
    for (const std::string &arg : argv) {
        // Only pointers into argv are stored, with explicit lengths, so values holding blanks or
        // zero bytes arrive as one argument each.
        args.push_back(arg.c_str());
        lengths.push_back(arg.size());
    }
    return ReplyPtr(static_cast<redisReply *>(
        redisCommandArgv(c, static_cast<int>(args.size()), args.data(), lengths.data())));
}

std::vector<std::string> strings_of(const redisReply *reply) {
    std::vector<std::string> out;
    if (reply == nullptr || reply->type != REDIS_REPLY_ARRAY) return out;
    for (size_t i = 0; i < reply->elements; ++i) {
        // Elements without text, such as nil or integers, are skipped, so the result can be
        // shorter than the reply.
        if (reply->element[i]->str != nullptr)
            out.emplace_back(reply->element[i]->str, reply->element[i]->len);
    }
    return out;
}

namespace {

std::string text_or_dash(const ReplyPtr &reply) {
    // A key holding an empty string gives empty text, not the dash.
    return reply && reply->type == REDIS_REPLY_STRING ? std::string(reply->str, reply->len) : "-";
}

// The store returns set members and key names in no fixed order; sorting keeps the printed output
// stable.
std::vector<std::string> sorted(std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    return items;
}

}  // namespace

std::string get(redisContext *c, const std::string &key) {
    return text_or_dash(command(c, {"GET", key}));
}

std::string hget(redisContext *c, const std::string &key, const std::string &field) {
    return text_or_dash(command(c, {"HGET", key, field}));
}

std::map<std::string, std::string> hgetall(redisContext *c, const std::string &key) {
    const std::vector<std::string> items = strings_of(command(c, {"HGETALL", key}).get());
    std::map<std::string, std::string> out;
    // The flat reply alternates field and value; the bound i + 1 ignores a last field that has no
    // value.
    for (size_t i = 0; i + 1 < items.size(); i += 2) out[items[i]] = items[i + 1];
    return out;
}

std::vector<std::string> smembers(redisContext *c, const std::string &key) {
    return sorted(strings_of(command(c, {"SMEMBERS", key}).get()));
}

std::vector<std::string> keys(redisContext *c, const std::string &pattern) {
    return sorted(strings_of(command(c, {"KEYS", pattern}).get()));
}

}  // namespace demo
