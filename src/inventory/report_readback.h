// SPDX-License-Identifier: Apache-2.0
// Reading the report back for its digest.
//
// The digest must describe exactly the bytes of the file, so the whole file
// is read into one buffer of its size plus one byte, and a file that yields
// fewer or more bytes than its size is refused rather than hashed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

namespace ipmi_redis::inventory {

// The report text as read back: size bytes and a terminating NUL.
struct ReportText {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
};

// Reads the open report file from its start to its end into text. Returns
// INVENTORY_OK, INVENTORY_LENGTH when the bytes read differ from the file's
// size, or INVENTORY_OTHER when the size is unknown or the buffer cannot be
// had; each failure is printed to standard output.
int read_report_text(std::FILE *file, ReportText &text);

}  // namespace ipmi_redis::inventory
