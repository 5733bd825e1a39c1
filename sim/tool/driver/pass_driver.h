// SPDX-License-Identifier: Apache-2.0
// Running the library's publisher task in the simulated host and following
// it pass by pass.
//
// The task waits one polling interval (select_sleep) at the start of every
// cycle, so the host's sleep handler, which runs on the task's thread
// between two passes, is where a pass ends and the next begins. There the
// driver reports the pass that ended, applies the scenario's timeline and
// the live readings for the next one, and waits the interval. The tables in
// which the library records what it last published, taken before the walk
// and after the pass, tell how many sensors a pass published.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>

#include "driver/host_setup.h"
#include "driver/library.h"
#include "input/scenario.h"

namespace simtool {

// What the driver knows of a pass once it has ended.
struct PassEnd {
    unsigned pass;
    std::chrono::system_clock::time_point time;  // when it ended
    double duration_ms;     // from the end of the wait: timeline, live reads and the pass
    int sensors_published;  // sensors whose change tables changed: what the library sent
    std::chrono::system_clock::time_point started{};  // when the wait before it ended
};

struct RunOptions {
    unsigned passes = 0;  // 0: until interrupted
    // Called on the task thread after each pass, while the task waits;
    // unset, the driver prints one line per pass. May throw: the run then
    // ends with the error.
    std::function<void(const PassEnd &)> report;
    // Called on the main thread when SIGINT or SIGTERM arrives, for a
    // source that reads the next pass's values to stop reading.
    std::function<void()> interrupt;
};

// How long an interrupted run waits for the pass under way to end.
constexpr std::chrono::milliseconds kPassPatience{500};

// Sensors a pass published, from the library's change tables before and
// after it: a threshold entry whose owner stayed and whose reading,
// severity or absence mark changed; a discrete entry that changed.
int published_sensors(const std::vector<old_data_entry> &threshold_before,
                      const std::vector<old_data_entry> &threshold_after, int positions,
                      const std::vector<old_data_entry> &discrete_before,
                      const std::vector<old_data_entry> &discrete_after);

class PassDriver {
  public:
    // before_pass, when set, runs on the task thread before every pass with
    // its number (the live source reads the BMC there).
    PassDriver(const Library &library, Platform &platform, const Scenario &scenario,
               RunOptions options, std::function<void(unsigned)> before_pass);

    // Starts the task and follows it until the passes are done or SIGINT or
    // SIGTERM arrives; gives the process's exit code (130 after SIGINT, 0
    // after SIGTERM, the orderly stop of a service). A pass that does not
    // end within kPassPatience of the signal (a request to a BMC gone
    // silent) is left unfinished: the process exits with that code at once.
    int run();

  private:
    void on_sleep(long sec, long usec);
    void apply_timeline(unsigned pass);
    void snapshot(std::vector<old_data_entry> &threshold, std::vector<old_data_entry> &discrete);
    [[noreturn]] void finish(int exit_code);
    bool on_task_thread();

    const Library &library_;
    Platform &platform_;
    const Scenario &scenario_;
    RunOptions options_;
    std::function<void(unsigned)> before_pass_;

    pthread_t task_{};
    unsigned pass_ = 0;  // the pass running or about to run; 0 before the first wait
    std::size_t next_event_ = 0;
    std::chrono::steady_clock::time_point pass_start_;
    std::chrono::system_clock::time_point pass_started_;
    std::vector<old_data_entry> threshold_before_, discrete_before_;
    bool walk_seen_ = false;  // the pass's first SDR lookup has happened

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    int exit_code_ = 0;
};

}  // namespace simtool
