// SPDX-License-Identifier: Apache-2.0
// The event stream over the bundled platform, as the tool runs it: the
// exact events of its scenario in order, every entry's MessageArgs as the
// registries define its message, and, without the key, a command stream
// that is the one with the key less the stream's own commands.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "store_test.h"
#include "tool_runner.h"

namespace {

// Plays the bundled scenario through the tool against a real store and examines what arrived
// there, once with pipelining left at its default and once with it switched off. The environment
// steers each run: a test sets the events key before run_scenario(), then stream() reads the
// entries back as field maps. Those maps are compared with a fixed table of events and with the
// argument types of each message. The last test records the store's commands in place of the
// stream and compares a run without the key to one with it.
const std::string kPlatform = std::string(IPMI_REDIS_SIM_PLATFORMS) + "/dual-socket-2u";
// Used both as the value of IPMI_REDIS_EVENTS_KEY and as the stream read back, so the two cannot
// drift apart.
const char *const kKey = "PLATFORM:IpmiRedis:Events";

// One entry's fields that are the same in every run. ID and Time vary and are left out; Time is
// checked by its shape, and Reading just for the first entry.
struct Expected {
    const char *message_id;
    const char *severity;
    const char *origin;
    const char *args;
    const char *state;
    const char *detail;
};

// The scenario's timeline, pass by pass: the started entry and the
// discrete states asserted at their first publication (pass 1); CPU0 Temp
// above its upper caution threshold (pass 4); FAN3 below its lower critical
// one, PSU1 In Power above its caution one, the second supply losing its
// input (pass 5); PSU2 Temp without a reading (6); power off (7); the LED
// blinking (8); power on, LED lit and everything but FAN3 back to normal
// (9); the LED off (10).
const Expected kScenarioEvents[] = {
    {"ResourceEvent.1.3.ResourceChanged", "OK", "/redfish/v1/Chassis/Self", R"([])", "Started", ""},
    {"ResourceEvent.1.3.ResourceChanged", "OK", "/redfish/v1/Chassis/Self/Sensors/80", R"([])",
     "Asserted", "Presence detected"},
    {"ResourceEvent.1.3.ResourceChanged", "OK", "/redfish/v1/Chassis/Self/Sensors/81", R"([])",
     "Asserted", "Presence detected"},
    {"ResourceEvent.1.3.ResourceChanged", "OK", "/redfish/v1/Chassis/Self/Sensors/82", R"([])",
     "Asserted", "Processor Presence detected"},
    {"ResourceEvent.1.3.ResourceChanged", "OK", "/redfish/v1/Chassis/Self/Sensors/83", R"([])",
     "Asserted", "Processor Presence detected"},
    {"ResourceEvent.1.3.ResourceChanged", "OK", "/redfish/v1/Chassis/Self/Sensors/96", R"([])",
     "Asserted", "Presence detected"},
    {"ResourceEvent.1.3.ResourceChanged", "OK", "/redfish/v1/Chassis/Self/Sensors/97", R"([])",
     "Asserted", "Presence detected"},
    {"ResourceEvent.1.3.ResourceChanged", "OK", "/redfish/v1/Chassis/Self/Sensors/98", R"([])",
     "Asserted", "Presence detected"},
    {"ResourceEvent.1.3.ResourceChanged", "OK", "/redfish/v1/Chassis/Self/Sensors/99", R"([])",
     "Asserted", "Presence detected"},
    {"ResourceEvent.1.3.ResourceChanged", "OK", "/redfish/v1/Chassis/Self/Sensors/114", R"([])",
     "Asserted", "Device Removed/Device Absent"},
    {"SensorEvent.1.0.ReadingAboveUpperCautionThreshold", "Warning",
     "/redfish/v1/Chassis/Self/Sensors/1", R"(["CPU0_Temp",90,"Cel",88])", "Warning",
     "UpperCaution"},
    {"SensorEvent.1.0.ReadingBelowLowerCriticalThreshold", "Critical",
     "/redfish/v1/Chassis/Self/Sensors/34", R"(["FAN3",1200,"RPM",1520])", "Critical",
     "LowerCritical"},
    {"SensorEvent.1.0.ReadingAboveUpperCautionThreshold", "Warning",
     "/redfish/v1/Chassis/Self/Sensors/64", R"(["PSU1_In_Power",720,"W",700])", "Warning",
     "UpperCaution"},
    {"ResourceEvent.1.3.ResourceStatusChangedWarning", "Warning",
     "/redfish/v1/Chassis/Self/PowerSubsystem/PowerSupplies/81",
     R"(["/redfish/v1/Chassis/Self/PowerSubsystem/PowerSupplies/81","Warning"])", "Warning",
     "PS Off"},
    {"ResourceEvent.1.3.ResourceChanged", "OK", "/redfish/v1/Chassis/Self/Sensors/81", R"([])",
     "Asserted", "Power Supply input lost (AC/DC)"},
    {"ResourceEvent.1.3.ResourceChanged", "Warning", "/redfish/v1/Chassis/Self/Sensors/9", R"([])",
     "Absent", ""},
    {"ResourceEvent.1.3.ResourcePoweredOff", "OK", "/redfish/v1/Chassis/Self",
     R"(["/redfish/v1/Chassis/Self"])", "Off", ""},
    {"ResourceEvent.1.3.ResourcePoweredOff", "OK", "/redfish/v1/Systems/Self",
     R"(["/redfish/v1/Systems/Self"])", "Off", ""},
    {"ResourceEvent.1.3.ResourceChanged", "OK", "/redfish/v1/Chassis/Self", R"([])", "Blinking",
     "IndicatorLED"},
    {"ResourceEvent.1.3.ResourcePoweredOn", "OK", "/redfish/v1/Chassis/Self",
     R"(["/redfish/v1/Chassis/Self"])", "On", ""},
    {"ResourceEvent.1.3.ResourcePoweredOn", "OK", "/redfish/v1/Systems/Self",
     R"(["/redfish/v1/Systems/Self"])", "On", ""},
    {"ResourceEvent.1.3.ResourceChanged", "OK", "/redfish/v1/Chassis/Self", R"([])", "Lit",
     "IndicatorLED"},
    {"SensorEvent.1.0.SensorReadingNormalRange", "OK", "/redfish/v1/Chassis/Self/Sensors/1",
     R"(["CPU0_Temp",50,"Cel"])", "OK", ""},
    {"ResourceEvent.1.3.ResourceChanged", "OK", "/redfish/v1/Chassis/Self/Sensors/9", R"([])",
     "Enabled", ""},
    {"SensorEvent.1.0.SensorReadingNormalRange", "OK", "/redfish/v1/Chassis/Self/Sensors/64",
     R"(["PSU1_In_Power",350,"W"])", "OK", ""},
    {"ResourceEvent.1.3.ResourceStatusChangedOK", "OK",
     "/redfish/v1/Chassis/Self/PowerSubsystem/PowerSupplies/81",
     R"(["/redfish/v1/Chassis/Self/PowerSubsystem/PowerSupplies/81","OK"])", "OK", "PS OK"},
    {"ResourceEvent.1.3.ResourceChanged", "OK", "/redfish/v1/Chassis/Self/Sensors/81", R"([])",
     "Deasserted", "Power Supply input lost (AC/DC)"},
    {"ResourceEvent.1.3.ResourceChanged", "OK", "/redfish/v1/Chassis/Self", R"([])", "Off",
     "IndicatorLED"},
};

// DMTF's registries: the number of MessageArgs of each message used, and
// whether each is a string (s) or a number (n).
const std::map<std::string, std::string> kRegistryArgs = {
    {"SensorEvent.1.0.SensorReadingNormalRange", "sns"},
    {"SensorEvent.1.0.ReadingWarning", "sns"},
    {"SensorEvent.1.0.ReadingCritical", "sns"},
    {"SensorEvent.1.0.ReadingNoLongerCritical", "sns"},
    {"SensorEvent.1.0.ReadingAboveUpperCautionThreshold", "snsn"},
    {"SensorEvent.1.0.ReadingBelowLowerCautionThreshold", "snsn"},
    {"SensorEvent.1.0.ReadingAboveUpperCriticalThreshold", "snsn"},
    {"SensorEvent.1.0.ReadingBelowLowerCriticalThreshold", "snsn"},
    {"SensorEvent.1.0.ReadingAboveUpperFatalThreshold", "snsn"},
    {"SensorEvent.1.0.ReadingBelowLowerFatalThreshold", "snsn"},
    {"ResourceEvent.1.3.ResourceChanged", ""},
    {"ResourceEvent.1.3.ResourceStatusChangedOK", "ss"},
    {"ResourceEvent.1.3.ResourceStatusChangedWarning", "ss"},
    {"ResourceEvent.1.3.ResourcePoweredOn", "s"},
    {"ResourceEvent.1.3.ResourcePoweredOff", "s"},
};

using Fields = std::map<std::string, std::string>;

enum class Pipelining { kOn, kOff };

// Each test body runs once per parameter with identical expectations, so pipelining may change how
// commands are sent but not which events or commands result.
class ToolEvents : public testsupport::StoreTest, public testing::WithParamInterface<Pipelining> {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Has to be in the environment before the tool is run. For kOn nothing is set, which
        // exercises the default.
        if (GetParam() == Pipelining::kOff) setenv("IPMI_REDIS_PIPELINE", "0", 1);
    }
    void TearDown() override {
        // Clears what SetUp and the test bodies set, also after a failed assertion. A key left
        // behind would leak into the next test, and the comparison test relies on starting without
        // one.
        unsetenv("IPMI_REDIS_EVENTS_KEY");
        unsetenv("IPMI_REDIS_PIPELINE");
        StoreTest::TearDown();
    }
    // Eleven passes go one beyond the last timeline event, at pass 10, so an unwanted extra event
    // in the pass after it would show up as a surplus entry. The 10 ms interval keeps the run
    // short. A failed ASSERT here returns from this helper alone, and the calling test continues
    // with its own checks.
    void run_scenario() {
        const tooltest::Result ran =
            tooltest::run({"run", "--platform", kPlatform, "--root", root().path(), "--passes",
                           "11", "--interval-ms", "10", "--log-level", "none"});
        ASSERT_EQ(ran.exit_code, 0) << ran.err;
    }
    std::vector<Fields> stream() {
        std::vector<Fields> out;
        // The range from "-" to "+" covers the whole stream, in ID order, which is the order in
        // which entries were added.
        const testsupport::ReplyPtr reply = server().command({"XRANGE", kKey, "-", "+"});
        for (std::size_t i = 0; reply && i < reply->elements; ++i) {
            // An XRANGE element has two parts: the entry ID, then a flat list of alternating field
            // names and values.
            const redisReply *pairs = reply->element[i]->element[1];
            Fields fields;
            // The ID is stored next to the entry's own fields so that failure traces can name the
            // entry.
            fields["ID"] = reply->element[i]->element[0]->str;
            // Steps over name and value together: with four elements f takes 0 and 2. The f + 1
            // bound keeps the value's index inside the list.
            for (std::size_t f = 0; f + 1 < pairs->elements; f += 2)
                fields[pairs->element[f]->str] = pairs->element[f + 1]->str;
            out.push_back(fields);
        }
        return out;
    }
};

