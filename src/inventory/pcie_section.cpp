// SPDX-License-Identifier: Apache-2.0
// The PCIE section: every PCIe device below the chassis, sorted by Name.
//
// All devices are read before anything is written, so a failure leaves the
// report without any trace of the section. A read that got no reply (the
// connection broke) fails the section, as do more devices than the table
// holds.
#include <cstdint>

#include "inventory/entry_order.h"
#include "inventory/inventory_tables.h"
#include "inventory/key_segment.h"
#include "inventory/keys.h"
#include "inventory/report_json.h"
#include "inventory/report_value.h"
#include "inventory/sections.h"
#include "store/batch.h"
#include "store/command.h"
#include "store/reply.h"

namespace ipmi_redis::inventory {

namespace {

constexpr int kDeviceSegment = 4;  // Redfish:Chassis:Self:PCIeDevices:<id>:Name

constexpr Member kMembers[] = {
    {"Name", "Name"},
    {"Status:State", "State"},
    {"Manufacturer", "Manufacturer"},
};
constexpr std::size_t kMemberCount = sizeof kMembers / sizeof kMembers[0];

void read_device(store::QueryBatch &reads, const char *device) {
    reads.add(keys::kGetPcieDeviceName, kSelf, device);
    reads.add(keys::kGetPcieDeviceState, kSelf, device);
    reads.add(keys::kGetPcieDeviceManufacturer, kSelf, device);
}

// False when a read got no reply at all (see copy_value).
bool fill_device(store::QueryBatch &reads, std::size_t index, pcie_entry &entry) {
    return copy_value(entry.name, reads.take(3 * index).get()) &&
           copy_value(entry.state, reads.take(3 * index + 1).get()) &&
           copy_value(entry.manufacturer, reads.take(3 * index + 2).get());
}

void write_entry(std::FILE *report, const pcie_entry &entry) {
    const char *values[kMemberCount] = {entry.name, entry.state, entry.manufacturer};
    for (std::size_t i = 0; i < kMemberCount; ++i) {
        write_member(report, kMembers[i], i, kMemberCount, values[i]);
    }
}

}  // namespace

int write_pcie_inventory(std::FILE *report, redisContext *store) {
    const store::Reply keys = store::query(store, keys::kKeysPcieDeviceNames, kSelf);
    if (!store::is_kind(keys.get(), store::Kind::kArray)) return -1;
    const auto table = make_table<PcieTable>();
    if (!table) {
        std::printf("[Platform Integrity] Memory allocation failed\n");
        return -1;
    }
    char device[kIdentifierSize] = {};
    store::QueryBatch reads(store);
    for (std::size_t i = 0; i < store::elements(keys.get()); ++i) {
        const int found =
            extract_key_segment(device, key_text(store::element(keys.get(), i)), kDeviceSegment);
        if (found < 0) return -1;
        if (found != 0) continue;
        // A report that leaves devices out is no record of the platform:
        // its digest would pass for the inventory's (and drop a device an
        // attacker's keys pushed out), so a full table fails the section.
        if (table->full()) {
            std::printf("[Platform Integrity] PCIE table full: more than %zu devices.\n",
                        kTableEntries);
            return -1;
        }
        read_device(reads, device);
        ++table->count;
    }
    for (std::size_t i = 0; i < table->count; ++i) {
        if (!fill_device(reads, i, table->entries[i])) return -1;
    }

    uint16_t order[kTableEntries];
    sort_entries(*table, order);
    std::fputs("\"PCIE\":[", report);
    for (std::size_t i = 0; i < table->count; ++i) write_entry(report, table->entries[order[i]]);
    close_section(report, table->count > 0);
    return 0;
}

}  // namespace ipmi_redis::inventory
