// Noticing that the store is no longer the one the publisher wrote to.
//
// The change tables (threshold_old_data, discrete_old_data) and the last
// published power and identify states describe what the store holds. When
// the store restarts empty, or from an older save, that description is
// wrong, and a sensor whose reading does not change would never be written
// again. Every start of a store gets a new run_id (INFO server), and a
// reload within the same server (DEBUG RELOAD, a replica resync) keeps it,
// so a changed run_id is the one sign that the store may have lost
// publications. The task asks for it once per pass; after a change it
// marks every entry so its sensor publishes again, as if nothing had been
// published before, and forces the power and identify states out.
#include <cstring>
#include <string_view>

#include "host/log.h"
#include "ipmi_redis.h"
#include "publisher/pass_status.h"
#include "publisher/stages.h"
#include "publisher/task.h"
#include "store/command.h"

namespace ipmi_redis::publisher {

namespace {

// run_id is 40 hex characters.
constexpr std::size_t kRunIdSize = 41;
char last_run_id[kRunIdSize];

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

// Marks every threshold entry so that its owner publishes its reading and
// health (or its absence) at its next handling: a reading and severity no
// threshold sensor reports, and a level that is neither the absence mark
// nor "health published". Entries keep their owners, so no sensor has to
// claim its position again.
void forget_threshold_publications() {
    for (old_data_entry &entry : threshold_old_data) {
        entry.reading = 0xFFFF;
        entry.severity = 0xFF;
        entry.published_level = 0;
    }
}

// A discrete entry is indexed by sensor number; one holding another number
// always differs, so its sensor publishes at its next handling.
void forget_discrete_publications() {
    for (std::size_t i = 0; i < IPMI_REDIS_OLD_DATA_ENTRIES; ++i) {
        discrete_old_data[i].sensor_number = static_cast<uint8_t>(i + 1);
    }
}

}  // namespace

void check_store_identity(redisContext *context) {
    const store::Reply info = store::query(context, "INFO server");
    const std::string_view run_id = run_id_of(store::text(info.get()));
    if (run_id.empty()) return;  // no answer: nothing known either way
    const bool first = last_run_id[0] == '\0';
    if (!first && run_id == std::string_view(last_run_id)) return;
    std::memcpy(last_run_id, run_id.data(), run_id.size());
    last_run_id[run_id.size()] = '\0';
    if (first) return;  // what this process published so far went to this store

    IDBG_LINUXAPP_Runtime_DbgOut(
        log::kRuntime, "[%s:%d]Store restarted (run_id %s): publishing every sensor again",
        log::kModule, 1947, last_run_id);
    note_resync();
    forget_threshold_publications();
    forget_discrete_publications();
    republish_power_and_identify();
}

const char *store_run_id() {
    return last_run_id;
}

}  // namespace ipmi_redis::publisher
