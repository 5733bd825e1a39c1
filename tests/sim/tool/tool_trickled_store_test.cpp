// SPDX-License-Identifier: Apache-2.0
// A store whose replies trickle in a byte at a time (as from a store, or
// anything posing as one, that keeps every read short and never finishes):
// every tool command that reads the store ends within about its store
// timeout, which bounds each whole command as the library's does, and says
// the store did not answer in time; a Redfish request is refused as soon.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <regex>

#include "redis_server.h"
#include "sim_host.h"
#include "store_relay.h"
#include "tool_runner.h"

using namespace std::chrono_literals;

namespace {

const std::string kPlatform = std::string(IPMI_REDIS_SIM_PLATFORMS) + "/dual-socket-2u";

class TrickledStore : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::reset();
        if (!tooltest::library_has("RedisDBTask")) GTEST_SKIP() << "no publisher task";
        root_ = std::make_unique<testsupport::TestRoot>();
        server_ = std::make_unique<testsupport::RedisServer>(*root_, std::vector<std::string>{},
                                                             root_->file("/run/redis/real.sock"));
        relay_ = std::make_unique<testsupport::StoreRelay>(root_->socket(), server_->socket());
        setenv("IPMI_REDIS_STATUS_KEY", "PLATFORM:IpmiRedis:Status", 1);
        setenv("IPMI_REDIS_EVENTS_KEY", "PLATFORM:IpmiRedis:Events", 1);
    }
    void TearDown() override {
        unsetenv("IPMI_REDIS_STATUS_KEY");
        unsetenv("IPMI_REDIS_EVENTS_KEY");
        unsetenv("IPMI_REDIS_STORE_TIMEOUT_MS");
        relay_.reset();
        server_.reset();
        root_.reset();
    }
    std::string root() const { return root_->path(); }

    std::unique_ptr<testsupport::TestRoot> root_;
    std::unique_ptr<testsupport::RedisServer> server_;
    std::unique_ptr<testsupport::StoreRelay> relay_;
};

}  // namespace

TEST_F(TrickledStore, EveryCommandThatReadsTheStoreEndsWithinItsTimeout) {
    // A store with what a run leaves: sensors, a pass status, events.
    const std::string recording = root() + "/run.csv";
    const tooltest::Result ran =
        tooltest::run({"run", "--platform", kPlatform, "--root", root(), "--passes", "3",
                       "--interval-ms", "10", "--log-level", "none", "--record", recording});
    ASSERT_EQ(ran.exit_code, 0) << ran.err;

    relay_->trickle_replies(200ms);
    setenv("IPMI_REDIS_STORE_TIMEOUT_MS", "500", 1);
    const std::vector<std::vector<std::string>> commands = {
        {"status"},
        {"status", "--json"},
        {"show"},
        {"show", "--all-keys"},
        {"show", "--json", "--platform", kPlatform},
        {"events"},
        {"events", "--json"},
        {"events", "--follow"},
        {"plot", recording, "--events", "-o", root() + "/run.svg"},
        {"run", "--platform", kPlatform, "--passes", "2", "--interval-ms", "10", "--log-level",
         "none"},
    };
    for (std::vector<std::string> args : commands) {
        args.insert(args.end(), {"--root", root()});
        SCOPED_TRACE(args[0] + (args.size() > 3 ? " " + args[1] : ""));
        // Whole, the replies would take minutes at this pace; each command
        // here takes a timeout or two.
        const auto started = std::chrono::steady_clock::now();
        const tooltest::Result r = tooltest::run(args, 20s);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_NE(r.exit_code, -1) << "still waiting after 20 s\n" << r.err;
        if (r.exit_code == -1) continue;
        EXPECT_NE(r.exit_code, 0) << r.out;
        EXPECT_LT(took, 10s);
        EXPECT_NE(r.err.find("no reply within 500 ms"), std::string::npos) << r.err;
    }
}

// The Redfish service over such a store: each request's batches share the
// store timeout as one command does, so a request is refused with a Redfish
// 503 within about that timeout, and the service goes on serving.
TEST_F(TrickledStore, ARedfishRequestIsRefusedWithinTheStoreTimeout) {
    if (tooltest::run({"help", "redfish"}).exit_code != 0) GTEST_SKIP() << "no redfish command";
    const tooltest::Result ran =
        tooltest::run({"run", "--platform", kPlatform, "--root", root(), "--passes", "2",
                       "--interval-ms", "10", "--log-level", "none"});
    ASSERT_EQ(ran.exit_code, 0) << ran.err;
    setenv("IPMI_REDIS_STORE_TIMEOUT_MS", "500", 1);
    tooltest::Tool service({"redfish", "--root", root(), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(service.wait_for_output("/redfish/v1/", 20s));
    std::smatch port;
    const std::string out = service.so_far().out;
    ASSERT_TRUE(std::regex_search(out, port, std::regex("127\\.0\\.0\\.1:([0-9]+)/")));
    const std::string base = "http://127.0.0.1:" + port[1].str();

    relay_->trickle_replies(200ms);
    for (const char *path : {"/redfish/v1/Chassis/Self/Sensors?$expand=.",
                             "/redfish/v1/Chassis/Self/Power", "/redfish/v1/Chassis/Self"}) {
        SCOPED_TRACE(path);
        const auto started = std::chrono::steady_clock::now();
        const tooltest::Result r =
            tooltest::Tool("/usr/bin/curl", {"-s", "-o", "/dev/null", "-w", "%{http_code}",
                                             "--max-time", "20", base + path})
                .finish(30s);
        EXPECT_EQ(r.out, "503");
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    }
    service.signal(SIGTERM);
    const tooltest::Result stopped = service.finish(20s);
    EXPECT_EQ(stopped.exit_code, 0) << stopped.err;
}
