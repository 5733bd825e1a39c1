// SPDX-License-Identifier: Apache-2.0
// The host-interface account clean-up run when the host powers off.
//
// The host creates a temporary account (user name containing "HostAutoOS")
// for the in-band interface while it runs; when it goes off the account must
// not linger. An Administrator account is only removed while another
// Administrator remains, so power-off can never lock the operators out.
#include "publisher/account_cleanup.h"

#include <string_view>

#include "host/log.h"
#include "ipmi_redis_host.h"
#include "publisher/segments.h"
#include "store/command.h"
#include "store/decimal.h"
#include "store/key.h"

namespace ipmi_redis::publisher {

namespace {

constexpr const char *kAccountPrefix = "Redfish:AccountService:Accounts:";
constexpr std::size_t kRoleSize = 30;

// The id of the first listed account whose user name holds "HostAutoOS"; 0
// when there is none or its key carries no number where the id belongs.
int find_host_account(redisContext *context) {
    const store::Reply keys =
        store::query(context, "keys %s", "Redfish:AccountService:Accounts:*:UserName");
    for (std::size_t i = 0; i < store::elements(keys.get()); ++i) {
        const redisReply *key = store::element(keys.get(), i);
        if (!store::has_text(key)) continue;
        const store::Reply value = store::query(context, "get %s", key->str);
        if (store::text(value.get()).find("HostAutoOS") == std::string_view::npos) continue;
        const auto id = colon_segment(store::text(key), 4);
        return id ? store::parse_decimal(*id) : 0;
    }
    return 0;
}

int count_administrators(redisContext *context) {
    const store::Reply keys =
        store::query(context, "keys %s", "Redfish:AccountService:Accounts:*:RoleId");
    int count = 0;
    for (std::size_t i = 0; i < store::elements(keys.get()); ++i) {
        const redisReply *key = store::element(keys.get(), i);
        if (!store::has_text(key)) continue;
        const store::Reply value = store::query(context, "get %s", key->str);
        if (store::text(value.get()) == "Administrator") ++count;
    }
    return count;
}

void delete_account(redisContext *context, int id) {
    store::KeyBuffer key;
    // The account id is an int, so these keys always fit.
    store::format_key(key, sizeof key, "%s%d%s", kAccountPrefix, id, ":UserName");
    const store::Reply user = store::query(context, "get %s", key);
    if (store::has_text(user.get())) {
        if (!store::format_key(key, sizeof key, "%s%s%s", kAccountPrefix, user->str, ":MemberId")) {
            IDBG_LINUXAPP_DbgOut(log::kError, "[%s:%d]!!-- Buffer OverFlow --!!", log::kModule,
                                 770);
            return;
        }
        store::send(context, "del %s", key);
    }
    store::format_key(key, sizeof key, "%s%d%s", kAccountPrefix, id, ":*");
    const store::Reply keys = store::query(context, "keys %s", key);
    for (std::size_t i = 0; i < store::elements(keys.get()); ++i) {
        const redisReply *account_key = store::element(keys.get(), i);
        if (store::has_text(account_key)) store::send(context, "DEL %s", account_key->str);
    }
    store::send(context, "SET Redfish:DeleteHIAccountsCache true");
}

}  // namespace

void clean_up_host_interface_account(redisContext *context) {
    const int id = find_host_account(context);
    if (id == 0) return;

    store::KeyBuffer key;
    store::format_key(key, sizeof key, "%s%d%s", kAccountPrefix, id, ":RoleId");
    // A missing role stays empty: it matches no role, so nothing is deleted.
    char role[kRoleSize] = {};
    {
        const store::Reply value = store::query(context, "get %s", key);
        if (store::has_text(value.get()) &&
            !store::format_key(role, sizeof role, "%s", value->str)) {
            IDBG_LINUXAPP_DbgOut(log::kError,
                                 "[%s:%d]!!-- Buffer Overflow or an error is encountered --!!",
                                 log::kModule, 742);
            return;
        }
    }
    // The Administrators are listed and counted for every host account,
    // whatever its role, before the role decides.
    const int administrators = count_administrators(context);
    const std::string_view role_text(role);
    const bool deletable = role_text == "HostInterfaceAdministrator" ||
                           (role_text == "Administrator" && administrators >= 2);
    if (deletable) delete_account(context, id);
}

}  // namespace ipmi_redis::publisher
