// SPDX-License-Identifier: Apache-2.0
// ipmi-redis-sim run over the bundled platform, against a real store: the
// passes it reports, what reached the store pass by pass as the timeline
// drives it, the Redfish view of it, and how the program stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "store_test.h"
#include "tool_runner.h"

using namespace std::chrono_literals;

namespace {

using tooltest::lines_of;

const std::string kPlatform = std::string(IPMI_REDIS_SIM_PLATFORMS) + "/dual-socket-2u";

class ToolRun : public testsupport::StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        if (!tooltest::library_has("RedisDBTask"))
            GTEST_SKIP() << "the library has no publisher task yet";
    }
    std::vector<std::string> run_args(unsigned passes) {
        return {"run",      "--platform",           kPlatform,       "--root", root().path(),
                "--passes", std::to_string(passes), "--interval-ms", "20"};
    }
};

}  // namespace

TEST_F(ToolRun, PublishesThePlatformAndFollowsTheTimeline) {
    const tooltest::Result r = tooltest::run(run_args(7));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 7u) << r.out;
    for (unsigned i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind("pass " + std::to_string(i + 1) + ": ", 0), 0u) << lines[i];
    }
    // Pass 1 publishes the discrete sensors and claims the threshold
    // positions; pass 2 publishes every threshold sensor; pass 3 the one
    // sensor the timeline changed.
    EXPECT_NE(lines[0].find(": 12 sensors published"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(": 26 sensors published"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(": 1 sensor published"), std::string::npos) << lines[2];

    auto &s = server();
    const std::string chassis = "Redfish:Chassis:Self";
    // Timeline: CPU0 Temp raw 90 with severity 2 before pass 3.
    EXPECT_EQ(s.get(chassis + ":Thermal:Temperatures:1_0:ReadingCelsius"), "90.000000");
    EXPECT_EQ(s.hget(chassis + ":Sensors:1:Key", "Status:Health"), "Warning");
    // FAN3 critical before pass 4; its reading converted with M = 80.
    EXPECT_EQ(s.get(chassis + ":Thermal:Fans:34_0:ReadingRPM"), "1200.000000");
    EXPECT_EQ(s.hget(chassis + ":Thermal:Fans:34_0:Status", "Health"), "Critical");
    // PSU2 Temp absent before pass 5.
    EXPECT_EQ(s.hget(chassis + ":Sensors:9:Key", "Status:State"), "Absent");
    EXPECT_FALSE(s.exists(chassis + ":Thermal:Temperatures:9_0:ReadingCelsius"));
    // Power off before pass 6, identify blinking before pass 7.
    EXPECT_EQ(s.get(chassis + ":PowerState"), "Off");
    EXPECT_EQ(s.get("Redfish:Systems:Self:Status:State"), "StandbyOffline");
    EXPECT_EQ(s.get(chassis + ":IndicatorLED"), "Blinking");
    // Sensors on LUN 1, with offsets and two's complement readings.
    EXPECT_EQ(s.get(chassis + ":Thermal:Temperatures:7_1:ReadingCelsius"), "52.000000");
    EXPECT_EQ(s.get(chassis + ":Power:Voltages:54_0:ReadingVolts"), "1.050000");
    EXPECT_EQ(s.get(chassis + ":Thermal:Temperatures:10_0:ReadingCelsius"), "-6.000000");
    // The named sensors, the power supplies and the DCMI values.
    EXPECT_EQ(s.get(chassis + ":Sensors:CPU_Power:Reading"), "190.000000");
    EXPECT_EQ(s.hget(chassis + ":Sensors:Inlet_Temp:Key", "Reading"), "24.000000");
    EXPECT_EQ(s.get(chassis + ":PowerSubsystem:PowerSupplies:81:Name"), "PSU Status 2");
    // PSU2 lost its input before pass 4 (its supply details too), and PSU1
    // carries the load.
    const std::string psu = chassis + ":PowerSubsystem:PowerSupplies:";
    EXPECT_EQ(s.get(psu + "81:PowerSupplyStatus"), "PS Off");
    EXPECT_EQ(s.get(psu + "81:HealthState"), "Warning");
    EXPECT_EQ(s.get(psu + "81:InputVoltage"), "0.0");
    EXPECT_EQ(s.get(psu + "80:PowerSupplyStatus"), "PS OK");
    EXPECT_EQ(s.get(psu + "80:InputPower"), "700");
    EXPECT_EQ(s.hget(chassis + ":Power:PowerControl:0:PowerMetrics", "MaxConsumedWatts"), "610");
    // The library wrote the fan trigger below the root.
    std::ifstream trigger(root().file("/tmp/telemetry-start"));
    std::string word;
    trigger >> word;
    EXPECT_EQ(word, "3");

    const tooltest::Result shown = tooltest::run({"show", "--root", root().path(), "--json"});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    const auto view = nlohmann::json::parse(shown.out);
    EXPECT_EQ(view["Chassis"]["PowerState"], "Off");
    EXPECT_EQ(view["Chassis"]["IndicatorLED"], "Blinking");
    EXPECT_EQ(view["Sensors"].size(), 38u);
    bool fan_seen = false;
    for (const auto &sensor : view["Sensors"]) {
        if (sensor["Id"] != "34") continue;
        fan_seen = true;
        EXPECT_EQ(sensor["Reading"], 1200.0);
        EXPECT_EQ(sensor["ReadingUnits"], "RPM");
        EXPECT_EQ(sensor["Status"]["Health"], "Critical");
    }
    EXPECT_TRUE(fan_seen);
    EXPECT_EQ(view["PowerSupplies"].size(), 2u);
    EXPECT_EQ(view["PowerMetrics"]["AverageConsumedWatts"], 340);

    const tooltest::Result text = tooltest::run({"show", "--root", root().path()});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    EXPECT_NE(text.out.find("Chassis Self: power Off, indicator LED Blinking"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("1200 RPM"), std::string::npos) << text.out;
}

TEST_F(ToolRun, StopsCleanlyWhenInterrupted) {
    std::vector<std::string> args = run_args(1);
    args.resize(args.size() - 4);  // no pass limit
    args.insert(args.end(), {"--interval-ms", "20"});
    tooltest::Tool tool(args);
    ASSERT_TRUE(tool.wait_for_output("pass 2:", 30s));
    tool.signal(SIGINT);
    const tooltest::Result r = tool.finish(30s);
    EXPECT_EQ(r.exit_code, 130) << "interrupted, as a shell reports it; " << r.err;

    // SIGTERM is the orderly stop of a service.
    tooltest::Tool service(args);
    ASSERT_TRUE(service.wait_for_output("pass 2:", 30s));
    service.signal(SIGTERM);
    EXPECT_EQ(service.finish(30s).exit_code, 0);
}

TEST_F(ToolRun, LibraryLogLinesShowTheirLevelAndFollowTheFilter) {
    // A chassis name too long for the power-supply key makes every call log
    // its overflow at level 130.
    const std::string scenario = root().file("/tmp/long-chassis.json");
    std::ofstream(scenario) << R"({"chassis": ")" << std::string(60, 'C') << R"("})";
    for (const char *level : {"error", "none"}) {
        SCOPED_TRACE(level);
        std::vector<std::string> args = run_args(1);
        args.insert(args.end(), {"--scenario", scenario, "--log-level", level});
        const tooltest::Result r = tooltest::run(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const bool shown = r.err.find("[error 130] [ipmi_redis:938]!!-- Buffer OverFlow --!!") !=
                           std::string::npos;
        EXPECT_EQ(shown, std::string(level) == "error") << r.err;
    }
}

// Lines an operator pipes: with --timestamps every pass line and every
// library log line starts with its time; a pass that changed the power or
// the LED says so beside its sensors.
TEST_F(ToolRun, PassLinesCarryTheirTimeAndThePowerAndLedChanges) {
    const std::string scenario = root().file("/tmp/long-chassis.json");
    std::ofstream(scenario) << R"({"chassis": ")" << std::string(60, 'C') << R"("})";
    std::vector<std::string> args = run_args(2);
    args.insert(args.end(), {"--scenario", scenario, "--log-level", "error", "--timestamps"});
    const tooltest::Result stamped = tooltest::run(args);
    ASSERT_EQ(stamped.exit_code, 0) << stamped.err;
    const auto stamp = [](const std::string &line) {
        // 2027-01-04T10:11:16.641Z and a space
        return line.size() > 25 && line[4] == '-' && line[10] == 'T' && line[19] == '.' &&
               line[23] == 'Z' && line[24] == ' ';
    };
    const auto out = lines_of(stamped.out);
    ASSERT_EQ(out.size(), 2u) << stamped.out;
    for (const std::string &line : out) {
        EXPECT_TRUE(stamp(line)) << line;
        EXPECT_EQ(line.find("pass ", 25), 25u) << line;
    }
    std::size_t logged = 0;
    for (const std::string &line : lines_of(stamped.err)) {
        if (line.find("[error 130]") == std::string::npos) continue;
        ++logged;
        EXPECT_TRUE(stamp(line)) << line;
    }
    EXPECT_GT(logged, 0u) << stamped.err;

    // The timeline turns the power off before pass 6, blinks the LED before
    // pass 7, and brings both back before pass 8 and pass 9.
    server().flushall();
    const tooltest::Result r = tooltest::run(run_args(9));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 9u) << r.out;
    EXPECT_EQ(lines[0].rfind("pass 1: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[5].find(": 0 sensors published, power On → Off, "), std::string::npos)
        << lines[5];
    EXPECT_NE(lines[6].find(", LED none → Blinking, "), std::string::npos) << lines[6];
    EXPECT_NE(lines[7].find(", power Off → On, LED Blinking → Lit, "), std::string::npos)
        << lines[7];
    EXPECT_NE(lines[8].find(", LED Lit → Off, "), std::string::npos) << lines[8];
    for (unsigned i : {0u, 1u, 2u, 3u, 4u})
        EXPECT_EQ(lines[i].find("power"), std::string::npos) << lines[i];
}

// A pass reads the chassis id once, with the chassis's state (and the
// sensors, where it reports them) after it; the library reads it once when
// it starts.
TEST_F(ToolRun, EachPassReadsTheChassisIdOnce) {
    for (const std::vector<std::string> &more :
         {std::vector<std::string>{}, std::vector<std::string>{"--json", "--readings"}}) {
        SCOPED_TRACE(more.empty() ? "state alone" : "with the readings");
        server().flushall();
        std::vector<std::string> args = run_args(3);
        args.insert(args.end(), more.begin(), more.end());
        testsupport::Monitor monitor(server());
        const tooltest::Result r = tooltest::run(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::vector<testsupport::SeenCommand> seen = monitor.stop();
        const auto count = [&](const std::string &joined) {
            return std::count_if(seen.begin(), seen.end(), [&](const testsupport::SeenCommand &c) {
                return c.joined() == joined;
            });
        };
        EXPECT_EQ(count("GET ENV:ChassisSelf"), 1 + 3);
        EXPECT_EQ(count("GET Redfish:Chassis:Self:PowerState"), 3);
    }
}
