// SPDX-License-Identifier: Apache-2.0
// Keeps a store that closes its socket from killing the host with SIGPIPE.
//
// The host owns the process's signal dispositions, so the library never
// touches the handler. Instead the writing thread blocks SIGPIPE for the
// duration of its store I/O; a SIGPIPE raised by that I/O stays pending on the
// thread and is consumed before the old mask comes back, and the write itself
// fails with EPIPE, which the client reports as a broken connection.
#pragma once

#include <signal.h>

namespace ipmi_redis::store {

class SigpipeGuard {
  public:
    SigpipeGuard() noexcept;
    ~SigpipeGuard();
    SigpipeGuard(const SigpipeGuard &) = delete;
    SigpipeGuard &operator=(const SigpipeGuard &) = delete;

  private:
    sigset_t old_mask_;
    bool was_pending_ = false;  // a SIGPIPE that was not ours stays pending
    bool blocked_ = false;
};

}  // namespace ipmi_redis::store
