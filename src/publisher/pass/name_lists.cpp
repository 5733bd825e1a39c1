// SPDX-License-Identifier: Apache-2.0
// The three sensor-name lists the classification matches SDR names against.
//
// Each list is read from its store set until the set answers with at least
// one member, then never again. A pass reads them in its first round trip,
// with the store identity check (store_identity.cpp). A member names its sensor in its fifth
// colon-separated segment; each name is a zero-filled allocation of its own
// that lives as long as the task (the task never ends, so neither do they).
#include "publisher/pass/name_lists.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "host/log.h"
#include "ipmi_redis_host.h"
#include "publisher/keys.h"
#include "publisher/pass/task.h"
#include "publisher/segments.h"
#include "store/batch.h"
#include "store/command.h"

namespace ipmi_redis::publisher {

namespace {

// Lines logged for a slot left empty and for a name not copied whole.
struct ListLines {
    int empty_slot;
    int copy_failed;
};

// Fills the list from the members of a SMEMBERS reply. Members beyond the
// list's slots are ignored: the slot count is the classification's limit.
template <int Slots>
void fill_list(NameList<Slots> &list, const store::Reply &members, ListLines lines) {
    const std::size_t count = store::elements(members.get());
    if (count == 0) return;  // empty, missing or no reply: ask again next pass
    for (std::size_t k = 0; k < count && k < static_cast<std::size_t>(Slots); ++k) {
        const auto name = list_member_name(store::text(store::element(members.get(), k)));
        char *slot = name ? static_cast<char *>(std::calloc(name->size() + 1, 1)) : nullptr;
        if (slot == nullptr) {
            IPMI_REDIS_LOG_ERROR(lines.empty_slot, "!!-- Failed while doing calloc --!!");
            continue;
        }
        list.names[k] = slot;
        const int copied = std::snprintf(slot, name->size() + 1, "%.*s",
                                         static_cast<int>(name->size()), name->data());
        // A zero byte inside the member cuts the name short.
        if (copied != static_cast<int>(name->size())) {
            IPMI_REDIS_LOG_ERROR(lines.copy_failed, "!!-- Buffer OverFlow --!!");
        }
    }
    list.built = true;
}

}  // namespace

NameListReads add_name_list_reads(store::QueryBatch &reads, const TaskState &state) {
    NameListReads at;
    if (!state.cups.built) {
        at.cups = reads.size();
        reads.add("SMEMBERS %s", keys::kCupsSensors);
    }
    if (!state.nm_power.built) {
        at.nm_power = reads.size();
        reads.add("SMEMBERS %s", keys::kNodeManagerPowerSensors);
    }
    if (!state.nm_temp.built) {
        at.nm_temp = reads.size();
        reads.add("SMEMBERS %s", keys::kNodeManagerTempSensors);
    }
    return at;
}

void build_name_lists(store::QueryBatch &reads, const NameListReads &at, TaskState &state) {
    if (at.cups != NameListReads::kNotRead) {
        fill_list(state.cups, reads.take(at.cups),
                  {log::msg::kCupsSlotEmpty, log::msg::kCupsNameCut});
    }
    if (at.nm_power != NameListReads::kNotRead) {
        fill_list(state.nm_power, reads.take(at.nm_power),
                  {log::msg::kNmPowerSlotEmpty, log::msg::kNmPowerNameCut});
    }
    if (at.nm_temp != NameListReads::kNotRead) {
        fill_list(state.nm_temp, reads.take(at.nm_temp),
                  {log::msg::kNmTempSlotEmpty, log::msg::kNmTempNameCut});
    }
}

void build_name_lists(redisContext *context, TaskState &state) {
    store::QueryBatch reads(context);
    const NameListReads at = add_name_list_reads(reads, state);
    build_name_lists(reads, at, state);
}

}  // namespace ipmi_redis::publisher
