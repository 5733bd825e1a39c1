// SPDX-License-Identifier: Apache-2.0
// The demo platform publishes like a real server: every kind of sensor
// reaches the store, and its scripted changes show up pass by pass.
#include "demo_platform.h"

#include <fstream>
#include <iterator>

#include "publisher_fixture.h"

using testsupport::PublisherTest;

// Loads the demo population over the fixture's usual setup and passes the seeded name sets to the
// name lists. The tests then drive instance 0 through walk(), one call per pass.
class DemoPlatform : public PublisherTest {
  protected:
    void SetUp() override {
        PublisherTest::SetUp();
        sim::Population population;
        const sim::DemoStoreSeed seed = sim::load_demo_platform(population);
        // The task takes the fifth segment of each member as the name.
        auto names = [&](const char *key) {
            std::vector<std::string> out;
            // at() throws for a key the seed lacks, so a renamed set fails the setup instead of
            // leaving a list empty.
            for (const std::string &member : seed.sets.at(key))
                out.push_back(member.substr(member.rfind(':') + 1));
            return out;
        };
        set_cups(names("Redfish:Oem:Olk:CupsService:Sensors"));
        set_nm_power(names("Redfish:NodeManager_Power:Sensors"));
        set_nm_temp(names("Redfish:NodeManager_Temp:Sensors"));
    }

    // A pass the way the task walks instance 0.
    void walk(int pass_number) {
        // Pass 0 shows the platform as loaded; later passes apply their scripted step first, so
        // the walk already publishes it.
        if (pass_number > 0) sim::step_demo_platform(pass_number);
        BMCInfo_T &info = g_BMCInfo[0];
        // Threshold positions are counted anew in each pass; without the reset the same sensors
        // would take other positions in the second pass than in the first.
        sensor_count = 0;
        for (uint16_t i = 0; i < info.sensor_list_count; ++i) {
            // The tag picks the table, and the list entry is the index into it: a tag equal to the
            // instance's own means sensor_table_2, another value sensor_table_1.
            SensorRecord &record = info.sensor_list_tag[i] == info.instance_tag
                                       ? info.sensor_table_2[info.sensor_list[i]]
                                       : info.sensor_table_1[info.sensor_list[i]];
            call(record);
        }
    }
};

// Two walks are needed because threshold sensors only claim their entries in the first and are
// published in the second.
TEST_F(DemoPlatform, EveryKindOfSensorReachesTheStore) {
    walk(0);
    walk(1);
    EXPECT_EQ(server().get("Redfish:Chassis:Self:Sensors:CPU_Power:Reading").empty(), false);
    EXPECT_EQ(server().hget("Redfish:Chassis:Self:Sensors:CPU_Power:Key", "PhysicalContext"),
              "CPU");
    EXPECT_FALSE(
        server().get("Redfish:Chassis:Self:Thermal:Temperatures:1_0:ReadingCelsius").empty());
    EXPECT_EQ(server().get("Redfish:Chassis:Self:Thermal:Fans:10_0:ReadingRPM").empty(), false);
    EXPECT_EQ(server().get("Redfish:Chassis:Self:Power:Voltages:20_0:ReadingVolts"), "12.000000");
    EXPECT_EQ(server().smembers("Redfish:Chassis:Self:PowerSubsystem:PowerSupplies").size(), 2u);
    EXPECT_EQ(server().get("Redfish:Chassis:Self:PowerSubsystem:PowerSupplies:30:Manufacturer"),
              "Northwind Power");
    EXPECT_EQ(server().hget("Redfish:Chassis:Self:Sensors:50:Key", "Name"), "Chassis Intru");
    EXPECT_EQ(server().hget("Redfish:Chassis:Self:Sensors:40:Key", "Reading"), "36.000000");
    // Both telemetry one-shots ran, written to the trigger file, not by a shell.
    EXPECT_EQ(init_telemetry_fan, 1);
    EXPECT_EQ(init_telemetry_cups, 1);
    std::ifstream trigger(root().file("/tmp/telemetry-start"), std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(trigger)),
                              std::istreambuf_iterator<char>());
    // Either value will do, but only one: a file holding both, as appending would leave it, fails.
    EXPECT_TRUE(written == "3\n" || written == "4\n") << written;
    EXPECT_TRUE(sim::shell_commands().empty());
}

// Records the three resources after each of 13 passes and checks the transitions at the end. The
// passes must run in order, since each walk applies the step of its own number to the state left
// by the one before.
TEST_F(DemoPlatform, ScriptedChangesAppearPassByPass) {
    const std::string fan3 = "Redfish:Chassis:Self:Thermal:Fans:12_0";
    const std::string outlet = "Redfish:Chassis:Self:Thermal:Temperatures:4_0:Status";
    std::map<int, std::string> fan3_state, outlet_health, psu2_status;
    for (int p = 0; p <= 12; ++p) {
        walk(p);
        fan3_state[p] = server().hget(fan3 + ":Status", "State");
        outlet_health[p] = server().hget(outlet, "Health");
        psu2_status[p] =
            server().get("Redfish:Chassis:Self:PowerSubsystem:PowerSupplies:31:PowerSupplyStatus");
        // The script must describe every pass from 0 to 12, including those where none of the
        // three resources changes.
        EXPECT_FALSE(sim::demo_changes(p).empty());
    }
    // Neighbouring passes fix the moment of a change: Enabled in 6 and Absent in 7 mean the fan
    // went in pass 7. Its return is only known to have happened by pass 10.
    EXPECT_EQ(fan3_state[6], "Enabled");
    EXPECT_EQ(fan3_state[7], "Absent");
    EXPECT_EQ(fan3_state[10], "Enabled");
    EXPECT_EQ(outlet_health[4], "Warning");
    EXPECT_EQ(outlet_health[6], "Critical");
    EXPECT_EQ(outlet_health[7], "OK");
    EXPECT_EQ(psu2_status[3], "PS Off");
    EXPECT_EQ(psu2_status[5], "PS OK");
}
