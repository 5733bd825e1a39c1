// SPDX-License-Identifier: Apache-2.0
// The pass report's formats: the pass line, the JSON object and the
// recording's rows (see pass_report.h).
#include <cmath>
#include <cstdio>
#include <ctime>

#include "views/csv.h"
#include "views/pass_report.h"
#include "views/text_escape.h"

namespace simtool {

// Renders the end of a pass in three shapes: a line for a person, a JSON object, and rows of text
// fields for a recording. They share the UTC time stamp made here, and the texts of sensors and
// chassis go through printable before they enter a JSON value or a row. The line and the object
// take an optional tally of what the store accepted and tell a confirmed count from a mere change.
// The rows take no tally and all have the same eight columns.
std::string iso8601_utc(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
    // The division drops the milliseconds, which the remainder below brings back: 1500 ms gives
    // second 1 and ".500Z".
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms % 1000));
    return text;
}

namespace {

std::string count(long long n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// The wording follows the tally: "published" when there is none or it is confirmed, "none
// confirmed" when nothing arrived, and otherwise how much was refused. A pass could read "pass 7:
// 3 sensors changed, the store refused 2 of 9 publications of passes 5-7, 12.3 ms".
std::string pass_line(const PassEnd &end, const std::optional<StoreTally> &tally,
                      const ChassisChanges &chassis, bool timestamps) {
    std::string line = (timestamps ? iso8601_utc(end.time) + " " : std::string()) + "pass " +
                       std::to_string(end.pass) + ": ";
    const std::string sensors = count(end.sensors_published, "sensor", "sensors");
    if (!tally || tally->confirmed()) {
        line += sensors + " published";
    } else if (!tally->arrived) {
        line += sensors + " changed, none confirmed (" +
                (tally->from_status ? "no pass status reached the store"
                                    : "the store does not answer") +
                ")";
    } else if (tally->from_status) {
        line += sensors + " changed, the store refused " + std::to_string(tally->failed) + " of " +
                count(tally->publications, "publication", "publications");
        // Counted since the last status that got through.
        if (tally->first_pass != 0 && tally->first_pass < end.pass)
            line +=
                " of passes " + std::to_string(tally->first_pass) + "-" + std::to_string(end.pass);
    } else {
        // A tally that does not come from a pass status is told in refused commands, with no
        // total.
        line +=
            sensors + " changed, the store refused " + count(tally->failed, "command", "commands");
    }
    for (const std::string &change : chassis.changes) line += ", " + change;
    char ms[32];
    std::snprintf(ms, sizeof ms, ", %.1f ms", end.duration_ms);
    return line + ms;
}

// Numbers that are not known are given as null, not 0, so that a script can tell "nothing failed"
// from "no answer". The tally decides which keys appear: three about publications when it comes
// from a pass status, commands_refused otherwise, none without a tally.
nlohmann::ordered_json pass_json(const PassEnd &end, const std::vector<SensorView> *readings,
                                 const std::string *readings_error,
                                 const std::optional<StoreTally> &tally,
                                 const std::optional<ChassisState> &chassis) {
    const bool known = tally && tally->arrived;
    // sensors_changed holds the count in any case, while sensors_published is null when a tally is
    // there but not confirmed. The duration is rounded to three decimals: 12.34567 becomes 12.346.
    nlohmann::ordered_json doc = {
        {"pass", end.pass},
        {"time", iso8601_utc(end.time)},
        {"duration_ms", std::round(end.duration_ms * 1000.0) / 1000.0},
        {"sensors_published", !tally || tally->confirmed()
                                  ? nlohmann::ordered_json(end.sensors_published)
                                  : nlohmann::ordered_json(nullptr)},
        {"sensors_changed", end.sensors_published}};
    const auto known_number = [&](long long n) {
        return known ? nlohmann::ordered_json(n) : nlohmann::ordered_json(nullptr);
    };
    if (tally && tally->from_status) {
        doc["publications"] = known_number(tally->publications);
        doc["publications_failed"] = known_number(tally->failed);
        // A first_pass of 0 names no earlier pass, so the count is taken to begin with this one.
        doc["publications_since_pass"] =
            known_number(tally->first_pass != 0 ? tally->first_pass : end.pass);
    } else if (tally) {
        doc["commands_refused"] = known_number(tally->failed);
    }
    if (chassis) {
        const auto text = [](const std::optional<std::string> &value) {
            return value ? nlohmann::ordered_json(printable(*value))
                         : nlohmann::ordered_json(nullptr);
        };
        doc["power_state"] = text(chassis->power);
        doc["indicator_led"] = text(chassis->led);
    }
    // An error takes precedence over a list of readings. With neither pointer set the object has
    // no "readings" key at all, which differs from the null given with an error.
    if (readings_error != nullptr) {
        doc["readings"] = nullptr;
        doc["readings_error"] = printable(*readings_error);
    } else if (readings != nullptr) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const SensorView &s : *readings) list.push_back(sensor_json(s));
        doc["readings"] = list;
    }
    return doc;
}

bool is_chassis_row(const std::string &sensor) {
    return sensor == kChassisPowerRow || sensor == kChassisLedRow;
}

// The columns are pass, time, ID, name, reading, unit, health and state. Chassis values use the
// same columns, with a reserved row name as the ID and their value as the state; a value that is
// not set gets no row.
std::vector<std::vector<std::string>> record_rows(const PassEnd &end,
                                                  const std::vector<SensorView> &sensors,
                                                  const ChassisState &chassis) {
    const std::string pass = std::to_string(end.pass);
    const std::string time = iso8601_utc(end.time);
    std::vector<std::vector<std::string>> rows;
    for (const SensorView &s : sensors) {
        // A sensor without a reading keeps its row with an empty field, so its health and state
        // are still recorded.
        rows.push_back({pass, time, printable(s.id), printable(s.name),
                        s.reading ? number_text(*s.reading, 6) : "", printable(s.unit),
                        printable(s.health), printable(s.state)});
    }
    if (chassis.power)
        rows.push_back(
            {pass, time, kChassisPowerRow, "Power", "", "", "", printable(*chassis.power)});
    if (chassis.led)
        rows.push_back(
            {pass, time, kChassisLedRow, "Indicator LED", "", "", "", printable(*chassis.led)});
    return rows;
}

// One row that stands for a whole pass: the sensor columns are empty and the state column holds
// the kNoReadings mark. It must keep the eight columns of record_rows.
std::vector<std::string> gap_row(const PassEnd &end) {
    return {std::to_string(end.pass), iso8601_utc(end.time), "", "", "", "", "", kNoReadings};
}

}  // namespace simtool
