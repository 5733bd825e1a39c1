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
