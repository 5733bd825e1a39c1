// SPDX-License-Identifier: Apache-2.0
// The event stream over the bundled platform, as the tool runs it: the
// exact events of its scenario in order, every entry's MessageArgs as the
// registries define its message, and, without the key, a command stream
// that is the one with the key less the stream's own commands. Then the
// tool's view of it: `events` decoded, as JSON, from an ID on and
// following; `plot --events` marking what the stream holds.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "redfish_check.h"
#include "store_test.h"
#include "tool_runner.h"

namespace {

// Runs the bundled scenario with the events key in the environment, reads the stream back from the
// store and compares it with a fixed table, a Redfish validator and the commands of a run without
// the key. That first group runs twice, with pipelining on and off. A second fixture keeps the key
// set and tests the readers of the stream: `events`, which prints, filters and follows it, and
// `plot --events`, which takes health marks from it. Some of those tests write entries by hand, so
// they need no publisher. The key must be in the environment before a run starts, and the fixtures
// unset it afterwards.
const std::string kPlatform = std::string(IPMI_REDIS_SIM_PLATFORMS) + "/dual-socket-2u";
// Used for the environment variable, for entries written by hand and for reading back, so all
// three speak of one stream.
const char *const kKey = "PLATFORM:IpmiRedis:Events";

// One row of the table below; a row's index is the position of its entry in the stream. Fields
// that change from run to run, the ID and the time, are not part of it.
struct Expected {
    const char *message_id;
    const char *severity;
    const char *origin;
    // The JSON text as it is stored, compared character by character, so spacing and the quoting
    // of numbers count.
    const char *args;
    const char *state;
    // Empty where an event has no detail. The field must still be present in the entry, because
    // the test reads it with at().
    const char *detail;
    const char *name;
};

// The scenario's timeline, pass by pass: the started entry and the
// discrete states asserted at their first publication (pass 1); Ambient
// Temp, whose reading of -6 Cel is below its lower non-recoverable
// threshold of -5 while the host says OK (pass 2); CPU0 Temp above its
// upper caution threshold (pass 4); FAN3 below its lower critical one, PSU1
// In Power above its caution one, the second supply losing its input (pass
// 5); PSU2 Temp without a reading (6); power off (7); the LED blinking (8);
// power on, LED lit and everything but FAN3 back to normal (9); the LED off
// (10).
const Expected kScenarioEvents[] = {
    {"ResourceEvent.1.3.ResourceChanged", "OK", "/redfish/v1/Chassis/Self", R"([])", "Started", "",
     "ipmi_redis"},
    {"ResourceEvent.1.3.ResourceStateChanged", "OK", "/redfish/v1/Chassis/Self/Sensors/80",
     R"(["/redfish/v1/Chassis/Self/Sensors/80","Presence detected asserted"])", "Asserted",
     "Presence detected", "PSU Status 1"},
    {"ResourceEvent.1.3.ResourceStateChanged", "OK", "/redfish/v1/Chassis/Self/Sensors/81",
     R"(["/redfish/v1/Chassis/Self/Sensors/81","Presence detected asserted"])", "Asserted",
     "Presence detected", "PSU Status 2"},
    {"ResourceEvent.1.3.ResourceStateChanged", "OK", "/redfish/v1/Chassis/Self/Sensors/82",
     R"(["/redfish/v1/Chassis/Self/Sensors/82","Processor Presence detected asserted"])",
     "Asserted", "Processor Presence detected", "CPU Status A"},
    {"ResourceEvent.1.3.ResourceStateChanged", "OK", "/redfish/v1/Chassis/Self/Sensors/83",
     R"(["/redfish/v1/Chassis/Self/Sensors/83","Processor Presence detected asserted"])",
     "Asserted", "Processor Presence detected", "CPU Status B"},
    {"ResourceEvent.1.3.ResourceStateChanged", "OK", "/redfish/v1/Chassis/Self/Sensors/96",
     R"(["/redfish/v1/Chassis/Self/Sensors/96","Presence detected asserted"])", "Asserted",
     "Presence detected", "DIMM A"},
    {"ResourceEvent.1.3.ResourceStateChanged", "OK", "/redfish/v1/Chassis/Self/Sensors/97",
     R"(["/redfish/v1/Chassis/Self/Sensors/97","Presence detected asserted"])", "Asserted",
     "Presence detected", "DIMM B"},
    {"ResourceEvent.1.3.ResourceStateChanged", "OK", "/redfish/v1/Chassis/Self/Sensors/98",
     R"(["/redfish/v1/Chassis/Self/Sensors/98","Presence detected asserted"])", "Asserted",
     "Presence detected", "DIMM C"},
    {"ResourceEvent.1.3.ResourceStateChanged", "OK", "/redfish/v1/Chassis/Self/Sensors/99",
     R"(["/redfish/v1/Chassis/Self/Sensors/99","Presence detected asserted"])", "Asserted",
     "Presence detected", "DIMM D"},
    {"ResourceEvent.1.3.ResourceStateChanged", "OK", "/redfish/v1/Chassis/Self/Sensors/114",
     R"(["/redfish/v1/Chassis/Self/Sensors/114","Device Removed/Device Absent asserted"])",
     "Asserted", "Device Removed/Device Absent", "Drive Present"},
    {"SensorEvent.1.0.ReadingBelowLowerFatalThreshold", "Critical",
     "/redfish/v1/Chassis/Self/Sensors/10", R"(["Ambient Temp","-6","Cel","-5"])", "OK",
     "LowerFatal, host health OK", "Ambient Temp"},
    {"SensorEvent.1.0.ReadingAboveUpperCautionThreshold", "Warning",
     "/redfish/v1/Chassis/Self/Sensors/1", R"(["CPU0 Temp","90","Cel","88"])", "Warning",
     "UpperCaution", "CPU0 Temp"},
    {"SensorEvent.1.0.ReadingBelowLowerCriticalThreshold", "Critical",
     "/redfish/v1/Chassis/Self/Sensors/34", R"(["FAN3","1200","RPM","1520"])", "Critical",
     "LowerCritical", "FAN3"},
    {"SensorEvent.1.0.ReadingAboveUpperCautionThreshold", "Warning",
     "/redfish/v1/Chassis/Self/Sensors/64", R"(["PSU1 In Power","720","W","700"])", "Warning",
     "UpperCaution", "PSU1 In Power"},
    {"ResourceEvent.1.3.ResourceStatusChangedWarning", "Warning",
     "/redfish/v1/Chassis/Self/PowerSubsystem/PowerSupplies/81",
     R"(["/redfish/v1/Chassis/Self/PowerSubsystem/PowerSupplies/81","Warning"])", "Warning",
     "PS Off", "PSU Status 2"},
    {"ResourceEvent.1.3.ResourceStateChanged", "OK", "/redfish/v1/Chassis/Self/Sensors/81",
     R"(["/redfish/v1/Chassis/Self/Sensors/81","Power Supply input lost (AC/DC) asserted"])",
     "Asserted", "Power Supply input lost (AC/DC)", "PSU Status 2"},
    {"SensorEvent.1.0.SensorFailure", "Warning", "/redfish/v1/Chassis/Self/Sensors/9",
     R"(["PSU2 Temp"])", "Absent", "", "PSU2 Temp"},
    {"ResourceEvent.1.3.ResourcePoweredOff", "OK", "/redfish/v1/Chassis/Self",
     R"(["/redfish/v1/Chassis/Self"])", "Off", "", "Self"},
    {"ResourceEvent.1.3.ResourcePoweredOff", "OK", "/redfish/v1/Systems/Self",
     R"(["/redfish/v1/Systems/Self"])", "Off", "", "Self"},
    {"ResourceEvent.1.3.ResourceStateChanged", "OK", "/redfish/v1/Chassis/Self",
     R"(["/redfish/v1/Chassis/Self","Blinking"])", "Blinking", "IndicatorLED", "IndicatorLED"},
    {"ResourceEvent.1.3.ResourcePoweredOn", "OK", "/redfish/v1/Chassis/Self",
     R"(["/redfish/v1/Chassis/Self"])", "On", "", "Self"},
    {"ResourceEvent.1.3.ResourcePoweredOn", "OK", "/redfish/v1/Systems/Self",
     R"(["/redfish/v1/Systems/Self"])", "On", "", "Self"},
    {"ResourceEvent.1.3.ResourceStateChanged", "OK", "/redfish/v1/Chassis/Self",
     R"(["/redfish/v1/Chassis/Self","Lit"])", "Lit", "IndicatorLED", "IndicatorLED"},
    {"SensorEvent.1.0.SensorReadingNormalRange", "OK", "/redfish/v1/Chassis/Self/Sensors/1",
     R"(["CPU0 Temp","50","Cel"])", "OK", "Normal", "CPU0 Temp"},
    {"SensorEvent.1.0.SensorRestored", "OK", "/redfish/v1/Chassis/Self/Sensors/9",
     R"(["PSU2 Temp"])", "Enabled", "", "PSU2 Temp"},
    {"SensorEvent.1.0.SensorReadingNormalRange", "OK", "/redfish/v1/Chassis/Self/Sensors/64",
     R"(["PSU1 In Power","350","W"])", "OK", "Normal", "PSU1 In Power"},
    {"ResourceEvent.1.3.ResourceStatusChangedOK", "OK",
     "/redfish/v1/Chassis/Self/PowerSubsystem/PowerSupplies/81",
     R"(["/redfish/v1/Chassis/Self/PowerSubsystem/PowerSupplies/81","OK"])", "OK", "PS OK",
     "PSU Status 2"},
    {"ResourceEvent.1.3.ResourceStateChanged", "OK", "/redfish/v1/Chassis/Self/Sensors/81",
     R"(["/redfish/v1/Chassis/Self/Sensors/81","Power Supply input lost (AC/DC) deasserted"])",
     "Deasserted", "Power Supply input lost (AC/DC)", "PSU Status 2"},
    {"ResourceEvent.1.3.ResourceStateChanged", "OK", "/redfish/v1/Chassis/Self",
     R"(["/redfish/v1/Chassis/Self","Off"])", "Off", "IndicatorLED", "IndicatorLED"},
};

using Fields = std::map<std::string, std::string>;

// Both values must give the same events and the same order of commands; only the way commands are
// sent to the store differs.
enum class Pipelining { kOn, kOff };

class ToolEvents : public testsupport::StoreTest, public testing::WithParamInterface<Pipelining> {
  protected:
    // The base class comes first and sets up the store. kOn sets nothing, so it tests the default
    // and not an explicit value.
    void SetUp() override {
        StoreTest::SetUp();
        if (GetParam() == Pipelining::kOff) setenv("IPMI_REDIS_PIPELINE", "0", 1);
    }
    // The environment belongs to the whole test process. A key left behind would make the next
    // test's run write events, which would spoil the comparison that needs a run without them.
    // Unsetting a variable that was not set does no harm.
    void TearDown() override {
        unsetenv("IPMI_REDIS_EVENTS_KEY");
        unsetenv("IPMI_REDIS_PIPELINE");
        StoreTest::TearDown();
    }
    // The scenario's last change comes in pass 10, so pass 11 shows that a settled platform adds
    // no further entry. The short interval only keeps the test quick.
    void run_scenario() {
        const tooltest::Result ran =
            tooltest::run({"run", "--platform", kPlatform, "--root", root().path(), "--passes",
                           "11", "--interval-ms", "10", "--log-level", "none"});
        // This ends the helper and not the test that called it; the caller goes on and its own
        // checks fail as well.
        ASSERT_EQ(ran.exit_code, 0) << ran.err;
    }
    // Reads the stream from oldest to newest and turns each entry into a map. No reply at all
    // gives an empty list, which the callers notice by its size or content.
    std::vector<Fields> stream() {
        std::vector<Fields> out;
        const testsupport::ReplyPtr reply = server().command({"XRANGE", kKey, "-", "+"});
        for (std::size_t i = 0; reply && i < reply->elements; ++i) {
            // Each element of an XRANGE reply is a pair: the entry's ID, then a flat list of names
            // and values.
            const redisReply *pairs = reply->element[i]->element[1];
            Fields fields;
            // Not a field of the stream. It is stored beside the fields for convenience, and a
            // test that passes the fields on must take it out again.
            fields["ID"] = reply->element[i]->element[0]->str;
            // Steps over name and value together: elements 0 and 1 are the first pair, 2 and 3 the
            // second. The f + 1 in the condition keeps a name without a value from being read past
            // the end.
            for (std::size_t f = 0; f + 1 < pairs->elements; f += 2)
                fields[pairs->element[f]->str] = pairs->element[f + 1]->str;
            out.push_back(fields);
        }
        return out;
    }
};

INSTANTIATE_TEST_SUITE_P(Pipelining, ToolEvents, testing::Values(Pipelining::kOn, Pipelining::kOff),
                         [](const testing::TestParamInfo<Pipelining> &info) {
                             // These become part of the test names, where GoogleTest wants
                             // letters, digits and underscores, so the enum is spelled out.
                             return info.param == Pipelining::kOn ? "Pipelined" : "OneByOne";
                         });

}  // namespace

