// SPDX-License-Identifier: Apache-2.0
// Test support: runs RedisDBTask on a thread of its own for a bounded number
// of cycles.
//
// The task never returns, so the simulated select_sleep ends it: every sleep
// returns at once (after an optional callback on the task thread) and the
// sleep with number `exit_at_sleep` (counted from 0) ends the thread with
// pthread_exit. With a store that answers at once, sleep 0 is the wait
// before the first pass, so exit_at_sleep = N lets N passes run.
//
// A callback that must not run on the task thread uses on_main_thread():
// redis-server dies with the thread that started it, so a server (re)started
// for a test must be started by the test's main thread.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>

#include "ipmi_redis.h"
#include "sim_host.h"

namespace testsupport {

// Called on the task thread at each sleep, before it returns or ends.
using SleepCallback = std::function<void(int index, long sec, long usec)>;

namespace detail {

struct MainThreadJobs {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> job;
    bool task_ended = false;
};

inline MainThreadJobs &jobs() {
    static MainThreadJobs instance;
    return instance;
}

}  // namespace detail

// From a sleep callback: runs job on the thread inside run_task and waits.
inline void on_main_thread(std::function<void()> job) {
    detail::MainThreadJobs &jobs = detail::jobs();
    std::unique_lock<std::mutex> lock(jobs.mutex);
    jobs.job = std::move(job);
    jobs.changed.notify_all();
    jobs.changed.wait(lock, [&] { return !jobs.job; });
}

inline void run_task(int exit_at_sleep, SleepCallback on_sleep = {}, int32_t bmc_instance = 0) {
    detail::MainThreadJobs &jobs = detail::jobs();
    jobs.task_ended = false;
    int count = 0;
    sim::set_sleep_handler([&](long sec, long usec) {
        const int index = count++;
        if (on_sleep) on_sleep(index, sec, usec);
        if (index >= exit_at_sleep) {
            {
                std::lock_guard<std::mutex> lock(jobs.mutex);
                jobs.task_ended = true;
            }
            jobs.changed.notify_all();
            pthread_exit(nullptr);
        }
    });
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &RedisDBTask, &bmc_instance) != 0) {
        throw std::runtime_error("cannot start the task thread");
    }
    {
        std::unique_lock<std::mutex> lock(jobs.mutex);
        for (;;) {
            jobs.changed.wait(lock, [&] { return jobs.task_ended || jobs.job; });
            if (!jobs.job) break;
            std::function<void()> job = std::move(jobs.job);
            lock.unlock();
            try {
                job();
            } catch (const std::exception &error) {
                ADD_FAILURE() << "job for the main thread failed: " << error.what();
            }
            lock.lock();
            jobs.job = nullptr;
            jobs.changed.notify_all();
        }
    }
    pthread_join(thread, nullptr);
    sim::set_sleep_handler(nullptr);
}

}  // namespace testsupport
