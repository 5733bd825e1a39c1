// SPDX-License-Identifier: Apache-2.0
// run --ipmi-lan against a BMC that gets its answers wrong (fake_bmc.h):
// a response that is not the answer to the request sent is dropped, never
// published as a reading; a reading without its threshold-state byte is
// none; a repository the BMC changed is read again; every wait is bounded.
#include <freeipmi/freeipmi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "fake_bmc.h"
#include "file_text.h"
#include "live/lan_session.h"
#include "sdr_builder.h"
#include "store_test.h"
#include "tool_runner.h"

using namespace std::chrono_literals;

namespace {

// Three temperatures, the first with an upper non-recoverable threshold
// of 95 (its reading of 200 crosses it).
std::vector<simtest::FakeBmc::Record> repository(int sensors = 3, int first_m = 1) {
    std::vector<simtest::FakeBmc::Record> records;
    const char *names[] = {"Inlet Temp", "CPU Temp", "PSU Temp", "DIMM Temp"};
    for (int i = 0; i < sensors; ++i) {
        sim::SdrFields f;
        f.record_id = static_cast<uint16_t>(i + 1);
        f.sensor_number = static_cast<uint8_t>(i + 1);
        f.id = names[i];
        f.m = i == 0 ? first_m : 1;
        records.push_back(sim::full_sdr_bytes(f));
    }
    return records;
}

class HostileBmc : public testsupport::StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        if (!tooltest::library_has("RedisDBTask")) GTEST_SKIP() << "no publisher task";
        setenv("IPMI_REDIS_SIM_PASSWORD", "unused-by-suite-0", 1);
        bmc_ = std::make_unique<simtest::FakeBmc>(repository());
        bmc_->set_reading(1, 22, 0);
        bmc_->set_reading(2, 40, 0);
        bmc_->set_reading(3, 30, 0);
        bmc_->set_reading(4, 35, 0);
    }
    void TearDown() override {
        bmc_.reset();
        unsetenv("IPMI_REDIS_SIM_PASSWORD");
        StoreTest::TearDown();
    }
    std::vector<std::string> args(const std::string &passes = "2") {
        return {"run",
                "--ipmi-lan",
                bmc_->address(),
                "--user",
                "admin",
                "--cipher-suite",
                "0",
                "--root",
                root().path(),
                "--passes",
                passes,
                "--interval-ms",
                "50",
                "--session-timeout-ms",
                "2000",
                "--retransmission-timeout-ms",
                "200",
                "--log-level",
                "none"};
    }
    // What the store holds of sensor n: Reading, Status:State, Status:Health.
    std::map<std::string, std::string> sensor(int n) {
        const testsupport::ReplyPtr h = server().command(
            {"HGETALL", "Redfish:Chassis:Self:Sensors:" + std::to_string(n) + ":Key"});
        std::map<std::string, std::string> out;
        for (size_t i = 0; h && i + 1 < h->elements; i += 2)
            out[h->element[i]->str] = h->element[i + 1]->str;
        return out;
    }

    std::unique_ptr<simtest::FakeBmc> bmc_;
};

}  // namespace

TEST_F(HostileBmc, AWellBehavedBmcIsReadAndPublished) {
    const tooltest::Result r = tooltest::run(args(), 60s);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(sensor(1)["Reading"], "22.000000");
    EXPECT_EQ(sensor(1)["Status:Health"], "OK");
    EXPECT_EQ(sensor(3)["Reading"], "30.000000");
}

