// SPDX-License-Identifier: Apache-2.0
// Runs the body of an exported function so that no exception leaves the
// library. A forced unwind (pthread_exit or cancellation of the calling
// thread) is not an error and must go on unwinding, or the process aborts.
#pragma once

#include <cxxabi.h>

#include <utility>

namespace ipmi_redis {

// A forced unwind carries no exception object, so the reference its handler
// binds is null by design: the sanitizer's null check is off for these two
// functions, and they are kept out of line so it stays off.
template <typename Result, typename Body>
__attribute__((noinline, no_sanitize("null"))) Result guarded(Result on_exception,
                                                              Body &&body) noexcept(false) {
    try {
        return std::forward<Body>(body)();
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (...) {
        return on_exception;
    }
}

template <typename Body>
__attribute__((noinline, no_sanitize("null"))) void guarded_void(Body &&body) noexcept(false) {
    try {
        std::forward<Body>(body)();
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (...) {
    }
}

}  // namespace ipmi_redis
