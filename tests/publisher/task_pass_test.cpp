// SPDX-License-Identifier: Apache-2.0
// The passes of RedisDBTask: start gate, connection per pass, name lists,
// sensor walk under sensor_mutex, the call without a record, the delay
// timer and the DCMI statistics at the end of every pass.
//
// Each per-sensor call shows up in the command stream as the two PWM limits
// that stage 1 sends on every call, so the walk is observed through them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ipmi_redis.h"
#include "sdr_builder.h"
#include "sim_logs.h"
#include "store_test.h"
#include "task_runner.h"

using testsupport::at_line;
using testsupport::logged;
using testsupport::run_task;
using Commands = std::vector<std::string>;

namespace {

const std::string kCallMarker = "SET PLATFORM:MAX_PWM_OUTPUTS 16";
const std::string kPassEnd =
    "HSET Redfish:Chassis:Self:Power:PowerControl:0:PowerMetrics AverageConsumedWatts 0";
const std::string kDelayGet = "GET Redfish:TelemetryService:MetricDefinitions:DelayTimer";
const char *kCups = "CONFIG_DQZ_FEATURE_GLOBAL_CUPS_SUPPORT";
const char *kNm = "CONFIG_DQZ_FEATURE_GLOBAL_INTEL_NM_OFF_LOAD_OEM_CMDS";

const std::string kEpochWrite = "GETSET PLATFORM:IpmiRedis:Epoch ";

// The commands of each completed pass, start-up reads left out. A pass ends
// with the write epoch's closing token, after the statistics.
std::vector<Commands> passes(const Commands &seen) {
    std::vector<Commands> out;
    Commands current;
    bool closing = false;
    for (const std::string &command : seen) {
        if (command == "GET Redfish:SensorPollingInterval" || command == "GET ENV:ChassisSelf" ||
            command == "GET ENV:SystemSelf") {
            continue;
        }
        current.push_back(command);
        if (command == kPassEnd) closing = true;
        if (closing && command.rfind(kEpochWrite, 0) == 0) {
            out.push_back(current);
            current.clear();
            closing = false;
        }
    }
    return out;
}

int count(const Commands &commands, const std::string &command) {
    return static_cast<int>(std::count(commands.begin(), commands.end(), command));
}

// Per-sensor calls of each pass.
std::vector<int> calls_per_pass(const Commands &seen) {
    std::vector<int> out;
    for (const Commands &pass : passes(seen)) out.push_back(count(pass, kCallMarker));
    return out;
}

std::function<void()> g_on_power_query;

int observed_power_hook(int) {
    if (g_on_power_query) g_on_power_query();
    return 0;
}

}  // namespace

class TaskPass : public testsupport::StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        server().set("Redfish:SensorPollingInterval", "10");
        g_BMCInfo[0].instance_tag = 1;
    }

    // n listed sensors at indices 100.., from table 1, monitoring on.
    static void list_sensors(int n) {
        BMCInfo_T &info = g_BMCInfo[0];
        info.sensor_monitoring = 1;
        info.sensor_list_count = static_cast<uint16_t>(n);
        for (int i = 0; i < n; ++i) info.sensor_list[i] = static_cast<uint16_t>(100 + i);
    }

    // Runs the task until the sleep numbered exit_at and returns the commands it sent.
    Commands run(int exit_at, testsupport::SleepCallback on_sleep = {}) {
        testsupport::Monitor monitor(server());
        run_task(exit_at, std::move(on_sleep));
        return testsupport::joined_commands(monitor.stop());
    }

    std::string init_file() { return root().file("/tmp/rc-init-complete"); }
    void create_init_file() { std::ofstream(init_file()) << "done\n"; }
};

