// SPDX-License-Identifier: Apache-2.0
// Start-up of RedisDBTask: the interval read with its retries, the thread's
// name and registration, the identifiers, and the pace of the loop.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ipmi_redis.h"
#include "sim_logs.h"
#include "store_test.h"
#include "task_runner.h"

using testsupport::at_line;
using testsupport::logged;
using testsupport::run_task;

namespace {

// In microseconds, so 10 s: the wait expected after each failed attempt to read the interval.
constexpr long kAttemptWait = 10000000;
const std::string kFallbackLine =
    at_line(1915) + "Sensor polling interval unavailable or outside 1..86400000 ms, using 1000 ms";

// Flattens the simulated sleeps to (sec, usec) pairs in the order they were asked for, so one
// comparison checks their number, order and lengths.
std::vector<std::pair<long, long>> recorded_sleeps() {
    std::vector<std::pair<long, long>> out;
    for (const sim::Sleep &sleep : sim::sleeps()) out.emplace_back(sleep.sec, sleep.usec);
    return out;
}

// The counter is cumulative, so only the difference of two readings means anything. stoll stops at
// the first character that is not a digit, so the rest of the INFO text after the number needs no
// trimming.
long long connections_received(testsupport::RedisServer &server) {
    testsupport::ReplyPtr info = server.command({"INFO", "stats"});
    const std::string text(info->str, info->len);
    const std::string field = "total_connections_received:";
    return std::stoll(text.substr(text.find(field) + field.size()));
}

}  // namespace

// Adds no set-up of its own: the interval is read during start-up, so each test has to store it,
// or leave it out, before the task reads it.
class TaskStartup : public testsupport::StoreTest {};

// Sleeps are numbered from 0. Attempts one and two fail and are followed by sleeps 0 and 1, the
// third attempt succeeds, and sleep 2 is the first wait of the loop, where the run ends.
TEST_F(TaskStartup, StoreAnsweringAtTheThirdAttemptAlsoGivesTheIdentifiers) {
    server().stop();
    long long before = 0, after = 0;
    std::string thread_name;
    run_task(2, [&](int index, long, long) {
        if (index == 1) {  // the second 10 s wait: the store comes up
            testsupport::on_main_thread([&] { server().start(); });
            server().set("Redfish:SensorPollingInterval", "5000");
            server().set("ENV:ChassisSelf", "Chassis_7");
            server().set("ENV:SystemSelf", "System_7");
            // Taken last, so connections made by the set-up above are already counted. This
            // callback runs on the task's own thread, so the task cannot connect before the
            // reading is done.
            before = connections_received(server());
        }
        if (index == 2) {  // the first interval wait
            after = connections_received(server());
            // Linux limits a thread name to 16 bytes with its terminator. pthread_self() names the
            // task here because the callback runs on its thread.
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            thread_name = name;
        }
    });
    // The stored 5000 ms is expected wholly in the microseconds field, not as 5 s.
    EXPECT_EQ(recorded_sleeps(), (std::vector<std::pair<long, long>>{
                                     {0, kAttemptWait}, {0, kAttemptWait}, {0, 5000000}}));
    EXPECT_STREQ(env_chassis_name, "Chassis_7");
    EXPECT_STREQ(env_systems_name, "System_7");
    EXPECT_EQ(after - before, 1);  // interval and identifiers on one connection
    EXPECT_EQ(thread_name, "RedisDBTask");
    EXPECT_EQ(sim::update_thread_id_calls(), 1);
    EXPECT_EQ(sim::last_update_thread_id_key(), 255);
    // The two failed attempts must leave no error line, since a later one succeeded.
    EXPECT_TRUE(logged(130, "").empty());
}

TEST_F(TaskStartup, IdentifiersDefaultToSelfAndKeepNinetyNineCharacters) {
    struct Case {
        const char *what;
        std::string chassis;  // "" : key missing
        std::string expected;
    } cases[] = {
        {"missing", "", "Self"},
        {"plain", "Rack_3", "Rack_3"},
        {"120 characters", std::string(120, 'x'), std::string(99, 'x')},
        {"blanks and percent kept", "a b %s", "a b %s"},
    };
    server().set("Redfish:SensorPollingInterval", "100");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the value of the preceding case would still be stored, and a case without a
        // key would not be tested.
        server().command({"DEL", "ENV:ChassisSelf", "ENV:SystemSelf"});
        if (!c.chassis.empty()) {
            server().set("ENV:ChassisSelf", c.chassis);
            server().set("ENV:SystemSelf", c.chassis);
        }
        // Ending at sleep 0 is enough: the interval is found at once, so the identifiers are set
        // before the first wait.
        run_task(0);
        EXPECT_EQ(std::string(env_chassis_name), c.expected);
        EXPECT_EQ(std::string(env_systems_name), c.expected);
    }
}

