// SPDX-License-Identifier: Apache-2.0
// Reading a recording of run --record (see recording.h).
#include "recording.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "csv.h"
#include "input_file.h"
#include "pass_report.h"
#include "redfish_view.h"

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

}  // namespace

std::vector<RecordedRow> read_recording(const std::string &path) {
    const std::string text =
        read_input_file(path, kMaxRecordingBytes, "a recording of run --record");
    if (text.empty()) throw std::runtime_error(path + ": empty, not a recording of run --record");
    // run writes whole lines: a last line without its end was cut short,
    // and what it holds may still look like eight fields.
    if (text.back() != '\n') {
        const std::size_t lines =
            static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        throw std::runtime_error(fail_line(path, lines + 1, "cut short (no line end)"));
    }
    std::istringstream in(text);
    std::string line;
    // The header is compared as parsed fields, and it must match in names, count and order,
    // because the rows below are read by position.
    if (!std::getline(in, line) || parse_csv_line(line) != kRecordColumns) {
        std::string header;
        for (const std::string &c : kRecordColumns) header += (header.empty() ? "" : ",") + c;
        throw std::runtime_error(path + ": not a recording of run --record (its first line is \"" +
                                 header + "\")");
    }
    std::vector<RecordedRow> rows;
    for (std::size_t number = 2; std::getline(in, line); ++number) {
        // std::getline splits at the line feed only, so a blank line of a file with CR LF ends
        // arrives as a lone "\r".
        if (line.empty() || line == "\r") continue;
        std::vector<std::string> f;
        try {
            f = parse_csv_line(line);
        } catch (const std::invalid_argument &error) {
            throw std::runtime_error(fail_line(path, number, error.what()));
        }
        // This check has to come before the fixed indexes f[0] to f[7] below, which rely on the
        // row being as long as the header.
        if (f.size() != kRecordColumns.size()) {
            throw std::runtime_error(fail_line(path, number,
                                               "expected " + std::to_string(kRecordColumns.size()) +
                                                   " fields, found " + std::to_string(f.size())));
        }
        RecordedRow row;
        const std::optional<double> pass = store_number(f[0]);
        // The range is tested before the cast, since converting a double that unsigned cannot hold
        // is undefined; 4e9 still fits in 32 bits. The last test refuses fractions: 2.5 is cut to
        // 2, which differs.
        if (!pass || *pass < 1 || *pass > 4e9 || *pass != static_cast<unsigned>(*pass))
            throw std::runtime_error(fail_line(path, number, "pass is not a pass number"));
        row.pass = static_cast<unsigned>(*pass);
        row.time = f[1];
        if (!iso8601_utc_shape(row.time))
            throw std::runtime_error(fail_line(path, number, "time is not an ISO 8601 UTC time"));
        // A pass run could not read back: a gap in every line, no sensor.
        if (f[2].empty() && f[7] == kNoReadings) {
            // A gap row keeps just its pass and time. It must be caught before the empty sensor
            // field is refused below.
            row.gap = true;
            rows.push_back(std::move(row));
            continue;
        }
        if (f[2].empty()) throw std::runtime_error(fail_line(path, number, "no sensor"));
        row.sensor = f[2];
        row.name = f[3];
        // An empty field means no reading and leaves the optional unset; text that is there but is
        // not a number is refused, so the two cases stay apart.
        if (!f[4].empty()) {
            row.reading = store_number(f[4]);
            if (!row.reading)
                throw std::runtime_error(fail_line(path, number, "reading is not a number"));
        }
        row.unit = f[5];
        row.health = f[6];
        row.state = f[7];
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace simtool
