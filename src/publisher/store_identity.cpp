// Noticing that the store lost what the publisher wrote to it.
//
// The change tables (threshold_old_data, discrete_old_data) and the last
// published power and identify states describe what the store holds. When
// the store loses data, that description is wrong, and a sensor whose
// reading does not change would never be written again. Two signs, read
// together once per pass in one round trip:
//
// - Every start of a store gets a new run_id (INFO server), and a reload
//   within the same server (DEBUG RELOAD) keeps it and its data, so a
//   changed run_id means a restart, empty or from an older save.
// - FLUSHALL, FLUSHDB or a replica resynchronised from an emptier primary
//   keep the run_id. Every GetredisConnecton call writes
//   "PLATFORM:MAX_PWM_OUTPUTS" and nothing of the system deletes it (a
//   refused or unanswered write leaves the old value), so once a write of
//   it is known to have reached this store, the key missing at the start of
//   a pass means the store was emptied (or lost that key) since. A normal
//   pass cannot make it missing; EXISTS is sent only once such a write
//   succeeded, so this costs one command per pass. A store emptied in the
//   middle of a pass is not seen this way: the rest of the pass writes the
//   key again.
//
// Either way the pass publishes everything again (republish.h).
#include <cstring>
#include <string_view>

#include "host/log.h"
#include "ipmi_redis.h"
#include "publisher/pass_status.h"
#include "publisher/republish.h"
#include "publisher/stages.h"
#include "publisher/task.h"
#include "store/batch.h"
#include "store/command.h"

namespace ipmi_redis::publisher {

namespace {

// run_id is 40 hex characters.
constexpr std::size_t kRunIdSize = 41;
char last_run_id[kRunIdSize];
// A write of "PLATFORM:MAX_PWM_OUTPUTS" reached the store since it was last
// found restarted or emptied.
bool pwm_limit_written;

// The run_id field of an INFO server text, empty when there is none.
std::string_view run_id_of(std::string_view info) {
    constexpr std::string_view kField = "run_id:";
    std::size_t at = info.find(kField);
    // The field starts a line.
    while (at != std::string_view::npos && at != 0 && info[at - 1] != '\n') {
        at = info.find(kField, at + 1);
    }
    if (at == std::string_view::npos) return {};
    std::string_view value = info.substr(at + kField.size());
    value = value.substr(0, value.find_first_of("\r\n"));
    return value.size() < kRunIdSize ? value : std::string_view();
}

}  // namespace

void check_store_identity(redisContext *context) {
    if (pwm_limit_in_store()) pwm_limit_written = true;
    const bool probe = pwm_limit_written;
    store::QueryBatch reads(context);
    reads.add("INFO server");
    if (probe) reads.add("EXISTS %s", "PLATFORM:MAX_PWM_OUTPUTS");
    const store::Reply info = reads.take(0);
    const store::Reply exists = probe ? reads.take(1) : store::Reply();
    const bool emptied =
        store::is_kind(exists.get(), store::Kind::kInteger) && exists->integer == 0;

    bool restarted = false;
    const std::string_view run_id = run_id_of(store::text(info.get()));
    // No answer: nothing known either way.
    if (!run_id.empty() && run_id != std::string_view(last_run_id)) {
        // What this process published before it first saw a run_id went to this store.
        restarted = last_run_id[0] != '\0';
        std::memcpy(last_run_id, run_id.data(), run_id.size());
        last_run_id[run_id.size()] = '\0';
    }
    // At the error level: whoever watches only the errors must see that the
    // store lost what was published, even though the pass mends it.
    if (restarted) {
        IDBG_LINUXAPP_DbgOut(log::kError,
                             "[%s:%d]Store restarted (run_id %s): publishing every sensor again",
                             log::kModule, 1947, last_run_id);
    } else if (emptied) {
        IDBG_LINUXAPP_DbgOut(
            log::kError,
            "[%s:%d]Store lost its data (PLATFORM:MAX_PWM_OUTPUTS missing): publishing every "
            "sensor again",
            log::kModule, 1948);
    }
    if (!restarted && !emptied) return;
    pwm_limit_written = false;  // until this pass has written it again
    note_resync();
    republish_everything();
}

const char *store_run_id() {
    return last_run_id;
}

}  // namespace ipmi_redis::publisher