TEST_F(TaskStartup, ThreadMonitorEntryIsFilledOnlyWhenTheSwitchIsOne) {
    // The value 2 shows that the switch must equal one, not merely be non-zero.
    for (int sw : {1, 2, 0}) {
        SCOPED_TRACE("switch " + std::to_string(sw));
        // The round with switch 1 fills entry 2, which the later rounds expect to be empty.
        sim::reset();
        server().set("Redfish:SensorPollingInterval", "100");
        g_corefeatures.thread_monitor_switch = sw;
        // Two other threads come first, so the task is found at gthreadIndex itself.
        gthreadIDs[0] = gthreadIDs[1] = pthread_self();
        // The index names the last used slot: with 0 and 1 taken, the task goes into slot 2 and
        // the index ends at 2.
        gthreadIndex = 1;
        run_task(0, {}, 1);
        ASSERT_EQ(gthreadIndex, 2);
        for (int i = 0; i < 3; ++i) {
            const ThreadMonitorHealth_T &entry = gthread_monitor_health[i];
            const bool filled = sw == 1 && i == 2;
            EXPECT_EQ(entry.monitored, filled ? 1 : 0) << i;
            EXPECT_EQ(entry.instance, filled ? 1 : 0) << i;
            EXPECT_STREQ(entry.thread_name, filled ? "RedisDBTask" : "") << i;
        }
    }
}

// Milliseconds are turned into microseconds while the product fits a signed 32-bit integer:
// 2147483 gives 2147483000. For 2147484 the product would pass 2147483647, so the wait is split
// into 2147 s and 484000 us.
TEST_F(TaskStartup, IntervalSetsTheWaitAndBadValuesFallBackToOneSecond) {
    struct Case {
        const char *stored;
        long sec, usec;
        bool fallback;      // logged as an error
        bool zero = false;  // the default asked for: a runtime line, no error
    } cases[] = {
        {"5000", 0, 5000000, false},       {"  +250", 0, 250000, false},
        {"2147483", 0, 2147483000, false},  // the largest count that fits 32 bits
        {"2147484", 2147, 484000, false},  {"3000000", 3000, 0, false},
        {"86400000", 86400, 0, false},      // a day, the longest interval taken
        {"86400001", 0, 1000000, true},     // a day and a millisecond
        {"2147483647", 0, 1000000, true},   // the largest 32-bit count
        {"4294967297", 0, 1000000, true},   // wrapped to 1 ms once
        {"-4294967295", 0, 1000000, true},  // wrapped to 1 ms once
        {"0", 0, 1000000, false, true},    {" +0", 0, 1000000, false, true},
        {"-0", 0, 1000000, false, true},   {"-5", 0, 1000000, true},
        {"abc", 0, 1000000, true},         {"", 0, 1000000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        // Clears the sleeps and log lines of the preceding case, as the checks below compare
        // complete lists.
        sim::reset();
        server().set("Redfish:SensorPollingInterval", c.stored);
        // Two sleeps are recorded, 0 and 1, which shows that the wait stays the same from one pass
        // to the next.
        run_task(1);
        EXPECT_EQ(recorded_sleeps(),
                  (std::vector<std::pair<long, long>>{{c.sec, c.usec}, {c.sec, c.usec}}));
        EXPECT_EQ(logged(130, ""), c.fallback ? std::vector<std::string>{kFallbackLine}
                                              : std::vector<std::string>{});
        // A stored zero leads to the same 1000 ms as a bad value, but is reported under 135 and
        // must leave 130 empty.
        EXPECT_EQ(logged(135, at_line(1966)),
                  c.zero ? std::vector<std::string>{at_line(1966) +
                                                    "Sensor polling interval 0: using the "
                                                    "default of 1000 ms"}
                         : std::vector<std::string>{});
    }
}

TEST_F(TaskStartup, EighteenFailedAttemptsReadTheIdentifiersOnAFreshConnection) {
    // The store is up but holds no interval: every attempt fails.
    server().set("ENV:ChassisSelf", "Chassis_9");
    run_task(18);
    const auto sleeps = recorded_sleeps();
    // Stops the test here if sleeps are missing, because the checks below index up to 18.
    ASSERT_EQ(sleeps.size(), 19u);
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(sleeps[i], (std::pair<long, long>{0, kAttemptWait})) << i;
    // Sleeps 0 to 17 follow the eighteen failed attempts; number 18 is the first wait at the
    // fallback of 1000 ms.
    EXPECT_EQ(sleeps[18], (std::pair<long, long>{0, 1000000}));
    EXPECT_STREQ(env_chassis_name, "Chassis_9");
    // Only the chassis key was stored, so each identifier takes its default independently of the
    // other.
    EXPECT_STREQ(env_systems_name, "Self");
    EXPECT_EQ(logged(130, ""), std::vector<std::string>{kFallbackLine});
}

TEST_F(TaskStartup, WithoutAStoreTheTaskKeepsSelfAndRunsAtTheFallbackPace) {
    server().stop();
    run_task(18);
    const auto sleeps = recorded_sleeps();
    ASSERT_EQ(sleeps.size(), 19u);
    EXPECT_EQ(sleeps[18], (std::pair<long, long>{0, 1000000}));
    EXPECT_STREQ(env_chassis_name, "Self");
    EXPECT_STREQ(env_systems_name, "Self");
    // One line for the whole start-up: neither the single attempts nor the failed identifier reads
    // add an error of their own.
    EXPECT_EQ(logged(130, ""), std::vector<std::string>{kFallbackLine});
}
