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
// off, unless its id holds another user's account by then; one whose reads
// got no answer is run again from the start. Once this
// process has set the flag, it is written again whenever the store may have
// lost it.
//
// The reads are pipelined, and one call does at most kWorkPerCall of them
// (keys listed count too): with many accounts the clean-up goes on at the
// calls that follow while the power stays off, from where it stopped, with
// the listing kept in the publisher's memory. Its result is the one a
// single run gives: the listing's order decides the host account, and the
// Administrators are counted over the whole role listing. The account is
// deleted only while its user name, read again at the deletion, is still
// the host's: the id alone may name a newer account by then.
#include "publisher/stages/account_cleanup.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "host/log.h"
#include "ipmi_redis_host.h"
#include "publisher/keys.h"
#include "publisher/records/audit.h"
#include "publisher/stages/memory.h"
#include "store/batch.h"
#include "store/command.h"
#include "store/decimal.h"
#include "store/key.h"
#include "store/publication.h"

namespace ipmi_redis::publisher {

namespace {

AccountCleanupMemory &cleanup() {
    return stages_memory().account_cleanup;
}

constexpr std::string_view kAccountPrefix = keys::kAccountPrefix;
constexpr std::string_view kUserNameSuffix = keys::kUserNameSuffix;
constexpr const char *kFlagKey = keys::kDeleteAccountsCache;

void send_transaction(redisContext *context) {
    store::Publication transaction(context, store::Publication::Tally::kNotCounted);
    const CleanupState before = cleanup().cleanup;
    store::send(context, "MULTI");
    if (!cleanup().last_transaction.member_key.empty())
        store::send(context, keys::kDeleteLowerCase, cleanup().last_transaction.member_key.c_str());
    for (const std::string &key : cleanup().last_transaction.keys)
        store::send(context, keys::kDelete, key.c_str());
    store::send(context, keys::kSetText, kFlagKey, "true");
    store::send(context, "EXEC");
    cleanup().cleanup.due = false;
    cleanup().cleanup.flag_set = true;
    transaction.mark_on_failure(cleanup().cleanup, CleanupState{true, before.flag_set});
}

// A read that got no reply: the clean-up cannot know what is there.
bool answered(const store::Reply &reply) {
    return reply != nullptr && !store::is_kind(reply.get(), store::Kind::kError);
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
    if (!store::all_digits(id) || id.find_first_not_of('0') == std::string_view::npos) return {};
    return id;
}

// The store work one call may do: values read and keys listed. A store with
// many accounts has its clean-up spread over the calls that follow (each
// per-sensor call of the passes while the power stays off), so the task
// holds sensor_mutex for a bounded slice of it at a time.
class Budget {
  public:
    explicit Budget(std::size_t work) : left_(work) {}
    bool spent() const { return left_ == 0; }
    std::size_t left() const { return left_; }
    void spend(std::size_t work) { left_ = work < left_ ? left_ - work : 0; }

