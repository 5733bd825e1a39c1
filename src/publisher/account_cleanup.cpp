// The host-interface account clean-up run when the host powers off.
//
// The host creates a temporary account (user name containing "HostAutoOS")
// for the in-band interface while it runs; when it goes off the account must
// not linger. An Administrator account is only removed while another
// Administrator remains, so power-off can never lock the operators out.
#include "publisher/account_cleanup.h"

#include <string>
#include <string_view>

#include "host/log.h"
#include "ipmi_redis_host.h"
#include "store/command.h"
#include "store/key.h"

namespace ipmi_redis::publisher {

namespace {

constexpr std::string_view kAccountPrefix = "Redfish:AccountService:Accounts:";
constexpr std::string_view kUserNameSuffix = ":UserName";
constexpr std::size_t kRoleSize = 30;

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') return false;
    }
    return true;
}

// The account id of a user-name key: the key's own text between the prefix
// and ":UserName", kept as text so "05" stays "05" (account 5 is another
// account). A key whose id is not all digits, or only zeros, names no
// account; so does anything not shaped as the listing promises.
std::string_view account_id(std::string_view key) {
    if (key.size() <= kAccountPrefix.size() + kUserNameSuffix.size() ||
        key.substr(0, kAccountPrefix.size()) != kAccountPrefix ||
        key.substr(key.size() - kUserNameSuffix.size()) != kUserNameSuffix) {
        return {};
    }
    const std::string_view id = key.substr(
        kAccountPrefix.size(), key.size() - kAccountPrefix.size() - kUserNameSuffix.size());
    if (!all_digits(id) || id.find_first_not_of('0') == std::string_view::npos) return {};
    return id;
}

// The id of the first listed account whose user name holds "HostAutoOS";
// empty when there is none or its key names no account. The id points into
// `keys`, which the caller keeps.
std::string_view find_host_account(redisContext *context, const store::Reply &keys) {
    for (std::size_t i = 0; i < store::elements(keys.get()); ++i) {
        const redisReply *key = store::element(keys.get(), i);
        if (!store::is_value(key)) continue;
        const store::Reply value = store::query(context, "get %s", key->str);
        if (store::text(value.get()).find("HostAutoOS") == std::string_view::npos) continue;
        return account_id(store::text(key));
    }
    return {};
}

int count_administrators(redisContext *context) {
    const store::Reply keys =
        store::query(context, "keys %s", "Redfish:AccountService:Accounts:*:RoleId");
    int count = 0;
    for (std::size_t i = 0; i < store::elements(keys.get()); ++i) {
        const redisReply *key = store::element(keys.get(), i);
        if (!store::is_value(key)) continue;
        const store::Reply value = store::query(context, "get %s", key->str);
        if (store::text(value.get()) == "Administrator") ++count;
    }
    return count;
}

// The account's keys are built by the command from the id's own text and
// the user name as read, as command arguments: no buffer to outgrow, so a
// user name of any length still has its member-id key deleted.
void delete_account(redisContext *context, const std::string &id) {
    const store::Reply user =
        store::query(context, "get Redfish:AccountService:Accounts:%s:UserName", id.c_str());
    if (store::is_value(user.get())) {
        store::send(context, "del Redfish:AccountService:Accounts:%s:MemberId", user->str);
    }
    const store::Reply keys =
        store::query(context, "keys Redfish:AccountService:Accounts:%s:*", id.c_str());
    for (std::size_t i = 0; i < store::elements(keys.get()); ++i) {
        const redisReply *account_key = store::element(keys.get(), i);
        if (store::is_value(account_key)) store::send(context, "DEL %s", account_key->str);
    }
    store::send(context, "SET Redfish:DeleteHIAccountsCache true");
}

}  // namespace

void clean_up_host_interface_account(redisContext *context) {
    const store::Reply user_keys =
        store::query(context, "keys %s", "Redfish:AccountService:Accounts:*:UserName");
    const std::string id(find_host_account(context, user_keys));
    if (id.empty()) return;

    // A missing role stays empty: it matches no role, so nothing is deleted.
    char role[kRoleSize] = {};
    {
        const store::Reply value =
            store::query(context, "get Redfish:AccountService:Accounts:%s:RoleId", id.c_str());
        if (store::is_value(value.get()) &&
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
