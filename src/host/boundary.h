// Runs the body of an exported function so that no exception leaves the
// library. A forced unwind (pthread_exit or cancellation of the calling
// thread) is not an error and must go on unwinding, or the process aborts.
#pragma once

#include <cxxabi.h>

#include <utility>

namespace ipmi_redis {

template <typename Result, typename Body>
Result guarded(Result on_exception, Body &&body) noexcept(false) {
    try {
        return std::forward<Body>(body)();
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (...) {
        return on_exception;
    }
}

template <typename Body>
void guarded_void(Body &&body) noexcept(false) {
    try {
        std::forward<Body>(body)();
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (...) {
    }
}

}  // namespace ipmi_redis
