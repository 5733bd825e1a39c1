// SPDX-License-Identifier: Apache-2.0
// QOR_PDK_parsePlatformInfoToFile: the inventory report run.
//
// Writes the report file as one JSON object on one line: the CPU, Memory,
// PCIE and Storage arrays in this order, no white space, no final line end.
// The digest hashes the file byte for byte, so every byte here counts. A run
// that fails part-way leaves what it wrote so far; the next run truncates.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "host/boundary.h"
#include "host/paths.h"
#include "host/signal_guard.h"
#include "inventory/keys.h"
#include "inventory/report_file.h"
#include "inventory/report_json.h"
#include "inventory/report_lock.h"
#include "inventory/report_value.h"
#include "inventory/sections.h"
#include "ipmi_redis.h"
#include "store/batch.h"
#include "store/command.h"
#include "store/connection.h"
#include "store/reply.h"

namespace ipmi_redis::inventory {

namespace {

constexpr Member kCpuMembers[] = {
    {"Name", "Name"},
    {"Status:State", "State"},
    {"Manufacturer", "Manufacturer"},
    {"ProcessorId:ProtectedIdentificationNumber", "ProtectedIdentificationNumber"},
};

constexpr Member kMemoryMembers[] = {
    {"Name", "Name"},
    {"Status:State", "State"},
    {"Manufacturer", "Manufacturer"},
    {"SerialNumber", "SerialNumber"},
    {"PartNumber", "PartNumber"},
};

// Writes one entry per member of the sorted set, each value read and written
// in member order. False when the set cannot be read, or when a value read
// got no reply at all (the connection broke): a value the run could not
// read is not one that is missing, and writing "NA" for it would give a
// report, and a digest, of an inventory the platform does not have. As for
// a failed PCIe or Storage section, nothing of the section is then written.
template <std::size_t count>
bool write_listed_section(std::FILE *report, redisContext *store, const store::Reply &list,
                          const char *opener, const Member (&members)[count]) {
    if (!store::is_kind(list.get(), store::Kind::kArray)) return false;
    const std::size_t resources = store::elements(list.get());
    store::QueryBatch reads(store);
    for (std::size_t r = 0; r < resources; ++r) {
        const redisReply *resource = store::element(list.get(), r);
        const char *prefix = store::is_value(resource) ? resource->str : "";
        for (std::size_t m = 0; m < count; ++m)
            reads.add("GET %s:%s", prefix, members[m].key_suffix);
    }
    std::vector<store::Reply> values;
    values.reserve(reads.size());
    for (std::size_t k = 0; k < reads.size(); ++k) {
        values.push_back(reads.take(k));
        if (!values.back()) return false;
    }
    std::fputs(opener, report);
    std::size_t k = 0;
    for (std::size_t r = 0; r < resources; ++r) {
        for (std::size_t m = 0; m < count; ++m) {
            write_member(report, members[m], m, count, report_value(values[k++].get()));
        }
    }
    close_section(report, resources > 0);
    return true;
}

bool write_cpu_section(std::FILE *report, redisContext *store) {
    return write_listed_section(report, store, store::query(store, keys::kRangeProcessorIds, kSelf),
                                "\"CPU\":[", kCpuMembers);
}

bool write_memory_section(std::FILE *report, redisContext *store) {
    return write_listed_section(report, store, store::query(store, keys::kRangeMemoryIds, kSelf),
                                "\"Memory\":[", kMemoryMembers);
}

}  // namespace

int write_report(File *written) {
    // Declared before the file, so that the writes of its closing (a run that
    // ends early flushes what it wrote) are guarded too: a write past the
    // file size limit fails the run instead of ending the host.
    const host::FileSizeGuard guard;
    const paths::Path path = paths::resolve(paths::kReport);
    const char *refused = nullptr;
    struct stat before {};
    const bool existed = lstat(path.c_str(), &before) == 0;
    File report = create_file(path.c_str(), &refused, files::ReadBack::kYes);
    if (!report) {
        std::printf("[Platform Integrity] opening file(%s) fail.\n", path.c_str());
        print_refusal(path.c_str(), refused);
        return INVENTORY_FILE_OPEN;
    }
    const store::Connection connection = store::connect();
    redisContext *store = connection.get();
    if (!store::usable(store)) {
        std::printf("[Platform Integrity] Redis DB Connect Failed:%s\n", store::error_text(store));
        // Nothing was written: a file this run created goes again, rather
        // than an empty report standing where there was none.
        if (!existed) {
            report.reset();
            unlink(path.c_str());
        }
        return INVENTORY_NO_STORE;
    }
    std::FILE *file = report.get();
    std::fputc('{', file);
    if (!write_cpu_section(file, store)) {
        std::printf("[Platform Integrity] Get CPU info Failed.\n");
        return INVENTORY_CPU;
    }
    std::fputc(',', file);
    if (!write_memory_section(file, store)) {
        std::printf("[Platform Integrity] Get Memory info Failed.\n");
        return INVENTORY_MEMORY;
    }
    std::fputc(',', file);
    if (write_pcie_inventory(file, store) != 0) {
        std::printf("[Platform Integrity] Get PCIE info Failed.\n");
        return INVENTORY_PCIE;
    }
    std::fputc(',', file);
    if (write_storage_inventory(file, store) != 0) {
        std::printf("[Platform Integrity] Get Storage info Failed.\n");
        return INVENTORY_STORAGE;
    }
    std::fputc('}', file);
    // A report cut short by a full or failing file system must not count as
    // written: the digest would hash and store the truncated text as the
    // platform's integrity record.
    if (std::fflush(file) != 0 || std::ferror(file) != 0) {
        std::printf("[Platform Integrity] writing file(%s) fail.\n", path.c_str());
        return INVENTORY_OTHER;
    }
    if (written != nullptr) *written = std::move(report);
    return INVENTORY_OK;
}

}  // namespace ipmi_redis::inventory

extern "C" int QOR_PDK_parsePlatformInfoToFile(void) {
    return ipmi_redis::guarded(static_cast<int>(INVENTORY_OTHER), [] {
        const ipmi_redis::inventory::ReportFileLock lock;
        return ipmi_redis::inventory::write_report();
    });
}
