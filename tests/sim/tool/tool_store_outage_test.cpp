// SPDX-License-Identifier: Apache-2.0
// run when the store goes away or refuses writes in the middle of a run:
// run --record and run --json --readings carry on through a store that is
// killed and started again, the passes without readings marked as a gap;
// a store that hangs costs each pass about the library's store timeout in
// the report too; and the pass line counts what the store took, not what
// the library sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "file_text.h"
#include "store_test.h"
#include "tool_runner.h"
#include "views/csv.h"

using namespace std::chrono_literals;

namespace {

const std::string kPlatform = std::string(IPMI_REDIS_SIM_PLATFORMS) + "/dual-socket-2u";

class ToolStoreOutage : public testsupport::StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        if (!tooltest::library_has("RedisDBTask"))
            GTEST_SKIP() << "the library has no publisher task yet";
    }
};

}  // namespace

TEST_F(ToolStoreOutage, RecordingAndReadingsSurviveAStoreRestartWithTheGapMarked) {
    const std::string csv = root().file("/tmp/run.csv");
    tooltest::Tool tool({"run", "--platform", kPlatform, "--root", root().path(), "--interval-ms",
                         "50", "--log-level", "none", "--json", "--readings", "--record", csv});
    ASSERT_TRUE(tool.wait_for_output("\"pass\":3,", 30s)) << tool.so_far().err;
    server().stop();
    ASSERT_TRUE(tool.wait_for_error("cannot read the readings back", 30s)) << tool.so_far().err;
    server().start();
    ASSERT_TRUE(tool.wait_for_error("the store answers again", 30s)) << tool.so_far().err;
    // Two more passes, with readings.
    const std::size_t seen = tooltest::lines_of(tool.so_far().out).size();
    for (std::size_t pass = seen + 1; pass <= seen + 2; ++pass) {
        ASSERT_TRUE(tool.wait_for_output("\"pass\":" + std::to_string(pass) + ",", 30s));
    }
    tool.signal(SIGTERM);
    const tooltest::Result r = tool.finish(30s);
    // SIGTERM is the orderly stop: exit 0, not death by SIGPIPE.
    EXPECT_EQ(r.exit_code, 0) << r.err;

    // The JSON: readings, then null with the reason, then readings again.
    std::vector<bool> has_readings;
    for (const std::string &line : tooltest::lines_of(r.out)) {
        const auto pass = nlohmann::json::parse(line);
        EXPECT_EQ(pass["pass"], has_readings.size() + 1);
        const bool readings = pass["readings"].is_array() && !pass["readings"].empty();
        if (!readings) {
            EXPECT_TRUE(pass["readings"].is_null()) << line;
            EXPECT_TRUE(pass["readings_error"].is_string()) << line;
        }
        has_readings.push_back(readings);
    }
    ASSERT_GE(has_readings.size(), 6u) << r.out;
    const auto first_gap = std::find(has_readings.begin(), has_readings.end(), false);
    ASSERT_NE(first_gap, has_readings.end()) << r.out;
    const auto after_gap = std::find(first_gap, has_readings.end(), true);
    ASSERT_NE(after_gap, has_readings.end()) << r.out;
    EXPECT_EQ(std::find(after_gap, has_readings.end(), false), has_readings.end()) << r.out;
    EXPECT_GE(first_gap - has_readings.begin(), 3);

    // The recording: one gap row for each pass without readings, the
    // sensors' rows for the others, pass by pass as the JSON says.
    std::map<unsigned, std::vector<std::vector<std::string>>> rows;
    const std::vector<std::string> lines = tooltest::lines_of(testsupport::read_file(csv));
    ASSERT_FALSE(lines.empty());
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto fields = simtool::parse_csv_line(lines[i]);
        ASSERT_EQ(fields.size(), 8u) << lines[i];
        rows[static_cast<unsigned>(std::stoul(fields[0]))].push_back(fields);
    }
    ASSERT_EQ(rows.size(), has_readings.size());
    for (unsigned pass = 1; pass <= has_readings.size(); ++pass) {
        SCOPED_TRACE(pass);
        const auto &of_pass = rows[pass];
        if (has_readings[pass - 1]) {
            EXPECT_GT(of_pass.size(), 1u);
            for (const auto &f : of_pass) EXPECT_FALSE(f[2].empty());
        } else {
            ASSERT_EQ(of_pass.size(), 1u);
            EXPECT_EQ(of_pass[0][2], "");
            EXPECT_EQ(of_pass[0][7], "NoReadings");
        }
    }
    // One line when the gap began and one when it ended, not one per pass.
    EXPECT_EQ(tooltest::lines_of(r.err).size(), 3u) << r.err;  // with the start line
}

