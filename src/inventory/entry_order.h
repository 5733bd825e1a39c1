// SPDX-License-Identifier: Apache-2.0
// The order of PCIe devices and drives in the report: by Name, byte for
// byte as unsigned bytes, a text before any longer text that begins with it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "inventory/inventory_tables.h"

namespace ipmi_redis::inventory {

// Negative, zero or positive as a's Name sorts before, with or after b's.
template <typename Entry>
int compare_inventory_entries(const Entry &a, const Entry &b) {
    return std::strcmp(a.name, b.name);  // compares as unsigned char
}

// Fills order with the indices of the table's entries in report order.
// Entries of equal Name keep the order in which they were gathered. Only
// the small index array moves, never the large records.
template <typename Entry>
void sort_entries(const EntryTable<Entry> &table, uint16_t (&order)[kTableEntries]) {
    for (std::size_t i = 0; i < table.count; ++i) order[i] = static_cast<uint16_t>(i);
    std::sort(order, order + table.count, [&table](uint16_t a, uint16_t b) {
        const int by_name = compare_inventory_entries(table.entries[a], table.entries[b]);
        return by_name != 0 ? by_name < 0 : a < b;
    });
}

}  // namespace ipmi_redis::inventory