TEST_P(ToolEvents, TheBundledScenarioGivesItsEventsInOrder) {
    if (!tooltest::library_has("RedisDBTask")) GTEST_SKIP() << "no publisher task";
    // Set before the run, because the tool takes it from the environment it is started with.
    setenv("IPMI_REDIS_EVENTS_KEY", kKey, 1);
    run_scenario();
    const std::vector<Fields> entries = stream();
    const std::size_t expected = sizeof kScenarioEvents / sizeof kScenarioEvents[0];
    // Ends the test on a wrong count: the loop below indexes both lists with the same i.
    ASSERT_EQ(entries.size(), expected);
    // The times are those of the run and cannot be compared with fixed values, so only their form
    // is checked: UTC, with exactly three digits of milliseconds.
    const std::regex iso_ms(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    for (std::size_t i = 0; i < expected; ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const Expected &want = kScenarioEvents[i];
        const Fields &got = entries[i];
        // at() throws when a field is missing, so an absent field fails the test and is not
        // mistaken for an empty one.
        EXPECT_EQ(got.at("MessageId"), want.message_id);
        EXPECT_EQ(got.at("Severity"), want.severity);
        EXPECT_EQ(got.at("OriginOfCondition"), want.origin);
        EXPECT_EQ(got.at("MessageArgs"), want.args);
        EXPECT_EQ(got.at("State"), want.state);
        EXPECT_EQ(got.at("Detail"), want.detail);
        EXPECT_EQ(got.at("Name"), want.name);
        EXPECT_TRUE(std::regex_match(got.at("Time"), iso_ms)) << got.at("Time");
    }
    // The first entry is the one for the start of the publisher, and its Reading carries the
    // project's version.
    EXPECT_EQ(entries[0].at("Reading"), IPMI_REDIS_PROJECT_VERSION);
}

TEST_P(ToolEvents, EveryEntryIsARedfishEventTheStandardAccepts) {
    if (!tooltest::library_has("RedisDBTask")) GTEST_SKIP() << "no publisher task";
    // Ends the test here when the checker it needs is not available.
    SKIP_WITHOUT_DMTF();
    setenv("IPMI_REDIS_EVENTS_KEY", kKey, 1);
    run_scenario();
    std::vector<testsupport::CheckedEntry> checked;
    // Taken by value, since the entry is changed below.
    for (Fields entry : stream()) {
        // The ID is copied before it is erased. The checker gets it beside the fields, so a fault
        // can be tied to its entry and "ID" is not judged as a field.
        const std::string id = entry.at("ID");
        entry.erase("ID");
        checked.push_back({id, entry});
    }
    // The result is the text of the faults found, so an empty string means none and a failure
    // prints them.
    EXPECT_EQ(testsupport::dmtf_faults(checked, root().file("/tmp/entries.jsonl")), "");
}

TEST_P(ToolEvents, WithoutTheKeyTheStoreSeesTheCommandsLessTheStreamsOwn) {
    if (!tooltest::library_has("RedisDBTask")) GTEST_SKIP() << "no publisher task";
    // Runs the scenario on an emptied store and returns its commands in order. Without the flush
    // the second run would find the values of the first and might send different commands.
    const auto commands_of_a_run = [&] {
        server().flushall();
        // Started before the run, so that the first commands of the tool are seen too.
        testsupport::Monitor monitor(server());
        run_scenario();
        std::vector<std::string> out;
        for (const testsupport::SeenCommand &command : monitor.stop()) {
            // The stream's own command is left out, and what remains has to match the run without
            // the key.
            if (command.argv[0] == "XADD") continue;
            // For GETSET only the command and the key are kept, as its value differs between two
            // runs.
            std::string joined = command.joined();
            // The write epoch is new in every process.
            if (command.argv[0] == "GETSET") joined = command.argv[0] + " " + command.argv[1];
            out.push_back(joined);
        }
        return out;
    };
    // This run must come first, while the key is not yet in the environment.
    const std::vector<std::string> without = commands_of_a_run();
    setenv("IPMI_REDIS_EVENTS_KEY", kKey, 1);
    const std::vector<std::string> with = commands_of_a_run();
    // Compares contents and order, so a command that is added, lost or moved because of the events
    // is found.
    EXPECT_EQ(without, with);
    for (const std::string &command : without) {
        EXPECT_EQ(command.find(kKey), std::string::npos) << command;
    }
    // Two empty lists would be equal as well. This shows that the monitor really saw the runs.
    EXPECT_GT(without.size(), 100u);
}

namespace {

// For tests of the commands that read the stream. The key is set for each of them, since the tool
// learns the stream's name from the environment both when it writes and when it reads.
class ToolEventsView : public testsupport::StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        setenv("IPMI_REDIS_EVENTS_KEY", kKey, 1);
    }
    void TearDown() override {
        unsetenv("IPMI_REDIS_EVENTS_KEY");
        StoreTest::TearDown();
    }
    // The extra arguments go to the end; the plot test uses them to record the run as well.
    void run_scenario(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"run",         "--platform",  kPlatform, "--root",
                                         root().path(), "--passes",    "11",      "--interval-ms",
                                         "10",          "--log-level", "none"};
        args.insert(args.end(), extra.begin(), extra.end());
        const tooltest::Result ran = tooltest::run(args);
        ASSERT_EQ(ran.exit_code, 0) << ran.err;
    }
    // Returns the result unchecked, because some callers expect a refusal with exit code 1 or 2.
    tooltest::Result events(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"events", "--root", root().path()};
        args.insert(args.end(), extra.begin(), extra.end());
        return tooltest::run(args);
    }
    // The IDs from oldest to newest. They are a copy, so a test may delete entries while it goes
    // through them, and index i is the same entry as line i of the tool's output.
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        const testsupport::ReplyPtr reply = server().command({"XRANGE", kKey, "-", "+"});
        for (std::size_t i = 0; reply && i < reply->elements; ++i)
            out.push_back(reply->element[i]->element[0]->str);
        return out;
    }
};

