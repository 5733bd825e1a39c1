// SPDX-License-Identifier: Apache-2.0
// The records the PCIe and Storage sections gather before they write.
//
// Both sections read every device first and write only once all reads are
// done, sorted by Name, so a failed section leaves nothing of itself in the
// report. The tables are far too large for a host thread's stack (about
// 1.2 MB together), so each run allocates them on the heap, zero-filled.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace ipmi_redis::inventory {

inline constexpr std::size_t kTableEntries = 256;
// Identifier buffers and the widest key segment: at most 511 characters.
inline constexpr std::size_t kIdentifierSize = 512;

struct pcie_entry {
    char name[512];
    char state[512];
    char manufacturer[256];
};

struct drive_entry {
    char name[512];
    char state[512];
    char serial_number[1024];
    char manufacturer[1024];
    char model[1024];
};

template <typename Entry>
struct EntryTable {
    Entry entries[kTableEntries];
    std::size_t count;

    bool full() const { return count >= kTableEntries; }
};

using PcieTable = EntryTable<pcie_entry>;
using DriveTable = EntryTable<drive_entry>;

// A zero-filled table of the run, or null when the memory is not there.
template <typename Table>
std::unique_ptr<Table> make_table() {
    return std::unique_ptr<Table>(new (std::nothrow) Table());
}

}  // namespace ipmi_redis::inventory
