// SPDX-License-Identifier: Apache-2.0
// The sections of the inventory report and the run that writes them.
//
// The report run opens the report file and one store connection and writes
// the CPU, Memory, PCIE and Storage sections in this order. Each section
// reads its resources below the literal system and chassis "Self".
#pragma once

#include <hiredis/hiredis.h>

#include <cstdio>

namespace ipmi_redis::inventory {

inline constexpr const char *kSelf = "Self";

// The PCIE section: 0 written, -1 failed (then nothing of it is written).
int write_pcie_inventory(std::FILE *report, redisContext *store);

// The Storage section: 0 written, -1 failed (then nothing of it is written).
int write_storage_inventory(std::FILE *report, redisContext *store);

// One whole report run; the result of QOR_PDK_parsePlatformInfoToFile.
// The caller holds the report file lock.
int write_report();

}  // namespace ipmi_redis::inventory
