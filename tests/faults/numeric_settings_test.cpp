// SPDX-License-Identifier: Apache-2.0
// The library's numeric settings refuse the same texts alike: each text
// that is not a plain decimal number within the setting's range is logged
// once, escaped, with the value used instead, and the default is kept. The
// store timeout, read at every command, took any such text silently.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "fault_fixture.h"

namespace {

struct Setting {
    const char *variable;
    int line;
    const char *range;  // "... is not <range>: <used>"
    const char *used;
};

const Setting kTimeout{"IPMI_REDIS_STORE_TIMEOUT_MS", 1945,
                       "a number of milliseconds from 0 to 3600000",
                       "every store command waits at most 10000 ms"};
const Setting kAudit{"IPMI_REDIS_AUDIT_MS", 1977, "a number of milliseconds from 0 to 86400000",
                     "the audit checks every key within 60000 ms"};
const Setting kEventsMaxLen{"IPMI_REDIS_EVENTS_MAXLEN", 1991, "a count from 1 to 1000000000",
                            "the stream keeps about 1000 entries"};

struct Bad {
    const char *name;
    const char *value;
    const char *shown;
};

const Bad kBad[] = {
    {"Word", "soon", "soon"},
    {"LineEnd", "10\n", "10\\n"},
    {"LeadingBlank", " 10", " 10"},
    {"Sign", "+10", "+10"},
    {"Escape", "1\x1b[2J", "1\\x1B[2J"},
    {"TooLarge", "99999999999", "99999999999"},
};

struct Row {
    Setting setting;
    Bad bad;
};

void PrintTo(const Row &row, std::ostream *out) {
    *out << row.setting.variable << " " << row.bad.name;
}

std::vector<Row> rows() {
    std::vector<Row> out;
    for (const Setting &setting : {kTimeout, kAudit, kEventsMaxLen}) {
        for (const Bad &bad : kBad) out.push_back({setting, bad});
    }
    return out;
}

class NumericSetting : public testsupport::FaultTest, public testing::WithParamInterface<Row> {
  protected:
    void TearDown() override {
        FaultTest::TearDown();
        unsetenv(GetParam().setting.variable);
        unsetenv("IPMI_REDIS_EVENTS_KEY");
    }
};

INSTANTIATE_TEST_SUITE_P(Settings, NumericSetting, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row> &info) {
                             std::string name = info.param.setting.variable;
                             name = name.substr(name.find('_', 6) + 1);
                             name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
                             return name + "_" + info.param.bad.name;
                         });

}  // namespace

TEST_P(NumericSetting, ThatIsNotANumberIsLoggedOnceEscapedWithTheValueUsed) {
    const Row &row = GetParam();
    // The events' bound is read with the events' key.
    setenv("IPMI_REDIS_EVENTS_KEY", "PLATFORM:IpmiRedis:Events", 1);
    // After the fixture's own short timeout.
    setenv(row.setting.variable, row.bad.value, 1);
    add_temperatures(2);
    testsupport::run_task(4);
    EXPECT_EQ(server().get(temperature_key(1)), "41.000000");

    const std::vector<std::string> lines =
        testsupport::logged(130, testsupport::at_line(row.setting.line));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], testsupport::at_line(row.setting.line) + row.setting.variable + " \"" +
                            row.bad.shown + "\" is not " + row.setting.range + ": " +
                            row.setting.used);
}
