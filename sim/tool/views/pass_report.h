// SPDX-License-Identifier: Apache-2.0
// What `run` reports after each pass: the line for people, or one JSON
// object per line (--json) for other tools, with every sensor's reading,
// health and state as the store holds them after the pass (--readings);
// and the recording of the readings pass by pass (--record FILE.csv),
// which `plot` draws.
//
// The readings are read back from the store, not taken from the library's
// memory: they are what the Redfish service would see at that moment.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "pass_driver.h"
#include "redfish_view.h"
#include "sensor_catalog.h"
#include "store_client.h"

namespace simtool {

// The columns of a recording, in this order.
inline const std::vector<std::string> kRecordColumns = {"pass",    "time", "sensor", "name",
                                                        "reading", "unit", "health", "state"};

// ISO 8601 UTC with milliseconds: 2026-12-22T18:42:37.123Z.
std::string iso8601_utc(std::chrono::system_clock::time_point time);

// "pass 1: 12 sensors published, 4.4 ms"
std::string pass_line(const PassEnd &end);

// {"pass", "time", "duration_ms", "sensors_published"} and, when readings
// is given, "readings": the sensors as `show --json` gives them.
nlohmann::ordered_json pass_json(const PassEnd &end, const std::vector<SensorView> *readings);

// The recording's rows of one pass, one per sensor.
std::vector<std::vector<std::string>> record_rows(const PassEnd &end,
                                                  const std::vector<SensorView> &sensors);

struct ReportSettings {
    bool json = false;
    bool readings = false;  // with json: every sensor's reading in each object
    std::optional<std::string> record_path;
};

class PassReporter {
  public:
    // Connects to the store when the readings are needed and creates the
    // recording (throws std::runtime_error naming the file when it cannot).
    PassReporter(ReportSettings settings, SensorCatalog catalog, const std::string &socket);

    // Reports one pass on standard output and appends it to the recording.
    void operator()(const PassEnd &end);

  private:
    struct FileClose {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    ReportSettings settings_;
    SensorCatalog catalog_;
    std::unique_ptr<StoreClient> store_;
    std::unique_ptr<std::FILE, FileClose> record_;
};

}  // namespace simtool
