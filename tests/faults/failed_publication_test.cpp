// SPDX-License-Identifier: Apache-2.0
// A publication the store refused (an error reply) or never answered does
// not count as published: the store may hold all of it, part of it or none,
// so the next pass publishes the whole current state of what it was about
// (a threshold sensor's reading and health even where only the reading had
// changed), for threshold and discrete sensors and for the power and
// identify states, whether the replies are read at once or only at the end
// of the pass.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "fault_fixture.h"

using Commands = std::vector<std::string>;

class FailedPublication : public testsupport::FaultTest {
  protected:
    // Three temperatures and a discrete sensor, the power on, the LED lit.
    void SetUp() override {
        FaultTest::SetUp();
        add_temperatures(3);
        add_discrete_power_and_led(3, 0);
    }

  protected:
    void expect_changes_stored() {
        EXPECT_EQ(server().get(temperature_key(1)), "70.000000");
        EXPECT_EQ(server().hget("Redfish:Chassis:Self:Sensors:1:Key", "Status:Health"), "Warning");
        EXPECT_EQ(server().get(temperature_key(3)), "72.000000");
        EXPECT_EQ(server().hget("Redfish:Chassis:Self:Sensors:30:Key", "Reading"), "32769.000000");
        EXPECT_EQ(server().get("Redfish:Chassis:Self:PowerState"), "Off");
        EXPECT_EQ(server().get("Redfish:Systems:Self:Status:State"), "StandbyOffline");
        EXPECT_EQ(server().get("Redfish:Chassis:Self:IndicatorLED"), "Blinking");
    }
};

// What pass 4 publishes after pass 3's publications of change_everything()
// failed, sorted: the power off (the host booting status first), the LED,
// the first temperature's reading and warning, the third's reading and,
// although it did not change, its health, the discrete state.
const Commands kRepublications = {
    "DEL Redfish:HostBooting:Status",
    "HMSET Redfish:Chassis:Self:Sensors:30:Key Id 30 Name Intrusion Reading 32769.000000 "
    "Status:State Enabled",
    "HSET Redfish:Chassis:Self:Sensors:1:Key Reading 70.000000",
    "HSET Redfish:Chassis:Self:Sensors:1:Key Status:Health Warning",
    "HSET Redfish:Chassis:Self:Sensors:1:Key Status:State Enabled",
    "HSET Redfish:Chassis:Self:Sensors:3:Key Reading 72.000000",
    "HSET Redfish:Chassis:Self:Sensors:3:Key Status:Health OK",
    "HSET Redfish:Chassis:Self:Sensors:3:Key Status:State Enabled",
    "HSET Redfish:Chassis:Self:Thermal:Temperatures:1_0:Status Health Warning",
    "HSET Redfish:Chassis:Self:Thermal:Temperatures:1_0:Status State Enabled",
    "HSET Redfish:Chassis:Self:Thermal:Temperatures:3_0:Status Health OK",
    "HSET Redfish:Chassis:Self:Thermal:Temperatures:3_0:Status State Enabled",
    "SET Redfish:Chassis:Self:IndicatorLED Blinking",
    "SET Redfish:Chassis:Self:PowerState Off",
    "SET Redfish:Chassis:Self:Thermal:Temperatures:1_0:ReadingCelsius 70.000000",
    "SET Redfish:Chassis:Self:Thermal:Temperatures:3_0:ReadingCelsius 72.000000",
    "SET Redfish:Systems:Self:IndicatorLED Blinking",
    "SET Redfish:Systems:Self:PowerState Off",
    "SET Redfish:Systems:Self:Status:State StandbyOffline",
};

// Refuses every write during pass 3 and takes them again from pass 4 on.
std::function<void(int)> refuse_pass_three(testsupport::FaultTest &test) {
    return [&test](int done) {
        if (done == 2) {
            testsupport::FaultTest::change_everything();
            test.refuse_writes(true);
        }
        if (done == 3) test.refuse_writes(false);
    };
}

TEST_F(FailedPublication, WritesTheStoreRefusedArePublishedAgainOnceItTakesThem) {
    const std::vector<Commands> passes = run_passes(5, refuse_pass_three(*this));
    ASSERT_EQ(passes.size(), 5u);
    // A refused command never reaches MONITOR; only the DEL was taken.
    EXPECT_EQ(passes[2], Commands{"DEL Redfish:HostBooting:Status"});
    EXPECT_EQ(passes[3], kRepublications);
    EXPECT_EQ(passes[4], Commands{});
    expect_changes_stored();
}

TEST_F(FailedPublication, ErrorRepliesAreSeenWithPipeliningOffToo) {
    // Each reply is then read at once, so every later call of pass 3 tries
    // the power and LED states again; pass 4 still publishes all of it.
    setenv("IPMI_REDIS_PIPELINE", "0", 1);
    const std::vector<Commands> passes = run_passes(5, refuse_pass_three(*this));
    unsetenv("IPMI_REDIS_PIPELINE");
    ASSERT_EQ(passes.size(), 5u);
    EXPECT_EQ(passes[3], kRepublications);
    EXPECT_EQ(passes[4], Commands{});
    expect_changes_stored();
}

TEST_F(FailedPublication, WritesThatGotNoReplyArePublishedAgain) {
    // In pass 3's first classification the store stops serving for longer
    // than the timeout: every reply of the pass is missing.
    std::atomic<bool> armed{false};
    sim::set_get_sdr_observer([&](uint16_t, int) {
        if (armed.exchange(false)) pause_clients(600);
    });
    const std::vector<Commands> passes = run_passes(5, [&](int done) {
        if (done == 2) {
            change_everything();
            armed = true;
        }
        if (done == 3) {
            // Waits for the pause to end: this client's PING is held as long.
            testsupport::Client client = server().connect();
            testsupport::ReplyPtr pong(
                static_cast<redisReply *>(redisCommand(client.get(), "PING")));
        }
    });
    ASSERT_EQ(passes.size(), 5u);
    EXPECT_EQ(testsupport::logged(130, testsupport::at_line(1780)).size(), 1u);
    EXPECT_EQ(passes[3], kRepublications);
    EXPECT_EQ(passes[4], Commands{});
    expect_changes_stored();
}

TEST_F(FailedPublication, OnlyTheFailedPublicationIsRepeated) {
    // The first temperature's Sensors hash is a string for pass 3, so the
    // store answers its HSET with an error; the second's goes through.
    const std::string hash = "Redfish:Chassis:Self:Sensors:1:Key";
    const std::vector<Commands> passes = run_passes(4, [&](int done) {
        if (done == 2) {
            set_reading(0, 70);
            set_reading(1, 71);
            server().set(hash, "not a hash");
        }
        if (done == 3) server().command({"DEL", hash});
    });
    ASSERT_EQ(passes.size(), 4u);
    // Its whole state, health included, after its hashes were deleted (one
    // of them held another type); the second sensor's publication stands.
    const std::string status = "Redfish:Chassis:Self:Thermal:Temperatures:1_0:Status";
    const Commands first_sensor = {
        "DEL " + hash,
        "DEL " + status,
        "HSET " + hash + " Reading 70.000000",
        "HSET " + hash + " Status:Health OK",
        "HSET " + hash + " Status:State Enabled",
        "HSET " + status + " Health OK",
        "HSET " + status + " State Enabled",
        "SET " + temperature_key(1) + " 70.000000",
    };
    EXPECT_EQ(passes[3], first_sensor);
    EXPECT_EQ(server().hget(hash, "Reading"), "70.000000");
    EXPECT_EQ(server().get(temperature_key(2)), "71.000000");
}
