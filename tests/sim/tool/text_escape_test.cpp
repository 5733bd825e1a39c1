// SPDX-License-Identifier: Apache-2.0
// Store bytes made printable: valid UTF-8 stays as it is, every other byte
// becomes \xNN, and the result is always text a strict UTF-8 consumer
// (nlohmann::json's dump) accepts.
#include "views/text_escape.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

struct Case {
    const char *what;
    std::string in, json_out, terminal_out;
};

const Case kCases[] = {
    {"ASCII", "CPU0 Temp", "CPU0 Temp", "CPU0 Temp"},
    {"two, three and four byte forms", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
     "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
    {"Latin-1", "Temp\xE9rature", "Temp\\xE9rature", "Temp\\xE9rature"},
    {"overlong slash", "\xC0\xAF", "\\xC0\\xAF", "\\xC0\\xAF"},
    {"overlong three byte form", "\xE0\x80\xAF", "\\xE0\\x80\\xAF", "\\xE0\\x80\\xAF"},
    {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80", "\\xED\\xA0\\x80"},
    {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", "\\xF4\\x90\\x80\\x80"},
    {"cut short at the end", "ok\xE2\x82", "ok\\xE2\\x82", "ok\\xE2\\x82"},
    {"lone continuation byte", "\x80x", "\\x80x", "\\x80x"},
    {"binary with NUL", std::string("\x00\xFF\x01", 3), std::string("\x00", 1) + "\\xFF\x01",
     "\\x00\\xFF\\x01"},
    {"line end, escape and DEL", "a\nb\x1B[2J\x7F", "a\nb\x1B[2J\x7F", "a\\x0Ab\\x1B[2J\\x7F"},
};

}  // namespace

TEST(TextEscape, KeepsValidUtf8AndEscapesEveryOtherByte) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string json_text = simtool::escape_invalid_utf8(c.in);
        EXPECT_EQ(json_text, c.json_out);
        EXPECT_EQ(simtool::printable(c.in), c.terminal_out);
        // A strict consumer takes both.
        EXPECT_NO_THROW(nlohmann::json(json_text).dump());
        EXPECT_NO_THROW(nlohmann::json(simtool::printable(c.in)).dump());
    }
}