TEST_F(ToolStoreOutage, AHungStoreCostsEachPassAboutTheStoreTimeout) {
    // A stopped store accepts connections and never answers. The read-back
    // waits as long as the library's command timeout, not its own longer
    // one, so the passes go on at about that pace and are recorded as gap.
    const std::string csv = root().file("/tmp/run.csv");
    setenv("IPMI_REDIS_STORE_TIMEOUT_MS", "300", 1);
    tooltest::Tool tool({"run", "--platform", kPlatform, "--root", root().path(), "--interval-ms",
                         "50", "--log-level", "none", "--json", "--readings", "--record", csv});
    unsetenv("IPMI_REDIS_STORE_TIMEOUT_MS");
    ASSERT_TRUE(tool.wait_for_output("\"pass\":3,", 30s)) << tool.so_far().err;
    server().freeze(true);
    const bool noticed = tool.wait_for_error("cannot read the readings back", 30s);
    // Five more passes; at a 10 s timeout these alone would take 50 s.
    const std::size_t seen = tooltest::lines_of(tool.so_far().out).size();
    const bool went_on = tool.wait_for_output("\"pass\":" + std::to_string(seen + 5) + ",", 25s);
    server().freeze(false);
    ASSERT_TRUE(noticed) << tool.so_far().err;
    ASSERT_TRUE(went_on) << tool.so_far().out;
    ASSERT_TRUE(tool.wait_for_error("the store answers again", 30s)) << tool.so_far().err;
    tool.signal(SIGTERM);
    const tooltest::Result r = tool.finish(30s);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Named as the timeout it is.
    EXPECT_NE(r.err.find("no reply within 300 ms"), std::string::npos) << r.err;

    std::map<unsigned, std::vector<std::vector<std::string>>> rows;
    const std::vector<std::string> lines = tooltest::lines_of(testsupport::read_file(csv));
    ASSERT_FALSE(lines.empty());
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto fields = simtool::parse_csv_line(lines[i]);
        ASSERT_EQ(fields.size(), 8u) << lines[i];
        rows[static_cast<unsigned>(std::stoul(fields[0]))].push_back(fields);
    }
    // Every pass while the store was stopped is one gap row.
    for (unsigned pass = static_cast<unsigned>(seen) + 1; pass <= seen + 5; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(rows[pass].size(), 1u);
        EXPECT_EQ(rows[pass][0][7], "NoReadings");
    }
    // And the last pass has readings again.
    ASSERT_FALSE(rows.empty());
    EXPECT_GT(rows.rbegin()->second.size(), 1u);
}

