// SPDX-License-Identifier: Apache-2.0
// The host-interface account clean-up run when the host powers off.
//
// The host creates a temporary account (user name containing "HostAutoOS")
// for the in-band interface while it runs; when it goes off the account must
// not linger. An Administrator account is only removed while another
// Administrator remains, so power-off can never lock the operators out.
//
// The account's deletions and "SET Redfish:DeleteHIAccountsCache true",
// which tells the Redfish service to drop its cached accounts, go to the
// store as one MULTI/EXEC transaction: a cut connection, a refused write
// (the DELs are allowed when the store is out of memory, the SET is not) or
// a killed client leaves all of it or none, never an account without some
// of its keys that no later clean-up would find. A clean-up that did not
// commit is sent again, as it was, by the next call while the power stays
// off; one whose reads got no answer is run again from the start. Once this process has set the
// flag, it is written again whenever the store may have lost it.
#include "publisher/account_cleanup.h"

#include <string>
#include <string_view>
#include <vector>

#include "host/log.h"
#include "ipmi_redis_host.h"
#include "publisher/audit.h"
#include "publisher/keys.h"
#include "publisher/publisher_state.h"
#include "store/command.h"
#include "store/key.h"
#include "store/publication.h"

namespace ipmi_redis::publisher {

namespace {

constexpr std::string_view kAccountPrefix = keys::kAccountPrefix;
constexpr std::string_view kUserNameSuffix = keys::kUserNameSuffix;
constexpr std::size_t kRoleSize = 30;
constexpr const char *kFlagKey = keys::kDeleteAccountsCache;

void send_transaction(redisContext *context) {
    store::Publication transaction(context, store::Publication::Tally::kNotCounted);
    const CleanupState before = memory().account_cleanup.cleanup;
    store::send(context, "MULTI");
    if (!memory().account_cleanup.last_transaction.member_key.empty())
        store::send(context, "del %s",
                    memory().account_cleanup.last_transaction.member_key.c_str());
    for (const std::string &key : memory().account_cleanup.last_transaction.keys)
        store::send(context, "DEL %s", key.c_str());
    store::send(context, "SET %s true", kFlagKey);
    store::send(context, "EXEC");
    memory().account_cleanup.cleanup.due = false;
    memory().account_cleanup.cleanup.flag_set = true;
    transaction.mark_on_failure(memory().account_cleanup.cleanup,
                                CleanupState{true, before.flag_set});
}

// A read that got no reply: the clean-up cannot know what is there.
bool answered(const store::Reply &reply) {
    return reply != nullptr && !store::is_kind(reply.get(), store::Kind::kError);
}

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
std::string_view find_host_account(redisContext *context, const store::Reply &keys,
                                   bool &all_answered) {
    all_answered = all_answered && answered(keys);
    for (std::size_t i = 0; i < store::elements(keys.get()); ++i) {
        const redisReply *key = store::element(keys.get(), i);
        if (!store::is_value(key)) continue;
        const store::Reply value = store::query(context, "get %s", key->str);
        all_answered = all_answered && answered(value);
        if (store::text(value.get()).find("HostAutoOS") == std::string_view::npos) continue;
        return account_id(store::text(key));
    }
    return {};
}

int count_administrators(redisContext *context, bool &all_answered) {
    const store::Reply keys = store::query(context, "keys %s", keys::kAccountRoleIds);
    all_answered = all_answered && answered(keys);
    int count = 0;
    for (std::size_t i = 0; i < store::elements(keys.get()); ++i) {
        const redisReply *key = store::element(keys.get(), i);
        if (!store::is_value(key)) continue;
        const store::Reply value = store::query(context, "get %s", key->str);
        all_answered = all_answered && answered(value);
        if (store::text(value.get()) == "Administrator") ++count;
    }
    return count;
}

// The account's keys are built by the command from the id's own text and
// the user name as read, as command arguments: no buffer to outgrow, so a
// user name of any length still has its member-id key deleted.
void delete_account(redisContext *context, const std::string &id) {
    const store::Reply user = store::query(context, keys::kGetAccountUserName, id.c_str());
    bool all_answered = answered(user);
    const bool has_user = store::is_value(user.get()) && all_answered;
    const store::Reply keys = store::query(context, keys::kKeysOfAccount, id.c_str());
    all_answered = all_answered && answered(keys);
    if (!all_answered) {
        // Deleting on a partial view could leave keys no later clean-up finds.
        memory().account_cleanup.cleanup.due = true;
        return;
    }
    try {
        CleanupTransaction next{true, {}, {}};
        if (has_user)
            next.member_key =
                std::string(kAccountPrefix) + user->str + std::string(keys::kMemberIdSuffix);
        for (std::size_t i = 0; i < store::elements(keys.get()); ++i) {
            const redisReply *account_key = store::element(keys.get(), i);
            if (store::is_value(account_key)) next.keys.emplace_back(account_key->str);
        }
        memory().account_cleanup.last_transaction = std::move(next);
    } catch (...) {
        // No memory to hold the keys: the clean-up waits for the next call.
        memory().account_cleanup.last_transaction = CleanupTransaction{};
        memory().account_cleanup.cleanup.due = true;
        return;
    }
    send_transaction(context);
}

}  // namespace

void clean_up_host_interface_account(redisContext *context) {
    if (memory().account_cleanup.cleanup.due && memory().account_cleanup.last_transaction.held) {
        send_transaction(context);
        return;
    }
    memory().account_cleanup.last_transaction = CleanupTransaction{};
    bool all_answered = true;
    memory().account_cleanup.cleanup.due = false;
    const store::Reply user_keys = store::query(context, "keys %s", keys::kAccountUserNames);
    const std::string id(find_host_account(context, user_keys, all_answered));
    if (id.empty()) {
        memory().account_cleanup.cleanup.due = !all_answered;
        return;
    }

    // A missing role stays empty: it matches no role, so nothing is deleted.
    char role[kRoleSize] = {};
    {
        const store::Reply value = store::query(context, keys::kGetAccountRoleId, id.c_str());
        all_answered = all_answered && answered(value);
        if (store::is_value(value.get()) &&
            !store::format_key(role, sizeof role, "%s", value->str)) {
            IDBG_LINUXAPP_DbgOut(log::kError,
                                 "[%s:%d]!!-- Buffer Overflow or an error is encountered --!!",
                                 log::kModule, log::msg::kAccountCleanupFailed);
            return;
        }
    }
    // The Administrators are listed and counted for every host account,
    // whatever its role, before the role decides.
    const int administrators = count_administrators(context, all_answered);
    const std::string_view role_text(role);
    const bool deletable = role_text == "HostInterfaceAdministrator" ||
                           (role_text == "Administrator" && administrators >= 2);
    if (deletable && all_answered) {
        delete_account(context, id);
    } else {
        memory().account_cleanup.cleanup.due = !all_answered;
    }
}

bool host_interface_cleanup_due() {
    return memory().account_cleanup.cleanup.due;
}

void forget_host_interface_cleanup() {
    memory().account_cleanup.cleanup.due = false;
    if (memory().account_cleanup.last_transaction.held)
        memory().account_cleanup.last_transaction = CleanupTransaction{};
}

void restore_cleanup_flag(redisContext *context) {
    if (!memory().account_cleanup.flag_unknown || !memory().account_cleanup.cleanup.flag_set)
        return;
    store::Publication publication(context, store::Publication::Tally::kNotCounted);
    store::send(context, "SET %s true", kFlagKey);
    memory().account_cleanup.flag_unknown = false;
    publication.mark_on_failure(memory().account_cleanup.flag_unknown, true);
}

void republish_cleanup_flag() {
    memory().account_cleanup.flag_unknown = memory().account_cleanup.cleanup.flag_set;
}

void audit_cleanup_flag() {
    if (memory().account_cleanup.cleanup.flag_set && !memory().account_cleanup.flag_unknown)
        // The transaction that set the flag may still be refused: its
        // reply is read at the end of the pass.
        audit::expect(memory().account_cleanup.flag_unknown, true, {kFlagKey},
                      [] { return memory().account_cleanup.cleanup.flag_set; });
}

}  // namespace ipmi_redis::publisher