TEST_F(TaskPass, StartGateWaitsForInitOnlyWhileAFeatureIsOnAndNoPassWasMade) {
    struct Case {
        const char *what;
        int cups, nm;
        bool file_at_start;
        int create_at, remove_at;  // sleep numbers, -1 never
        int exit_at;
        int expected_passes;
    } cases[] = {
        {"features off, no file", 0, 0, false, -1, -1, 3, 3},
        {"CUPS on, no file", 1, 0, false, -1, -1, 3, 0},
        {"Node Manager on, no file", 0, 1, false, -1, -1, 3, 0},
        {"CUPS on, file present", 1, 0, true, -1, -1, 3, 3},
        {"CUPS on, file created then removed", 1, 0, false, 1, 2, 4, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sim::reset();
        server().flushall();
        server().set("Redfish:SensorPollingInterval", "10");
        ::unlink(init_file().c_str());
        if (c.file_at_start) create_init_file();
        sim::set_feature(kCups, c.cups);
        sim::set_feature(kNm, c.nm);
        const Commands seen = run(c.exit_at, [&](int index, long, long) {
            if (index == c.create_at) create_init_file();
            if (index == c.remove_at) ::unlink(init_file().c_str());
        });
        EXPECT_EQ(passes(seen).size(), static_cast<std::size_t>(c.expected_passes));
        if (c.expected_passes == 0) {
            EXPECT_EQ(server().keys("*"), Commands{"Redfish:SensorPollingInterval"});
        }
        // The Node Manager switch is asked only when CUPS is off.
        const std::vector<std::string> queries = sim::feature_queries();
        EXPECT_EQ(count(queries, kCups), c.exit_at);
        EXPECT_EQ(count(queries, kNm), c.cups != 0 ? 0 : c.exit_at);
    }
}

TEST_F(TaskPass, PassWithoutAConnectionIsSkippedButCountsAsTheFirstPass) {
    sim::set_feature(kCups, 1);
    create_init_file();
    sensor_count = 7;
    int count_at_second_sleep = -1;
    const Commands seen = run(3, [&](int index, long, long) {
        if (index == 0) server().stop();
        if (index == 1) {
            count_at_second_sleep = sensor_count;
            ::unlink(init_file().c_str());  // no longer looked at
            testsupport::on_main_thread([&] { server().start(); });
        }
    });
    EXPECT_EQ(count_at_second_sleep, 0);
    // The connection error, then the pass after it says the trouble is over.
    const auto errors = logged(130, "");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind(at_line(1944) + "Connection error: ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[0].back(), '\n');
    EXPECT_EQ(errors[1].rfind(at_line(1964) + "Publications succeed again after ", 0), 0u)
        << errors[1];
    EXPECT_NE(errors[1].find(": 0 publications failed in 0 passes, 1 pass without a usable "
                             "store connection"),
              std::string::npos)
        << errors[1];
    // The restarted store saw the passes after sleeps 1 and 2.
    EXPECT_EQ(passes(seen).size(), 0u);  // the monitor died with the first server
    EXPECT_EQ(
        server().hget("Redfish:Chassis:Self:Power:PowerControl:0:PowerMetrics", "MinConsumedWatts"),
        "0");
}

TEST_F(TaskPass, SensorMonitoringOffMakesOneCallWithoutARecordPerPass) {
    list_sensors(3);
    g_BMCInfo[0].sensor_monitoring = 0;
    PowerOnDelay = 30;
    SysResetDelay = 20;
    const Commands seen = run(3, [&](int index, long, long) {
        if (index == 2) g_BMCInfo[0].sensor_monitoring = 1;
    });
    const std::vector<Commands> made = passes(seen);
    ASSERT_EQ(made.size(), 3u);
    const Commands lists = {"SMEMBERS Redfish:Oem:Olk:CupsService:Sensors",
                            "SMEMBERS Redfish:NodeManager_Power:Sensors",
                            "SMEMBERS Redfish:NodeManager_Temp:Sensors"};
    const Commands metrics = {
        "HSET Redfish:Chassis:Self:Power:PowerControl:0:PowerMetrics MinConsumedWatts 0",
        "HSET Redfish:Chassis:Self:Power:PowerControl:0:PowerMetrics MaxConsumedWatts 0", kPassEnd};
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        // The store's identity and evictions, and the write epoch (whose
        // token differs in every write), opening and closing each pass.
        Commands expected = {"INFO server stats", "GETSET PLATFORM:IpmiRedis:Epoch"};
        expected.insert(expected.end(), lists.begin(), lists.end());
        expected.insert(expected.end(), {"SET PLATFORM:PRJ_MAX_FAN_PWM_OUTPUTS 2", kCallMarker});
        expected.insert(expected.end(), metrics.begin(), metrics.end());
        expected.push_back("GETSET PLATFORM:IpmiRedis:Epoch");
        Commands got = made[pass];
        for (std::string &command : got) {
            if (command.rfind(kEpochWrite, 0) == 0) command = command.substr(0, command.rfind(' '));
        }
        EXPECT_EQ(got, expected);
    }
    // Monitoring on: the sensors are handed on and the delay timer is decided.
    EXPECT_EQ(count(made[2], kCallMarker), 3);
    EXPECT_EQ(count(made[2], kDelayGet), 1);
    EXPECT_EQ(server().get("Redfish:TelemetryService:MetricDefinitions:DelayTimer"), "20");
}

TEST_F(TaskPass, EmptyWalkStillPublishesTheStatistics) {
    list_sensors(0);
    const Commands seen = run(2);
    EXPECT_EQ(calls_per_pass(seen), (std::vector<int>{0, 0}));
    EXPECT_EQ(count(seen, kDelayGet), 0);
}

TEST_F(TaskPass, WalkTakesTheTaggedTableAndSkipsFlaggedSensors) {
    BMCInfo_T &info = g_BMCInfo[0];
    list_sensors(4);
    // Each entry of the table the tag selects is publishable, the entry of
    // the other table is flagged, so a wrong choice changes the count.
    struct Position {
        bool tagged;   // tag equals instance_tag: table 2
        bool flagged;  // the selected record has bit 7 set
    } positions[] = {{true, false}, {true, false}, {false, false}, {false, true}};
    for (int i = 0; i < 4; ++i) {
        const uint16_t index = info.sensor_list[i];
        info.sensor_list_tag[i] = positions[i].tagged ? info.instance_tag : 0;
        SensorRecord &chosen =
            positions[i].tagged ? info.sensor_table_2[index] : info.sensor_table_1[index];
        SensorRecord &other =
            positions[i].tagged ? info.sensor_table_1[index] : info.sensor_table_2[index];
        chosen.record_flags = positions[i].flagged ? 0x80 : 0x7f;
        other.record_flags = positions[i].flagged ? 0x00 : 0x80;
    }
    PowerOnDelay = 30;
    SysResetDelay = 20;
    const Commands seen = run(2);
    EXPECT_EQ(calls_per_pass(seen), (std::vector<int>{3, 3}));
    // The flagged last position still decides the delay timer, once.
    EXPECT_EQ(count(seen, kDelayGet), 1);
    // ... after the last per-sensor call and before the statistics.
    const Commands first = passes(seen)[0];
    const auto delay_get = std::find(first.begin(), first.end(), kDelayGet);
    EXPECT_EQ(std::find(delay_get, first.end(), kCallMarker), first.end());
    ASSERT_LT(delay_get + 2, first.end());
    EXPECT_EQ(*(delay_get + 1), "SET Redfish:TelemetryService:MetricDefinitions:DelayTimer 20");
    EXPECT_EQ(*(delay_get + 2),
              "HSET Redfish:Chassis:Self:Power:PowerControl:0:PowerMetrics MinConsumedWatts 0");
}

// Each case in a process of its own: the decision is made once per process.
struct DelayCase {
    const char *what;
    uint8_t power_on, sys_reset;
    const char *stored;  // null: none
    const char *expected;
};

class DelayTimer : public TaskPass, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(DelayTimer, IsTheSmallerDelayOnceAndOnlyWithoutAStoredValue) {
    const DelayCase &c = GetParam();
    if (c.stored != nullptr)
        server().set("Redfish:TelemetryService:MetricDefinitions:DelayTimer", c.stored);
    PowerOnDelay = c.power_on;
    SysResetDelay = c.sys_reset;
    list_sensors(2);
    const Commands seen = run(3, [&](int index, long, long) {
        // Delays that arrive after the decision change nothing.
        if (index == 1) PowerOnDelay = SysResetDelay = 40;
    });
    EXPECT_EQ(count(seen, kDelayGet), 1);
    EXPECT_EQ(server().get("Redfish:TelemetryService:MetricDefinitions:DelayTimer"), c.expected);
    EXPECT_EQ(delay_values_set, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, DelayTimer,
                         ::testing::Values(DelayCase{"ThirtyAndTwenty", 30, 20, nullptr, "20"},
                                           DelayCase{"TwentyAndThirty", 20, 30, nullptr, "20"},
                                           DelayCase{"Equal", 25, 25, nullptr, "25"},
                                           DelayCase{"ComparedUnsigned", 200, 100, nullptr, "100"},
                                           DelayCase{"StoredValue", 30, 20, "7", "7"},
                                           DelayCase{"ZeroPowerOnDelay", 0, 20, nullptr, ""},
                                           DelayCase{"ZeroResetDelay", 30, 0, nullptr, ""}),
                         [](const ::testing::TestParamInfo<DelayCase> &info) {
                             return std::string(info.param.what);
                         });

TEST_F(TaskPass, FailedSensorLockSkipsTheSensorAndIsNotUnlocked) {
    list_sensors(3);
    PowerOnDelay = 30;
    SysResetDelay = 20;
    int power_queries = 0;
    g_on_power_query = [&] {
        // First sensor of the first pass: from here on the mutex refuses
        // every lock and unlock until it is repaired between passes.
        if (++power_queries == 1) sim::break_sensor_mutex(0);
    };
    g_PDKHandle[PDK_HOOK_POWER_STATE] = reinterpret_cast<PDKHook>(&observed_power_hook);
    testing::internal::CaptureStdout();
    const Commands seen = run(2, [&](int index, long, long) {
        if (index == 1) sim::repair_sensor_mutex(0);
    });
    const std::string out = testing::internal::GetCapturedStdout();
    g_on_power_query = nullptr;

    EXPECT_EQ(calls_per_pass(seen), (std::vector<int>{1, 3}));
    const std::string pid = std::to_string(getpid());
    EXPECT_EQ(
        logged(130, ""),
        (Commands{at_line(2080) + "Error in releasing mutex in Thread ID " + pid + "\n",
                  at_line(2077) + "Error acquiring mutex in Thread ID " + pid + " Errno:22\n",
                  at_line(2077) + "Error acquiring mutex in Thread ID " + pid + " Errno:22\n"}));
    EXPECT_EQ(out,
              "[error][2078] Failed to get Mutex Lock!\n[error][2078] Failed to get Mutex Lock!\n");
    // The walk went on to its last position.
    EXPECT_EQ(count(passes(seen)[0], kDelayGet), 1);
}

TEST_F(TaskPass, HostListBeyondItsTablesIsRefused) {
    BMCInfo_T &info = g_BMCInfo[0];
    list_sensors(IPMI_REDIS_MAX_SENSORS);
    for (int i = 0; i < IPMI_REDIS_MAX_SENSORS; ++i) info.sensor_list[i] = static_cast<uint16_t>(i);
    info.sensor_list_count = 600;
    PowerOnDelay = 30;
    SysResetDelay = 20;
    const Commands seen = run(1);
    EXPECT_EQ(calls_per_pass(seen), (std::vector<int>{IPMI_REDIS_MAX_SENSORS}));
    EXPECT_EQ(count(seen, kDelayGet), 1);  // decided at the last walked position
    EXPECT_EQ(
        logged(130, ""),
        (Commands{at_line(2060) + "Sensor list count 600 exceeds the sensor table, walking 512"}));

    sim::clear_logs();
    info.sensor_list_count = 3;
    info.sensor_list[0] = 1;
    info.sensor_list[1] = IPMI_REDIS_MAX_SENSORS;
    info.sensor_list[2] = 0xFFFF;
    EXPECT_EQ(calls_per_pass(run(1)), (std::vector<int>{1}));
    EXPECT_EQ(
        logged(130, ""),
        (Commands{
            at_line(2068) +
                "Sensor index 512 at list position 1 is outside the sensor table, skipped",
            at_line(2068) +
                "Sensor index 65535 at list position 2 is outside the sensor table, skipped"}));
}

TEST_F(TaskPass, NameListIsRetriedUntilItHasMembersThenNeverAskedAgain) {
    const std::string cups = "SMEMBERS Redfish:Oem:Olk:CupsService:Sensors";
    const Commands seen = run(4, [&](int index, long, long) {
        if (index == 2) server().sadd("Redfish:Oem:Olk:CupsService:Sensors", "a:b:c:d:Cups_1");
    });
    std::vector<int> asked;
    for (const Commands &pass : passes(seen)) asked.push_back(count(pass, cups));
    EXPECT_EQ(asked, (std::vector<int>{1, 1, 1, 0}));
}

// The k-th supply sensor of every pass shows supply k: its key never takes
// another supply's details from one pass to the next; a seventh wraps to 0.
TEST_F(TaskPass, SupplyKeysKeepTheirSupplyFromPassToPass) {
    const std::string collection = "Redfish:Chassis:Self:PowerSubsystem:PowerSupplies:";
    for (int supplies : {1, 2, 4, 6, 7}) {
        SCOPED_TRACE(std::to_string(supplies) + " supply sensors");
        sim::reset();
        server().flushall();
        server().set("Redfish:SensorPollingInterval", "10");
        g_BMCInfo[0].instance_tag = 1;
        for (uint8_t index = 0; index < 6; ++index) {
            sim::PsuFields fields;
            fields.serial_number = "SN-" + std::to_string(index);
            sim::set_psu_info(index, sim::psu_info(fields));
        }
        g_BMCInfo[0].sensor_monitoring = 1;
        for (int k = 0; k < supplies; ++k) {
            sim::SdrFields f;
            f.record_id = static_cast<uint16_t>(300 + k);
            f.sensor_number = static_cast<uint8_t>(80 + k);
            f.sensor_type = 8;
            f.event_reading_type = 0x6F;
            f.id = "PSU" + std::to_string(k);
            sim::place_sensor(0, static_cast<uint16_t>(k), sim::add_compact_sensor(f));
        }
        std::vector<std::vector<std::string>> serials;  // per pass, per sensor
        const auto read_serials = [&] {
            std::vector<std::string> pass;
            for (int k = 0; k < supplies; ++k) {
                const std::string key = collection + std::to_string(80 + k) + ":SerialNumber";
                pass.push_back(server().get(key));
                server().command({"DEL", key});  // each pass must write it anew
            }
            serials.push_back(pass);
        };
        run_task(4, [&](int index, long, long) {  // four passes
            if (index > 0) read_serials();
        });
        std::vector<std::string> expected;
        for (int k = 0; k < supplies; ++k) expected.push_back("SN-" + std::to_string(k % 6));
        EXPECT_EQ(serials, std::vector<std::vector<std::string>>(4, expected));
    }
}
