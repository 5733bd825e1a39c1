// SPDX-License-Identifier: Apache-2.0
// The report file lock: a statically initialised mutex, zero at load.
#include "inventory/report_lock.h"

#include <pthread.h>

namespace ipmi_redis::inventory {

namespace {
pthread_mutex_t report_file_mutex = PTHREAD_MUTEX_INITIALIZER;
}

// A default mutex locked by a thread that does not hold it cannot fail; if
// it ever did, the run goes on unserialised rather than not at all.
ReportFileLock::ReportFileLock() noexcept : locked_(pthread_mutex_lock(&report_file_mutex) == 0) {}

ReportFileLock::~ReportFileLock() {
    if (locked_) pthread_mutex_unlock(&report_file_mutex);
}

}  // namespace ipmi_redis::inventory