// A final line end adds no empty line: "a\nb\n" gives two lines and empty text gives none. The
// size can therefore be compared with the number of entries.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace

TEST_F(ToolEventsView, PrintsEachEntryDecodedOrAsJson) {
    if (!tooltest::library_has("RedisDBTask")) GTEST_SKIP() << "no publisher task";
    run_scenario();
    const std::vector<std::string> stream_ids = ids();
    const tooltest::Result text = events();
    ASSERT_EQ(text.exit_code, 0) << text.err;
    const std::vector<std::string> lines = lines_of(text.out);
    // One line for each entry. The checks below rely on this when they use a position in the
    // stream as an index into the lines.
    ASSERT_EQ(lines.size(), stream_ids.size());
    // What a person reads, for one entry of each kind.
    const std::pair<std::size_t, const char *> decoded[] = {
        {0, "ipmi_redis: publisher started, version " IPMI_REDIS_PROJECT_VERSION},
        {9, "Drive Present (sensor 114): Device Removed/Device Absent asserted"},
        {10,
         "Ambient Temp (sensor 10): OK, -6 Cel below its lower fatal threshold -5 (the host "
         "says OK)"},
        {11, "CPU0 Temp (sensor 1): OK -> Warning, 90 Cel above its upper caution threshold 88"},
        {12, "FAN3 (sensor 34): OK -> Critical, 1200 RPM below its lower critical threshold 1520"},
        {14, "PSU Status 2 (sensor 81): status 0x2048 (PS Off), OK -> Warning"},
        {16, "PSU2 Temp (sensor 9): reading unavailable (was OK)"},
        {17, "/redfish/v1/Chassis/Self: power On -> Off"},
        {19, "/redfish/v1/Chassis/Self: identify LED Off -> Blinking"},
        {23, "CPU0 Temp (sensor 1): Warning -> OK, 50 Cel"},
    };
    // The first member is the position in the stream, the second a part of the line expected
    // there; the line's ID must also be that of the same entry.
    for (const auto &[i, want] : decoded) {
        EXPECT_NE(lines[i].find(want), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(stream_ids[i]), std::string::npos) << lines[i];
        // An escape character is how terminal colours begin, and the output is captured here, not
        // shown on a terminal.
        EXPECT_EQ(lines[i].find('\033'), std::string::npos) << "no colour into a pipe";
    }
    const tooltest::Result json = events({"--json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    // Each line is a JSON document of its own, so they are parsed one at a time and not as one
    // array.
    const std::vector<std::string> objects = lines_of(json.out);
    ASSERT_EQ(objects.size(), stream_ids.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const nlohmann::json entry = nlohmann::json::parse(objects[i]);
        EXPECT_EQ(entry.at("id"), stream_ids[i]);
        // In the stream the arguments are JSON text inside a string; here they must have become a
        // real array.
        EXPECT_TRUE(entry.at("MessageArgs").is_array());
        // Entries that are not about a sensor, such as power on and off, have null here and not a
        // number that could be mistaken for one.
        EXPECT_TRUE(entry.at("SensorNumber").is_number() || entry.at("SensorNumber").is_null());
    }
    // --since: only what came after that entry.
    const tooltest::Result later = events({"--json", "--since", stream_ids[20]});
    const std::vector<std::string> after = lines_of(later.out);
    // Checked before after[0] is used, which an empty answer would not have.
    ASSERT_EQ(after.size(), stream_ids.size() - 21);
    EXPECT_EQ(nlohmann::json::parse(after[0]).at("id"), stream_ids[21]);
}

TEST_F(ToolEventsView, FollowPrintsEntriesAsTheyCome) {
    // Runs in the background and does not end by itself: the entry is added while it is running,
    // and a signal stops it at the end.
    tooltest::Tool follow({"events", "--root", root().path(), "--follow"});
    // Nothing there yet; an entry written now is printed once the tool has it.
    server().command({"XADD", kKey, "*", "Time", "2026-12-25T10:00:00.000Z", "MessageId",
                      "ResourceEvent.1.3.ResourcePoweredOn", "MessageArgs",
                      R"(["/redfish/v1/Chassis/Self"])", "Severity", "OK", "OriginOfCondition",
                      "/redfish/v1/Chassis/Self", "State", "On", "PreviousState", "Off"});
    // The words come from the two states of the entry, PreviousState Off and State On. The wait
    // has a limit, so a follower that misses the entry fails the test and does not hang it.
    EXPECT_TRUE(follow.wait_for_output("/redfish/v1/Chassis/Self: power Off -> On",
                                       std::chrono::seconds(20)))
        << follow.so_far().out << follow.so_far().err;
    follow.signal(SIGTERM);
}

namespace {

// An entry written as the library writes it, at a given ID.
void add_entry(testsupport::RedisServer &server, const std::string &id, const char *severity,
               const char *state) {
    // With "*" the store chooses the ID. A given ID must be greater than the last one in the
    // stream or XADD refuses it, so callers add the oldest entry first. The state is used as a
    // label and appears in the printed line as "power Off -> Before". The Time field is the same
    // in all entries, so tests about age depend on the ID.
    server.command({"XADD", kKey, id, "Time", "2026-12-25T10:00:00.000Z", "MessageId",
                    "ResourceEvent.1.3.ResourcePoweredOn", "MessageArgs",
                    R"(["/redfish/v1/Chassis/Self"])", "Severity", severity, "OriginOfCondition",
                    "/redfish/v1/Chassis/Self", "State", state, "PreviousState", "Off"});
}

// Builds a stream ID from the time the given number of minutes ago. Stream IDs begin with
// milliseconds since the epoch, so 30 minutes take off 30 * 60000 = 1800000; "-0" is the sequence
// number within that millisecond.
std::string ms_ago(long minutes) {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return std::to_string(now.count() - minutes * 60000) + "-0";
}

}  // namespace

TEST_F(ToolEventsView, FollowGoesOnAfterAStoreRestartFromTheLastEntryItRead) {
    tooltest::Tool follow({"events", "--root", root().path(), "--follow"});
    add_entry(server(), "*", "OK", "Before");
    // The follower must have read this entry before the restart; otherwise printing it later would
    // not be a repetition.
    ASSERT_TRUE(follow.wait_for_output("power Off -> Before", std::chrono::seconds(20)))
        << follow.so_far().out << follow.so_far().err;
    // Writes the entry to disk, so that the restarted store still holds it. Only then can the test
    // show that the follower goes on after it and does not begin again.
    server().command({"SAVE"});
    server().stop();
    server().start();
    add_entry(server(), "*", "OK", "After");
    EXPECT_TRUE(follow.wait_for_output("power Off -> After", std::chrono::seconds(20)))
        << follow.so_far().out << follow.so_far().err;
    follow.signal(SIGTERM);
    const std::string out = follow.so_far().out;
    // The entry before the restart, in the save, is not printed again.
    EXPECT_EQ(out.find("Before"), out.rfind("Before")) << out;
    // The loss of the connection is told on stderr, which leaves the printed events undisturbed.
    EXPECT_NE(follow.so_far().err.find("connecting again"), std::string::npos);
}

TEST_F(ToolEventsView, SinceTakesAStreamIdOrATimeAndSeverityFilters) {
    // Three ages and three severities, oldest first as the stream demands. The ages lie well away
    // from the limits used below, so a slow test run does not change which entries match.
    add_entry(server(), ms_ago(30), "OK", "Old");
    add_entry(server(), ms_ago(5), "Critical", "Recent");
    add_entry(server(), ms_ago(1), "Warning", "Newest");
    // Runs the command with the given filters and returns the labels of the entries it prints, in
    // order.
    const auto states = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"events", "--root", root().path(), "--json"};
        args.insert(args.end(), extra.begin(), extra.end());
        const tooltest::Result r = tooltest::run(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::string> out;
        for (const std::string &line : lines_of(r.out))
            out.push_back(nlohmann::json::parse(line).at("State"));
        return out;
    };
    using States = std::vector<std::string>;
    // The limit is counted back from now: 10 minutes leave out the entry of 30 minutes ago and
    // keep those of 5 and 1.
    EXPECT_EQ(states({"--since", "10 min ago"}), (States{"Recent", "Newest"}));
    EXPECT_EQ(states({"--since", "2 minutes ago"}), (States{"Newest"}));
    EXPECT_EQ(states({"--since", "1h ago"}), (States{"Old", "Recent", "Newest"}));
    // An entry's own ID leaves that entry out, so a reader can continue from the last ID it saw
    // without a repetition.
    EXPECT_EQ(states({"--since", ids()[1]}), (States{"Newest"}));
    EXPECT_EQ(states({"--since", "2000-01-01T00:00:00Z"}), (States{"Old", "Recent", "Newest"}));
    EXPECT_EQ(states({"--since", "2999-01-01"}), States{});
    // The ISO form of an entry's own millisecond includes it.
    const long long ms = std::stoll(ids()[1].substr(0, ids()[1].find('-')));
    char iso[64];
    const time_t seconds = static_cast<time_t>(ms / 1000);
    std::tm utc{};
    // UTC and not local time, to agree with the Z that the text ends in.
    gmtime_r(&seconds, &utc);
    // tm counts years from 1900 and months from 0, hence the additions. The milliseconds are
    // padded to three digits: 7 must be written .007, since .7 would mean 700.
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, ms % 1000);
    // A time includes its own millisecond, unlike an ID, so the second entry is in the answer here
    // and was not above.
    EXPECT_EQ(states({"--since", iso}), (States{"Recent", "Newest"}));
    // The severity is a lower limit, not an exact match: warning also lets Critical through.
    EXPECT_EQ(states({"--severity", "warning"}), (States{"Recent", "Newest"}));
    EXPECT_EQ(states({"--severity", "critical"}), (States{"Recent"}));
    // Both filters must hold. The one critical entry is 5 minutes old and falls outside the 2
    // minutes.
    EXPECT_EQ(states({"--severity", "critical", "--since", "2 min ago"}), States{});
    // Each is wrong in its own way, among them a span without "ago", a month 13, a 30 February, an
    // unknown unit and no text at all. They must be refused as usage errors and not be read as
    // some other time.
    for (const char *bad : {"yesterday", "10 min", "2027-13-01", "2027-02-30T00:00:00Z", "-5",
                            "10 lightyears ago", ""}) {
        const tooltest::Result r = events({"--since", bad});
        EXPECT_EQ(r.exit_code, 2) << bad;
        EXPECT_NE(r.err.find("--since"), std::string::npos) << r.err;
    }
    EXPECT_EQ(events({"--severity", "info"}).exit_code, 2);
}

