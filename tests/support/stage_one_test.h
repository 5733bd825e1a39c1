// SPDX-License-Identifier: Apache-2.0
// Test support: a fixture for direct calls of GetredisConnecton without a
// record (stage 1 only), with both identifiers "Self" and a connection of
// the test's own to call on.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "ipmi_redis.h"
#include "store_test.h"

namespace testsupport {

class StageOneTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        std::snprintf(env_chassis_name, sizeof env_chassis_name, "Self");
        std::snprintf(env_systems_name, sizeof env_systems_name, "Self");
        client_ = server().connect();
    }

    void call() { GetredisConnecton(client_.get(), nullptr, 0, nullptr, nullptr, nullptr); }

    // The commands that one call sends.
    std::vector<std::string> monitored_call() {
        Monitor monitor(server());
        call();
        return joined_commands(monitor.stop());
    }

    Client client_;
};

}  // namespace testsupport
