// SPDX-License-Identifier: Apache-2.0
// Noticing that the store lost, or rolled back, what the publisher wrote to
// it.
//
// The change tables (threshold_old_data, discrete_old_data) and the last
// published power and identify states describe what the store holds. When
// the store loses data, that description is wrong, and a sensor whose
// reading does not change would never be written again. Three signs, read
// together once per pass in its first round trip:
//
// - Every start of a store gets a new run_id (INFO server): a changed
//   run_id means a restart, empty or from an older save.
// - The write epoch (write_epoch.h): a GETSET of "PLATFORM:IpmiRedis:Epoch"
//   that does not read back the token this process wrote at the end of the
//   last pass (or a closing GETSET of that pass that did not read back its
//   opening one) means the data was emptied, swapped, reloaded or
//   resynchronised since, also in the middle of a pass.
// - evicted_keys (INFO stats) grown since the last pass: the store made
//   room by dropping keys, maybe this process's, maybe the epoch itself:
//   a missing epoch then is told as the eviction it is.
//
// Any of them makes the pass publish everything again (republish.h), and
// logs its line at once, then at most once a minute while it comes back,
// then once when it is over (rate_limit.h's Recurrence). The
// same round trip carries the rolling audit's checks (audit.h), for losses
// no sign shows, and the reads of the name lists not built yet.
//
// INFO takes several sections in one command from store version 7 on; an
// older store answers "INFO server stats" with an error, and from then on
// the two sections are asked for with two commands of the same round trip.
#include "publisher/pass/store_identity.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "host/log.h"
#include "host/log_text.h"
#include "ipmi_redis.h"
#include "publisher/events/event_stream.h"
#include "publisher/pass/memory.h"
#include "publisher/pass/name_lists.h"
#include "publisher/pass/task.h"
#include "publisher/rate_limit.h"
#include "publisher/records/audit.h"
#include "publisher/reporting/failure_log.h"
#include "publisher/reporting/pass_status.h"
#include "publisher/resync/republish_all.h"
#include "publisher/resync/write_epoch.h"
#include "store/batch.h"
#include "store/command.h"
#include "store/decimal.h"

