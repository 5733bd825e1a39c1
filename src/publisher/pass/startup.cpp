// SPDX-License-Identifier: Apache-2.0
// Start-up of the publisher task: the polling interval, the thread's name
// and registration with the host's thread monitor, and the chassis and
// system identifiers.
//
// The store may come up after the host, so the interval is asked for up to
// 18 times, 10 seconds apart. A task that gets no usable interval still
// runs, at a fixed fallback pace, rather than spinning without a pause.
// Only a stored string is an answer: a store still loading its dump answers
// "-LOADING ..." to every read, which is waited for like a store that is not
// up yet, and never taken as an interval or an identifier.
#include "publisher/pass/startup.h"

#include <pthread.h>
#include <sys/prctl.h>

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "host/log.h"
#include "host/log_text.h"
#include "ipmi_redis.h"
#include "publisher/keys.h"
#include "publisher/pass/task.h"
#include "store/command.h"
#include "store/connection.h"
#include "store/decimal.h"

namespace ipmi_redis::publisher {

namespace {

constexpr int kIntervalAttempts = 18;
constexpr long kAttemptWaitUsec = 10000000;
// An interval longer than a day is a corrupt value, not a wish.
constexpr int64_t kMaxIntervalMs = 86400000;

// The stored interval read as a decimal number the system's way: the
// number when it is within 0..kMaxIntervalMs, -1 when it is not or the text
// holds no digits. The digits are summed with a cap, so "4294967297" or
// "-4294967295" cannot wrap into a small interval. 0 is how a configuration
// asks for the default pace.
int32_t interval_in_range(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && store::is_c_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size() || text[i] < '0' || text[i] > '9') return -1;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > kMaxIntervalMs) return -1;
    }
    return negative && value != 0 ? -1 : static_cast<int32_t>(value);
}

// Reads the interval. On success the connection that answered is left in
// `connection`; otherwise `connection` is empty and `interval` untouched.
bool read_interval(store::Connection &connection, int32_t &interval) {
    for (int attempt = 0; attempt < kIntervalAttempts; ++attempt) {
        connection = store::connect();
        if (store::usable(connection.get())) {
            const store::Reply reply =
                store::query(connection.get(), "GET %s", keys::kSensorPollingInterval);
            if (store::is_value(reply.get())) {
                interval = interval_in_range(store::text(reply.get()));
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

// Whether the stored identifier can stand inside a key as one segment. An
// empty one gives keys such as "Redfish:Chassis::PowerState"; a NUL byte
// would cut it at the NUL into another chassis's name ("ab\0cd" is "ab"),
// and a ':' would split it into segments of their own.
bool key_segment(std::string_view text) {
    return !text.empty() && text.find('\0') == std::string_view::npos &&
           text.find(':') == std::string_view::npos;
}

// Copies the stored value (at most 99 characters) into name, "Self" when
// the reply is no value (missing, an error such as LOADING or WRONGTYPE) or
// a value no key can carry, which is logged.
void take_identifier(char (&name)[IPMI_REDIS_NAME_LEN], const char *key, const redisReply *reply) {
    const char *fallback = "Self";
    if (!store::is_value(reply)) {
        std::snprintf(name, sizeof name, "%s", fallback);
        return;
    }
    const std::string_view text = store::text(reply);
    if (!key_segment(text)) {
        log::EscapedText shown;
        IPMI_REDIS_LOG_ERROR(log::msg::kIdentifierRefused,
                             "%s \"%s\" cannot be part of a key (empty, or holding a NUL "
                             "byte or a ':'): using \"%s\"",
                             key, log::escaped(text, shown), fallback);
        std::snprintf(name, sizeof name, "%s", fallback);
        return;
    }
    std::snprintf(name, sizeof name, "%.*s", static_cast<int>(text.size()), text.data());
}

}  // namespace

void start_task(TaskState &state) {
    store::Connection connection;
    int32_t interval = 0;
    const bool answered = read_interval(connection, interval);
    if (answered && interval == 0) {
        // Not an error (a pass that never waits would hold the processor
        // and sensor_mutex, so 0 means the default), but worth a line, as
        // the pace is not the stored one.
        IPMI_REDIS_LOG_RUNTIME(log::msg::kIntervalZero,
                               "Sensor polling interval 0: using the default of %d ms",
                               kFallbackIntervalMs);
        interval = kFallbackIntervalMs;
    } else if (!answered || interval < 0) {
        IPMI_REDIS_LOG_ERROR(log::msg::kIntervalFallback,
                             "Sensor polling interval unavailable or outside 1..%ld ms, "
                             "using %d ms",
                             static_cast<long>(kMaxIntervalMs), kFallbackIntervalMs);
        interval = kFallbackIntervalMs;
    }
    state.polling_interval = interval;

    prctl(PR_SET_NAME, "RedisDBTask", 0, 0, 0);
    Update_ThreadID(255);
    register_thread(state.bmc_instance);

    // Never reuse the connection an attempt gave up on; one fresh try.
    if (!answered) connection = store::connect();
    if (!store::usable(connection.get())) connection.reset();
    const store::Reply chassis = store::query(connection.get(), "GET %s", keys::kChassisIdentifier);
    take_identifier(env_chassis_name, keys::kChassisIdentifier, chassis.get());
    const store::Reply systems = store::query(connection.get(), "GET %s", keys::kSystemIdentifier);
    take_identifier(env_systems_name, keys::kSystemIdentifier, systems.get());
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
