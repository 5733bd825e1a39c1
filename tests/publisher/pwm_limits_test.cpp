// SPDX-License-Identifier: Apache-2.0
// Every call of GetredisConnecton sends the two PWM limits first.
#include <gtest/gtest.h>

#include "ipmi_redis.h"
#include "store_test.h"

using testsupport::Monitor;
using testsupport::StoreTest;

// Runs GetredisConnecton once with null pointers for its record, watches the commands reaching the
// store, then reads one limit back.
class PwmLimits : public StoreTest {};

TEST_F(PwmLimits, CallWithoutRecordSendsOnlyTheTwoLimitsAtLoadWithPowerOff) {
    std::snprintf(env_chassis_name, sizeof env_chassis_name, "Self");
    std::snprintf(env_systems_name, sizeof env_systems_name, "Self");
    testsupport::Client c = server().connect();
    // Must start before the call, or the call's commands could be missed.
    Monitor monitor(server());
    GetredisConnecton(c.get(), nullptr, 0, nullptr, nullptr, nullptr);
    const auto seen = testsupport::joined_commands(monitor.stop());
    // Compares the whole list, so an extra, missing or reordered command fails too.
    EXPECT_EQ(seen, (std::vector<std::string>{"SET PLATFORM:PRJ_MAX_FAN_PWM_OUTPUTS 2",
                                              "SET PLATFORM:MAX_PWM_OUTPUTS 16"}));
    EXPECT_EQ(server().get("PLATFORM:MAX_PWM_OUTPUTS"), "16");
}
