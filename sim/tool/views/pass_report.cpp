// SPDX-License-Identifier: Apache-2.0
// Reporting the passes of `run` (see pass_report.h).
#include "pass_report.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "csv.h"
#include "text_escape.h"

namespace simtool {

std::string iso8601_utc(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms % 1000));
    return text;
}

std::string pass_line(const PassEnd &end) {
    char text[96];
    std::snprintf(text, sizeof text, "pass %u: %d sensors published, %.1f ms", end.pass,
                  end.sensors_published, end.duration_ms);
    return text;
}

nlohmann::ordered_json pass_json(const PassEnd &end, const std::vector<SensorView> *readings) {
    nlohmann::ordered_json doc = {{"pass", end.pass},
                                  {"time", iso8601_utc(end.time)},
                                  {"duration_ms", std::round(end.duration_ms * 1000.0) / 1000.0},
                                  {"sensors_published", end.sensors_published}};
    if (readings != nullptr) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const SensorView &s : *readings) list.push_back(sensor_json(s));
        doc["readings"] = list;
    }
    return doc;
}

std::vector<std::vector<std::string>> record_rows(const PassEnd &end,
                                                  const std::vector<SensorView> &sensors) {
    const std::string pass = std::to_string(end.pass);
    const std::string time = iso8601_utc(end.time);
    std::vector<std::vector<std::string>> rows;
    for (const SensorView &s : sensors) {
        rows.push_back({pass, time, printable(s.id), printable(s.name),
                        s.reading ? number_text(*s.reading, 6) : "", printable(s.unit),
                        printable(s.health), printable(s.state)});
    }
    return rows;
}

PassReporter::PassReporter(ReportSettings settings, SensorCatalog catalog,
                           const std::string &socket)
    : settings_(std::move(settings)), catalog_(std::move(catalog)) {
    if ((settings_.json && settings_.readings) || settings_.record_path)
        store_ = std::make_unique<StoreClient>(socket);
    if (settings_.record_path) {
        record_.reset(std::fopen(settings_.record_path->c_str(), "w"));
        if (!record_) {
            throw std::runtime_error("--record " + *settings_.record_path + ": " +
                                     std::strerror(errno));
        }
        const std::string header = csv_line(kRecordColumns);
        std::fwrite(header.data(), 1, header.size(), record_.get());
    }
}

void PassReporter::operator()(const PassEnd &end) {
    std::vector<SensorView> sensors;
    if (store_) {
        sensors = read_sensor_views(*store_, read_chassis_id(*store_), catalog_);
    }
    if (settings_.json) {
        const bool with = settings_.readings;
        std::printf("%s\n", pass_json(end, with ? &sensors : nullptr).dump().c_str());
    } else {
        std::printf("%s\n", pass_line(end).c_str());
    }
    if (record_) {
        std::string rows;
        for (const auto &row : record_rows(end, sensors)) rows += csv_line(row);
        if (std::fwrite(rows.data(), 1, rows.size(), record_.get()) != rows.size() ||
            std::fflush(record_.get()) != 0) {
            throw std::runtime_error("--record " + *settings_.record_path + ": " +
                                     std::strerror(errno));
        }
    }
}

}  // namespace simtool
