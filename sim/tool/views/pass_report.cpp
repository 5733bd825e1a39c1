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

nlohmann::ordered_json pass_json(const PassEnd &end, const std::vector<SensorView> *readings,
                                 const std::string *readings_error) {
    nlohmann::ordered_json doc = {{"pass", end.pass},
                                  {"time", iso8601_utc(end.time)},
                                  {"duration_ms", std::round(end.duration_ms * 1000.0) / 1000.0},
                                  {"sensors_published", end.sensors_published}};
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

std::vector<std::string> gap_row(const PassEnd &end) {
    return {std::to_string(end.pass), iso8601_utc(end.time), "", "", "", "", "", kStoreUnreachable};
}

PassReporter::PassReporter(ReportSettings settings, SensorCatalog catalog,
                           const std::string &socket)
    : settings_(std::move(settings)), catalog_(std::move(catalog)), socket_(socket) {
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

std::optional<std::vector<SensorView>> PassReporter::read_back(const PassEnd &end,
                                                               std::string &error) {
    // A connection the store closed fails its first command; the second
    // try is on a new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (!store_) store_ = std::make_unique<StoreClient>(socket_);
            std::vector<SensorView> sensors =
                read_sensor_views(*store_, read_chassis_id(*store_), catalog_);
            if (gap_since_ != 0) {
                const unsigned last = end.pass - 1;
                const std::string missed = last == gap_since_
                                               ? "pass " + std::to_string(last) + " has"
                                               : "passes " + std::to_string(gap_since_) + "-" +
                                                     std::to_string(last) + " have";
                std::fprintf(stderr,
                             "ipmi-redis-sim: pass %u: the store answers again; %s no readings\n",
                             end.pass, missed.c_str());
                gap_since_ = 0;
            }
            return sensors;
        } catch (const std::runtime_error &failure) {
            store_.reset();
            error = failure.what();
        }
    }
    if (gap_since_ == 0) {
        gap_since_ = end.pass;
        std::fprintf(stderr,
                     "ipmi-redis-sim: pass %u: cannot read the readings back (%s); trying again "
                     "every pass, the passes until then have no readings\n",
                     end.pass, printable(error).c_str());
    }
    return std::nullopt;
}

void PassReporter::operator()(const PassEnd &end) {
    const bool reads = (settings_.json && settings_.readings) || record_;
    std::string error;
    std::optional<std::vector<SensorView>> sensors;
    if (reads) sensors = read_back(end, error);
    if (settings_.json) {
        const bool with = settings_.readings;
        const std::string *failed = reads && !sensors ? &error : nullptr;
        std::printf("%s\n",
                    pass_json(end, with && sensors ? &*sensors : nullptr, with ? failed : nullptr)
                        .dump()
                        .c_str());
    } else {
        std::printf("%s\n", pass_line(end).c_str());
    }
    if (record_) {
        std::string rows;
        if (sensors) {
            for (const auto &row : record_rows(end, *sensors)) rows += csv_line(row);
        } else {
            rows = csv_line(gap_row(end));
        }
        if (std::fwrite(rows.data(), 1, rows.size(), record_.get()) != rows.size() ||
            std::fflush(record_.get()) != 0) {
            throw std::runtime_error("--record " + *settings_.record_path + ": " +
                                     std::strerror(errno));
        }
    }
}

}  // namespace simtool
