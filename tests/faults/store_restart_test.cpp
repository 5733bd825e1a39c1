// SPDX-License-Identifier: Apache-2.0
// A store that comes back empty or from an older save, or is emptied
// without a restart: the publisher must notice (the store's run_id changed,
// or a key every call writes is missing) and publish every sensor, the
// power and the identify state again as if it had never published
// anything; the change tables then work as before. A reload inside the same
// server keeps the data and the run_id and changes nothing.
#include <memory>
#include <string>
#include <vector>

#include "fault_fixture.h"

using testsupport::run_task;
using Commands = std::vector<std::string>;

using testsupport::publications;

class StoreRestart : public testsupport::FaultTest {
  protected:
    // Two temperatures, one of them without a reading, a discrete sensor,
    // the power on and the identify LED lit.
    void SetUp() override {
        FaultTest::SetUp();
        add_temperatures(2);
        sensor(1).reading_status = 0x20;
        add_discrete_power_and_led(2, 1);
    }

    // Runs five passes; before the fourth, change() acts on the store (on
    // the test's main thread, which may start a server).
    std::vector<Commands> run_around(std::function<void()> change) {
        return run_passes(5, [&](int done) {
            if (done == 3) testsupport::on_main_thread(change);
        });
    }

    std::string run_id() { return info_field("server", "run_id"); }

    void expect_everything_published() {
        EXPECT_EQ(server().get(temperature_key(1)), "41.000000");
        const std::string status = "Redfish:Chassis:Self:Thermal:Temperatures:1_0:Status";
        EXPECT_EQ(server().hget(status, "Health"), "OK");
        EXPECT_EQ(server().hget("Redfish:Chassis:Self:Sensors:1:Key", "Status:Health"), "OK");
        EXPECT_EQ(server().hget("Redfish:Chassis:Self:Thermal:Temperatures:2_0:Status", "State"),
                  "Absent");
        EXPECT_EQ(server().hget("Redfish:Chassis:Self:Sensors:30:Key", "Reading"), "32769.000000");
        EXPECT_EQ(server().get("Redfish:Chassis:Self:PowerState"), "On");
        EXPECT_EQ(server().get("Redfish:Systems:Self:Status:State"), "Enabled");
        EXPECT_EQ(server().get("Redfish:Chassis:Self:IndicatorLED"), "Lit");
        EXPECT_EQ(server().get("Redfish:Systems:Self:IndicatorLED"), "Lit");
    }
};

// How the store lost its data, and what the publisher logs about it.
struct Emptying {
    const char *what;
    std::vector<std::string> command;  // empty: restart the server
    const char *logged;
};

class EmptiedStore : public StoreRestart, public ::testing::WithParamInterface<Emptying> {};

