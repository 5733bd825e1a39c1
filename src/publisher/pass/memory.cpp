// SPDX-License-Identifier: Apache-2.0
// The one instance of the pass's memory (memory.h), built at load and never
// destroyed (never_destroyed.h says why).
#include "publisher/pass/memory.h"

#include "publisher/events/memory.h"
#include "publisher/never_destroyed.h"
#include "publisher/records/memory.h"
#include "publisher/reporting/memory.h"
#include "publisher/resync/memory.h"
#include "publisher/stages/memory.h"

namespace ipmi_redis::publisher {

namespace {
NeverDestroyed<PassMemory> g_instance;
}  // namespace

PassMemory &detail::g_pass_memory = g_instance.object;

void reset_memory() {
    pass_memory() = PassMemory{};
    resync_memory() = ResyncMemory{};
    stages_memory() = StagesMemory{};
    records_memory() = RecordsMemory{};
    reporting_memory() = ReportingMemory{};
    events_memory() = EventsMemory{};
}

}  // namespace ipmi_redis::publisher
