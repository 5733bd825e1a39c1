// SPDX-License-Identifier: Apache-2.0
// Test support for the per-sensor stages: a store, the test's own
// connection, the task's three name lists, and passes made the way the
// task makes them (sensor_count set to 0, then one call per sensor in
// order).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "ipmi_redis.h"
#include "publisher/stages/sensor_classes.h"
#include "sdr_builder.h"
#include "store_test.h"

namespace testsupport {

// A sensor type with no row in the class table (IPMI's current), for the
// cases of a type the publisher does not tell apart. A class added for it
// fails here: those cases then need another such type.
inline constexpr uint8_t kTypeWithoutClass = 3;
static_assert(ipmi_redis::publisher::sensor_class(kTypeWithoutClass) == nullptr,
              "the type the tests take for one without a class now has a class");

class PublisherTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        set_chassis("Self");
        client_ = server().connect();
    }
    void TearDown() override {
        client_.reset();
        sim::reset();  // frees the SDR copies the test registered
        StoreTest::TearDown();
    }

    void set_chassis(const std::string &name) {
        std::snprintf(env_chassis_name, sizeof env_chassis_name, "%s", name.c_str());
    }

    // Fills a list's slots in order; the rest stay null.
    void set_cups(std::vector<std::string> names) { fill(cups_, cups_text_, std::move(names)); }
    void set_nm_power(std::vector<std::string> names) {
        fill(nm_power_, nm_power_text_, std::move(names));
    }
    void set_nm_temp(std::vector<std::string> names) {
        fill(nm_temp_, nm_temp_text_, std::move(names));
    }

    // Forgets what was published, for a table case that needs a fresh start.
    void forget_publications() {
        sim::reset();
        server().flushall();
        std::memset(threshold_old_data, 0, sizeof threshold_old_data);
        std::memset(discrete_old_data, 0, sizeof discrete_old_data);
        state_level = 0;
    }

    // Makes instance 0's sdr_mutex error-checking, so that locking it twice
    // or unlocking it unowned fails instead of hanging, and returns it. The
    // test holds it where the library must not: the lock check stands aside.
    static pthread_mutex_t &error_checking_sdr_mutex() {
        sim::pause_lock_check();
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
        pthread_mutex_t &sdr_mutex = g_BMCInfo[0].sdr_mutex;
        pthread_mutex_destroy(&sdr_mutex);
        pthread_mutex_init(&sdr_mutex, &attr);
        pthread_mutexattr_destroy(&attr);
        return sdr_mutex;
    }

    // How often the host logger got exactly this text.
    static int logged(const std::string &text) {
        int count = 0;
        for (const sim::LogLine &line : sim::logs()) count += line.text == text ? 1 : 0;
        return count;
    }

    // One call of GetredisConnecton for the record.
    void call(SensorRecord &record) {
        GetredisConnecton(client_.get(), &record, 0, cups_, nm_power_, nm_temp_);
    }

    // One pass over the sensors, in order.
    void pass(std::initializer_list<SensorRecord *> sensors) {
        sensor_count = 0;
        for (SensorRecord *record : sensors) call(*record);
    }
    void pass(const std::vector<SensorRecord *> &sensors) {
        sensor_count = 0;
        for (SensorRecord *record : sensors) call(*record);
    }

    // The commands a pass sent, without the two PWM limits of every call.
    std::vector<SeenCommand> seen_in_pass(std::initializer_list<SensorRecord *> sensors) {
        Monitor monitor(server());
        pass(sensors);
        return without_pwm(monitor.stop());
    }
    std::vector<std::string> commands_of_pass(std::initializer_list<SensorRecord *> sensors) {
        return joined_commands(seen_in_pass(sensors));
    }

    static std::vector<SeenCommand> without_pwm(std::vector<SeenCommand> seen) {
        seen.erase(std::remove_if(seen.begin(), seen.end(),
                                  [](const SeenCommand &c) {
                                      return c.argv.size() == 3 && c.argv[0] == "SET" &&
                                             c.argv[1].rfind("PLATFORM:", 0) == 0;
                                  }),
                   seen.end());
        return seen;
    }

    Client client_;

  private:
    template <std::size_t N>
    static void fill(char *(&slots)[N], std::vector<std::string> &storage,
                     std::vector<std::string> names) {
        storage = std::move(names);
        std::fill(std::begin(slots), std::end(slots), nullptr);
        for (std::size_t i = 0; i < storage.size() && i < N; ++i) slots[i] = storage[i].data();
    }

    char *cups_[10] = {};
    char *nm_power_[40] = {};
    char *nm_temp_[2] = {};
    std::vector<std::string> cups_text_, nm_power_text_, nm_temp_text_;
};

}  // namespace testsupport
