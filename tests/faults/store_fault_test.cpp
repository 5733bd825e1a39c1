// SPDX-License-Identifier: Apache-2.0
// The publisher task, the inventory report and the background save against
// a store that fails: killed in the middle of a pass and started again,
// missing at start-up, refusing every write, or not serving its clients for
// longer than the library's command timeout.
//
// In every case the library must go on without crashing, wait no longer
// than its timeout for any one command, keep sensor_mutex only as long as
// that, and leave no connection open behind it (the server's client count
// returns to what it was; replies and memory are covered by ASan/LSan).
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "fault_fixture.h"

using testsupport::at_line;
using testsupport::logged;
using testsupport::on_main_thread;
using testsupport::run_task;
using Clock = std::chrono::steady_clock;

namespace {

// Counts the SDR lookups of the classification: with n threshold sensors,
// lookup k (from 0) is sensor k % n of pass k / n + 1.
std::atomic<int> g_lookups{0};

void count_lookups(std::function<void(int)> at_lookup) {
    g_lookups = 0;
    sim::set_get_sdr_observer([at_lookup](uint16_t, int) { at_lookup(g_lookups++); });
}

// The fixture's shared client, which reads the store back.
constexpr int kTestClient = 1;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

class StoreFault : public testsupport::FaultTest {};

TEST_F(StoreFault, ServerKilledInAPassIsReconnectedAndLaterChangesArePublished) {
    add_temperatures(4);
    // Passes 1 and 2 claim and publish; pass 3 loses the store at its third
    // sensor; pass 4 finds no socket; the store comes back empty before
    // pass 5, which publishes what changed since.
    count_lookups([&](int lookup) {
        if (lookup == 2 * 4 + 2) server().stop();
    });
    run_task(5, [&](int index, long, long) {
        if (index == 2) {
            for (int i = 0; i < 4; ++i) set_reading(i, static_cast<uint16_t>(60 + i));
        }
        if (index == 4) {
            on_main_thread([&] { server().start(); });
            set_reading(3, 90);
        }
    });
    // The broken pass went on to its end: the statistics logged each
    // missing reply; the pass without a store logged its connection error.
    for (int line : {1780, 1789, 1798}) EXPECT_EQ(logged(130, at_line(line)).size(), 1u) << line;
    EXPECT_EQ(logged(130, at_line(1944) + "Connection error: ").size(), 1u);
    // Pass 5 found a new store and published every sensor again, with the
    // readings it saw last.
    EXPECT_EQ(server().get(temperature_key(4)), "90.000000");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(server().get(temperature_key(i + 1)), std::to_string(60 + i) + ".000000") << i;
    }
    EXPECT_EQ(
        server().hget("Redfish:Chassis:Self:Power:PowerControl:0:PowerMetrics", "MinConsumedWatts"),
        "0");
    EXPECT_EQ(settle_clients(kTestClient), kTestClient);
}

TEST_F(StoreFault, StoreMissingThroughStartUpIsUsedOnceItComes) {
    add_temperatures(2);
    server().stop();
    sim::set_power_state(1);
    // Eighteen attempts fail (sleeps 0..17); the fallback pace follows and
    // the store appears during the wait before the second pass.
    run_task(18 + 4, [&](int index, long, long) {
        if (index == 18 + 1) on_main_thread([&] { server().start(); });
    });
    EXPECT_STREQ(env_chassis_name, "Self");
    EXPECT_EQ(logged(130, at_line(1944)).size(), 1u);  // the first pass
    EXPECT_EQ(server().get("Redfish:Chassis:Self:PowerState"), "On");
    EXPECT_EQ(server().get(temperature_key(1)), "41.000000");
    EXPECT_EQ(settle_clients(kTestClient), kTestClient);
}

TEST_F(StoreFault, StoreRefusingEveryWriteNeitherStopsTheTaskNorLeaksAConnection) {
    add_temperatures(3);
    sim::set_power_state(1);
    refuse_writes(true);
    int passes_made = 0;
    run_task(4, [&](int index, long, long) {
        passes_made = index;
        if (index == 3) refuse_writes(false);
    });
    EXPECT_EQ(passes_made, 4);
    // Nothing refused counted as published: the fourth pass wrote it all.
    EXPECT_EQ(server().get("Redfish:Chassis:Self:PowerState"), "On");
    EXPECT_EQ(server().get(temperature_key(3)), "43.000000");
    // Reads still work under the memory limit: the interval was read.
    EXPECT_TRUE(logged(130, at_line(1915)).empty());
    EXPECT_EQ(settle_clients(kTestClient), kTestClient);
}

