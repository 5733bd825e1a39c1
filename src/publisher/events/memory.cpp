// SPDX-License-Identifier: Apache-2.0
// The one instance of events's memory (memory.h), built at load and never
// destroyed (never_destroyed.h says why).
#include "publisher/events/memory.h"

#include "publisher/never_destroyed.h"

namespace ipmi_redis::publisher {

namespace {
NeverDestroyed<EventsMemory> g_instance;
}  // namespace

EventsMemory &detail::g_events_memory = g_instance.object;

}  // namespace ipmi_redis::publisher
