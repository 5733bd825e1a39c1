// SPDX-License-Identifier: Apache-2.0
// The tool's own connection to the store, as the firmware's other clients
// (the Redfish service) have one: it seeds what a platform comes with and
// reads back what the library published. Commands are sent as argument
// vectors, so no key or value is ever parsed as a format; a batch of them
// goes out at once (pipeline), so a view costs a few round trips whatever
// the store holds.
#pragma once

#include <hiredis/hiredis.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace simtool {

struct ContextFree {
    void operator()(redisContext *c) const { redisFree(c); }
};
struct ReplyFree {
    void operator()(redisReply *r) const { freeReplyObject(r); }
};
using ReplyPtr = std::unique_ptr<redisReply, ReplyFree>;

// The store socket as the library resolves it: /run/redis/redis.sock below
// $IPMI_REDIS_ROOT when that is set and non-empty.
std::string store_socket_path();
// A system path below $IPMI_REDIS_ROOT, the way the library resolves it.
std::string resolve_path(const std::string &system_path);

// The command timeout of the library's own store connections in this
// process: IPMI_REDIS_STORE_TIMEOUT_MS when it is a plain decimal number of
// milliseconds within range, else the build's value; 0 means none. The
// tool's read-back waits as long as the library does, so a hung store costs
// a pass about one timeout in the report as in the publication.
long store_timeout_ms();

// The store answered a command with an error reply: the connection is fine.
class StoreReplyError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The store did not answer within the timeout: it is hung (stopped, busy),
// so a new connection would wait as long again.
class StoreTimeout : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What a reply holds, read as the view reads it: a string (else none); a
// hash's fields (a field or value that is no string left out); the strings
// of an array, sorted.
std::optional<std::string> string_of(const redisReply &reply);
std::map<std::string, std::string> hash_of(const redisReply &reply);
std::vector<std::string> strings_of(const redisReply &reply);

// The number a line "name:<number>" of an INFO reply's text gives; none
// where the text has no such line.
std::optional<long long> info_number(const std::string &info, const char *name);

class StoreClient {
  public:
    // Connects, each command then taking timeout_ms at most (0: no limit);
    // throws std::runtime_error naming the socket when it cannot.
    explicit StoreClient(const std::string &socket, long timeout_ms = store_timeout_ms());

    redisContext *context() const { return context_.get(); }

    // Sends the command and reads its whole reply within the timeout
    // (plus extra_wait_ms, for a command that waits in the store: XREAD
    // BLOCK). Throws StoreReplyError on an error reply, StoreTimeout when
    // the reply was not whole in time (the connection is then failed: every
    // later command on it fails at once), std::runtime_error on a broken
    // connection.
    ReplyPtr command(const std::vector<std::string> &argv, long extra_wait_ms = 0);
    // Sends every command of the batch at once and reads their replies, in
    // order, in one round trip: the whole batch within one timeout, as one
    // command is. An error reply throws StoreReplyError as command() does,
    // once every reply is read, so the connection stays usable.
    std::vector<ReplyPtr> pipeline(const std::vector<std::vector<std::string>> &batch);
    std::optional<std::string> get(const std::string &key);
    std::map<std::string, std::string> hgetall(const std::string &key);
    // The text INFO gives for the section; empty when the reply is no text.
    std::string info(const char *section);
    std::vector<std::string> keys(const std::string &pattern);  // sorted

  private:
    // The next reply, by the deadline end of a batch given limit ms.
    ReplyPtr next_reply(long limit, long long end);

    std::string socket_;
    long timeout_ms_;
    std::unique_ptr<redisContext, ContextFree> context_;
};

}  // namespace simtool
