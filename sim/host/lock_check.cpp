// SPDX-License-Identifier: Apache-2.0
// Lock-check mode of the simulated host (see lock_check.h).
#include "lock_check.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim_host.h"

namespace sim::lock_check {

namespace {

std::atomic<pid_t> task_thread{0};
std::atomic<bool> paused{false};

pid_t this_thread() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

bool owns(const pthread_mutex_t &mutex) {
    return mutex.__data.__owner == this_thread();
}

[[noreturn]] void violated(const char *function, int instance, const char *what) {
    std::fprintf(stderr, "sim host lock check: %s (instance %d) called %s\n", function, instance,
                 what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

bool enabled() {
    static const bool on = [] {
        const char *value = std::getenv("IPMI_REDIS_SIM_LOCK_CHECK");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return on && !paused.load();
}

void pause(bool pause_checks) {
    paused.store(pause_checks);
}

void note_task_thread() {
    task_thread.store(this_thread());
}

void expect(const char *function, int instance, Held held) {
    if (!enabled()) return;
    const bool on_task = task_thread.load() == this_thread();
    bool sdr = false, sensor = false;
    for (int i = 0; i < kInstances; ++i) {
        if (instance >= 0 && i != instance) continue;
        sdr |= owns(g_BMCInfo[i].sdr_mutex);
        sensor |= owns(g_BMCInfo[i].sensor_mutex);
    }
    // Another instance's mutex is never the library's to hold here.
    if (instance >= 0) {
        for (int i = 0; i < kInstances; ++i) {
            if (i != instance && (owns(g_BMCInfo[i].sdr_mutex) || owns(g_BMCInfo[i].sensor_mutex)))
                violated(function, instance, "holding another instance's mutex");
        }
    }
    switch (held) {
        case Held::kNone:
            if (sdr || sensor) violated(function, instance, "with an instance mutex held");
            break;
        case Held::kSdr:
            if (!sdr) violated(function, instance, "without sdr_mutex");
            if (on_task && !sensor)
                violated(function, instance, "on the task without sensor_mutex");
            break;
        case Held::kSensorOnly:
            if (sdr) violated(function, instance, "with sdr_mutex held");
            if (on_task && !sensor)
                violated(function, instance, "on the task without sensor_mutex");
            break;
        case Held::kSensorMaybe:
            if (sdr) violated(function, instance, "with sdr_mutex held");
            break;
    }
}

}  // namespace sim::lock_check
