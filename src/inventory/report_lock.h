// SPDX-License-Identifier: Apache-2.0
// The library's own lock on the report file.
//
// The host may call the report writer directly on one thread while a digest
// run on another rewrites and reads back the same file. Holding this lock
// from the opening of the file for writing to the end of the digest's
// reading back makes every digest hash one whole report. It is not exported
// and nothing outside the inventory takes it; the digest takes it after its
// own mutex, never the other way round.
#pragma once

namespace ipmi_redis::inventory {

class ReportFileLock {
  public:
    ReportFileLock() noexcept;
    ~ReportFileLock();
    ReportFileLock(const ReportFileLock &) = delete;
    ReportFileLock &operator=(const ReportFileLock &) = delete;

  private:
    bool locked_;
};

}  // namespace ipmi_redis::inventory
