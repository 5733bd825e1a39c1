// Test support: runs RedisDBTask on a thread of its own for a bounded number
// of cycles.
//
// The task never returns, so the simulated select_sleep ends it: every sleep
// returns at once (after an optional callback on the task thread) and the
// sleep with number `exit_at_sleep` (counted from 0) ends the thread with
// pthread_exit. With a store that answers at once, sleep 0 is the wait
// before the first pass, so exit_at_sleep = N lets N passes run.
#pragma once

#include <pthread.h>

#include <functional>
#include <stdexcept>

#include "ipmi_redis.h"
#include "sim_host.h"

namespace testsupport {

// Called on the task thread at each sleep, before it returns or ends.
using SleepCallback = std::function<void(int index, long sec, long usec)>;

inline void run_task(int exit_at_sleep, SleepCallback on_sleep = {}, int32_t bmc_instance = 0) {
    int count = 0;
    sim::set_sleep_handler([&](long sec, long usec) {
        const int index = count++;
        if (on_sleep) on_sleep(index, sec, usec);
        if (index >= exit_at_sleep) pthread_exit(nullptr);
    });
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &RedisDBTask, &bmc_instance) != 0) {
        throw std::runtime_error("cannot start the task thread");
    }
    pthread_join(thread, nullptr);
    sim::set_sleep_handler(nullptr);
}

}  // namespace testsupport
