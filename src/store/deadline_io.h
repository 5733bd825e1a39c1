// Reading replies and writing commands within a store timeout.
//
// The client's own blocking calls bound each read of the socket, not a
// reply: a store (or anything posing as one) that sends a byte now and then
// keeps every read short and the caller waiting for as long as it likes,
// with the publisher's sensor_mutex held. Here the timeout
// (command_timeout_ms, connection.h) bounds a whole command instead: the
// writing of what is queued for the store and the reading of the entire
// reply share one deadline. When it passes, the context is marked failed,
// so every later command on it fails at once instead of waiting again.
// The timeout is the caller's (0 or less: none), so the workstation tool's
// own store client keeps the same rule with the library's setting.
//
// The socket is only read or written when poll() says it is ready, and then
// without waiting, so this works on a context of the host's (blocking) as
// well as on the library's own, with the client of either major version.
// The bytes of each reply are judged (reply_scan.h) before the client parses
// them, so a reply that declares more than the library can use fails at its
// declaration instead of having the client build it. A RESP3 push message
// is no reply: it goes to the context's push handler and the reading goes
// on, as in the newer client's own redisGetReply.
#pragma once

#include <hiredis/hiredis.h>

namespace ipmi_redis::store::detail {

// How the context's error text begins when the deadline passed.
inline constexpr char kTimedOutText[] = "Store reply timed out";

// What redisGetReply does on a blocking context, within timeout_ms:
// REDIS_OK with the next reply in *reply, or REDIS_ERR with the context
// marked failed (a timeout reads "Store reply timed out after N ms").
int get_reply(redisContext *context, void **reply, long timeout_ms);

// The same for a caller that only needs the reply's kind: a status or
// integer reply is consumed without building a reply object
// (simple_reply.h), *reply stays null and *simple is set; any other reply
// comes in *reply as from get_reply.
int get_reply_or_simple(redisContext *context, void **reply, bool *simple, long timeout_ms);

// The same that also consumes a short string reply (take_plain).
int get_reply_or_plain(redisContext *context, void **reply, bool *plain, long timeout_ms);

// Writes out what the context has queued, within timeout_ms. False when
// the context failed.
bool write_queued(redisContext *context, long timeout_ms);

}  // namespace ipmi_redis::store::detail
