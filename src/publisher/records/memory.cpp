// SPDX-License-Identifier: Apache-2.0
// The one instance of records's memory (memory.h), built at load and never
// destroyed (never_destroyed.h says why).
#include "publisher/records/memory.h"

#include "publisher/never_destroyed.h"

namespace ipmi_redis::publisher {

namespace {
NeverDestroyed<RecordsMemory> g_instance;
}  // namespace

RecordsMemory &detail::g_records_memory = g_instance.object;

}  // namespace ipmi_redis::publisher