namespace ipmi_redis::publisher {

namespace {

// The value of a field of an INFO text ("name:value" starting a line);
// empty when there is none.
std::string_view info_field(std::string_view info, std::string_view field) {
    std::size_t at = info.find(field);
    while (at != std::string_view::npos) {
        const bool starts_line = at == 0 || info[at - 1] == '\n';
        const std::size_t colon = at + field.size();
        if (starts_line && colon < info.size() && info[colon] == ':') {
            const std::string_view value = info.substr(colon + 1);
            return value.substr(0, value.find_first_of("\r\n"));
        }
        at = info.find(field, at + 1);
    }
    return {};
}

enum class Cause { kNone, kRestart, kFlush, kRollback, kWrongType, kEviction };

// The run_id of the INFO text: a restart when it is not the one seen last.
bool restarted_by(std::string_view info) {
    const std::string_view run_id = info_field(info, "run_id");
    // No answer: nothing known either way.
    StoreIdentityMemory &seen = pass_memory().store_identity;
    if (run_id.empty() || run_id.size() >= kRunIdSize ||
        run_id == std::string_view(seen.run_id, seen.run_id_size)) {
        return false;
    }
    // What this process published before it first saw a run_id went to this store.
    const bool restarted = seen.run_id_size != 0;
    std::memcpy(seen.run_id, run_id.data(), run_id.size());
    seen.run_id[run_id.size()] = '\0';
    seen.run_id_size = run_id.size();
    // A new store counts its evictions from 0.
    pass_memory().store_identity.evictions_known = false;
    return restarted;
}

// evicted_keys of the INFO text grown since the last pass. A count that
// went down (CONFIG RESETSTAT) is only taken as the new base.
bool evicted_by(std::string_view info, uint64_t &evicted) {
    uint64_t now = 0;
    if (!store::parse_count(info_field(info, "evicted_keys"), 20, now)) return false;
    const bool grew = pass_memory().store_identity.evictions_known &&
                      now > pass_memory().store_identity.evicted_keys;
    evicted = grew ? now - pass_memory().store_identity.evicted_keys : 0;
    pass_memory().store_identity.evicted_keys = now;
    pass_memory().store_identity.evictions_known = true;
    return grew;
}

// Which sign the pass gives. A missing epoch while the store evicted keys
// is the eviction's doing: the store may take any key, the epoch's too.
Cause cause_of(bool restarted, EpochVerdict epoch, bool evictions) {
    if (restarted) return Cause::kRestart;
    switch (epoch) {
        case EpochVerdict::kMissing:
            return evictions ? Cause::kEviction : Cause::kFlush;
        case EpochVerdict::kOther:
            return Cause::kRollback;
        case EpochVerdict::kWrongType:
            return Cause::kWrongType;
        case EpochVerdict::kIntact:
        case EpochVerdict::kUnchanged:
            break;
    }
    return evictions ? Cause::kEviction : Cause::kNone;
}

// At the error level: whoever watches only the errors must see that the
// store lost what was published, even though the pass mends it. Each sign
// logs at once, then at most once a minute while it comes back, and once
// when it is over.
void log_cause(Cause cause, uint64_t evicted, bool epoch_evicted) {
    const int64_t now = monotonic_ms();
    StoreIdentityMemory &m = pass_memory().store_identity;
    const Recurrence::Due restart = m.restart_lines.pass(now, cause == Cause::kRestart ? 1 : 0);
    const bool lost =
        cause == Cause::kFlush || cause == Cause::kRollback || cause == Cause::kWrongType;
    const Recurrence::Due loss = m.lost_lines.pass(now, lost ? 1 : 0);
    const Recurrence::Due eviction = m.eviction_lines.pass(now, cause == Cause::kEviction ? 1 : 0);
    char again[48];
    if (logs(restart)) {
        again_text(again, restart, "times");
        // The store's bytes, all of them: a NUL would cut the line short
        // and a control byte rewrite it on a terminal.
        log::EscapedText shown;
        IPMI_REDIS_LOG_ERROR(log::msg::kStoreRestarted,
                             "Store restarted (run_id %s): publishing every sensor again%s",
                             log::escaped(std::string_view(m.run_id, m.run_id_size), shown), again);
    }
    if (logs(loss)) {
        again_text(again, loss, "times");
        const char *what =
            cause == Cause::kFlush ? "missing: flushed or deleted"
            : cause == Cause::kRollback
                ? "not the last token written: rolled back to an older copy, or rewritten"
                : "of another type: rewritten";
        IPMI_REDIS_LOG_ERROR(log::msg::kStoreLostData,
                             "Store lost its data (%s %s): publishing every sensor again%s",
                             kEpochKey, what, again);
    }
    if (logs(eviction)) {
        again_text(again, eviction, "times");
        IPMI_REDIS_LOG_ERROR(log::msg::kStoreEvicted,
                             "Store evicted %llu keys since the last pass%s: publishing "
                             "every sensor again%s",
                             static_cast<unsigned long long>(evicted),
                             epoch_evicted ? " (the write epoch among them)" : "", again);
    }
    log_condition_over("Store restarts", restart);
    log_condition_over("Store data losses", loss);
    log_condition_over("Store evictions", eviction);
}

ResyncCause resync_cause(Cause cause) {
    switch (cause) {
        case Cause::kRestart:
            return ResyncCause::kRestart;
        case Cause::kEviction:
            return ResyncCause::kEviction;
        default:
            return ResyncCause::kEpoch;
    }
}

}  // namespace

void check_store_identity(redisContext *context, TaskState &state) {
    Cause cause = Cause::kNone;
    uint64_t evicted = 0;
    bool epoch_evicted = false;
    bool answered = false;
    {
        store::QueryBatch reads(context);
        if (pass_memory().store_identity.separate_sections) {
            reads.add("INFO server");
            reads.add("INFO stats");
        } else {
            reads.add("INFO server stats");
        }
        const std::size_t epoch_at = reads.size();
        reads.add("GETSET %s %s", kEpochKey, next_epoch());
        const std::size_t checks_at = reads.size();
        audit::add_checks(reads);
        const NameListReads lists_at = add_name_list_reads(reads, state);

        store::Reply server = reads.take(0);
        store::Reply stats =
            pass_memory().store_identity.separate_sections ? reads.take(1) : store::Reply();
        if (!pass_memory().store_identity.separate_sections &&
            store::is_kind(server.get(), store::Kind::kError)) {
            // A store before version 7: one section per command, from now on.
            pass_memory().store_identity.separate_sections = true;
            server = store::query(context, "INFO server");
            stats = store::query(context, "INFO stats");
        }
        const store::Reply epoch_reply = reads.take(epoch_at);
        const EpochVerdict epoch = epoch_replied(epoch_reply.get());

        const bool usable = !store::is_kind(server.get(), store::Kind::kError);
        const std::string_view server_text = usable ? store::text(server.get()) : "";
        const std::string_view stats_text =
            stats != nullptr
                ? (store::is_kind(stats.get(), store::Kind::kError) ? std::string_view()
                                                                    : store::text(stats.get()))
                : server_text;
        const bool restarted = restarted_by(server_text);
        const bool evictions = evicted_by(stats_text, evicted);
        cause = cause_of(restarted, epoch, evictions);
        epoch_evicted = cause == Cause::kEviction && epoch == EpochVerdict::kMissing;
        // A pass whose INFO got no answer says nothing of the signs.
        answered = server != nullptr;
        audit::take_results(reads, checks_at, cause != Cause::kNone);
        build_name_lists(reads, lists_at, state);
    }
    if (answered) log_cause(cause, evicted, epoch_evicted);
    if (cause == Cause::kNone) return;
    note_resync(resync_cause(cause));
    events::note_store_lost(cause == Cause::kRestart);
    republish_everything();
}

const char *store_run_id() {
    return pass_memory().store_identity.run_id;
}

}  // namespace ipmi_redis::publisher
