// SPDX-License-Identifier: Apache-2.0
// The publisher task under the tool (see pass_driver.h).
#include "driver/pass_driver.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <stdexcept>

#include "input/sensor_settings.h"
#include "sim_host.h"

namespace simtool {
namespace {

constexpr int kStopped = SIGUSR1;  // the task thread tells main it has parked

bool same(const old_data_entry &a, const old_data_entry &b) {
    return a.sensor_number == b.sensor_number && a.reading == b.reading &&
           a.severity == b.severity && a.published_level == b.published_level;
}

// Once the task has done what it was run for, its thread stays here: the
// library's task never returns, and its state lives until the process ends.
[[noreturn]] void park() {
    for (;;) pause();
}

sigset_t run_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, kStopped);
    return set;
}

}  // namespace

int published_sensors(const std::vector<old_data_entry> &threshold_before,
                      const std::vector<old_data_entry> &threshold_after, int positions,
                      const std::vector<old_data_entry> &discrete_before,
                      const std::vector<old_data_entry> &discrete_after) {
    int published = 0;
    const std::size_t n =
        std::min<std::size_t>(positions < 0 ? 0 : positions, threshold_after.size());
    for (std::size_t k = 0; k < n; ++k) {
        const old_data_entry &b = threshold_before[k];
        const old_data_entry &a = threshold_after[k];
        // A position taken over by another sensor publishes nothing.
        if (a.sensor_number != b.sensor_number) continue;
        const bool absence = a.published_level == 1 && b.published_level != 1;
        if (a.reading != b.reading || a.severity != b.severity || absence) ++published;
    }
    // A discrete sensor publishes into the entry of its number and records
    // its number there; entries the library only marks (to have their
    // sensors publish again) hold another number.
    for (std::size_t i = 0; i < discrete_after.size(); ++i) {
        if (discrete_after[i].sensor_number != i) continue;
        if (!same(discrete_before[i], discrete_after[i])) ++published;
    }
    return published;
}

PassDriver::PassDriver(const Library &library, Platform &platform, const Scenario &scenario,
                       RunOptions options, std::function<void(unsigned)> before_pass)
    : library_(library),
      platform_(platform),
      scenario_(scenario),
      options_(options),
      before_pass_(std::move(before_pass)) {}

void PassDriver::snapshot(std::vector<old_data_entry> &threshold,
                          std::vector<old_data_entry> &discrete) {
    threshold.assign(library_.threshold_old_data,
                     library_.threshold_old_data + IPMI_REDIS_OLD_DATA_ENTRIES);
    discrete.assign(library_.discrete_old_data,
                    library_.discrete_old_data + IPMI_REDIS_OLD_DATA_ENTRIES);
}

void PassDriver::apply_timeline(unsigned pass) {
    const std::vector<TimelineEvent> &timeline = scenario_.timeline;
    for (; next_event_ < timeline.size() && timeline[next_event_].pass <= pass; ++next_event_) {
        const TimelineEvent &event = timeline[next_event_];
        if (event.sensor) {
            const std::size_t index = resolve_sensor(platform_.sensors, event.sensor->ref);
            update_host_sensor(index,
                               [&](SensorRecord &r) { apply_settings(r, event.sensor->settings); });
        }
        if (event.power_state) sim::set_power_state(*event.power_state);
        if (event.identify) set_identify(*event.identify);
        set_dcmi(event.dcmi);
        for (const PsuEntry &psu : event.psus) sim::set_psu_info(psu.index, psu.info);
    }
}

void PassDriver::finish(int exit_code) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        exit_code_ = exit_code;
    }
    std::fflush(stdout);
    kill(getpid(), kStopped);
    park();
}

