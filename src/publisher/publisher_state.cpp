// SPDX-License-Identifier: Apache-2.0
// The one instance of the publisher's unexported memory (publisher_state.h).
// Built at load, before any host call, and never destroyed: the task has no
// stop request, so a host that calls exit() does so while the task may be
// in a pass, using this memory; a destructor run by exit() would free it
// under the task. The process's end reclaims it instead.
#include "publisher/publisher_state.h"

#include <new>

namespace ipmi_redis::publisher {

namespace {
alignas(Memory) unsigned char g_storage[sizeof(Memory)];
}  // namespace

Memory &detail::g_memory = *new (g_storage) Memory();

void Memory::reset() {
    *this = Memory{};
}

}  // namespace ipmi_redis::publisher
