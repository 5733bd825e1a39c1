// SPDX-License-Identifier: Apache-2.0
// run --ipmi-lan against a BMC that gets its answers wrong (fake_bmc.h):
// a response that is not the answer to the request sent is dropped, never
// published as a reading; a reading without its threshold-state byte is
// none; a repository the BMC changed is read again; every wait is bounded.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "fake_bmc.h"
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
