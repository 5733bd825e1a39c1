// SPDX-License-Identifier: Apache-2.0
// The task publishing while other host threads use the library: accessor
// calls, inventory digests and status queries on their own connections, and
// the host's own scanning thread updating sensor records under sensor_mutex.
// Run under ThreadSanitizer as well (the name says "Concurrent").
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "demo_platform.h"
#include "ipmi_redis.h"
#include "store_test.h"
#include "task_runner.h"

using testsupport::StoreTest;

class TaskConcurrent : public StoreTest {};

TEST_F(TaskConcurrent, AccessorsDigestsAndHostScansWhileTheTaskPublishes) {
    sim::Population population;
    const sim::DemoStoreSeed seed = sim::load_demo_platform(population);
    for (const auto &[key, value] : seed.strings) server().set(key, value);
    for (const auto &[key, members] : seed.sets) {
        for (const std::string &member : members) server().sadd(key, member);
    }
    server().set("Redfish:SensorPollingInterval", "1");
    server().set("Redfish:AccountService:Accounts:7:MemberId", "7");

    std::atomic<bool> stop{false};
    std::atomic<int> accessor_rounds{0};
    std::atomic<int> digests_done{0};
    std::vector<std::thread> host_threads;
    // Other modules of the host, each through the accessors.
    for (int t = 0; t < 3; ++t) {
        host_threads.emplace_back([&, t] {
            const std::string key = "Test:Accessor:" + std::to_string(t);
            for (int i = 0; !stop.load(); ++i) {
                EXPECT_EQ(SetredisConnectonipmi(("SET " + key + " %d").c_str(),
                                                std::to_string(i).c_str(), "int"),
                          0);
                EXPECT_EQ(GetredisConnectonipmi(("GET " + key).c_str()), i);
                EXPECT_EQ(CheckUserExistInRedfish("7"), 1);
                ++accessor_rounds;
            }
        });
    }
    // The inventory side of the host.
    host_threads.emplace_back([&] {
        while (!stop.load()) {
            unsigned char digest[16];
            EXPECT_EQ(QOR_PDK_CalcCurrentPlatformMD5Hash(digest), 0);
            QOR_PDK_CheckInventoryInitializationStatus();
            ++digests_done;
        }
    });
    // The host's sensor scanning, which changes records only under
    // sensor_mutex. (The DCMI figures and identify fields are read by the
    // library without a lock by design, so this host leaves them alone.)
    host_threads.emplace_back([&] {
        BMCInfo_T &info = g_BMCInfo[0];
        for (unsigned scan = 1; !stop.load(); ++scan) {
            for (uint16_t i = 0; i < info.sensor_list_count; ++i) {
                SensorRecord &record = info.sensor_list_tag[i] == info.instance_tag
                                           ? info.sensor_table_2[info.sensor_list[i]]
                                           : info.sensor_table_1[info.sensor_list[i]];
                pthread_mutex_lock(&info.sensor_mutex);
                record.raw_reading = static_cast<uint16_t>(record.raw_reading ^ (scan & 1));
                record.severity = static_cast<uint8_t>(scan % 3);
                pthread_mutex_unlock(&info.sensor_mutex);
            }
        }
    });

    // Enough passes for every thread to have overlapped the walk several
    // times; the last sleeps wait for the other threads to get going.
    testsupport::run_task(40, [&](int index, long, long) {
        if (index > 30) {
            while (accessor_rounds.load() < 3 || digests_done.load() < 1) std::this_thread::yield();
        }
    });
    stop = true;
    for (std::thread &thread : host_threads) thread.join();

    EXPECT_FALSE(server().get("Redfish:Chassis:Self:Sensors:CPU_Power:Reading").empty());
    EXPECT_EQ(server().smembers("Redfish:Chassis:Self:PowerSubsystem:PowerSupplies").size(), 2u);
    EXPECT_FALSE(
        server()
            .hget("Redfish:Chassis:Self:Power:PowerControl:0:PowerMetrics", "MaxConsumedWatts")
            .empty());
    EXPECT_EQ(server().hget("Redfish:InventoryData:PostStatus:Checksum", "Current").size(), 32u);
}
