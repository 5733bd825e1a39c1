// SPDX-License-Identifier: Apache-2.0
// The memory of resync, not exported: the write epoch (write_epoch.cpp).
// Like the exported tables (pass/state.cpp), all of it is zero at load and
// is written only by the one publisher task; each group names the file that
// owns it, and no other file touches a group. The one instance is built at
// load and never destroyed (memory.cpp); reset_memory() (pass/memory.h) puts
// every room's memory back for a test fixture.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ipmi_redis::publisher {

// write_epoch.cpp: "<pid>-<microseconds>-<count>" with 64-bit numbers fits
// easily in a token. Tokens of this process differ only in their count.
inline constexpr std::size_t kTokenSize = 64;
struct WriteEpochMemory {
    uint64_t process_us;    // 0 until the first token is made
    uint64_t count;         // of the last token made
    char prefix[40];        // "<pid>-<microseconds>-", the process part
    char text[kTokenSize];  // the last token made
    bool opening_made;      // text is the pass's opening token, not yet sent
    // A reply to a write of a token has been read: from then on a token the
    // store should not hold is a loss.
    bool known;
    // The counts of the tokens the store may hold if it still holds every
    // write of this process: from `lowest` to `highest`. Every write after
    // the last answered one went unanswered (or was refused, which is
    // harmless to accept), so the counts form one range.
    uint64_t lowest;
    uint64_t highest;
    // The first write that got no reply since the last answered one; 0 for
    // none. It and every later one may still be applied after the next
    // answered write, and stay acceptable until the one after.
    uint64_t first_unanswered;
    // What the opening write of this pass found, and a loss the closing
    // write found (the store lost data inside the pass), for the next pass
    // to tell; 0 (kIntact) when none.
    uint8_t opening_verdict;
    uint8_t closing_verdict;
};

struct ResyncMemory {
    WriteEpochMemory write_epoch;
};

namespace detail {
extern ResyncMemory &g_resync_memory;
}  // namespace detail

inline ResyncMemory &resync_memory() {
    return detail::g_resync_memory;
}

}  // namespace ipmi_redis::publisher
