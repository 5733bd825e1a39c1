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
// an error, which usable() tells. A usable connection has the library's
// command timeout set, so a hung store cannot block the caller forever.
Connection connect();

// A context came back and reports no error.
inline bool usable(const redisContext *context) {
    return context != nullptr && context->err == 0;
}

// The context's error text, or a fixed text when there is no context; a
// command timeout is named as one, with the timeout. Valid until the next
// call on the same thread.
const char *error_text(const redisContext *context);

}  // namespace ipmi_redis::store