TEST_F(ToolStoreOutage, PassLineSaysWhatTheStoreRefused) {
    // Sensor 1's hash key holds a string: every HSET of its publication
    // gets WRONGTYPE, the other sensors' writes go through. With the pass
    // status the refusals are publications; without, the store's count of
    // error replies.
    struct Case {
        const char *status_key;  // IPMI_REDIS_STATUS_KEY, or none
        const char *line;        // pass 2's line begins so
        const char *failed;      // the JSON member with the refusals
    } cases[] = {
        {"PLATFORM:IpmiRedis:Status",
         "pass 2: 26 sensors changed, the store refused 1 of 26 "
         "publications, ",
         "publications_failed"},
        {nullptr, "pass 2: 26 sensors changed, the store refused ", "commands_refused"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        server().flushall();
        server().command({"SET", "Redfish:Chassis:Self:Sensors:1:Key", "x"});
        if (c.status_key != nullptr) setenv("IPMI_REDIS_STATUS_KEY", c.status_key, 1);
        const std::vector<std::string> args = {
            "run", "--platform",    kPlatform, "--root",      root().path(), "--passes",
            "2",   "--interval-ms", "20",      "--log-level", "none"};
        const tooltest::Result text = tooltest::run(args);
        std::vector<std::string> json_args = args;
        json_args.push_back("--json");
        const tooltest::Result json = tooltest::run(json_args);
        unsetenv("IPMI_REDIS_STATUS_KEY");
        ASSERT_EQ(text.exit_code, 0) << text.err;
        const auto lines = tooltest::lines_of(text.out);
        ASSERT_EQ(lines.size(), 2u) << text.out;
        EXPECT_EQ(lines[1].rfind(c.line, 0), 0u) << text.out;
        EXPECT_EQ(text.out.find("26 sensors published"), std::string::npos) << text.out;

        ASSERT_EQ(json.exit_code, 0) << json.err;
        const auto second = nlohmann::json::parse(tooltest::lines_of(json.out).at(1));
        EXPECT_EQ(second["sensors_changed"], 26);
        EXPECT_TRUE(second["sensors_published"].is_null()) << json.out;
        EXPECT_GE(second[c.failed].get<int>(), 1) << json.out;
    }
}

TEST_F(ToolStoreOutage, PassLineConfirmsNothingWhenTheStoreCannotTell) {
    struct Case {
        bool status_key;
        const char *line;
    } cases[] = {
        // Full: the store takes no write at all, the pass status included.
        {true, "none confirmed (no pass status reached the store)"},
        // Down: nothing to ask.
        {false, "none confirmed (the store does not answer)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        server().flushall();
        if (c.status_key) setenv("IPMI_REDIS_STATUS_KEY", "PLATFORM:IpmiRedis:Status", 1);
        tooltest::Tool tool({"run", "--platform", kPlatform, "--root", root().path(),
                             "--interval-ms", "50", "--log-level", "none"});
        unsetenv("IPMI_REDIS_STATUS_KEY");
        ASSERT_TRUE(tool.wait_for_output("pass 2: 26 sensors published", 30s)) << tool.so_far().out;
        if (c.status_key) {
            server().command({"CONFIG", "SET", "maxmemory", "1"});
        } else {
            server().stop();
        }
        const std::size_t seen = tooltest::lines_of(tool.so_far().out).size();
        ASSERT_TRUE(tool.wait_for_output("pass " + std::to_string(seen + 2) + ":", 30s));
        if (c.status_key) {
            server().command({"CONFIG", "SET", "maxmemory", "0"});
        } else {
            server().start();
        }
        tool.signal(SIGTERM);
        const tooltest::Result r = tool.finish(30s);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const auto lines = tooltest::lines_of(r.out);
        ASSERT_GT(lines.size(), seen + 1);
        EXPECT_NE(lines[seen + 1].find(c.line), std::string::npos) << r.out;
    }
}

// The counts of a pass status that arrives after statuses the store
// refused cover those passes too: the line names them. Sensor 1 changes
// every pass (a scenario of the test's own), so each pass refused has a
// failed publication to count.
TEST_F(ToolStoreOutage, RefusalsCountedOverSeveralPassesNameThePasses) {
    const std::string status_key = "PLATFORM:IpmiRedis:Status";
    nlohmann::json scenario = nlohmann::json::parse(
        testsupport::read_file(kPlatform + "/scenario.json"), nullptr, true, true);
    scenario["timeline"] = nlohmann::json::array();
    for (int pass = 1; pass <= 400; ++pass) {
        scenario["timeline"].push_back(
            {{"pass", pass}, {"sensor", {{"number", 1}, {"raw_reading", 45 + pass % 2}}}});
    }
    const std::string scenario_file = root().path() + "/changing.json";
    std::ofstream(scenario_file) << scenario.dump();
    setenv("IPMI_REDIS_STATUS_KEY", status_key.c_str(), 1);
    tooltest::Tool tool({"run", "--platform", kPlatform, "--scenario", scenario_file, "--root",
                         root().path(), "--interval-ms", "50", "--log-level", "none"});
    unsetenv("IPMI_REDIS_STATUS_KEY");
    ASSERT_TRUE(tool.wait_for_output("pass 3:", 30s)) << tool.so_far().out;
    // The store refuses every write for a few passes: the status writes too.
    server().refuse_writes(true);
    const std::size_t seen = tooltest::lines_of(tool.so_far().out).size();
    ASSERT_TRUE(tool.wait_for_output("pass " + std::to_string(seen + 3) + ":", 30s));
    server().refuse_writes(false);
    const std::size_t back = tooltest::lines_of(tool.so_far().out).size();
    ASSERT_TRUE(tool.wait_for_output("pass " + std::to_string(back + 2) + ":", 30s));
    tool.signal(SIGTERM);
    const tooltest::Result r = tool.finish(30s);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    bool named = false;
    for (const std::string &line : tooltest::lines_of(r.out)) {
        const std::size_t of = line.find(" publications of passes ");
        if (of == std::string::npos) continue;
        named = true;
        // "pass 9: ... of passes 5-9, ..."
        const unsigned pass = static_cast<unsigned>(std::stoul(line.substr(5)));
        const std::size_t dash = line.find('-', of);
        ASSERT_NE(dash, std::string::npos) << line;
        EXPECT_EQ(std::stoul(line.substr(dash + 1)), pass) << line;
        EXPECT_LT(std::stoul(line.substr(of + 24)), pass) << line;
    }
    EXPECT_TRUE(named) << r.out;
}
