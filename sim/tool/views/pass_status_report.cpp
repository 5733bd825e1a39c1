// SPDX-License-Identifier: Apache-2.0
// Reading and judging the publisher's pass status (see pass_status_report.h).
#include "pass_status_report.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace simtool {

namespace {

// The library's fields, in its order; anything else follows, sorted.
constexpr const char *kFieldOrder[] = {
    "Pass",       "Time",    "DurationUs", "SensorsWalked", "Publications", "FailedPublications",
    "Reconnects", "Resyncs", "RunId",      "IntervalMs",    "Version"};

std::optional<long long> whole_number(const std::map<std::string, std::string> &fields,
                                      const char *name) {
    const auto found = fields.find(name);
    if (found == fields.end() || found->second.empty()) return std::nullopt;
    char *end = nullptr;
    const long long value = std::strtoll(found->second.c_str(), &end, 10);
    if (*end != '\0' || found->second[0] == '-') return std::nullopt;
    return value;
}

// "2026-01-31T12:34:56.789Z" as milliseconds since the epoch.
std::optional<long long> utc_ms(const std::string &text) {
    tm parts{};
    int millis = 0, consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ%n", &parts.tm_year, &parts.tm_mon,
                    &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &millis,
                    &consumed) != 7 ||
        static_cast<std::size_t>(consumed) != text.size()) {
        return std::nullopt;
    }
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    const time_t seconds = timegm(&parts);
    if (seconds == static_cast<time_t>(-1)) return std::nullopt;
    return static_cast<long long>(seconds) * 1000 + millis;
}

std::vector<std::pair<std::string, std::string>> ordered(
    const std::map<std::string, std::string> &fields) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const char *name : kFieldOrder) {
        if (auto found = fields.find(name); found != fields.end()) out.emplace_back(*found);
    }
    for (const auto &entry : fields) {
        bool known = false;
        for (const char *name : kFieldOrder) known = known || entry.first == name;
        if (!known) out.emplace_back(entry);
    }
    return out;
}

std::string duration_text(long long ms) {
    char text[48];
    const double seconds = static_cast<double>(ms) / 1000.0;
    if (seconds < 600) {
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    } else if (seconds < 2 * 3600) {
        std::snprintf(text, sizeof text, "%.0f min", seconds / 60);
    } else {
        std::snprintf(text, sizeof text, "%.1f h", seconds / 3600);
    }
    return text;
}

}  // namespace

PassStatusReport judge_pass_status(const std::string &key,
                                   const std::map<std::string, std::string> &fields,
                                   std::chrono::system_clock::time_point now) {
    PassStatusReport report;
    report.key = key;
    report.fields = fields;
    const long long now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    if (auto time = fields.find("Time"); time != fields.end()) {
        if (auto ended = utc_ms(time->second)) report.age_ms = now_ms - *ended;
    }
    // A pass starts an interval after the one before ended, so one period
    // is the interval plus the pass's own time.
    if (auto interval = whole_number(fields, "IntervalMs")) {
        const long long pass_ms = whole_number(fields, "DurationUs").value_or(0) / 1000;
        report.stale_after_ms = 3 * (*interval + pass_ms);
    }
    report.stale =
        report.age_ms && report.stale_after_ms && *report.age_ms > *report.stale_after_ms;
    return report;
}

PassStatusReport read_pass_status(StoreClient &store, const std::string &key,
                                  std::chrono::system_clock::time_point now) {
    const std::map<std::string, std::string> fields = store.hgetall(key);
    if (fields.empty()) {
        throw std::runtime_error("no pass status at " + key +
                                 " (the library writes it when the host's environment has "
                                 "IPMI_REDIS_STATUS_KEY set to that key)");
    }
    return judge_pass_status(key, fields, now);
}

std::string format_status_text(const PassStatusReport &report) {
    std::string out = "Pass status (" + report.key + ")\n";
    for (const auto &[name, value] : ordered(report.fields)) {
        std::string line = "  " + name;
        line.resize(std::max<std::size_t>(line.size() + 1, 22), ' ');
        line += value;
        if (name == "Time") {
            if (!report.age_ms) {
                line += " (not a time this tool reads)";
            } else if (*report.age_ms >= 0) {
                line += ", " + duration_text(*report.age_ms) + " ago";
            } else {
                line += ", " + duration_text(-*report.age_ms) + " ahead of this machine's clock";
            }
        }
        out += line + "\n";
    }
    if (report.stale) {
        out += "warning: the last pass ended " + duration_text(*report.age_ms) +
               " ago, more than three intervals (" + duration_text(*report.stale_after_ms) +
               "): is the publisher running, and the store taking its writes?\n";
    }
    return out;
}

std::string format_status_json(const PassStatusReport &report) {
    nlohmann::ordered_json status = nlohmann::ordered_json::object();
    for (const auto &[name, value] : ordered(report.fields)) {
        const std::optional<long long> number = whole_number(report.fields, name.c_str());
        status[name] = number && name != "RunId" ? nlohmann::ordered_json(*number)
                                                 : nlohmann::ordered_json(value);
    }
    auto optional_number = [](const std::optional<long long> &value) {
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    };
    const nlohmann::ordered_json doc = {{"key", report.key},
                                        {"status", status},
                                        {"age_ms", optional_number(report.age_ms)},
                                        {"stale_after_ms", optional_number(report.stale_after_ms)},
                                        {"stale", report.stale}};
    // Values are the store's bytes: whatever is not UTF-8 is replaced, not fatal.
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace simtool
