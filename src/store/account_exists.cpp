// SPDX-License-Identifier: Apache-2.0
// CheckUserExistInRedfish: tells another module of the host whether a
// Redfish account with a user name exists, from its member-id key.
#include "host/boundary.h"
#include "host/log.h"
#include "ipmi_redis.h"
#include "store/command.h"
#include "store/connection.h"
#include "store/reply.h"

namespace {

constexpr int kExists = 1;
constexpr int kMissing = 0;
constexpr int kFailed = -1;

int check_user(const char *user_name) {
    namespace log = ipmi_redis::log;
    namespace store = ipmi_redis::store;
    IDBG_LINUXAPP_DbgOut(log::kTrace, "\t !Fetching Account with UserName from RedisDB=----- \n");
    if (user_name == nullptr) return kFailed;

    const store::Connection connection = store::connect();
    if (!connection) {
        IPMI_REDIS_LOG_RUNTIME(log::msg::kAccountConnectFailed, "Redis DB Connect Failed\n");
        return kFailed;
    }
    if (!store::usable(connection.get())) return kFailed;
    // The user name is an argument, so it stays inside the one key word
    // whatever characters it holds.
    const store::Reply reply = store::query(
        connection.get(), "GET Redfish:AccountService:Accounts:%s:MemberId", user_name);
    // No reply at all: the connection broke, which counts as a failure; so
    // does an error (a store still loading, a key of another type). Only a
    // stored value is an account; a status or any other kind of reply is none.
    if (!reply || store::is_kind(reply.get(), store::Kind::kError)) return kFailed;
    return store::is_value(reply.get()) ? kExists : kMissing;
}

}  // namespace

extern "C" int CheckUserExistInRedfish(const char *user_name) {
    return ipmi_redis::guarded(kFailed, [&] { return check_user(user_name); });
}
