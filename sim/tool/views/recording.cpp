// SPDX-License-Identifier: Apache-2.0
// Reading a recording of run --record (see recording.h).
#include "views/recording.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "input/input_file.h"
#include "views/csv.h"
#include "views/pass_report.h"
#include "views/redfish_view.h"

namespace simtool {
namespace {

// A recording this large is not one `run` wrote for plotting.
constexpr std::size_t kMaxRecordingBytes = 64u << 20;

std::string fail_line(const std::string &path, std::size_t line, const std::string &what) {
    return path + ": line " + std::to_string(line) + ": " + what;
}

// The shape of the recording's times: 2026-12-22T18:42:37.123Z.
bool iso8601_utc_shape(const std::string &text) {
    // In the pattern a 'd' stands for any digit and every other character for itself. Only the
    // shape is tested, not the ranges, so a month of 99 passes.
    static const std::string kShape = "dddd-dd-ddTdd:dd:dd.dddZ";
    // Equal lengths are settled first, so the loop can index text by the positions of kShape.
    if (text.size() != kShape.size()) return false;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
    }
    return true;
}

// One line of the recording, or why it is not one run writes.
struct LineFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

RecordedRow parse_row(const std::string &line) {
    std::vector<std::string> f;
    try {
        f = parse_csv_line(line);
    } catch (const std::invalid_argument &error) {
        throw LineFault(error.what());
    }
    if (f.size() != kRecordColumns.size())
        throw LineFault("expected " + std::to_string(kRecordColumns.size()) + " fields, found " +
                        std::to_string(f.size()));
    RecordedRow row;
    const std::optional<double> pass = store_number(f[0]);
    // Pass 0: what the store held before the run.
    if (!pass || *pass < 0 || *pass > 4e9 || *pass != static_cast<unsigned>(*pass))
        throw LineFault("pass is not a pass number");
    row.pass = static_cast<unsigned>(*pass);
    row.time = f[1];
    if (!iso8601_utc_shape(row.time)) throw LineFault("time is not an ISO 8601 UTC time");
    // A pass run could not read back: a gap in every line, no sensor.
    if (f[2].empty() && f[7] == kNoReadings) {
        row.gap = true;
        return row;
    }
    if (f[2].empty()) throw LineFault("no sensor");
    row.sensor = f[2];
    row.name = f[3];
    if (!f[4].empty()) {
        row.reading = store_number(f[4]);
        if (!row.reading) throw LineFault("reading is not a number");
    }
    row.unit = f[5];
    row.health = f[6];
    row.state = f[7];
    return row;
}

}  // namespace

std::vector<RecordedRow> read_recording(const std::string &path,
                                        std::vector<std::string> &skipped) {
    std::string text = read_input_file(path, kMaxRecordingBytes, "a recording of run --record");
    if (text.empty()) throw std::runtime_error(path + ": empty, not a recording of run --record");
    // run writes whole lines: a last line without its end was cut short,
    // and what it holds may still look like eight fields.
    std::optional<std::size_t> cut_line;
    if (text.back() != '\n') {
        cut_line = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    }
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || parse_csv_line(line) != kRecordColumns) {
        std::string header;
        for (const std::string &c : kRecordColumns) header += (header.empty() ? "" : ",") + c;
        throw std::runtime_error(path + ": not a recording of run --record (its first line is \"" +
                                 header + "\")");
    }
    std::vector<RecordedRow> rows;
    for (std::size_t number = 2; std::getline(in, line); ++number) {
        if (line.empty() || line == "\r") continue;
        try {
            rows.push_back(parse_row(line));
        } catch (const LineFault &fault) {
            skipped.push_back(fail_line(path, number, fault.what()));
        }
    }
    if (cut_line) skipped.push_back(fail_line(path, *cut_line, "cut short (no line end)"));
    if (rows.empty() && !skipped.empty())
        throw std::runtime_error(path + ": no line of the recording can be read (" +
                                 skipped.front().substr(path.size() + 2) + ")");
    return rows;
}

}  // namespace simtool
