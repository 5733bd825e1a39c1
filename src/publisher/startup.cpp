// SPDX-License-Identifier: Apache-2.0
// Start-up of the publisher task: the polling interval, the thread's name
// and registration with the host's thread monitor, and the chassis and
// system identifiers.
//
// The store may come up after the host, so the interval is asked for up to
// 18 times, 10 seconds apart. A task that gets no usable interval still
// runs, at a fixed fallback pace, rather than spinning without a pause.
#include <pthread.h>
#include <sys/prctl.h>

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "host/log.h"
#include "ipmi_redis.h"
#include "publisher/task.h"
#include "store/command.h"
#include "store/connection.h"
#include "store/decimal.h"

namespace ipmi_redis::publisher {

namespace {

constexpr int kIntervalAttempts = 18;
constexpr long kAttemptWaitUsec = 10000000;

// Reads the interval. On success the connection that answered is left in
// `connection`; otherwise `connection` is empty and `interval` untouched.
bool read_interval(store::Connection &connection, int32_t &interval) {
    for (int attempt = 0; attempt < kIntervalAttempts; ++attempt) {
        connection = store::connect();
        if (store::usable(connection.get())) {
            const store::Reply reply =
                store::query(connection.get(), "GET Redfish:SensorPollingInterval");
            if (store::has_text(reply.get())) {
                const std::string_view stored = store::text(reply.get());
                interval = store::parse_decimal(stored);
                // Text that is no number is as good as none.
                if (!store::has_decimal_digits(stored)) interval = -1;
                return true;
            }
        }
        connection.reset();
        select_sleep(0, kAttemptWaitUsec);
    }
    return false;
}

void register_thread(int bmc_instance) {
    if (g_corefeatures.thread_monitor_switch != 1) return;
    const pthread_t self = pthread_self();
    for (int i = 0; i <= gthreadIndex; ++i) {
        if (pthread_equal(gthreadIDs[i], self) == 0) continue;
        ThreadMonitorHealth_T &entry = gthread_monitor_health[i];
        entry.monitored = 1;
        entry.instance = bmc_instance;
        std::snprintf(entry.thread_name, sizeof entry.thread_name, "%s", "RedisDBTask");
        return;
    }
}

// Copies the reply's text (at most 99 characters) into name, "Self" when
// there is none.
void take_identifier(char (&name)[IPMI_REDIS_NAME_LEN], const redisReply *reply) {
    std::snprintf(name, sizeof name, "%s", store::has_text(reply) ? reply->str : "Self");
}

}  // namespace

void start_task(TaskState &state) {
    store::Connection connection;
    int32_t interval = 0;
    const bool answered = read_interval(connection, interval);
    if (answered && interval == 0) {
        // 0 is how a configuration asks for the default pace (a pass that
        // never waits would hold the processor and sensor_mutex): not an
        // error, but worth a line, as the pace is not the stored one.
        IDBG_LINUXAPP_Runtime_DbgOut(log::kRuntime,
                                     "[%s:%d]Sensor polling interval 0: using the default of %d ms",
                                     log::kModule, 1966, kFallbackIntervalMs);
        interval = kFallbackIntervalMs;
    } else if (!answered || interval < 0) {
        IDBG_LINUXAPP_DbgOut(
            log::kError, "[%s:%d]Sensor polling interval unavailable or not positive, using %d ms",
            log::kModule, 1915, kFallbackIntervalMs);
        interval = kFallbackIntervalMs;
    }
    state.polling_interval = interval;

    prctl(PR_SET_NAME, "RedisDBTask", 0, 0, 0);
    Update_ThreadID(255);
    register_thread(state.bmc_instance);

    // Never reuse the connection an attempt gave up on; one fresh try.
    if (!answered) connection = store::connect();
    if (!store::usable(connection.get())) connection.reset();
    const store::Reply chassis = store::query(connection.get(), "GET ENV:ChassisSelf");
    take_identifier(env_chassis_name, chassis.get());
    const store::Reply systems = store::query(connection.get(), "GET ENV:SystemSelf");
    take_identifier(env_systems_name, systems.get());
}

void wait_interval(int32_t milliseconds) {
    const int64_t usec = static_cast<int64_t>(milliseconds) * 1000;
    if (usec <= INT32_MAX) {
        select_sleep(0, static_cast<long>(usec));
    } else {
        select_sleep(static_cast<long>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000);
    }
}

}  // namespace ipmi_redis::publisher
