// SPDX-License-Identifier: Apache-2.0
// Keeps the signals that the library's own I/O can raise from killing the
// host: SIGPIPE when the store closes its socket, SIGXFSZ when a file write
// passes the process's file size limit (RLIMIT_FSIZE).
//
// The host owns the process's signal dispositions, so the library never
// touches the handler. Instead the writing thread blocks the signal for the
// duration of its I/O; a signal raised by that I/O stays pending on the
// thread and is consumed before the old mask comes back, and the write
// itself fails (EPIPE, EFBIG), which the caller reports as the failure it is.
#pragma once

#include <signal.h>

namespace ipmi_redis::host {

class SignalGuard {
  public:
    explicit SignalGuard(int signal) noexcept;
    ~SignalGuard();
    SignalGuard(const SignalGuard &) = delete;
    SignalGuard &operator=(const SignalGuard &) = delete;

  private:
    int signal_;
    sigset_t old_mask_;
    bool was_pending_ = false;  // a signal that was not ours stays pending
    bool blocked_ = false;
};

// Around store I/O.
class SigpipeGuard : public SignalGuard {
  public:
    SigpipeGuard() noexcept : SignalGuard(SIGPIPE) {}
};

// Around writes to the library's own files.
class FileSizeGuard : public SignalGuard {
  public:
    FileSizeGuard() noexcept : SignalGuard(SIGXFSZ) {}
};

}  // namespace ipmi_redis::host
