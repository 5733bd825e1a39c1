// SPDX-License-Identifier: Apache-2.0
// The memory of reporting, not exported: the pass status counters
// (pass_status.cpp) and the task's failure log (failure_log.cpp). Like the
// exported tables (pass/state.cpp), all of it is zero at load and is written
// only by the one publisher task; each group names the file that owns it,
// and no other file touches a group. The one instance is built at load and
// never destroyed (memory.cpp); reset_memory() (pass/memory.h) puts every
// room's memory back for a test fixture.
#pragma once

#include <cstdint>
#include <ctime>

#include "publisher/rate_limit.h"
#include "publisher/reporting/failure_log.h"
#include "store/key.h"

namespace ipmi_redis::publisher {

// pass_status.cpp: the counters of the pass status and its key.
enum class StatusKeyState : uint8_t { kUnread, kNone, kSet };
struct PassStatusMemory {
    uint64_t passes;
    uint64_t publications;
    uint64_t failed_publications;
    uint64_t reconnects;
    uint64_t resyncs;
    uint64_t resyncs_by[3];  // by ResyncCause
    uint64_t audit_republished;
    uint64_t refused_commands;
    // When the last resync, refusal and reconnect were noted (CLOCK_REALTIME);
    // zero while there was none.
    timespec last_resync;
    timespec last_refusal;
    timespec last_reconnect;
    uint32_t sensors_walked;  // this pass
    // The last pass ended without a usable connection, and no pass has
    // kept one to its end since.
    bool connection_lost;
    StatusKeyState key_state;
    store::KeyBuffer key;
};

struct ReportingMemory {
    PassStatusMemory pass_status;
    // failure_log.cpp: the task's log of failed publications.
    FailureLog task_failures;
};

namespace detail {
extern ReportingMemory &g_reporting_memory;
}  // namespace detail

inline ReportingMemory &reporting_memory() {
    return detail::g_reporting_memory;
}

}  // namespace ipmi_redis::publisher