TEST_F(ToolEventsView, ANameThatIsNotAStreamIsRefused) {
    // The key exists but holds a plain string, so the command line is right and the store's
    // content is wrong: exit code 1, not 2.
    server().set(kKey, "text");
    const tooltest::Result r = events();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("not a stream"), std::string::npos) << r.err;
    // With the key gone there is simply nothing to show. That is a normal answer, on stdout and
    // with exit code 0.
    server().command({"DEL", kKey});
    const tooltest::Result empty = events();
    EXPECT_EQ(empty.exit_code, 0);
    EXPECT_EQ(empty.out, std::string("no events in ") + kKey + "\n");
}

// An entry someone else wrote into the stream, with a field no library
// writes so, is shown with what could be read and a warning; the entries
// around it are printed as ever.
TEST_F(ToolEventsView, AMalformedEntryIsShownWithAWarningAndHidesNoOther) {
    // Sensor numbers fit into one byte, so 256 is the first one too large. 4294967296 is 2 to the
    // power of 32 and would become 0 if cut to 32 bits; the long one does not fit into 64 bits
    // either. The two good values are first and last, so the bad ones have a sound entry on both
    // sides.
    const char *const numbers[] = {"7", "4294967296", "-1", "256", "99999999999999999999999",
                                   "x", "12"};
    for (const char *number : numbers)
        server().command({"XADD", kKey, "*", "Time", "2026-12-25T10:00:00.000Z", "MessageId",
                          "ResourceEvent.1.3.ResourceChanged", "MessageArgs", "[]", "Severity",
                          "OK", "Name", "Drive", "SensorNumber", number, "State", "Enabled"});
    // The same stream is read in both forms, because neither may drop an entry or stay silent
    // about it.
    for (const bool json : {true, false}) {
        const tooltest::Result r =
            events(json ? std::vector<std::string>{"--json"} : std::vector<std::string>{});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const std::vector<std::string> lines = lines_of(r.out);
        // An entry that was dropped would shorten the output and shift the ones after it away from
        // their numbers.
        ASSERT_EQ(lines.size(), std::size(numbers)) << r.out << r.err;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string number = numbers[i];
            const bool sound = number == "7" || number == "12";
            if (json) {
                const nlohmann::json entry = nlohmann::json::parse(lines[i]);
                // The fields that can be read are still shown; only the sensor number is replaced
                // by null.
                EXPECT_EQ(entry.at("Name"), "Drive");
                if (sound)
                    EXPECT_EQ(entry.at("SensorNumber"), std::stoi(number));
                else
                    EXPECT_TRUE(entry.at("SensorNumber").is_null()) << lines[i];
            }
            // The warning quotes the value, so each bad number is looked for by itself. It goes to
            // stderr, which keeps the JSON on stdout parseable.
            const bool warned = r.err.find("warning: entry ") != std::string::npos &&
                                r.err.find("SensorNumber \"" + number +
                                           "\" is not a sensor number") != std::string::npos;
            // Works in both directions: a bad number must be warned about and a good one must not.
            EXPECT_EQ(warned, !sound) << r.err;
        }
    }
}

