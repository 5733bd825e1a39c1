// SPDX-License-Identifier: Apache-2.0
// The sections of the inventory report and the run that writes them.
//
// The report run opens the report file and one store connection and writes
// the CPU, Memory, PCIE and Storage sections in this order. Each section
// reads its resources below the literal system and chassis "Self".
#pragma once

#include <hiredis/hiredis.h>

#include <cstdio>

#include "inventory/report_file.h"

namespace ipmi_redis::inventory {

inline constexpr const char *kSelf = "Self";

// The PCIE section: 0 written, -1 failed (then nothing of it is written).
int write_pcie_inventory(std::FILE *report, redisContext *store);

// The Storage section: 0 written, -1 failed (then nothing of it is written).
int write_storage_inventory(std::FILE *report, redisContext *store);

// One whole report run; the result of QOR_PDK_parsePlatformInfoToFile.
// The caller holds the report file lock. When the run succeeds and written
// is given, the open report file is handed over, so that the digest reads
// back the very file that was written rather than whatever the path names
// by then.
int write_report(File *written = nullptr);

}  // namespace ipmi_redis::inventory
