// SPDX-License-Identifier: Apache-2.0
// The one instance of the stages' memory (memory.h), built at load and never
// destroyed (never_destroyed.h says why).
#include "publisher/stages/memory.h"

#include "publisher/never_destroyed.h"

namespace ipmi_redis::publisher {

namespace {
NeverDestroyed<StagesMemory> g_instance;
}  // namespace

StagesMemory &detail::g_stages_memory = g_instance.object;

}  // namespace ipmi_redis::publisher