TEST_P(EmptiedStore, GetsEveryPublicationAgainThenOnlyChanges) {
    const Emptying &c = GetParam();
    const std::vector<Commands> passes = run_around([&] {
        if (c.command.empty()) {
            server().stop();
            server().start();
        } else {
            server().command(c.command);
        }
        server().set("Redfish:SensorPollingInterval", "10");
    });
    ASSERT_EQ(passes.size(), 5u);
    expect_everything_published();
    // What the first two passes after load published (power, LED and the
    // discrete sensor in the first; the temperatures in the second), the
    // fourth publishes at once; the fifth and the third nothing.
    Commands first_two = passes[0];
    first_two.insert(first_two.end(), passes[1].begin(), passes[1].end());
    std::sort(first_two.begin(), first_two.end());
    EXPECT_EQ(passes[3], first_two);
    EXPECT_EQ(passes[2], Commands{});
    EXPECT_EQ(passes[4], Commands{});
    EXPECT_EQ(testsupport::logged(130, c.logged).size(), 1u);
    EXPECT_EQ(testsupport::logged(130, "publishing every sensor again").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, EmptiedStore,
    ::testing::Values(
        Emptying{"Restart", {}, "Store restarted (run_id "},
        Emptying{"FlushAll", {"FLUSHALL"}, "Store lost its data (PLATFORM:IpmiRedis:Epoch missing"},
        Emptying{"FlushDb", {"FLUSHDB"}, "Store lost its data (PLATFORM:IpmiRedis:Epoch missing"}),
    [](const ::testing::TestParamInfo<Emptying> &info) { return std::string(info.param.what); });

TEST_F(StoreRestart, StoreFromAnOlderSaveGetsEveryPublicationAgain) {
    // The save holds what the first pass wrote (power and LED) and no sensor.
    run_task(5, [&](int index, long, long) {
        if (index == 1) server().command({"SAVE"});
        if (index == 3) {
            testsupport::on_main_thread([&] {
                EXPECT_EQ(server().get(temperature_key(1)), "41.000000");
                server().stop();
                server().start();
                EXPECT_FALSE(server().exists(temperature_key(1)));
            });
        }
    });
    expect_everything_published();
}

TEST_F(StoreRestart, ReloadInTheSameServerKeepsTheRunIdAndRepublishesNothing) {
    std::string before, after;
    const std::vector<Commands> passes = run_around([&] {
        before = run_id();
        server().command({"DEBUG", "RELOAD"});
        after = run_id();
    });
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(before, after);
    EXPECT_EQ(passes[3], Commands{});
    EXPECT_EQ(passes[4], Commands{});
    expect_everything_published();
    EXPECT_TRUE(testsupport::logged(130, "publishing every sensor again").empty());
}

TEST_F(StoreRestart, StoreEmptiedAfterAPassThatItRefusedIsNoticedToo) {
    // Pass 3's writes are all refused, the PWM limit's among them; the
    // store is then emptied before pass 4, which must still notice.
    const std::vector<Commands> passes = run_passes(5, [&](int done) {
        if (done == 2) refuse_writes(true);
        if (done == 3) {
            refuse_writes(false);
            server().flushall();
            server().set("Redfish:SensorPollingInterval", "10");
        }
    });
    ASSERT_EQ(passes.size(), 5u);
    expect_everything_published();
    EXPECT_EQ(testsupport::logged(130, "Store lost its data").size(), 1u);
    EXPECT_EQ(passes[4], Commands{});
}

TEST_F(StoreRestart, SupplyDetailsComeBackWhenTheHostHasNoDataForThemThen) {
    sim::SdrFields f;
    f.record_id = 0x380;
    f.sensor_number = 80;
    f.sensor_type = 8;
    f.event_reading_type = 0x6F;
    f.id = "PSU1 Status";
    SensorRecord record = sim::add_compact_sensor(f);
    record.raw_reading = 1;
    record.state_mask = 0xFF;
    sim::place_sensor(0, 3, record);
    sim::set_sensor_name(80, 0, "PSU1 Status");
    sim::PsuFields details;
    details.serial_number = "SN-A";
    details.output_power = 300;
    sim::set_psu_info(0, sim::psu_info(details));
    const std::string supply = "Redfish:Chassis:Self:PowerSubsystem:PowerSupplies:80";
    // The store is emptied after pass 2, and from then on the host has no
    // data for any supply.
    run_passes(4, [&](int done) {
        if (done != 2) return;
        EXPECT_EQ(server().get(supply + ":SerialNumber"), "SN-A");
        sim::clear_psu_info();
        server().flushall();
        server().set("Redfish:SensorPollingInterval", "10");
    });
    EXPECT_EQ(server().smembers("Redfish:Chassis:Self:PowerSubsystem:PowerSupplies"),
              std::vector<std::string>{supply});
    EXPECT_EQ(server().get(supply + ":SerialNumber"), "SN-A");
    EXPECT_EQ(server().get(supply + ":OutputPower"), "300");
    EXPECT_EQ(server().get(supply + ":Name"), "PSU1 Status");
    expect_everything_published();
}

TEST_F(StoreRestart, WhatWasNeverPublishedStaysUnpublishedAfterTheStoreIsEmptied) {
    // The power and the LED off since load, and a threshold sensor that has
    // read 0 with severity 0 since load: a first publication writes none of
    // them, and neither does the pass after the store was emptied.
    sim::set_power_state(0);
    g_BMCInfo[0].identify_force_on = 0;
    sim::SdrFields f;
    f.record_id = 0x250;
    f.sensor_number = 5;
    sim::place_sensor(0, 3, sim::add_full_sensor(f));  // raw reading 0
    const std::vector<Commands> passes = run_passes(5, [&](int done) {
        if (done != 3) return;
        server().flushall();
        server().set("Redfish:SensorPollingInterval", "10");
    });
    ASSERT_EQ(passes.size(), 5u);
    EXPECT_EQ(testsupport::logged(130, "Store lost its data").size(), 1u);
    for (const std::string &command : passes[3]) {
        EXPECT_EQ(command.find("PowerState"), std::string::npos) << command;
        EXPECT_EQ(command.find("IndicatorLED"), std::string::npos) << command;
        EXPECT_EQ(command.find(":5:Key"), std::string::npos) << command;
        EXPECT_EQ(command.find("Temperatures:5_0"), std::string::npos) << command;
    }
    EXPECT_EQ(server().get(temperature_key(1)), "41.000000");
    EXPECT_FALSE(server().exists("Redfish:Chassis:Self:Sensors:5:Key"));
    EXPECT_FALSE(server().exists("Redfish:Chassis:Self:PowerState"));
}
