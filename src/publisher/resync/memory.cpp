// SPDX-License-Identifier: Apache-2.0
// The one instance of resync's memory (memory.h), built at load and never
// destroyed (never_destroyed.h says why).
#include "publisher/resync/memory.h"

#include "publisher/never_destroyed.h"

namespace ipmi_redis::publisher {

namespace {
NeverDestroyed<ResyncMemory> g_instance;
}  // namespace

ResyncMemory &detail::g_resync_memory = g_instance.object;

}  // namespace ipmi_redis::publisher
