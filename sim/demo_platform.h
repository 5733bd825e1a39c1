// SPDX-License-Identifier: Apache-2.0
// A small, realistic server platform in the simulated host, for the tests,
// the benchmarks and the long run.
//
// load_demo_platform() fills instance 0 of the simulated host with a
// two-socket server's sensors: temperatures, fans, voltages, two power
// supplies with their PSU data, a current sensor, discrete sensors, a CPU
// utilisation sensor in the CUPS list and a CPU power sensor in the Node
// Manager power list. It returns what the store must hold before the task
// starts. step_demo_platform() moves the platform on by one pass: readings
// drift, severities rise and fall, a fan goes absent and comes back.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace sim {

struct DemoStoreSeed {
    std::map<std::string, std::string> strings;            // SET key value
    std::map<std::string, std::vector<std::string>> sets;  // SADD key members...
};

// Resets nothing else of the host; call after sim::reset(). Sets sensor
// monitoring on and the DCMI power figures.
DemoStoreSeed load_demo_platform();

// Changes the platform for pass number pass (1, 2, ...). Takes the
// instance's sensor_mutex around each change, so it may run while the
// publisher task walks the sensors.
void step_demo_platform(int pass);

// What step_demo_platform did at that pass, one line per change.
std::vector<std::string> demo_changes(int pass);

}  // namespace sim
