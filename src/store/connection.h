// SPDX-License-Identifier: Apache-2.0
// Store connections the library opens itself.
//
// The publisher opens one connection per pass, every other entry point one
// per operation. A Connection owns its context and frees it on every path;
// functions that are handed a context by their caller never free it.
#pragma once

#include <hiredis/hiredis.h>

#include <memory>

namespace ipmi_redis::store {

struct ContextDeleter {
    void operator()(redisContext *context) const noexcept { redisFree(context); }
};

using Connection = std::unique_ptr<redisContext, ContextDeleter>;

// Connects to the store socket (below IPMI_REDIS_ROOT when set). The result
// is null when no context could be allocated; otherwise it may still carry
// an error, which usable() tells (also a socket path too long for a socket
// address, named in the error text). Every command on any context is bounded
// by command_timeout_ms(), so a hung store cannot block the caller forever.
Connection connect();

// The store timeout in milliseconds, 0 for none: IPMI_REDIS_STORE_TIMEOUT_MS
// when set to a plain number up to an hour, else the build's value (any
// other text logged once, line 1945).
long command_timeout_ms();

// A context came back and reports no error.
inline bool usable(const redisContext *context) {
    return context != nullptr && context->err == 0;
}

// The context's error text, or a fixed text when there is no context.
const char *error_text(const redisContext *context);

}  // namespace ipmi_redis::store