  private:
    std::size_t left_;
};

// What a step of the clean-up came to.
enum class Outcome {
    kDone,        // the step is over; the clean-up goes on to the next one
    kMore,        // the call's work is spent: the next call goes on from here
    kUnanswered,  // a read got no answer: the next call starts anew
};

// Lists the keys of `pattern` into the progress, once per step; the keys
// listed count as work.
Outcome take_listing(redisContext *context, CleanupProgress &progress, const char *pattern,
                     Budget &budget) {
    if (progress.listing) return Outcome::kDone;
    if (budget.spent()) return Outcome::kMore;
    store::Reply listing = store::query(context, keys::kKeysLowerCase, pattern);
    if (!answered(listing)) return Outcome::kUnanswered;
    budget.spend(store::elements(listing.get()));
    progress.listing = std::move(listing);
    progress.next = 0;
    return Outcome::kDone;
}

// Reads the values of the listed keys from the progress on, pipelined, as
// far as the call's work allows, and hands each (key, value) to `use` in
// the order of the listing until `use` says it has what it needs.
template <typename Use>
Outcome read_listed(redisContext *context, CleanupProgress &progress, Budget &budget, Use &&use) {
    const redisReply *listing = progress.listing.get();
    const std::size_t listed = store::elements(listing);
    while (progress.next < listed) {
        if (budget.spent()) return Outcome::kMore;
        const std::size_t first = progress.next;
        const std::size_t count = std::min(budget.left(), listed - first);
        budget.spend(count);
        store::QueryBatch reads(context);
        for (std::size_t i = first; i < first + count; ++i) {
            const redisReply *key = store::element(listing, i);
            // A listed element that is no key takes a place without a read.
            if (store::is_value(key)) reads.add(keys::kGetLowerCase, key->str);
        }
        std::size_t read = 0;
        for (std::size_t i = first; i < first + count; ++i) {
            const redisReply *key = store::element(listing, i);
            if (!store::is_value(key)) continue;
            const store::Reply value = reads.take(read++);
            if (!answered(value)) return Outcome::kUnanswered;
            progress.next = i + 1;
            if (use(store::text(key), store::text(value.get()))) return Outcome::kDone;
        }
        progress.next = first + count;
    }
    return Outcome::kDone;
}

// The first listed account whose user name holds "HostAutoOS" decides the
// id (empty when its key names no account); the reads that were sent with
// it in the same slice are released unseen.
Outcome find_host_account(redisContext *context, CleanupProgress &progress, Budget &budget,
                          bool &found) {
    found = false;
    Outcome outcome = take_listing(context, progress, keys::kAccountUserNames, budget);
    if (outcome != Outcome::kDone) return outcome;
    outcome =
        read_listed(context, progress, budget, [&](std::string_view key, std::string_view value) {
            if (value.find("HostAutoOS") == std::string_view::npos) return false;
            progress.id = std::string(account_id(key));
            found = true;
            return true;
        });
    return outcome;
}

Outcome count_administrators(redisContext *context, CleanupProgress &progress, Budget &budget) {
    const Outcome outcome = take_listing(context, progress, keys::kAccountRoleIds, budget);
    if (outcome != Outcome::kDone) return outcome;
    return read_listed(context, progress, budget, [&](std::string_view, std::string_view value) {
        if (value == "Administrator") ++progress.administrators;
        return false;
    });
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
        cleanup().cleanup.due = true;
        return;
    }
    // Spread over calls, the clean-up found the account calls ago: another
    // client may have removed it since and a new account taken its id. What
    // holds the id is deleted only while it is still the host's; otherwise
    // the clean-up looks again from the start at the next call.
    if (!has_user ||
        std::string_view(user->str, user->len).find("HostAutoOS") == std::string_view::npos) {
        cleanup().cleanup.due = true;
        return;
    }
    try {
        CleanupTransaction next{true, {}, {}, id, std::string(user->str, user->len)};
        next.member_key =
            std::string(kAccountPrefix) + user->str + std::string(keys::kMemberIdSuffix);
        for (std::size_t i = 0; i < store::elements(keys.get()); ++i) {
            const redisReply *account_key = store::element(keys.get(), i);
            if (store::is_value(account_key)) next.keys.emplace_back(account_key->str);
        }
        cleanup().last_transaction = std::move(next);
    } catch (...) {
        // No memory to hold the keys: the clean-up waits for the next call.
        cleanup().last_transaction = CleanupTransaction{};
        cleanup().cleanup.due = true;
        return;
    }
    send_transaction(context);
}

}  // namespace

// The values read and keys listed per call: a slice of about a millisecond
// of store work natively (one pipeline drain), a few tens on a BMC's SoC.
constexpr std::size_t kWorkPerCall = store::kMaxPending;

// Before a transaction that may not have committed goes again: whether
// the id still holds the account it deletes. An outage can last minutes,
// time enough for another client to remove the account and a new one to
// take its id; its keys would go under the names listed for the old one.
// A user name that is gone (the account's keys lost) is still the account:
// the transaction goes, for its flag.
enum class Held { kSame, kOther, kUnanswered };
Held held_account(redisContext *context) {
    const CleanupTransaction &held = cleanup().last_transaction;
    const store::Reply user = store::query(context, keys::kGetAccountUserName, held.id.c_str());
    if (!answered(user)) return Held::kUnanswered;
    if (store::is_value(user.get()) && store::text(user.get()) != held.user) return Held::kOther;
    return Held::kSame;
}

