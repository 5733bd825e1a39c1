// SPDX-License-Identifier: Apache-2.0
// Power_Metrics: the DCMI statistics written into the chassis power-metrics
// hash.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ipmi_redis.h"
#include "sim_logs.h"
#include "store_test.h"

using testsupport::at_line;
using testsupport::logged;
using testsupport::Monitor;
using Commands = std::vector<std::string>;

// Calls Power_Metrics directly and checks the three HSETs it sends for the chassis power hash,
// their order, and what it logs when they cannot be built, sent or accepted. Each test puts its
// statistics in g_BMCInfo or leaves them alone, makes the call over client_, then compares the
// commands a Monitor saw, the stored hash or the logged lines. The key is built from the global
// env_chassis_name, which set-up puts back to Self before each test because one of them overwrites
// it. A Monitor has to exist before the call it watches and be stopped before its commands are
// compared.
class PowerMetrics : public testsupport::StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        std::snprintf(env_chassis_name, sizeof env_chassis_name, "Self");
        client_ = server().connect();
    }
    testsupport::Client client_;
};

TEST_F(PowerMetrics, WritesTheThreeValuesInOrderEveryCall) {
    // The statistics go into instance 1 and the call passes 1, so reading another instance's
    // record would show. 0 and 65535 catch a zero that is skipped and a value printed as signed
    // 16-bit, which would come out as -1.
    g_BMCInfo[1].dcmi_min_power = 0;
    g_BMCInfo[1].dcmi_max_power = 65535;
    g_BMCInfo[1].dcmi_avg_power = 300;
    const std::string key = "Redfish:Chassis:Self:Power:PowerControl:0:PowerMetrics";
    // The second call has the same values and must send the same three commands: nothing is held
    // back as unchanged.
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE("call " + std::to_string(call));
        Monitor monitor(server());
        Power_Metrics(client_.get(), 1);
        EXPECT_EQ(testsupport::joined_commands(monitor.stop()),
                  (Commands{"HSET " + key + " MinConsumedWatts 0",
                            "HSET " + key + " MaxConsumedWatts 65535",
                            "HSET " + key + " AverageConsumedWatts 300"}));
    }
    EXPECT_EQ(server().hgetall(key),
              (std::map<std::string, std::string>{{"MinConsumedWatts", "0"},
                                                  {"MaxConsumedWatts", "65535"},
                                                  {"AverageConsumedWatts", "300"}}));
}

TEST_F(PowerMetrics, ChassisNameOfFiftyCharactersOverflowsTheKey) {
    struct Case {
        std::size_t length;
        // The fixed parts of the key take 16 and 34 characters. A name of 49 makes 99, which with
        // the terminator fills 100 bytes and is sent; a name of 50 makes 100 and is refused before
        // any command goes out.
        bool sent;
    } cases[] = {{49, true}, {50, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE("chassis name of " + std::to_string(c.length));
        sim::clear_logs();
        const std::string name(c.length, 'n');
        std::snprintf(env_chassis_name, sizeof env_chassis_name, "%s", name.c_str());
        Monitor monitor(server());
        Power_Metrics(client_.get(), 0);
        const Commands seen = testsupport::joined_commands(monitor.stop());
        if (c.sent) {
            // Fatal on a wrong count, because seen[0] is read next.
            ASSERT_EQ(seen.size(), 3u);
            EXPECT_EQ(seen[0], "HSET Redfish:Chassis:" + name +
                                   ":Power:PowerControl:0:PowerMetrics MinConsumedWatts 0");
            EXPECT_TRUE(logged(130, "").empty());
        } else {
            EXPECT_TRUE(seen.empty());
            EXPECT_EQ(
                logged(130, ""),
                (Commands{at_line(1770) + "!!-- Buffer Overflow or an error is encountered --!!"}));
        }
    }
}

TEST_F(PowerMetrics, BrokenConnectionLogsEachCommandInOrderWithTheReasonOnceAMinute) {
    server().stop();
    // The lines of the first call, closed by the one that says why; the
    // calls after it, within the minute, add nothing.
    const Commands first_call{
        at_line(1780) + "HSET for DCMIMIN Power failed",
        at_line(1789) + "HSET for DCMIMAX Power failed",
        at_line(1798) + "HSET for DCMI Avg Power failed",
        at_line(1965) + "Power statistics not written in 1 pass; first error: Broken pipe"};
    // All five calls fail on the same dead connection, yet the whole log must equal the four lines
    // of the first.
    for (int call = 0; call < 5; ++call) Power_Metrics(client_.get(), 0);
    EXPECT_EQ(logged(130, ""), first_call);
}

TEST_F(PowerMetrics, ErrorReplyIsAnAnswerAndNotLogged) {
    // The connection still works here and the store answers each write with an error, unlike the
    // broken connection above.
    server().refuse_writes(true);
    Power_Metrics(client_.get(), 0);
    server().refuse_writes(false);
    EXPECT_TRUE(logged(130, "").empty());
}

// Another client made the hash a string: the writes got WRONGTYPE at every
// call and the statistics were never published again. The call that meets
// it deletes the key and writes them anew, on a direct call as in a pass.
TEST_F(PowerMetrics, HashOfAnotherTypeIsDeletedAndWrittenAgain) {
    const std::string key = "Redfish:Chassis:Self:Power:PowerControl:0:PowerMetrics";
    g_BMCInfo[0].dcmi_min_power = 120;
    g_BMCInfo[0].dcmi_max_power = 610;
    g_BMCInfo[0].dcmi_avg_power = 340;
    const Commands writes = {"HSET " + key + " MinConsumedWatts 120",
                             "HSET " + key + " MaxConsumedWatts 610",
                             "HSET " + key + " AverageConsumedWatts 340"};
    // Seven commands in all: the three refused writes go out first, then one DEL, then the three
    // writes again.
    Commands expected = writes;
    expected.push_back("DEL " + key);
    expected.insert(expected.end(), writes.begin(), writes.end());
    // Pipelined, and each command waiting for its reply.
    for (const char *pipelining : {"1", "0"}) {
        SCOPED_TRACE(std::string("IPMI_REDIS_PIPELINE=") + pipelining);
        setenv("IPMI_REDIS_PIPELINE", pipelining, 1);
        // Done before the Monitor starts, so that these two commands stay out of the compared
        // list.
        server().command({"DEL", key});
        server().set(key, "not a hash");
        Monitor monitor(server());
        Power_Metrics(client_.get(), 0);
        EXPECT_EQ(testsupport::joined_commands(monitor.stop()), expected);
        EXPECT_EQ(server().hget(key, "MinConsumedWatts"), "120");
        EXPECT_EQ(server().hget(key, "AverageConsumedWatts"), "340");
    }
    // The variable belongs to the process, so a "0" left here would switch pipelining off for
    // later tests.
    unsetenv("IPMI_REDIS_PIPELINE");
    // The second within the minute is counted for the next line.
    EXPECT_EQ(logged(130, ""),
              (Commands{at_line(1979) + key +
                        " held another type (WRONGTYPE): deleted and published again"}));
}