// Each row: a response that is not the answer to Get Sensor Reading of
// sensor 1 (or not a reading), whose bytes say 200 with no threshold
// crossed. It must never be published as sensor 1's reading; the other
// sensors are read as ever.
TEST_F(HostileBmc, AResponseThatIsNotTheAnswerIsNeverAReading) {
    // FreeIPMI itself drops a response of another sequence number or
    // session: the request waits it out and the session is lost, leaving
    // the pass's other readings unavailable too.
    const struct {
        const char *what;
        simtest::BmcFault fault;
        bool others_read;
    } rows[] = {
        {"short reading", simtest::BmcFault::kShortReading, true},
        {"another command's response", simtest::BmcFault::kOtherCommand, true},
        {"another request's sequence number", simtest::BmcFault::kWrongSequence, false},
        {"another session", simtest::BmcFault::kWrongSessionId, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        server().command({"FLUSHALL"});
        bmc_->set_fault(row.fault);
        bmc_->set_reading(1, 200, 0);
        const auto started = std::chrono::steady_clock::now();
        const tooltest::Result r = tooltest::run(args(), 60s);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const auto first = sensor(1);
        EXPECT_FALSE(first.count("Reading") && first.at("Reading") == "200.000000" &&
                     first.count("Status:State") && first.at("Status:State") == "Enabled")
            << "published as a reading\n"
            << r.err;
        if (!row.others_read) continue;
        EXPECT_EQ(sensor(2)["Reading"], "40.000000") << r.err;
        EXPECT_EQ(sensor(3)["Reading"], "30.000000") << r.err;
        // Told once for the run, however many passes met it.
        const std::size_t told = r.err.find("dropped, not taken for its answer");
        EXPECT_NE(told, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("dropped, not taken", told + 1), std::string::npos) << r.err;
    }
}

// A BMC that answers nothing is told within the opening's one deadline
// (about 20 s, as ipmitool and FreeIPMI's tools take), its attempts
// inside it, in words that never say "success".
TEST_F(HostileBmc, ASilentBmcIsToldWithinTheOpeningsDeadline) {
    bmc_->set_fault(simtest::BmcFault::kSilence);
    std::vector<std::string> silent = args();
    silent.erase(silent.begin() + 13, silent.begin() + 17);  // the default timeouts
    ASSERT_EQ(silent[13], "--log-level");
    const auto started = std::chrono::steady_clock::now();
    const tooltest::Result r = tooltest::run(silent, 90s);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_LT(took, 30s);
    EXPECT_NE(r.err.find("cannot open an IPMI session with " + bmc_->address()), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("success"), std::string::npos) << r.err;
}

TEST(LanErrorText, NeverSaysSuccess) {
    ipmi_ctx *ctx = ipmi_ctx_create();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(simtool::lan_error_text(ctx).find("success"), std::string::npos);
    ipmi_ctx_destroy(ctx);
}

TEST_F(HostileBmc, TheNullUserIsSaidOnceAndAPasswordOptionIsExplained) {
    std::vector<std::string> anonymous = args();
    anonymous.erase(anonymous.begin() + 3, anonymous.begin() + 5);  // --user admin
    const tooltest::Result r = tooltest::run(anonymous, 60s);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::size_t said = r.err.find("logging in as the null user");
    EXPECT_NE(said, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("null user", said + 30), std::string::npos) << r.err;
    EXPECT_EQ(tooltest::run(args()).err.find("null user"), std::string::npos);

    std::vector<std::string> given = args();
    given.insert(given.end(), {"--password", "hunter2"});
    const tooltest::Result refused = tooltest::run(given);
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.err.find("run: --password is not taken: a password on the command line "
                               "can be read by every user"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("--password-file FILE"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find("hunter2"), std::string::npos) << refused.err;
}

// A BMC that cancels every record's reservation, one time fewer than a
// record may be cancelled in a row: the whole read is bounded, and the
// error names the bound.
TEST_F(HostileBmc, ReservationsCancelledOnEveryRecordEndTheReadAtItsBound) {
    bmc_->set_fault(simtest::BmcFault::kCancelEveryRecord);
    std::vector<std::string> bounded = args();
    bounded.insert(bounded.end(), {"--sdr-read-timeout-ms", "2000"});
    const auto started = std::chrono::steady_clock::now();
    const tooltest::Result r = tooltest::run(bounded, 60s);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("the repository was not read within 2000 ms (--sdr-read-timeout-ms): "
                         "its reservation was cancelled"),
              std::string::npos)
        << r.err;
}

// The repository changes while the tool runs (a record added, a sensor's
// M factor doubled), and again across a restart of the BMC (records
// removed): each change is seen, read again and taken at a pass boundary.
TEST_F(HostileBmc, AChangedRepositoryIsReadAgain) {
    std::vector<std::string> checked = args("0");
    checked.erase(checked.begin() + 9, checked.begin() + 11);  // --passes
    const std::string recording = root().path() + "/run.csv";
    checked.insert(checked.end(), {"--sdr-check-interval-ms", "200", "--record", recording});
    tooltest::Tool tool(checked);
    ASSERT_TRUE(tool.wait_for_output("pass 2:", 30s)) << tool.so_far().err;
    EXPECT_EQ(sensor(1)["Reading"], "22.000000");
    EXPECT_TRUE(sensor(4).empty());

    bmc_->set_repository(repository(4, 2));
    ASSERT_TRUE(tool.wait_for_error("SDR repository changed (3 \u2192 4 records): read again", 30s))
        << tool.so_far().err;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while ((sensor(1)["Reading"] != "44.000000" || sensor(4)["Reading"] != "35.000000") &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(sensor(1)["Reading"], "44.000000") << "the new M factor";
    EXPECT_EQ(sensor(4)["Reading"], "35.000000") << "the added sensor";
    // Recorded with the name the new repository gives it.
    EXPECT_NE(testsupport::read_file(recording).find(",DIMM Temp,35"), std::string::npos)
        << testsupport::read_file(recording);

    bmc_->restart(repository(2, 3));
    ASSERT_TRUE(tool.wait_for_error("SDR repository changed (4 \u2192 2 records): read again", 40s))
        << tool.so_far().err;
    const auto again = std::chrono::steady_clock::now() + 20s;
    while (sensor(1)["Reading"] != "66.000000" && std::chrono::steady_clock::now() < again)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(sensor(1)["Reading"], "66.000000");
    // The sensors the BMC no longer has are not left at their last readings.
    EXPECT_EQ(sensor(3)["Status:State"], "Absent");
    EXPECT_EQ(sensor(4)["Status:State"], "Absent");
    tool.signal(SIGTERM);
    const tooltest::Result r = tool.finish(30s);
    EXPECT_EQ(r.exit_code, 0) << r.err;
}
