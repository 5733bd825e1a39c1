// SPDX-License-Identifier: Apache-2.0
// A lock on one of the host's pthread mutexes (sensor_mutex, sdr_mutex, the
// digest mutex) that logs its failures in the host's words. The lock is
// released exactly once, on the path the caller chooses or when the scope
// ends; a mutex that could not be locked is never unlocked. Each caller
// names the message numbers it logs under, because the number tells which
// section of the library failed.
#pragma once

#include <pthread.h>
#include <unistd.h>

#include <cerrno>

#include "host/log.h"
#include "ipmi_redis_host.h"

namespace ipmi_redis::host {

class MutexLock {
  public:
    // Locks the mutex. A failure is logged as "Error acquiring mutex" under
    // lock_failed; the caller sees it through held() and adds its own words.
    MutexLock(pthread_mutex_t &mutex, int lock_failed, int unlock_failed)
        : mutex_(mutex), unlock_failed_(unlock_failed) {
        const int error = pthread_mutex_lock(&mutex_);
        held_ = error == 0;
        if (!held_) {
            // pthread calls return their error rather than set errno; the
            // message's errno is made to tell it.
            errno = error;
            IPMI_REDIS_LOG_ERROR(lock_failed, "Error acquiring mutex in Thread ID %d Errno:%d\n",
                                 static_cast<int>(getpid()), error);
        }
    }
    ~MutexLock() { release(); }
    MutexLock(const MutexLock &) = delete;
    MutexLock &operator=(const MutexLock &) = delete;

    bool held() const { return held_; }

    // The message number a failed unlock is logged under from here on, for
    // sections that tell where they ended.
    void ends_at(int unlock_failed) { unlock_failed_ = unlock_failed; }

    // Unlocks now. False when the host's unlock failed (logged as "Error in
    // releasing mutex"); true when it succeeded or nothing was held.
    bool release() {
        if (!held_) return true;
        held_ = false;
        if (pthread_mutex_unlock(&mutex_) == 0) return true;
        IPMI_REDIS_LOG_ERROR(unlock_failed_, "Error in releasing mutex in Thread ID %d\n",
                             static_cast<int>(getpid()));
        return false;
    }

  private:
    pthread_mutex_t &mutex_;
    int unlock_failed_;
    bool held_ = false;
};

}  // namespace ipmi_redis::host