void PassDriver::on_sleep(long sec, long usec) {
    try {
        if (pass_ > 0) {
            std::vector<old_data_entry> threshold_after, discrete_after;
            snapshot(threshold_after, discrete_after);
            const double ms = std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - pass_start_)
                                  .count();
            const PassEnd end{
                pass_, std::chrono::system_clock::now(), ms,
                published_sensors(threshold_before_, threshold_after, *library_.sensor_count,
                                  discrete_before_, discrete_after),
                pass_started_};
            if (options_.report) {
                options_.report(end);
            } else {
                std::printf("pass %u: %d sensor%s published, %.1f ms\n", end.pass,
                            end.sensors_published, end.sensors_published == 1 ? "" : "s",
                            end.duration_ms);
            }
            std::fflush(stdout);
            if (options_.passes != 0 && pass_ >= options_.passes) finish(0);
        }
        ++pass_;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const auto interval = std::chrono::seconds(sec) + std::chrono::microseconds(usec);
            wake_.wait_for(lock, interval, [this] { return stop_; });
            if (stop_) {
                lock.unlock();
                finish(0);
            }
        }
        // The pass's time includes what it waits for before the walk: the
        // timeline and, live, every Get Sensor Reading of the BMC.
        pass_start_ = std::chrono::steady_clock::now();
        pass_started_ = std::chrono::system_clock::now();
        apply_timeline(pass_);
        if (before_pass_) before_pass_(pass_);
        {
            // Interrupted while reading: the pass would publish a part-read table.
            std::unique_lock<std::mutex> lock(mutex_);
            if (stop_) {
                lock.unlock();
                finish(0);
            }
        }
        snapshot(threshold_before_, discrete_before_);
        walk_seen_ = false;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "ipmi-redis-sim: pass %u: %s\n", pass_, error.what());
        finish(1);
    }
}

bool PassDriver::on_task_thread() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pthread_equal(pthread_self(), task_) != 0;
}

int PassDriver::run() {
    library_.need(library_.RedisDBTask, "RedisDBTask");
    // A pass may first mark every entry of the change tables so that all
    // sensors publish again (after a store restart); the tables are taken
    // again at the first SDR lookup of the walk, after that marking and
    // before any sensor publishes, so only what the walk wrote counts.
    sim::set_get_sdr_observer([this](uint16_t, int) {
        if (walk_seen_ || !on_task_thread()) return;
        walk_seen_ = true;
        snapshot(threshold_before_, discrete_before_);
    });
    sim::set_sleep_handler([this](long sec, long usec) {
        if (on_task_thread()) {
            on_sleep(sec, usec);
        } else {
            timespec delay{static_cast<time_t>(sec + usec / 1000000), (usec % 1000000) * 1000};
            while (nanosleep(&delay, &delay) == -1) {
            }
        }
    });

    // The task thread inherits the blocked set, so the signals reach only
    // the sigwait below.
    const sigset_t signals = run_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    static int instance = kInstance;
    {
        // The handler compares against task_, so it is set before the task
        // can reach its first wait.
        std::lock_guard<std::mutex> lock(mutex_);
        const int failed = pthread_create(&task_, nullptr, library_.RedisDBTask, &instance);
        if (failed != 0)
            throw std::runtime_error(std::string("cannot start RedisDBTask: ") +
                                     std::strerror(failed));
    }
    int signal = 0;
    sigwait(&signals, &signal);
    if (signal != kStopped) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (options_.interrupt) options_.interrupt();
        // A pass in progress ends first; the task parks at its next wait.
        sigset_t stopped;
        sigemptyset(&stopped);
        sigaddset(&stopped, kStopped);
        const auto patience = std::chrono::duration_cast<std::chrono::nanoseconds>(kPassPatience);
        const timespec wait{0, static_cast<long>(patience.count())};
        if (sigtimedwait(&stopped, nullptr, &wait) < 0) {
            std::fprintf(stderr,
                         "ipmi-redis-sim: the pass under way did not end within %lld ms; "
                         "leaving it unfinished\n",
                         static_cast<long long>(kPassPatience.count()));
            std::fflush(nullptr);
            _exit(signal == SIGINT ? 128 + SIGINT : 0);
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Interrupted from the terminal: the shell's convention, 128 + SIGINT.
    if (signal == SIGINT && exit_code_ == 0) return 128 + SIGINT;
    return exit_code_;
}

}  // namespace simtool
