// SPDX-License-Identifier: Apache-2.0
// Test support: a realistic sensor population on the simulated host.
//
// SensorFleet fills instance 0 of the simulated host with a mix of sensors
// like a server board has: threshold temperatures, fans and voltages,
// discrete processor and memory sensors, power supplies (with their PSU
// details) and sensors published under their names from the Node Manager
// and CUPS lists. Each sensor has a full SDR. change_all() changes every
// reading and every severity, so the next pass has everything to publish.
//
// walk() walks the fleet the way the publisher task does (sensor_count back
// to 0, sensor_mutex around each GetredisConnecton call) on the caller's
// connection; a pass as the task makes it adds Power_Metrics at the end.
// Callers that want the pass pipelined as the task runs it open a
// store::PassScope around both.
#pragma once

#include <hiredis/hiredis.h>

#include <string>
#include <vector>

#include "ipmi_redis.h"

namespace testsupport {

class SensorFleet {
  public:
    static constexpr int kInstance = 0;

    explicit SensorFleet(int count);
    SensorFleet(const SensorFleet &) = delete;
    SensorFleet &operator=(const SensorFleet &) = delete;

    int size() const { return static_cast<int>(records_.size()); }
    SensorRecord &record(int i) { return *records_[static_cast<std::size_t>(i)]; }

    // Every reading and every severity differs from the one before.
    void change_all();

    // The sensor walk of one publisher pass on connection c.
    void walk(redisContext *c);

  private:
    std::vector<SensorRecord *> records_;  // entries of g_BMCInfo[kInstance].sensor_table_1
    std::vector<std::string> names_;       // storage of the three list slots
    char *cups_[10] = {};
    char *nm_power_[40] = {};
    char *nm_temp_[2] = {};
    int generation_ = 0;
};

}  // namespace testsupport
