// SPDX-License-Identifier: Apache-2.0
// The memory of records, not exported: the published marks of the change
// tables (republish.cpp) and the rolling audit (audit.cpp). Like the
// exported tables (pass/state.cpp), all of it is zero at load and is written
// only by the one publisher task; each group names the file that owns it,
// and no other file touches a group. The one instance is built at load and
// never destroyed (memory.cpp); reset_memory() (pass/memory.h) puts every
// room's memory back for a test fixture.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "ipmi_redis.h"
#include "publisher/rate_limit.h"
#include "publisher/records/audit.h"

namespace ipmi_redis::publisher {

// republish.cpp: whether an entry of a change table was ever published.
// Discrete entries are reachable by 8-bit sensor numbers only.
struct RepublishMemory {
    std::bitset<IPMI_REDIS_OLD_DATA_ENTRIES> threshold_published;
    std::bitset<256> discrete_published;
};

// audit.cpp: the rolling check of what the store holds.
struct AuditCheck {
    std::string keys[audit::kMaxKeys];
    int count;
    void *target;
    std::size_t size;
    audit::SameState same;
    audit::StillWritten still_written;  // null: always
    unsigned char unknown[8];
};
struct AuditMemory {
    bool read;             // the bound has been read from the environment
    int64_t bound_ms;      // 0: off
    int units;             // units numbered so far in this pass
    int last_units;        // units of the last pass
    int begin;             // first unit of this pass's slice
    int size;              // units in this pass's slice
    bool pass_unit_taken;  // the power unit of this pass was numbered
    timespec last_start;
    std::vector<AuditCheck> noted;  // by this pass, checked at the next one
    std::vector<AuditCheck> due;    // noted by the last pass, checked at this one
    Recurrence lines;
};

struct RecordsMemory {
    RepublishMemory republish;
    AuditMemory audit;
};

namespace detail {
extern RecordsMemory &g_records_memory;
}  // namespace detail

inline RecordsMemory &records_memory() {
    return detail::g_records_memory;
}

}  // namespace ipmi_redis::publisher
