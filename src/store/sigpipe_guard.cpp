// SPDX-License-Identifier: Apache-2.0
// SIGPIPE blocking around store I/O (see sigpipe_guard.h).
#include "store/sigpipe_guard.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace ipmi_redis::store {

namespace {

bool sigpipe_pending() {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

SigpipeGuard::SigpipeGuard() noexcept {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    sigemptyset(&old_mask_);
    blocked_ = pthread_sigmask(SIG_BLOCK, &block, &old_mask_) == 0;
    // Already blocked by the host: then a pending SIGPIPE may be the host's.
    was_pending_ = blocked_ && sigismember(&old_mask_, SIGPIPE) == 1 && sigpipe_pending();
}

SigpipeGuard::~SigpipeGuard() {
    if (!blocked_) return;
    if (!was_pending_ && sigpipe_pending()) {
        sigset_t only_pipe;
        sigemptyset(&only_pipe);
        sigaddset(&only_pipe, SIGPIPE);
        const timespec no_wait{0, 0};
        const int saved_errno = errno;
        while (sigtimedwait(&only_pipe, nullptr, &no_wait) == -1 && errno == EINTR) {
        }
        errno = saved_errno;
    }
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

}  // namespace ipmi_redis::store
