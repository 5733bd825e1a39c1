// SPDX-License-Identifier: Apache-2.0
// A store that dies in the middle of a pass must not kill the host: the
// process keeps the default SIGPIPE disposition (the host's choice), and the
// task goes on with its next pass once the store is back.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "ipmi_redis.h"
#include "store_test.h"
#include "task_runner.h"

namespace {

int g_power_queries;
std::function<void()> g_on_power_query;

int observed_power_hook(int) {
    ++g_power_queries;
    if (g_on_power_query) g_on_power_query();
    return 0;
}

}  // namespace

class Sigpipe : public testsupport::StoreTest {};

TEST_F(Sigpipe, StoreKilledInTheMiddleOfAPassLeavesTheTaskRunning) {
    ASSERT_NE(signal(SIGPIPE, SIG_DFL), SIG_ERR);
    server().set("Redfish:SensorPollingInterval", "10");
    BMCInfo_T &info = g_BMCInfo[0];
    info.sensor_monitoring = 1;
    info.sensor_list_count = IPMI_REDIS_MAX_SENSORS;
    for (int i = 0; i < IPMI_REDIS_MAX_SENSORS; ++i) info.sensor_list[i] = static_cast<uint16_t>(i);
    g_PDKHandle[PDK_HOOK_POWER_STATE] = reinterpret_cast<PDKHook>(&observed_power_hook);

    int queries_in_first_pass = 0;
    g_on_power_query = [&] {
        if (g_power_queries == 100) server().stop();  // mid-walk, the task thread writing
    };
    testsupport::run_task(2, [&](int index, long, long) {
        if (index == 1) {
            queries_in_first_pass = g_power_queries;
            testsupport::on_main_thread([&] { server().start(); });
        }
    });
    g_on_power_query = nullptr;

    // The first pass walked on to its end over the dead connection ...
    EXPECT_EQ(queries_in_first_pass, IPMI_REDIS_MAX_SENSORS);
    // ... and the second pass published on the restarted store.
    EXPECT_EQ(g_power_queries, 2 * IPMI_REDIS_MAX_SENSORS);
    EXPECT_EQ(server().get("PLATFORM:MAX_PWM_OUTPUTS"), "16");
    EXPECT_EQ(server().hget("Redfish:Chassis:Self:Power:PowerControl:0:PowerMetrics",
                            "AverageConsumedWatts"),
              "0");
    // No SIGPIPE was left pending on the caller.
    sigset_t pending;
    sigemptyset(&pending);
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}
