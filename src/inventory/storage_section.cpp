// SPDX-License-Identifier: Apache-2.0
// The Storage section: the drives of every storage resource of the system,
// all sorted together by Name. The storage resources themselves produce no
// entries.
//
// All drives are read before anything is written, so a failure leaves the
// report without any trace of the section. A read that got no reply (the
// connection broke) fails the section.
#include <cstdint>

#include "inventory/entry_order.h"
#include "inventory/glob_escape.h"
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

constexpr int kStorageSegment = 4;  // Redfish:Systems:Self:Storage:<id>:Name
constexpr int kDriveSegment = 6;    // ...:Storage:<id>:Drives:<id>:Name

constexpr Member kMembers[] = {
    {"Name", "Name"},
    {"Status:State", "State"},
    {"SerialNumber", "SerialNumber"},
    {"Manufacturer", "Manufacturer"},
    {"Model", "Model"},
};
constexpr std::size_t kMemberCount = sizeof kMembers / sizeof kMembers[0];

void read_drive(store::QueryBatch &reads, const char *storage, const char *drive) {
    reads.add(keys::kGetDriveName, kSelf, storage, drive);
    reads.add(keys::kGetDriveState, kSelf, storage, drive);
    reads.add(keys::kGetDriveSerialNumber, kSelf, storage, drive);
    reads.add(keys::kGetDriveManufacturer, kSelf, storage, drive);
    reads.add(keys::kGetDriveModel, kSelf, storage, drive);
}

// False when a read got no reply at all (see copy_value).
bool fill_drive(store::QueryBatch &reads, std::size_t index, drive_entry &entry) {
    return copy_value(entry.name, reads.take(5 * index).get()) &&
           copy_value(entry.state, reads.take(5 * index + 1).get()) &&
           copy_value(entry.serial_number, reads.take(5 * index + 2).get()) &&
           copy_value(entry.manufacturer, reads.take(5 * index + 3).get()) &&
           copy_value(entry.model, reads.take(5 * index + 4).get());
}

// Gathers the drives of one storage resource; false when the section fails.
bool gather_drives(redisContext *store, store::QueryBatch &reads, const char *storage,
                   DriveTable &table) {
    // The identifier is matched literally in the pattern; the GETs use it
    // as it is.
    char pattern[kEscapedIdentifierSize];
    escape_glob(storage, pattern);
    const store::Reply keys = store::query(store, keys::kKeysDriveNames, kSelf, pattern);
    if (!store::is_kind(keys.get(), store::Kind::kArray)) return false;
    char drive[kIdentifierSize] = {};
    for (std::size_t i = 0; i < store::elements(keys.get()); ++i) {
        const int found =
            extract_key_segment(drive, key_text(store::element(keys.get(), i)), kDriveSegment);
        if (found < 0) return false;
        if (found != 0) continue;
        // As for the PCIe devices: an incomplete list fails the section.
        if (table.full()) {
            std::printf("[Platform Integrity] Storage table full: more than %zu drives.\n",
                        kTableEntries);
            return false;
        }
        read_drive(reads, storage, drive);
        ++table.count;
    }
    return true;
}

void write_entry(std::FILE *report, const drive_entry &entry) {
    const char *values[kMemberCount] = {entry.name, entry.state, entry.serial_number,
                                        entry.manufacturer, entry.model};
    for (std::size_t i = 0; i < kMemberCount; ++i) {
        write_member(report, kMembers[i], i, kMemberCount, values[i]);
    }
}

}  // namespace

int write_storage_inventory(std::FILE *report, redisContext *store) {
    const store::Reply keys = store::query(store, keys::kKeysStorageNames, kSelf);
    if (!store::is_kind(keys.get(), store::Kind::kArray)) return -1;
    const auto table = make_table<DriveTable>();
    if (!table) {
        std::printf("[Platform Integrity] Memory allocation failed\n");
        return -1;
    }
    char storage[kIdentifierSize] = {};
    store::QueryBatch reads(store);
    for (std::size_t i = 0; i < store::elements(keys.get()); ++i) {
        const int found =
            extract_key_segment(storage, key_text(store::element(keys.get(), i)), kStorageSegment);
        if (found < 0) return -1;
        if (found != 0) continue;
        if (!gather_drives(store, reads, storage, *table)) return -1;
    }
    for (std::size_t i = 0; i < table->count; ++i) {
        if (!fill_drive(reads, i, table->entries[i])) return -1;
    }

    uint16_t order[kTableEntries];
    sort_entries(*table, order);
    std::fputs("\"Storage\":[", report);
    for (std::size_t i = 0; i < table->count; ++i) write_entry(report, table->entries[order[i]]);
    close_section(report, table->count > 0);
    return 0;
}

}  // namespace ipmi_redis::inventory
