// SPDX-License-Identifier: Apache-2.0
// Stage 1 of GetredisConnecton: power and identify-LED state published on
// change, and the key prefixes that can end a call early.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ipmi_redis.h"
#include "sim_logs.h"
#include "stage_one_test.h"

using testsupport::at_line;
using testsupport::logged;
using Commands = std::vector<std::string>;

namespace {

const Commands kPwm = {"SET PLATFORM:PRJ_MAX_FAN_PWM_OUTPUTS 2", "SET PLATFORM:MAX_PWM_OUTPUTS 16"};
const Commands kPowerOn = {"SET Redfish:Chassis:Self:PowerState On",
                           "SET Redfish:Systems:Self:PowerState On",
                           "SET Redfish:Systems:Self:Status:State Enabled"};
const Commands kPowerOff = {
    "keys Redfish:AccountService:Accounts:*:UserName", "DEL Redfish:HostBooting:Status",
    "SET Redfish:Chassis:Self:PowerState Off", "SET Redfish:Systems:Self:PowerState Off",
    "SET Redfish:Systems:Self:Status:State StandbyOffline"};

Commands led(const std::string &value) {
    return {"SET Redfish:Chassis:Self:IndicatorLED " + value,
            "SET Redfish:Systems:Self:IndicatorLED " + value};
}

Commands join(std::initializer_list<Commands> parts) {
    Commands out;
    for (const Commands &part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

}  // namespace

class PowerIdentify : public testsupport::StageOneTest {
  protected:
    Commands call() { return monitored_call(); }
};

TEST_F(PowerIdentify, PowerStateIsPublishedOnlyWhenItChanges) {
    struct Step {
        int power;
        Commands after_pwm;
    } steps[] = {
        {0, {}},         // off at load counts as published
        {1, kPowerOn},   // first change
        {1, {}},         // unchanged
        {2, kPowerOn},   // another non-zero state is another state
        {0x102, {}},     // only the low byte counts: still 2
        {0, kPowerOff},  // clean-up first, then the off commands
        {0, {}},        {1, kPowerOn},
        {0, kPowerOff},  // every change to off runs the clean-up again
    };
    int n = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE("step " + std::to_string(n++) + " power " + std::to_string(step.power));
        sim::set_power_state(step.power);
        EXPECT_EQ(call(), join({kPwm, step.after_pwm}));
    }
    EXPECT_EQ(sim::power_hook_calls(), n);  // asked exactly once per call
    EXPECT_EQ(server().get("Redfish:Chassis:Self:PowerState"), "Off");
    EXPECT_EQ(server().get("Redfish:Systems:Self:Status:State"), "StandbyOffline");
}

TEST_F(PowerIdentify, WithoutThePowerHookThePowerIsAlwaysOff) {
    sim::set_power_hook_present(false);
    sim::set_power_state(1);
    EXPECT_EQ(call(), kPwm);
    EXPECT_EQ(call(), kPwm);
    EXPECT_EQ(sim::power_hook_calls(), 0);
}

TEST_F(PowerIdentify, IdentifyLedFollowsForceOnThenInterval) {
    struct Step {
        uint8_t force_on;
        int32_t interval;
        Commands after_pwm;
    } steps[] = {
        {0, 0, {}},  // off at load counts as published
        {1, 5, led("Lit")},
        {1, 0, {}},               // still lit
        {0, 5, led("Blinking")},  // force-on cleared while the interval stays
        {0, 7, {}},
        {0, 0, led("Off")},
        {0, 0, {}},
        {0, 3, led("Blinking")},
        {1, 3, led("Lit")},
    };
    int n = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        g_BMCInfo[0].identify_force_on = step.force_on;
        g_BMCInfo[0].identify_interval = step.interval;
        EXPECT_EQ(call(), join({kPwm, step.after_pwm}));
    }
}

TEST_F(PowerIdentify, PowerCommandsComeBeforeLedCommands) {
    sim::set_power_state(1);
    g_BMCInfo[0].identify_interval = 1;
    EXPECT_EQ(call(), join({kPwm, kPowerOn, led("Blinking")}));
}

TEST_F(PowerIdentify, ChassisNameTooLongForAPrefixEndsTheCallAfterThePwmLimits) {
    struct Case {
        std::size_t length;
        int line;  // 0: every prefix fits
    } cases[] = {{54, 0}, {55, 938}, {74, 938}, {75, 932}};
    for (const Case &c : cases) {
        SCOPED_TRACE("chassis name of " + std::to_string(c.length));
        sim::reset();
        sim::set_power_state(1);
        g_BMCInfo[0].identify_force_on = 1;
        const std::string name(c.length, 'c');
        std::snprintf(env_chassis_name, sizeof env_chassis_name, "%s", name.c_str());
        const Commands seen = call();
        if (c.line == 0) {
            ASSERT_EQ(seen.size(), 7u);
            EXPECT_EQ(seen[2], "SET Redfish:Chassis:" + name + ":PowerState On");
            EXPECT_TRUE(logged(130, "OverFlow").empty());
        } else {
            EXPECT_EQ(seen, kPwm);
            EXPECT_EQ(logged(130, ""), (Commands{at_line(c.line) + "!!-- Buffer OverFlow --!!"}));
            // The states were not recorded as published: a call that gets
            // through publishes them.
            std::snprintf(env_chassis_name, sizeof env_chassis_name, "Self");
            EXPECT_EQ(call(), join({kPwm, kPowerOn, led("Lit")}));
        }
        // Back to "published off" for the next case.
        sim::set_power_state(0);
        g_BMCInfo[0].identify_force_on = 0;
        std::snprintf(env_chassis_name, sizeof env_chassis_name, "Self");
        call();
    }
}
