// SPDX-License-Identifier: Apache-2.0
// Comma-separated values as RFC 4180 writes them: a field holding a comma,
// a double quote or a line end is quoted, its quotes doubled. The tool's
// own recordings never hold a line end inside a field (their texts are
// escaped first), so a record is one line.
#pragma once

#include <string>
#include <vector>

namespace simtool {

// One record, with its line end ("\n").
std::string csv_line(const std::vector<std::string> &fields);

// The fields of one line (without its line end; a trailing "\r" is
// dropped). Throws std::invalid_argument for a quote left open or text
// after a closing quote.
std::vector<std::string> parse_csv_line(const std::string &line);

}  // namespace simtool
