// The store as the demo program reads it: a client connection of its own
// and small typed reads, so the printing code reads like what it shows.
//
// This is the demo's own client (the library keeps its connections to
// itself); every read gives a plain value and "-" or an empty container
// where the store holds nothing.
#pragma once

#include <hiredis/hiredis.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace demo {

struct ContextFree {
    void operator()(redisContext *c) const { redisFree(c); }
};
struct ReplyFree {
    void operator()(redisReply *r) const { freeReplyObject(r); }
};
using Client = std::unique_ptr<redisContext, ContextFree>;
using ReplyPtr = std::unique_ptr<redisReply, ReplyFree>;

// A system path below $IPMI_REDIS_ROOT, where the library puts it.
std::string root_path(const std::string &system_path);

// Waits, bounded, until the store answers on the library's socket.
Client connect_store();

ReplyPtr command(redisContext *c, const std::vector<std::string> &argv);

std::string get(redisContext *c, const std::string &key);  // "-" when missing
std::string hget(redisContext *c, const std::string &key, const std::string &field);  // "-"
std::map<std::string, std::string> hgetall(redisContext *c, const std::string &key);
std::vector<std::string> smembers(redisContext *c, const std::string &key);  // sorted
std::vector<std::string> keys(redisContext *c, const std::string &pattern);  // sorted

// The elements of an array reply as texts.
std::vector<std::string> strings_of(const redisReply *reply);

}  // namespace demo
