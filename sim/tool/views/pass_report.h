// SPDX-License-Identifier: Apache-2.0
// What `run` reports after each pass: the line for people, or one JSON
// object per line (--json) for other tools, with every sensor's reading,
// health and state as the store holds them after the pass (--readings);
// and the recording of the readings pass by pass (--record FILE.csv),
// which `plot` draws.
//
// The readings are read back from the store, not taken from the library's
// memory: they are what the Redfish service would see at that moment. When
// the store cannot be read (it restarted, or is down) the reporter
// reconnects at the next pass (an error reply, say for a key of the wrong
// type, fails the read-back without a reconnect); a pass it could not read is a gap: one row
// whose sensor is empty and whose state is kNoReadings in the
// recording, "readings": null with "readings_error" in the JSON, and one
// line on standard error when the gap begins and one when it ends.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "driver/pass_driver.h"
#include "store/store_client.h"
#include "views/redfish_view.h"
#include "views/sensor_catalog.h"

namespace simtool {

// The columns of a recording, in this order. Pass 0 rows, when there are
// any, are what the store held before the run's first pass (a store reused
// from an earlier run).
inline const std::vector<std::string> kRecordColumns = {"pass",    "time", "sensor", "name",
                                                        "reading", "unit", "health", "state"};

// The state of a recording's row that marks a pass without readings.
inline constexpr const char *kNoReadings = "NoReadings";

// The recording's rows of the chassis's power state and indicator LED,
// which `plot` draws as state strips: their value is in the state column
// ("On", "Off"; "Lit", "Blinking", "Off"), reading, unit and health empty.
inline constexpr const char *kChassisPowerRow = "Chassis:PowerState";
inline constexpr const char *kChassisLedRow = "Chassis:IndicatorLED";
bool is_chassis_row(const std::string &sensor);

// The chassis's power state and indicator LED as the store holds them
// after a pass; none where the store holds no value.
struct ChassisState {
    std::optional<std::string> power, led;
};
ChassisState read_chassis_state(StoreClient &store);

// ISO 8601 UTC with milliseconds: 2026-12-22T18:42:37.123Z.
std::string iso8601_utc(std::chrono::system_clock::time_point time);

// What the store took of a pass. From the library's pass status (when the
// host's environment names its key): whether the pass's status reached the
// store (its Time is not older than the pass) and the publications and
// failed publications since the status before. Otherwise from the store's
// own count of error replies (INFO stats) since the last pass's read-back:
// whether the store answered, and the commands it refused.
struct StoreTally {
    bool from_status = false;
    bool arrived = false;
    long long publications = 0, failed = 0;
    // The passes the counts are of: the statuses of passes whose status
    // write was refused too arrive with the next one that gets through, so
    // the counts may cover several passes (first_pass < this pass).
    unsigned first_pass = 0;
    bool confirmed() const { return arrived && failed == 0; }
};

// What changed of the chassis's power state and LED since the pass before,
// as "power On → Off" words for the pass line; empty when nothing did.
struct ChassisChanges {
    std::vector<std::string> changes;  // "power On → Off", "LED Off → Blinking"
};

// "pass 1: 12 sensors published, 4.4 ms" when the store took everything (or
// nothing tells otherwise: no tally); otherwise what it refused:
// "pass 26: 2 sensors changed, the store refused 2 of 2 publications, 3.1 ms"
// "pass 26: 2 sensors changed, the store refused 6 commands, 3.1 ms"
// "pass 27: 2 sensors changed, none confirmed (no pass status reached the
// store), 1.0 ms" or "(the store does not answer)".
// With chassis changes, they follow the sensors: "pass 6: 0 sensors
// published, power On → Off, 0.6 ms". With timestamps, the line starts with
// the time the pass ended (ISO 8601 UTC, milliseconds) and a space.
std::string pass_line(const PassEnd &end, const std::optional<StoreTally> &tally = std::nullopt,
                      const ChassisChanges &chassis = {}, bool timestamps = false);

// {"pass", "time", "duration_ms", "sensors_published", "sensors_changed"}
// with, from a tally, "publications" and "publications_failed" (from the
// pass status) or "commands_refused" (from the store's count), null when
// the store could not tell; "sensors_published" is null whenever the store
// did not take everything. When readings is given, "readings":
// the sensors as `show --json` gives them. readings_error, when given,
// stands for readings the store could not give.
// With chassis (the store read after the pass), "power_state" and
// "indicator_led" (null where the store holds none); with a tally from the
// status, "publications_since_pass": the first pass its counts cover.
nlohmann::ordered_json pass_json(const PassEnd &end, const std::vector<SensorView> *readings,
                                 const std::string *readings_error = nullptr,
                                 const std::optional<StoreTally> &tally = std::nullopt,
                                 const std::optional<ChassisState> &chassis = std::nullopt);

// The recording's rows of one pass, one per sensor, then the chassis's
// power state and LED where the store holds them.
std::vector<std::vector<std::string>> record_rows(const PassEnd &end,
                                                  const std::vector<SensorView> &sensors,
                                                  const ChassisState &chassis = {});
// The recording's row for a pass whose readings could not be read.
std::vector<std::string> gap_row(const PassEnd &end);

struct ReportSettings {
    // The library's pass status key, read after every pass for what the
    // store took; none: the tool cannot tell, and says what the library sent.
    std::optional<std::string> status_key;
    bool json = false;
    bool readings = false;    // with json: every sensor's reading in each object
    bool timestamps = false;  // the pass lines start with the time the pass ended
    std::optional<std::string> record_path;
    std::shared_ptr<std::FILE> record_file;  // open at record_path, its header written
};

// Creates the recording at path with its header line, before anything of
// the run is loaded: a file that is there is replaced only with replace
// (--force), so a recording is never lost to a second run by mistake.
// Throws std::runtime_error naming the file.
std::shared_ptr<std::FILE> create_recording(const std::string &path, bool replace);

class PassReporter {
  public:
    // Connects to the store (throws std::runtime_error when it cannot).
    PassReporter(ReportSettings settings, SensorCatalog catalog, const std::string &socket);

