// SPDX-License-Identifier: Apache-2.0
// The memory of the pass, not exported: the store this process last saw
// (store_identity.cpp) and the rate of "cannot connect" lines (task.cpp).
// Like the exported tables (pass/state.cpp), all of it is zero at load and
// is written only by the one publisher task; each group names the file that
// owns it, and no other file touches a group. The one instance is built at
// load and never destroyed (memory.cpp); reset_memory() (pass/memory.h) puts
// every room's memory back for a test fixture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "publisher/rate_limit.h"

namespace ipmi_redis::publisher {

// store_identity.cpp: the store this process last saw. run_id is 40 hex
// characters from a real store, but is compared as the bytes it holds
// (run_id_size of them), so that one holding a NUL byte is still the same
// run_id at the next pass.
inline constexpr std::size_t kRunIdSize = 41;
struct StoreIdentityMemory {
    char run_id[kRunIdSize];
    std::size_t run_id_size;
    bool evictions_known;
    uint64_t evicted_keys;
    bool separate_sections;  // the store takes one INFO section per command
    // The lines of the three signs: restart, data lost, eviction.
    Recurrence restart_lines;
    Recurrence lost_lines;
    Recurrence eviction_lines;
};

struct PassMemory {
    StoreIdentityMemory store_identity;
    // task.cpp: the rate of "cannot connect" lines.
    RateLimit connection_error_lines;
};

namespace detail {
extern PassMemory &g_pass_memory;
}  // namespace detail

inline PassMemory &pass_memory() {
    return detail::g_pass_memory;
}

// Every room's memory back to its load-time state. For test fixtures only:
// the publisher task must not be running.
void reset_memory();

}  // namespace ipmi_redis::publisher
