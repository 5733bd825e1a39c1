// SPDX-License-Identifier: Apache-2.0
// The one instance of the publisher's unexported memory (publisher_state.h).
// A plain global: zero-initialised at load, before any host call.
#include "publisher/publisher_state.h"

#include <new>

namespace ipmi_redis::publisher {

Memory detail::g_memory;

void Memory::reset() {
    *this = Memory{};
}

}  // namespace ipmi_redis::publisher
