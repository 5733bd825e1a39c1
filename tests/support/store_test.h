// SPDX-License-Identifier: Apache-2.0
// Test support: the fixture most tests use. Each test gets a freshly reset
// simulated host, its own root directory and its own redis-server.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "redis_server.h"
#include "sim_host.h"

namespace testsupport {

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::reset();
        root_ = std::make_unique<TestRoot>();
        server_ = std::make_unique<RedisServer>(*root_, server_args());
    }
    void TearDown() override {
        server_.reset();
        root_.reset();
    }
    // Extra redis-server arguments for a fixture that needs them.
    virtual std::vector<std::string> server_args() const { return {}; }

    TestRoot &root() { return *root_; }
    RedisServer &server() { return *server_; }

  private:
    std::unique_ptr<TestRoot> root_;
    std::unique_ptr<RedisServer> server_;
};

}  // namespace testsupport
