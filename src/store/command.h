// SPDX-License-Identifier: Apache-2.0
// Sending store commands.
//
// Every command of the library goes through these two functions. Formats are
// string literals checked by the compiler; caller data always travels as
// arguments, so blanks and '%' in values never change the command.
//
// query() waits for the reply and hands it to the caller. send() is for
// commands whose reply is only released: keeping the two apart lets a run of
// send() calls be pipelined without changing the callers. While a PassScope
// is open on the context (pipeline.h) send() only appends its command, and
// query() first reads every reply still pending, so commands reach the store
// and take effect in the order they were issued either way.
#pragma once

#include <hiredis/hiredis.h>

#include "store/reply.h"

namespace ipmi_redis::store {

// Sends one command and returns its reply (null when none came back).
Reply query(redisContext *context, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Sends one command whose reply is released unseen. Returns false when no
// reply came back (broken connection). Inside a PassScope the reply is read
// later: false then means the command could not be appended or the
// connection had already failed; use a Batch where a caller must know
// whether each reply arrived.
bool send(redisContext *context, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The same with an argument vector, for commands whose words come from data.
Reply query_argv(redisContext *context, int argc, const char **argv, const size_t *lengths);

}  // namespace ipmi_redis::store
