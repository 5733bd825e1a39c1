// SPDX-License-Identifier: Apache-2.0
// The one instance of reporting's memory (memory.h), built at load and never
// destroyed (never_destroyed.h says why).
#include "publisher/reporting/memory.h"

#include "publisher/never_destroyed.h"

namespace ipmi_redis::publisher {

namespace {
NeverDestroyed<ReportingMemory> g_instance;
}  // namespace

ReportingMemory &detail::g_reporting_memory = g_instance.object;

}  // namespace ipmi_redis::publisher