    // Reports one pass on standard output and appends it to the recording.
    void operator()(const PassEnd &end);
    // The names and units of a repository read again, for the passes after.
    void set_catalog(SensorCatalog catalog) { catalog_ = std::move(catalog); }

  private:
    // The sensors as the store holds them, reconnecting once when the
    // connection broke; none (and error set) when the store cannot be read.
    std::optional<std::vector<SensorView>> read_back(const PassEnd &end, std::string &error,
                                                     ChassisState &chassis);
    // What the store took of the pass; none when the store cannot be read.
    std::optional<StoreTally> tally(const PassEnd &end);
    std::optional<StoreTally> status_tally(const PassEnd &end);
    // The chassis's power state and LED now, and what changed of them.
    ChassisChanges chassis_changes(const std::optional<ChassisState> &now);
    StoreTally error_reply_tally();
    std::optional<long long> error_replies();  // the store's total_error_replies
    // Runs read on the store connection, reconnecting once when it broke;
    // after a timeout, fails at once for the rest of the pass.
    template <typename Read>
    bool with_store(Read read, std::string &error);

    ReportSettings settings_;
    SensorCatalog catalog_;
    std::string socket_;
    std::unique_ptr<StoreClient> store_;
    std::shared_ptr<std::FILE> record_;
    std::string hung_;                         // the timeout this pass met; empty when none
    unsigned gap_since_ = 0;                   // the first pass of the gap in progress; 0 when none
    long long publications_ = 0, failed_ = 0;  // the totals of the last status that arrived
    std::optional<long long> error_replies_;   // the store's count at the last read-back
    unsigned status_pass_ = 0;                 // the Pass of the last status that arrived
    ChassisState chassis_;                     // the power state and LED after the last pass
    bool seen_chassis_ = false;                // chassis_ holds a pass's
};

}  // namespace simtool
