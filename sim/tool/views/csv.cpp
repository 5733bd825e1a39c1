// SPDX-License-Identifier: Apache-2.0
// Writing and reading CSV records (see csv.h).
#include "views/csv.h"

#include <stdexcept>

namespace simtool {

// Writes a list of fields as one CSV line and splits such a line into fields again. The writer
// quotes just the fields that need it; the parser walks the line once, growing the last entry of
// its result until a comma opens the next.
std::string csv_line(const std::vector<std::string> &fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += ',';
        const std::string &f = fields[i];
        if (f.find_first_of(",\"\r\n") == std::string::npos) {
            line += f;
            continue;
        }
        line += '"';
        for (char c : f) {
            if (c == '"') line += '"';
            line += c;
        }
        line += '"';
    }
    return line + "\n";
}

std::vector<std::string> parse_csv_line(const std::string &text) {
    std::string line = text;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Starting with one empty field makes an empty line yield one empty field, and "a," yield "a"
    // and "".
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ',') {
            fields.emplace_back();
        } else if (c == '"' && fields.back().empty()) {
            // A quoted field runs to the quote that is not doubled.
            std::string &f = fields.back();
            // Leaves i on the closing quote, which the outer loop's ++i then passes.
            for (++i;; ++i) {
                if (i >= line.size()) throw std::invalid_argument("a quoted field is not closed");
                if (line[i] != '"') {
                    f += line[i];
                } else if (i + 1 < line.size() && line[i + 1] == '"') {
                    f += '"';
                    ++i;
                } else {
                    break;
                }
            }
            // A quote inside an unquoted field, as in a"b, does not come here and stays plain
            // text.
            if (i + 1 < line.size() && line[i + 1] != ',')
                throw std::invalid_argument("text after a closing quote");
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

}  // namespace simtool