TEST_F(StoreFault, HungStoreHoldsTheTaskThreadsSensorMutexNoLongerThanTheTimeout) {
    add_temperatures(3);
    constexpr int kPauseMs = 5000;
    Clock::time_point paused_at{};
    double pass_took = -1;
    // Inside the second pass's first per-sensor call (sensor_mutex held),
    // the store stops serving for five seconds.
    count_lookups([&](int lookup) {
        if (lookup == 3) {
            pause_clients(kPauseMs);
            paused_at = Clock::now();
        }
    });
    bool host_got_mutex = false;
    run_task(2, [&](int index, long, long) {
        if (index != 2) return;
        pass_took = seconds_since(paused_at);
        // The host can take the mutex at once: the task holds it no more.
        host_got_mutex = pthread_mutex_trylock(&g_BMCInfo[0].sensor_mutex) == 0;
        if (host_got_mutex) pthread_mutex_unlock(&g_BMCInfo[0].sensor_mutex);
    });
    EXPECT_TRUE(host_got_mutex);
    // The first command waited its 200 ms; the broken connection failed
    // every later one at once. Far below the pause, even under sanitizers.
    EXPECT_GE(pass_took, testsupport::kShortTimeoutMs / 1000.0 * 0.9);
    EXPECT_LT(pass_took, kPauseMs / 1000.0 / 2);
    EXPECT_EQ(logged(130, at_line(1780)).size(), 1u);
}

TEST_F(StoreFault, PausedStoreEndsTheInventoryReportAtTheTimeout) {
    server().command({"ZADD", "Redfish:Systems:Self:Processors:SortedIDs", "1", "CPU0"});
    const int baseline = other_clients();
    pause_clients(2000);
    const Clock::time_point start = Clock::now();
    const int result = QOR_PDK_parsePlatformInfoToFile();
    const double took = seconds_since(start);
    EXPECT_NE(result, INVENTORY_OK);
    EXPECT_LT(took, 1.5);
    unsigned char digest[16] = {};
    const Clock::time_point digest_start = Clock::now();
    EXPECT_NE(QOR_PDK_CalcCurrentPlatformMD5Hash(digest), INVENTORY_OK);
    EXPECT_LT(seconds_since(digest_start), 1.5);
    EXPECT_EQ(settle_clients(baseline), baseline);
}

TEST_F(StoreFault, SlowStoreWithinTheTimeoutStillGivesTheWholeReport) {
    setenv("IPMI_REDIS_STORE_TIMEOUT_MS", "5000", 1);
    pause_clients(300);
    EXPECT_EQ(QOR_PDK_parsePlatformInfoToFile(), INVENTORY_OK);
    struct stat info;
    EXPECT_EQ(stat(root().file("/tmp/QOR_platform_integrity.json").c_str(), &info), 0);
}

TEST_F(StoreFault, StorePausedDuringTheBackgroundSaveEndsTheWaitAndTouchesTheMarker) {
    server().set("unsaved", "change");
    const int baseline = other_clients();
    Clock::time_point start{};
    int sleeps = 0;
    // The first pause of the save wait: the store stops serving.
    sim::set_sleep_handler([&](long, long) {
        if (sleeps++ == 0) pause_clients(2000);
    });
    start = Clock::now();
    BGSAVE();
    const double took = seconds_since(start);
    sim::set_sleep_handler(nullptr);
    // One poll waited its timeout; the broken connection failed the rest.
    EXPECT_LT(took, 2.0);
    ASSERT_EQ(sim::touched_files().size(), 1u);
    EXPECT_EQ(sim::touched_files()[0], root().file("/var/_rediscoldreset"));
    EXPECT_EQ(settle_clients(baseline), baseline);
}

TEST_F(StoreFault, StoreThatStoppedAcceptingFailsTheConnectInsteadOfBlockingTheCallerThread) {
    // A listener that never accepts, its queue filled by earlier attempts
    // (a store that hangs while clients keep trying): the library's connect
    // must fail at once, not wait for a slot in the queue.
    server().stop();
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", root().socket().c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    std::vector<int> queued;
    for (int i = 0; i < 64; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        queued.push_back(fd);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) break;
    }
    ASSERT_EQ(errno, EAGAIN);  // the queue is full

    std::promise<int> result;
    std::future<int> done = result.get_future();
    std::thread caller([&result] { result.set_value(QOR_PDK_CheckInventoryDataStatus()); });
    const bool returned = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the connect blocked";
    if (returned) {
        caller.join();
        EXPECT_EQ(done.get(), INVENTORY_NO_STORE);
    } else {
        caller.detach();  // the process ends with the test
    }
    for (int fd : queued) close(fd);
    close(listener);
}