void clean_up_host_interface_account(redisContext *context) {
    if (cleanup().cleanup.due && cleanup().last_transaction.held) {
        switch (held_account(context)) {
            case Held::kSame:
                send_transaction(context);
                return;
            case Held::kUnanswered:
                return;  // still due
            case Held::kOther:
                // The clean-up looks anew, from the start, in this call.
                cleanup().progress = CleanupProgress{};
                break;
        }
    }
    CleanupProgress &progress = cleanup().progress;
    if (progress.step == CleanupProgress::Step::kIdle) {
        cleanup().last_transaction = CleanupTransaction{};
        progress = CleanupProgress{};
        progress.step = CleanupProgress::Step::kFindHostAccount;
    }
    Budget budget(kWorkPerCall);
    // Until the clean-up ends, the next call goes on with it.
    cleanup().cleanup.due = true;
    const auto stop = [&](Outcome outcome) {
        if (outcome == Outcome::kMore) return;
        // Unanswered: the next call runs it again from the start.
        progress = CleanupProgress{};
        cleanup().cleanup.due = outcome == Outcome::kUnanswered;
    };

    if (progress.step == CleanupProgress::Step::kFindHostAccount) {
        bool found = false;
        const Outcome outcome = find_host_account(context, progress, budget, found);
        if (outcome != Outcome::kDone) return stop(outcome);
        if (!found || progress.id.empty()) return stop(Outcome::kDone);

        // A missing role stays empty: it matches no role, so nothing is deleted.
        const store::Reply value =
            store::query(context, keys::kGetAccountRoleId, progress.id.c_str());
        budget.spend(1);
        if (!answered(value)) return stop(Outcome::kUnanswered);
        if (store::is_value(value.get()) &&
            !store::format_key(progress.role, sizeof progress.role, "%s", value->str)) {
            IPMI_REDIS_LOG_ERROR(log::msg::kAccountCleanupFailed,
                                 "!!-- Buffer Overflow or an error is encountered --!!");
            return stop(Outcome::kDone);
        }
        progress.step = CleanupProgress::Step::kCountAdministrators;
        progress.listing.reset();
        progress.next = 0;
    }

    // The Administrators are listed and counted for every host account,
    // whatever its role, before the role decides.
    const Outcome outcome = count_administrators(context, progress, budget);
    if (outcome != Outcome::kDone) return stop(outcome);
    const std::string_view role_text(progress.role);
    const bool deletable = role_text == "HostInterfaceAdministrator" ||
                           (role_text == "Administrator" && progress.administrators >= 2);
    const std::string id = std::move(progress.id);
    stop(Outcome::kDone);
    if (deletable) delete_account(context, id);
}

bool host_interface_cleanup_due() {
    return cleanup().cleanup.due;
}

void forget_host_interface_cleanup() {
    cleanup().cleanup.due = false;
    cleanup().progress = CleanupProgress{};
    if (cleanup().last_transaction.held) cleanup().last_transaction = CleanupTransaction{};
}

void restore_cleanup_flag(redisContext *context) {
    if (!cleanup().flag_unknown || !cleanup().cleanup.flag_set) return;
    store::Publication publication(context, store::Publication::Tally::kNotCounted);
    store::send(context, keys::kSetText, kFlagKey, "true");
    cleanup().flag_unknown = false;
    publication.mark_on_failure(cleanup().flag_unknown, true);
}

void republish_cleanup_flag() {
    cleanup().flag_unknown = cleanup().cleanup.flag_set;
}

void audit_cleanup_flag() {
    if (cleanup().cleanup.flag_set && !cleanup().flag_unknown)
        // The transaction that set the flag may still be refused: its
        // reply is read at the end of the pass.
        audit::expect(cleanup().flag_unknown, true, {kFlagKey},
                      [] { return cleanup().cleanup.flag_set; });
}

}  // namespace ipmi_redis::publisher
