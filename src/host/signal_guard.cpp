// SPDX-License-Identifier: Apache-2.0
// Blocking a signal around the library's own I/O (see signal_guard.h).
#include "host/signal_guard.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace ipmi_redis::host {

namespace {

bool pending(int signal) {
    sigset_t set;
    sigemptyset(&set);
    return sigpending(&set) == 0 && sigismember(&set, signal) == 1;
}

}  // namespace

SignalGuard::SignalGuard(int signal) noexcept : signal_(signal) {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, signal_);
    sigemptyset(&old_mask_);
    blocked_ = pthread_sigmask(SIG_BLOCK, &block, &old_mask_) == 0;
    // Already blocked by the host: then a pending signal may be the host's.
    was_pending_ = blocked_ && sigismember(&old_mask_, signal_) == 1 && pending(signal_);
}

SignalGuard::~SignalGuard() {
    if (!blocked_) return;
    if (!was_pending_ && pending(signal_)) {
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal_);
        const timespec no_wait{0, 0};
        const int saved_errno = errno;
        while (sigtimedwait(&only, nullptr, &no_wait) == -1 && errno == EINTR) {
        }
        errno = saved_errno;
    }
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

}  // namespace ipmi_redis::host
