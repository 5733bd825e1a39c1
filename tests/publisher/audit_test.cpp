// SPDX-License-Identifier: Apache-2.0
// The rolling audit: a published key that another client deletes comes
// back, its unit counted and logged once; with the audit off nothing is
// checked and the key stays missing until its value changes.
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "fault_fixture.h"

namespace {

const char *const kStatusKey = "PLATFORM:IpmiRedis:Status";

// A published key to delete, paired with the value the publisher gives it for the sensors added in
// SetUp. The value is compared before the deletion and again after healing, so it must match the
// stored text exactly, down to the six decimals of 41.000000.
struct Deletion {
    const char *what;
    const char *key;
    const char *value;  // as the publisher wrote it
};

const Deletion kDeletions[] = {
    {"Reading", "Redfish:Chassis:Self:Thermal:Temperatures:1_0:ReadingCelsius", "41.000000"},
    {"PowerState", "Redfish:Chassis:Self:PowerState", "On"},
    {"IndicatorLed", "Redfish:Systems:Self:IndicatorLED", "Lit"},
};

// The bound stays text because it goes straight into the environment, and healed chooses the
// expected side of each check after the run.
struct Setting {
    const char *what;
    const char *bound_ms;
    bool healed;
};

const Setting kSettings[] = {
    // Every unit in every pass.
    {"EveryPass", "1", true},
    {"Off", "0", false},
};

using Row = std::tuple<Deletion, Setting>;

}  // namespace

class RollingAudit : public testsupport::FaultTest, public ::testing::WithParamInterface<Row> {
  protected:
    void SetUp() override {
        // The variables go in before the base set-up, so every later step already runs under this
        // row's bound.
        setenv("IPMI_REDIS_AUDIT_MS", std::get<1>(GetParam()).bound_ms, 1);
        setenv("IPMI_REDIS_STATUS_KEY", kStatusKey, 1);
        FaultTest::SetUp();
        add_temperatures(2);
        add_discrete_power_and_led(2, 0);
    }
    void TearDown() override {
        // The environment belongs to the whole process, so values left set here would leak into
        // later tests of the same binary.
        FaultTest::TearDown();
        unsetenv("IPMI_REDIS_AUDIT_MS");
        unsetenv("IPMI_REDIS_STATUS_KEY");
    }
};

TEST_P(RollingAudit, BringsBackADeletedKeyOnce) {
    const auto &[deletion, setting] = GetParam();
    std::vector<std::string> checks;
    // The monitor has to be listening before the task starts, or early commands would be missing
    // from the list checked at the end.
    auto monitor = std::make_unique<testsupport::Monitor>(server());
    // Index 3 of a run of six lies after the first publication, which the ASSERT confirms, and
    // leaves time for the audit to act. A failing ASSERT only leaves the lambda: the DEL is
    // skipped and the run goes on.
    testsupport::run_task(6, [&](int index, long, long) {
        if (index == 3) {
            ASSERT_EQ(server().get(deletion.key), deletion.value);
            server().command({"DEL", deletion.key});
        }
    });
    // EXISTS is the trace the audit leaves on the server. The test's own GET and DEL reach the
    // same server but are filtered out here.
    for (const testsupport::SeenCommand &command : monitor->stop()) {
        if (command.argv[0] == "EXISTS") checks.push_back(command.joined());
    }
    // The sensor values do not change during the run, so ordinary change detection has no reason
    // to rewrite the key. With the audit off it reads back as an empty string.
    EXPECT_EQ(server().get(deletion.key), setting.healed ? deletion.value : "");
    EXPECT_EQ(server().hget(kStatusKey, "AuditRepublished"), setting.healed ? "1" : "0");
    // Zero resyncs shows that the key came back through the audit and not through a general
    // rewrite.
    EXPECT_EQ(server().hget(kStatusKey, "Resyncs"), "0");
    const std::vector<std::string> lines = testsupport::logged(130, testsupport::at_line(1976));
    // This must be an ASSERT, because lines[0] is read next and does not exist in an empty vector.
    ASSERT_EQ(lines.size(), setting.healed ? 1u : 0u);
    if (setting.healed) {
        EXPECT_NE(lines[0].find("Audit found 1 published units with a key missing"),
                  std::string::npos)
            << lines[0];
    }
    // Off adds no command at all.
    EXPECT_EQ(checks.empty(), !setting.healed);
}

INSTANTIATE_TEST_SUITE_P(Rows, RollingAudit,
                         ::testing::Combine(::testing::ValuesIn(kDeletions),
                                            ::testing::ValuesIn(kSettings)),
                         [](const ::testing::TestParamInfo<Row> &info) {
                             // The parts join into names such as Reading_EveryPass. GoogleTest
                             // accepts only letters, digits and underscores here, and each name
                             // must be unique.
                             return std::string(std::get<0>(info.param).what) + "_" +
                                    std::get<1>(info.param).what;
                         });

// Each bound that is no plain number is logged once and the default kept.
// " 10" (and "+10") were taken, while the events' bound and the store
// timeout refused them; "10\n" was refused with its line end copied into the
// log line, splitting it. One rule for every setting, and the value escaped.
// A row per process: the bound is read once in a process.
struct BadBound {
    const char *name;
    const char *value;
    const char *shown;
};

void PrintTo(const BadBound &bound, std::ostream *out) {
    *out << bound.name;
}

class AuditBound : public testsupport::FaultTest, public testing::WithParamInterface<BadBound> {};

INSTANTIATE_TEST_SUITE_P(
    Bounds, AuditBound,
    testing::Values(BadBound{"Word", "soon", "soon"}, BadBound{"LineEnd", "10\n", "10\\n"},
                    BadBound{"LeadingBlank", " 10", " 10"}, BadBound{"Sign", "+10", "+10"},
                    BadBound{"Escape", "1\x1b[2J", "1\\x1B[2J"}),
    [](const testing::TestParamInfo<BadBound> &info) { return std::string(info.param.name); });

TEST_P(AuditBound, ThatIsNotANumberIsLoggedAndTheDefaultKept) {
    setenv("IPMI_REDIS_AUDIT_MS", GetParam().value, 1);
    add_temperatures(1);
    testsupport::run_task(3);
    unsetenv("IPMI_REDIS_AUDIT_MS");
    const std::vector<std::string> lines = testsupport::logged(130, testsupport::at_line(1977));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], testsupport::at_line(1977) + "IPMI_REDIS_AUDIT_MS \"" + GetParam().shown +
                            "\" is not a number of milliseconds from 0 to 86400000: the audit "
                            "checks every key within 60000 ms");
}
