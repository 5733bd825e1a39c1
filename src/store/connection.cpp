// SPDX-License-Identifier: Apache-2.0
// Opening store connections on the (relocatable) store socket.
//
// Every connection gets a command timeout, so a store that hangs (paused,
// swapping, stuck in a long command) cannot hold a caller, and with it the
// publisher's sensor_mutex, for longer than that. The build sets the
// default; IPMI_REDIS_STORE_TIMEOUT_MS in the environment overrides it at run
// time, so a test (or a bench setup) can use a short bound without a build of
// its own.
#include "store/connection.h"

#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/paths.h"

#ifndef IPMI_REDIS_STORE_TIMEOUT_MS
#define IPMI_REDIS_STORE_TIMEOUT_MS 10000
#endif

namespace ipmi_redis::store {

namespace {

constexpr long kBuildTimeoutMs = IPMI_REDIS_STORE_TIMEOUT_MS;
// An hour: anything longer is no bound worth the name and would overflow
// nothing, but is more likely a typo than a wish.
constexpr long kMaxTimeoutMs = 3600000;

// The override when it is a plain decimal number of milliseconds within
// range (0 meaning none); otherwise the build's value. Malformed text is
// ignored rather than guessed at.
long timeout_ms() {
    const char *text = std::getenv("IPMI_REDIS_STORE_TIMEOUT_MS");
    if (text == nullptr || text[0] == '\0') return kBuildTimeoutMs;
    long value = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return kBuildTimeoutMs;
        value = value * 10 + (*p - '0');
        if (value > kMaxTimeoutMs) return kBuildTimeoutMs;
    }
    return value;
}

// A read or write that ran into the command timeout fails with EAGAIN, and
// the client library keeps only strerror's words for it ("Resource
// temporarily unavailable"), which does not tell an operator that the store
// stopped answering.
bool timed_out(const redisContext *context) {
#ifdef REDIS_ERR_TIMEOUT
    if (context->err == REDIS_ERR_TIMEOUT) return true;
#endif
    return context->err == REDIS_ERR_IO && std::strcmp(context->errstr, std::strerror(EAGAIN)) == 0;
}

}  // namespace

Connection connect() {
    const paths::Path socket = paths::resolve(paths::kStoreSocket);
    Connection connection(redisConnectUnix(socket.c_str()));
    const long timeout = timeout_ms();
    if (usable(connection.get()) && timeout > 0) {
        const timeval limit{static_cast<time_t>(timeout / 1000),
                            static_cast<suseconds_t>((timeout % 1000) * 1000)};
        redisSetTimeout(connection.get(), limit);
    }
    return connection;
}

const char *error_text(const redisContext *context) {
    if (context == nullptr) return "can't allocate redis context";
    if (!timed_out(context)) return context->errstr;
    // Per thread: the text is read by the caller right away, and each
    // thread has its own connections.
    thread_local char text[80];
    std::snprintf(text, sizeof text, "timeout: no reply from the store within %ld ms",
                  timeout_ms());
    return text;
}

}  // namespace ipmi_redis::store
