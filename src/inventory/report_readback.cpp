// SPDX-License-Identifier: Apache-2.0
// Reading the report back whole, checked against the file's size.
#include "inventory/report_readback.h"

#include <new>

#include "ipmi_redis.h"

namespace ipmi_redis::inventory {

int read_report_text(std::FILE *file, ReportText &text) {
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::printf("[Platform Integrity] Unable to get the platform integrity file size\n");
        return INVENTORY_OTHER;
    }
    // One byte more than the size: room for the NUL, and the way to notice a
    // file that yields more bytes than its size without storing past the end.
    const std::size_t capacity = static_cast<std::size_t>(size) + 1;
    text.bytes.reset(new (std::nothrow) char[capacity]);
    if (!text.bytes) {
        std::printf("[Platform Integrity] Memory allocation failed\n");
        return INVENTORY_OTHER;
    }
    std::size_t count = 0;
    while (count < capacity) {
        const std::size_t got = std::fread(text.bytes.get() + count, 1, capacity - count, file);
        if (got == 0) break;
        count += got;
    }
    if (count != static_cast<std::size_t>(size)) {
        std::printf(
            "[Platform Integrity] Error reading file completely,fileSize=%ld, bytesRead=%ld\n",
            size, static_cast<long>(count));
        return INVENTORY_LENGTH;
    }
    text.bytes[count] = '\0';
    text.size = count;
    return INVENTORY_OK;
}

}  // namespace ipmi_redis::inventory
