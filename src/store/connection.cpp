// SPDX-License-Identifier: Apache-2.0
// Opening store connections on the (relocatable) store socket.
//
// Every command has a deadline, so a store that hangs (paused, swapping,
// stuck in a long command, or sending its reply a byte at a time) cannot hold
// a caller, and with it the publisher's sensor_mutex, for longer than that
// (deadline_io.h). The build sets the default; IPMI_REDIS_STORE_TIMEOUT_MS in
// the environment overrides it at run time, so a test (or a bench setup) can
// use a short bound without a build of its own.
//
// A socket path longer than a socket address holds is refused: the client
// would cut it silently and connect to whatever listens at the cut path.
#include "store/connection.h"

#include <sys/time.h>
#include <sys/un.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/log.h"
#include "host/log_text.h"
#include "host/paths.h"
#include "store/timeout_setting.h"

#ifndef IPMI_REDIS_STORE_TIMEOUT_MS
#define IPMI_REDIS_STORE_TIMEOUT_MS 10000
#endif

namespace ipmi_redis::store {

namespace {

constexpr long kBuildTimeoutMs = IPMI_REDIS_STORE_TIMEOUT_MS;

// The client copies at most sizeof(sun_path) - 1 bytes of the path and
// leaves the last byte of the address as it finds it, so the path's
// terminating zero must be among the bytes copied.
constexpr std::size_t kMaxSocketPath = sizeof(sockaddr_un{}.sun_path) - 2;

// A context that never connected, carrying the refusal; null when none could
// be had.
Connection refused(const char *path) {
    Connection connection(redisConnectFd(-1));
    if (connection) {
        connection->err = REDIS_ERR_OTHER;
        // The text is cut to the context's error field, the path's start
        // (the root) first.
        const int written = std::snprintf(
            connection->errstr, sizeof connection->errstr,
            "Store socket path of %zu bytes does not fit %zu: ", std::strlen(path), kMaxSocketPath);
        const std::size_t used = written > 0 ? static_cast<std::size_t>(written) : 0;
        if (used < sizeof connection->errstr) {
            std::snprintf(connection->errstr + used, sizeof connection->errstr - used, "%.*s",
                          static_cast<int>(sizeof connection->errstr - used - 1), path);
        }
    }
    return connection;
}

}  // namespace

long command_timeout_ms() {
    const char *text = std::getenv("IPMI_REDIS_STORE_TIMEOUT_MS");
    if (text == nullptr || text[0] == '\0') return kBuildTimeoutMs;
    const long ms = parse_timeout_ms(text, -1);
    if (ms >= 0) return ms;
    // Read at every command, from any thread: one line, not one per
    // command, tells the engineer the setting is not taken.
    static std::atomic<bool> told{false};
    if (told.exchange(true)) return kBuildTimeoutMs;
    log::EscapedText shown;
    if constexpr (kBuildTimeoutMs == 0) {
        IPMI_REDIS_LOG_ERROR(log::msg::kStoreTimeoutInvalid,
                             "IPMI_REDIS_STORE_TIMEOUT_MS \"%s\" is not a number of milliseconds "
                             "from 0 to %ld: store commands wait without a bound, as built",
                             log::escaped(text, shown), kMaxTimeoutMs);
    } else {
        IPMI_REDIS_LOG_ERROR(log::msg::kStoreTimeoutInvalid,
                             "IPMI_REDIS_STORE_TIMEOUT_MS \"%s\" is not a number of milliseconds "
                             "from 0 to %ld: every store command waits at most %ld ms",
                             log::escaped(text, shown), kMaxTimeoutMs, kBuildTimeoutMs);
    }
    return kBuildTimeoutMs;
}

Connection connect() {
    const paths::Path socket = paths::resolve(paths::kStoreSocket);
    if (!socket.ok) return refused("(root and socket path exceed PATH_MAX)");
    if (std::strlen(socket.c_str()) > kMaxSocketPath) return refused(socket.c_str());
    Connection connection(redisConnectUnix(socket.c_str()));
    const long timeout = command_timeout_ms();
    if (usable(connection.get()) && timeout > 0) {
        const timeval limit{static_cast<time_t>(timeout / 1000),
                            static_cast<suseconds_t>((timeout % 1000) * 1000)};
        redisSetTimeout(connection.get(), limit);
    }
    return connection;
}

const char *error_text(const redisContext *context) {
    return context != nullptr ? context->errstr : "can't allocate redis context";
}

}  // namespace ipmi_redis::store
