// SPDX-License-Identifier: Apache-2.0
// Reading back a recording of `run --record` for `plot`: a CSV file whose
// first line names the columns of kRecordColumns (pass_report.h) and each
// further line is one sensor after one pass. Anything else is refused with
// the file and the line at fault.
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

// Reads a recording; throws std::runtime_error naming the file (and the
// line) when it cannot be read or is not a recording: empty, cut short
// (the last line has no line end), a field count, pass, time, sensor or
// reading that run does not write.
std::vector<RecordedRow> read_recording(const std::string &path);

}  // namespace simtool
