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
//   that does not read back the token this process wrote at the start of
//   the last pass means the data was emptied, swapped, reloaded or
//   resynchronised since, also in the middle of a pass.
// - evicted_keys (INFO stats) grown since the last pass: the store made
//   room by dropping keys, maybe this process's.
//
// Any of them makes the pass publish everything again (republish.h). The
// same round trip carries the rolling audit's checks (audit.h), for losses
// no sign shows, and the reads of the name lists not built yet.
//
// INFO takes several sections in one command from store version 7 on; an
// older store answers "INFO server stats" with an error, and from then on
// the two sections are asked for with two commands of the same round trip.
#include "publisher/store_identity.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/log.h"
#include "ipmi_redis.h"
#include "publisher/audit.h"
#include "publisher/events/event_stream.h"
#include "publisher/name_lists.h"
#include "publisher/pass_status.h"
#include "publisher/publisher_state.h"
#include "publisher/republish.h"
#include "publisher/task.h"
#include "publisher/write_epoch.h"
#include "store/batch.h"
#include "store/command.h"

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

bool parse_count(std::string_view text, uint64_t &out) {
    if (text.empty() || text.size() > 20) return false;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    out = value;
    return true;
}

enum class Cause { kNone, kRestart, kEpoch, kEviction };

// The run_id of the INFO text: a restart when it is not the one seen last.
bool restarted_by(std::string_view info) {
    const std::string_view run_id = info_field(info, "run_id");
    // No answer: nothing known either way.
    StoreIdentityMemory &seen = memory().store_identity;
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
    memory().store_identity.evictions_known = false;
    return restarted;
}

// evicted_keys of the INFO text grown since the last pass. A count that
// went down (CONFIG RESETSTAT) is only taken as the new base.
bool evicted_by(std::string_view info, uint64_t &evicted) {
    uint64_t now = 0;
    if (!parse_count(info_field(info, "evicted_keys"), now)) return false;
    const bool grew =
        memory().store_identity.evictions_known && now > memory().store_identity.evicted_keys;
    evicted = grew ? now - memory().store_identity.evicted_keys : 0;
    memory().store_identity.evicted_keys = now;
    memory().store_identity.evictions_known = true;
    return grew;
}

// At the error level: whoever watches only the errors must see that the
// store lost what was published, even though the pass mends it.
void log_cause(Cause cause, uint64_t evicted) {
    switch (cause) {
        case Cause::kRestart:
            IDBG_LINUXAPP_DbgOut(
                log::kError, "[%s:%d]Store restarted (run_id %s): publishing every sensor again",
                log::kModule, log::msg::kStoreRestarted, memory().store_identity.run_id);
            break;
        case Cause::kEpoch:
            IDBG_LINUXAPP_DbgOut(
                log::kError,
                "[%s:%d]Store lost its data (%s missing or not the last token written): "
                "publishing every sensor again",
                log::kModule, log::msg::kStoreLostData, kEpochKey);
            break;
        case Cause::kEviction:
            IDBG_LINUXAPP_DbgOut(
                log::kError,
                "[%s:%d]Store evicted %llu keys since the last pass: publishing every sensor again",
                log::kModule, log::msg::kStoreEvicted, static_cast<unsigned long long>(evicted));
            break;
        case Cause::kNone:
            break;
    }
}

}  // namespace

void check_store_identity(redisContext *context, TaskState &state) {
    Cause cause = Cause::kNone;
    uint64_t evicted = 0;
    {
        store::QueryBatch reads(context);
        if (memory().store_identity.separate_sections) {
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
            memory().store_identity.separate_sections ? reads.take(1) : store::Reply();
        if (!memory().store_identity.separate_sections &&
            store::is_kind(server.get(), store::Kind::kError)) {
            // A store before version 7: one section per command, from now on.
            memory().store_identity.separate_sections = true;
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
        if (restarted) {
            cause = Cause::kRestart;
        } else if (epoch == EpochVerdict::kDiverged) {
            cause = Cause::kEpoch;
        } else if (evictions) {
            cause = Cause::kEviction;
        }
        audit::take_results(reads, checks_at, cause != Cause::kNone);
        build_name_lists(reads, lists_at, state);
    }
    if (cause == Cause::kNone) return;
    log_cause(cause, evicted);
    note_resync(cause == Cause::kRestart ? ResyncCause::kRestart
                : cause == Cause::kEpoch ? ResyncCause::kEpoch
                                         : ResyncCause::kEviction);
    events::note_store_lost(cause == Cause::kRestart);
    republish_everything();
}

const char *store_run_id() {
    return memory().store_identity.run_id;
}

}  // namespace ipmi_redis::publisher