INSTANTIATE_TEST_SUITE_P(Pipelining, ToolEvents, testing::Values(Pipelining::kOn, Pipelining::kOff),
                         [](const testing::TestParamInfo<Pipelining> &info) {
                             // The returned text becomes part of the test name, for which
                             // googletest accepts only letters, digits and underscores.
                             return info.param == Pipelining::kOn ? "Pipelined" : "OneByOne";
                         });

}  // namespace

TEST_P(ToolEvents, TheBundledScenarioGivesItsEventsInOrder) {
    if (!tooltest::library_has("RedisDBTask")) GTEST_SKIP() << "no publisher task";
    // Must come before run_scenario(), since the tool gets the key through its environment.
    setenv("IPMI_REDIS_EVENTS_KEY", kKey, 1);
    run_scenario();
    const std::vector<Fields> entries = stream();
    const std::size_t expected = sizeof kScenarioEvents / sizeof kScenarioEvents[0];
    // Fatal, because the loop indexes the entries and the table with the same i. A missing event
    // therefore stops the test here and does not shift every later comparison.
    ASSERT_EQ(entries.size(), expected);
    // Asks for exactly three fraction digits and a closing Z, and regex_match requires the whole
    // string to fit. It checks the shape, not the ranges: a month of 99 would pass.
    const std::regex iso_ms(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    for (std::size_t i = 0; i < expected; ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const Expected &want = kScenarioEvents[i];
        const Fields &got = entries[i];
        EXPECT_EQ(got.at("MessageId"), want.message_id);
        EXPECT_EQ(got.at("Severity"), want.severity);
        EXPECT_EQ(got.at("OriginOfCondition"), want.origin);
        // Compared as text, so number formatting and spacing count: 90 written as 90.0 would fail
        // for CPU0_Temp.
        EXPECT_EQ(got.at("MessageArgs"), want.args);
        EXPECT_EQ(got.at("State"), want.state);
        // at() throws when a field is absent, so an entry without detail still has to carry Detail
        // as an empty string.
        EXPECT_EQ(got.at("Detail"), want.detail);
        EXPECT_TRUE(std::regex_match(got.at("Time"), iso_ms)) << got.at("Time");
    }
    // Entry 0 is the "Started" one; its Reading carries the project version.
    EXPECT_EQ(entries[0].at("Reading"), IPMI_REDIS_PROJECT_VERSION);
}

TEST_P(ToolEvents, EveryEntryCarriesItsMessagesArguments) {
    if (!tooltest::library_has("RedisDBTask")) GTEST_SKIP() << "no publisher task";
    setenv("IPMI_REDIS_EVENTS_KEY", kKey, 1);
    run_scenario();
    for (const Fields &entry : stream()) {
        SCOPED_TRACE(entry.at("ID") + " " + entry.at("MessageId"));
        const auto registry = kRegistryArgs.find(entry.at("MessageId"));
        // Fatal because the iterator is dereferenced below. A message newly used by the publisher
        // needs its row in kRegistryArgs first.
        ASSERT_NE(registry, kRegistryArgs.end());
        const nlohmann::json args = nlohmann::json::parse(entry.at("MessageArgs"));
        ASSERT_TRUE(args.is_array());
        // The signature has one letter per argument, so its length is the expected count. "snsn"
        // wants four, as in ["CPU0_Temp",90,"Cel",88]; the empty signature of ResourceChanged
        // wants [].
        ASSERT_EQ(args.size(), registry->second.size());
        for (std::size_t i = 0; i < args.size(); ++i) {
            // A null, boolean, array or object becomes '?', which matches neither letter and so
            // fails.
            EXPECT_EQ(args[i].is_number()   ? 'n'
                      : args[i].is_string() ? 's'
                                            : '?',
                      registry->second[i])
                << i;
        }
        // Holds for the whole stream, whatever the message, in addition to the exact values in the
        // scenario table.
        const std::string &severity = entry.at("Severity");
        EXPECT_TRUE(severity == "OK" || severity == "Warning" || severity == "Critical");
    }
}

TEST_P(ToolEvents, WithoutTheKeyTheStoreSeesTheCommandsLessTheStreamsOwn) {
    if (!tooltest::library_has("RedisDBTask")) GTEST_SKIP() << "no publisher task";
    // Gives one run's commands in a form that can be compared between runs: stream additions are
    // dropped, and a GETSET keeps its key but loses its value.
    const auto commands_of_a_run = [&] {
        // Both runs have to start from an empty store, or leftovers of the first could change what
        // the second sends. Flushing before the monitor starts keeps the flush itself out of the
        // record.
        server().flushall();
        // Attached before the tool starts, so the commands of its start-up are recorded too.
        testsupport::Monitor monitor(server());
        run_scenario();
        std::vector<std::string> out;
        for (const testsupport::SeenCommand &command : monitor.stop()) {
            if (command.argv[0] == "XADD") continue;
            std::string joined = command.joined();
            // The write epoch is new in every process.
            if (command.argv[0] == "GETSET") joined = command.argv[0] + " " + command.argv[1];
            out.push_back(joined);
        }
        return out;
    };
    // Has to be the first run: once the key is set below, it stays in the environment until
    // TearDown.
    const std::vector<std::string> without = commands_of_a_run();
    setenv("IPMI_REDIS_EVENTS_KEY", kKey, 1);
    const std::vector<std::string> with = commands_of_a_run();
    // Order counts as well as content. Any further command the stream caused besides XADD, such as
    // one setting an expiry, would make the lists differ.
    EXPECT_EQ(without, with);
    for (const std::string &command : without) {
        // As both lists are expected to be equal, this also covers the remaining commands of the
        // run with the key.
        EXPECT_EQ(command.find(kKey), std::string::npos) << command;
    }
    // Two empty or nearly empty lists would also compare equal, so this makes sure that a real run
    // was recorded.
    EXPECT_GT(without.size(), 100u);
}
