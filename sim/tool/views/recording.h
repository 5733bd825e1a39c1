// SPDX-License-Identifier: Apache-2.0
// Reading back a recording of `run --record` for `plot`: a CSV file whose
// first line names the columns of kRecordColumns (pass_report.h) and each
// further line is one sensor after one pass.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace simtool {

struct RecordedRow {
    unsigned pass = 0;
    std::string time;  // when the pass ended, ISO 8601 UTC with milliseconds
    std::string sensor, name;
    std::optional<double> reading;  // none while the sensor is absent
    std::string unit, health, state;
    bool gap = false;  // the pass run could not read back: no sensor, no reading
};

// Reads a recording. A line that run does not write (a field count, pass,
// time, sensor or reading of another shape, a last line cut short without
// its end, as a recording still being written or copied in part has) is
// left out, and what is wrong with it added to skipped ("FILE: line N:
// why"), so one damaged line costs that line, not the plot. Throws
// std::runtime_error naming the file when it cannot be read, is empty, is
// not a recording (its first line), or holds no line that can be read.
std::vector<RecordedRow> read_recording(const std::string &path, std::vector<std::string> &skipped);

}  // namespace simtool
