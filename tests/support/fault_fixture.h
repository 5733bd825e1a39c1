// SPDX-License-Identifier: Apache-2.0
// Test support for the fault tests: a store, a short store timeout, a few
// threshold temperature sensors in instance 0, and the readings of the
// store's own bookkeeping (connected clients, run id).
//
// The library's command timeout is set to 200 ms through the environment,
// so a paused or hung store shows its effect in a fraction of a second
// instead of the ten seconds a BMC build uses.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ipmi_redis.h"
#include "sdr_builder.h"
#include "sim_logs.h"
#include "store_test.h"
#include "task_runner.h"

namespace testsupport {

inline constexpr int kShortTimeoutMs = 200;

// The commands that publish something: every write other than the two PWM
// limits, the write epoch and the statistics that each call and pass write
// anyway. The audit's EXISTS is a read.
inline std::vector<std::string> publications(const std::vector<SeenCommand> &seen) {
    std::vector<std::string> out;
    for (const SeenCommand &command : seen) {
        const std::string &verb = command.argv[0];
        if (verb == "GET" || verb == "INFO" || verb == "SMEMBERS" || verb == "keys" ||
            verb == "get" || verb == "EXISTS")
            continue;
        const std::string joined = command.joined();
        if (joined.find("PLATFORM:") != std::string::npos ||
            joined.find(":PowerControl:0:PowerMetrics") != std::string::npos)
            continue;
        out.push_back(joined);
    }
    return out;
}

class FaultTest : public StoreTest {
  protected:
    void SetUp() override {
        setenv("IPMI_REDIS_STORE_TIMEOUT_MS", std::to_string(kShortTimeoutMs).c_str(), 1);
        StoreTest::SetUp();
        server().set("Redfish:SensorPollingInterval", "10");
        g_BMCInfo[0].instance_tag = 1;
    }
    void TearDown() override {
        sim::reset();  // frees the SDR copies
        StoreTest::TearDown();
        unsetenv("IPMI_REDIS_STORE_TIMEOUT_MS");
    }
    std::vector<std::string> server_args() const override {
        return {"--enable-debug-command", "yes"};
    }

    // n threshold temperature sensors numbered 1.., at table indexes 0..,
    // reading available, raw reading 40 + number.
    static void add_temperatures(int n) {
        BMCInfo_T &info = g_BMCInfo[0];
        info.sensor_monitoring = 1;
        for (int i = 0; i < n; ++i) {
            sim::SdrFields f;
            f.record_id = static_cast<uint16_t>(0x200 + i);
            f.sensor_number = static_cast<uint8_t>(i + 1);
            SensorRecord record = sim::add_full_sensor(f);
            record.raw_reading = static_cast<uint16_t>(40 + i + 1);
            sim::place_sensor(0, static_cast<uint16_t>(i), record);
        }
    }
    // A discrete intrusion sensor numbered 30, state bit 0 reported, at the
    // table index, with the raw state given; then the power on and the LED
    // lit, so that each kind of publication has something to publish.
    static void add_discrete_power_and_led(uint16_t index, uint16_t raw) {
        sim::SdrFields f;
        f.record_id = 0x300;
        f.sensor_number = 30;
        f.sensor_type = 5;
        f.event_reading_type = 0x6F;
        f.id = "Intrusion";
        SensorRecord discrete = sim::add_compact_sensor(f);
        discrete.raw_reading = raw;
        discrete.state_mask = 1;
        sim::place_sensor(0, index, discrete);
        sim::set_power_state(1);
        g_BMCInfo[0].identify_force_on = 1;
    }
    static SensorRecord &sensor(int index) { return g_BMCInfo[0].sensor_table_1[index]; }

    // Runs the task for n passes and returns the publications of each pass,
    // sorted (the order within a pass is not the point of these tests).
    // between(done) runs on the task thread after `done` passes, before the
    // next one.
    std::vector<std::vector<std::string>> run_passes(int n, std::function<void(int)> between) {
        std::vector<std::vector<std::string>> passes;
        auto monitor = std::make_unique<Monitor>(server());
        run_task(n, [&](int index, long, long) {
            if (index == 0) return;
            std::vector<std::string> made = publications(monitor->stop());
            std::sort(made.begin(), made.end());
            passes.push_back(made);
            if (index == n) return;  // the task ends here
            between(index);
            monitor = std::make_unique<Monitor>(server());
        });
        return passes;
    }

    // Sets a sensor's raw reading while holding sensor_mutex, as the host does.
    static void set_reading(int index, uint16_t raw, uint8_t severity = 0) {
        pthread_mutex_lock(&g_BMCInfo[0].sensor_mutex);
        sensor(index).raw_reading = raw;
        sensor(index).severity = severity;
        pthread_mutex_unlock(&g_BMCInfo[0].sensor_mutex);
    }

    static std::string temperature_key(int number) {
        return "Redfish:Chassis:Self:Thermal:Temperatures:" + std::to_string(number) +
               "_0:ReadingCelsius";
    }

    // One field of an INFO section, from a client of the test's own (the
    // server's shared test client may be paused or gone).
    std::string info_field(const std::string &section, const std::string &field) {
        Client client = server().connect();
        ReplyPtr reply(
            static_cast<redisReply *>(redisCommand(client.get(), "INFO %s", section.c_str())));
        if (!reply || reply->type != REDIS_REPLY_STRING) return "";
        const std::string text(reply->str, reply->len);
        const std::size_t at = text.find(field + ":");
        if (at == std::string::npos) return "";
        const std::size_t start = at + field.size() + 1;
        return text.substr(start, text.find("\r\n", start) - start);
    }

    // Connected clients other than the one asking.
    int other_clients() { return std::stoi(info_field("clients", "connected_clients")) - 1; }

    // Waits, bounded, until the server counts `expected` other clients (it
    // notices closed sockets on its next event loop turn). Returns the last count.
    int settle_clients(int expected) {
        int seen = other_clients();
        for (int i = 0; i < 200 && seen != expected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            seen = other_clients();
        }
        return seen;
    }

    // Stops every client of the store from being served for ms milliseconds.
    void pause_clients(int ms) {
        Client client = server().connect();
        ReplyPtr reply(
            static_cast<redisReply *>(redisCommand(client.get(), "CLIENT PAUSE %d ALL", ms)));
        ASSERT_TRUE(reply && reply->type == REDIS_REPLY_STATUS);
    }

  public:
    // Over three temperatures and add_discrete_power_and_led(3, ...): two
    // temperatures change (one into a warning), the discrete state, the
    // power (off) and the LED (blinking): five publications.
    static void change_everything() {
        set_reading(0, 70, 1);
        set_reading(2, 72);
        set_reading(3, 1);
        sim::set_power_state(0);
        g_BMCInfo[0].identify_force_on = 0;
        g_BMCInfo[0].identify_interval = 15;
    }

    // Makes every write of the store fail with an out-of-memory error, or
    // lifts that again.
    void refuse_writes(bool refuse) { server().refuse_writes(refuse); }

  protected:
};

}  // namespace testsupport
