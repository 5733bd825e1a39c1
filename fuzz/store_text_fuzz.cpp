// SPDX-License-Identifier: Apache-2.0
// Fuzz target: what the workstation tool does with bytes from the store and
// from a recording before they reach a terminal, a JSON document or a plot.
// The input is taken as a store value: escaping it must give valid UTF-8 by
// a plain decoder of RFC 3629's table, leave valid UTF-8 as it was, and
// (for the terminal) leave no control byte. It is then cut at every 0x1F
// byte into CSV fields: a line written from them must read back as the same
// fields, and reading the raw input as a line must either give fields or
// refuse it, never fail another way.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "views/csv.h"
#include "views/text_escape.h"

namespace {

// RFC 3629, section 4: the byte ranges of a well-formed sequence.
bool valid_utf8(const std::string &text) {
    const auto *b = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t n = text.size();
    auto in = [](unsigned char c, unsigned char low, unsigned char high) {
        return c >= low && c <= high;
    };
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = b[i];
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c <= 0x7F) {
            length = 1;
        } else if (in(c, 0xC2, 0xDF)) {
            length = 2;
        } else if (c == 0xE0) {
            length = 3, low = 0xA0;
        } else if (in(c, 0xE1, 0xEC) || in(c, 0xEE, 0xEF)) {
            length = 3;
        } else if (c == 0xED) {
            length = 3, high = 0x9F;
        } else if (c == 0xF0) {
            length = 4, low = 0x90;
        } else if (in(c, 0xF1, 0xF3)) {
            length = 4;
        } else if (c == 0xF4) {
            length = 4, high = 0x8F;
        } else {
            return false;
        }
        if (i + length > n) return false;
        if (length > 1 && !in(b[i + 1], low, high)) return false;
        for (std::size_t k = 2; k < length; ++k) {
            if (!in(b[i + k], 0x80, 0xBF)) return false;
        }
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);

    const std::string escaped = simtool::escape_invalid_utf8(input);
    if (!valid_utf8(escaped)) __builtin_trap();
    if (valid_utf8(input) && escaped != input) __builtin_trap();
    const std::string shown = simtool::printable(input);
    if (!valid_utf8(shown)) __builtin_trap();
    for (unsigned char c : shown) {
        if (c < 0x20 || c == 0x7F) __builtin_trap();
    }

    std::vector<std::string> fields(1);
    for (char c : input) {
        if (c == '\x1F') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    const std::string line = simtool::csv_line(fields);
    if (line.empty() || line.back() != '\n') __builtin_trap();
    if (simtool::parse_csv_line(line.substr(0, line.size() - 1)) != fields) __builtin_trap();
    try {
        simtool::parse_csv_line(input);
    } catch (const std::invalid_argument &) {
    }
    return 0;
}
