// Opening store connections on the (relocatable) store socket.
#include "store/connection.h"

#include <sys/time.h>

#include "host/paths.h"

#ifndef IPMI_REDIS_STORE_TIMEOUT_MS
#define IPMI_REDIS_STORE_TIMEOUT_MS 10000
#endif

namespace ipmi_redis::store {

namespace {
constexpr long kTimeoutMs = IPMI_REDIS_STORE_TIMEOUT_MS;
}

Connection connect() {
    const paths::Path socket = paths::resolve(paths::kStoreSocket);
    Connection connection(redisConnectUnix(socket.c_str()));
    if (usable(connection.get()) && kTimeoutMs > 0) {
        const timeval timeout{static_cast<time_t>(kTimeoutMs / 1000),
                              static_cast<suseconds_t>((kTimeoutMs % 1000) * 1000)};
        redisSetTimeout(connection.get(), timeout);
    }
    return connection;
}

const char *error_text(const redisContext *context) {
    return context != nullptr ? context->errstr : "can't allocate redis context";
}

}  // namespace ipmi_redis::store