TEST_F(ToolEventsView, PlotTakesItsHealthMarksFromTheStream) {
    if (!tooltest::library_has("RedisDBTask")) GTEST_SKIP() << "no publisher task";
    const std::string csv = root().file("/tmp/run.csv");
    // One run gives both the recording and the stream, so each can be the source of the same
    // marks.
    run_scenario({"--record", csv});
    // The stream says nothing of FAN3: the recording does.
    for (const std::string &id : ids()) {
        // The same ID as start and end selects exactly that entry.
        const testsupport::ReplyPtr entry = server().command({"XRANGE", kKey, id, id});
        // Joins all names and values into one text, so the search need not know which field holds
        // the sensor's path.
        const std::string all = [&] {
            std::string text;
            const redisReply *fields = entry->element[0]->element[1];
            for (std::size_t f = 0; f < fields->elements; ++f) text += fields->element[f]->str;
            return text;
        }();
        // Sensor 34 is FAN3. With its entry gone the stream and the recording disagree about it,
        // and a plot shows which of them it used.
        if (all.find("/Sensors/34") != std::string::npos) server().command({"XDEL", kKey, id});
    }
    // Draws the plot and returns three facts: whether FAN3 is marked, whether CPU0 Temp is marked,
    // and whether the tool said that the stream has no entry of this run. The marks are found as
    // text in the SVG.
    const auto labels = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"plot", csv, "-o", root().file("/tmp/run.svg")};
        args.insert(args.end(), extra.begin(), extra.end());
        const tooltest::Result r = tooltest::run(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::ifstream in(root().file("/tmp/run.svg"));
        const std::string svg((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        return std::vector<bool>{svg.find("FAN3 OK → Critical") != std::string::npos,
                                 svg.find("CPU0 Temp OK → Warning") != std::string::npos,
                                 r.err.find("holds no entry of this run") != std::string::npos};
    };
    // Without --events the marks come from the recording, which knows both changes, although the
    // key is set in the environment.
    EXPECT_EQ(labels({}), (std::vector<bool>{true, true, false}));
    const std::vector<std::string> from_stream = {"--events", "--root", root().path()};
    // FAN3 has lost its mark and CPU0 Temp still has one, so the marks came from the stream and
    // were not filled up from the recording.
    EXPECT_EQ(labels(from_stream), (std::vector<bool>{false, true, false}));
    // A stream of an earlier run only, or none at all: said, and the
    // marks are the recorded passes'.
    server().command({"DEL", kKey});
    server().command({"XADD", kKey, "*", "Time", "2020-01-01T00:00:00.000Z", "MessageId",
                      "SensorEvent.1.0.ReadingCritical", "OriginOfCondition",
                      "/redfish/v1/Chassis/Self/Sensors/34", "State", "Critical"});
    // The old entry is about FAN3 as well, but both marks are back, CPU0 Temp's included, which
    // only the recording can supply.
    EXPECT_EQ(labels(from_stream), (std::vector<bool>{true, true, true}));
    // A missing stream is handled like one without entries of this run: the same notice, the same
    // marks and still exit code 0.
    server().command({"DEL", kKey});
    EXPECT_EQ(labels(from_stream), (std::vector<bool>{true, true, true}));
}
