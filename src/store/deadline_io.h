// Reading replies and writing commands within the store timeout.
//
// The client's own blocking calls bound each read of the socket, not a
// reply: a store (or anything posing as one) that sends a byte now and then
// keeps every read short and the caller waiting for as long as it likes,
// with the publisher's sensor_mutex held. Here the timeout
// (command_timeout_ms, connection.h) bounds a whole command instead: the
// writing of what is queued for the store and the reading of the entire
// reply share one deadline. When it passes, the context is marked failed,
// so every later command on it fails at once instead of waiting again.
//
// The socket is only read or written when poll() says it is ready, and then
// without waiting, so this works on a context of the host's (blocking) as
// well as on the library's own, with the client of either major version.
// The bytes of each reply are judged (reply_scan.h) before the client parses
// them, so a reply that declares more than the library can use fails at its
// declaration instead of having the client build it.
#pragma once

#include <hiredis/hiredis.h>

namespace ipmi_redis::store::detail {

// What redisGetReply does on a blocking context, within one timeout:
// REDIS_OK with the next reply in *reply, or REDIS_ERR with the context
// marked failed (a timeout reads "Store reply timed out").
int get_reply(redisContext *context, void **reply);

// Writes out what the context has queued, within one timeout. False when
// the context failed.
bool write_queued(redisContext *context);

}  // namespace ipmi_redis::store::detail
