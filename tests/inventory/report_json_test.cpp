// SPDX-License-Identifier: Apache-2.0
// JSON text of report values.
#include "inventory/report_json.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace ipmi_redis::inventory;

namespace {

// Checks the JSON text helpers by letting them write to a temporary file and comparing the bytes
// that come back. The reader goes on to the end of the file, not to a null byte, so written text
// is not cut short. The cases cover escaped values, then members joined into entries and the
// closing of a section.
template <typename Write>
std::string written(Write write) {
    std::FILE *file = std::tmpfile();
    write(file);
    std::fflush(file);
    std::string out;
    std::rewind(file);
    for (int ch = std::fgetc(file); ch != EOF; ch = std::fgetc(file)) out += static_cast<char>(ch);
    std::fclose(file);
    return out;
}

}  // namespace

TEST(ReportJson, EscapesWhatJsonRequiresAndNothingElse) {
    struct Case {
        std::string value;
        std::string json;
    };
    // The explicit length 4 keeps the null byte in the control-character value; built from the
    // literal alone, it would be empty.
    const Case cases[] = {
        {"plain text / with 'quotes' & <marks> \x7f \xc3\xa9",
         "plain text / with 'quotes' & <marks> \x7f \xc3\xa9"},
        {"\"", "\\\""},
        {"\\", "\\\\"},
        {"\n\t\r\b\f", "\\n\\t\\r\\b\\f"},
        {std::string("\x00\x01\x1f\x0b", 4), "\\u0000\\u0001\\u001f\\u000b"},
        {"a\"b\\c", "a\\\"b\\\\c"},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(written([&](std::FILE *f) { write_json_text(f, c.value); }), c.json);
    }
}

// JSON is UTF-8: a value of another encoding (Latin-1 from a BMC, a name
// cut inside a character) made a report a strict reader refuses whole. Each
// byte outside a well-formed sequence is the escape of its Latin-1
// character; every well-formed sequence stands as it is. Two values stay
// two texts, so the digest over the report sees every change.
TEST(ReportJson, BytesThatAreNotUtf8AreTheirLatin1Characters) {
    struct Case {
        const char *what;
        std::string value;
        std::string json;
    };
    const Case cases[] = {
        {"Latin-1 degree sign",
         "CPU \xb0"
         "C",
         "CPU \\u00b0C"},
        {"stray continuation byte", "a\x80z", "a\\u0080z"},
        {"two-byte lead cut short at the end", "ab\xc3", "ab\\u00c3"},
        {"three-byte sequence cut short", "\xe2\x82z", "\\u00e2\\u0082z"},
        {"overlong '/'", "\xc0\xaf", "\\u00c0\\u00af"},
        {"overlong three-byte form", "\xe0\x80\xaf", "\\u00e0\\u0080\\u00af"},
        {"surrogate", "\xed\xa0\x80", "\\u00ed\\u00a0\\u0080"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080"},
        {"lead byte 0xff", "\xff", "\\u00ff"},
        {"well-formed: two, three and four bytes",
         "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xa5 \xf4\x8f\xbf\xbf",
         "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xa5 \xf4\x8f\xbf\xbf"},
        {"escapes beside a Latin-1 byte", "\"\xb0\n", "\\\"\\u00b0\\n"},
        {"Latin-1 letters, each its own text", "M\xfcller\xe4", "M\\u00fcller\\u00e4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(written([&](std::FILE *f) { write_json_text(f, c.value); }), c.json);
    }
}

TEST(ReportJson, EntriesAndSectionClosing) {
    const Member members[] = {{"Name", "Name"}, {"Status:State", "State"}};
    EXPECT_EQ(written([&](std::FILE *f) {
                  std::fputs("[", f);
                  for (int entry = 0; entry < 2; ++entry) {
                      // Member index and count shape the entry: 0 of 2 opens the object, 1 of 2
                      // closes it.
                      write_member(f, members[0], 0, 2, "n");
                      write_member(f, members[1], 1, 2, "s");
                  }
                  close_section(f, true);
              }),
              R"([{"Name":"n","State":"s"},{"Name":"n","State":"s"}])");
    EXPECT_EQ(written([&](std::FILE *f) {
                  std::fputs("[", f);
                  close_section(f, false);
              }),
              "[]");
}
