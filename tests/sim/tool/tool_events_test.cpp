// SPDX-License-Identifier: Apache-2.0
// The event stream over the bundled platform, as the tool runs it: the
// exact events of its scenario in order, every entry's MessageArgs as the
// registries define its message, and, without the key, a command stream
// that is the one with the key less the stream's own commands. Then the
// tool's view of it: `events` decoded, as JSON, from an ID on and
// following; `plot --events` marking what the stream holds.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "store_test.h"
#include "tool_runner.h"

namespace {

const std::string kPlatform = std::string(IPMI_REDIS_SIM_PLATFORMS) + "/dual-socket-2u";
const char *const kKey = "PLATFORM:IpmiRedis:Events";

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

class ToolEvents : public testsupport::StoreTest, public testing::WithParamInterface<Pipelining> {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        if (GetParam() == Pipelining::kOff) setenv("IPMI_REDIS_PIPELINE", "0", 1);
    }
    void TearDown() override {
        unsetenv("IPMI_REDIS_EVENTS_KEY");
        unsetenv("IPMI_REDIS_PIPELINE");
        StoreTest::TearDown();
    }
    void run_scenario() {
        const tooltest::Result ran =
            tooltest::run({"run", "--platform", kPlatform, "--root", root().path(), "--passes",
                           "11", "--interval-ms", "10", "--log-level", "none"});
        ASSERT_EQ(ran.exit_code, 0) << ran.err;
    }
    std::vector<Fields> stream() {
        std::vector<Fields> out;
        const testsupport::ReplyPtr reply = server().command({"XRANGE", kKey, "-", "+"});
        for (std::size_t i = 0; reply && i < reply->elements; ++i) {
            const redisReply *pairs = reply->element[i]->element[1];
            Fields fields;
            fields["ID"] = reply->element[i]->element[0]->str;
            for (std::size_t f = 0; f + 1 < pairs->elements; f += 2)
                fields[pairs->element[f]->str] = pairs->element[f + 1]->str;
            out.push_back(fields);
        }
        return out;
    }
};

INSTANTIATE_TEST_SUITE_P(Pipelining, ToolEvents, testing::Values(Pipelining::kOn, Pipelining::kOff),
                         [](const testing::TestParamInfo<Pipelining> &info) {
                             return info.param == Pipelining::kOn ? "Pipelined" : "OneByOne";
                         });

}  // namespace

TEST_P(ToolEvents, TheBundledScenarioGivesItsEventsInOrder) {
    if (!tooltest::library_has("RedisDBTask")) GTEST_SKIP() << "no publisher task";
    setenv("IPMI_REDIS_EVENTS_KEY", kKey, 1);
    run_scenario();
    const std::vector<Fields> entries = stream();
    const std::size_t expected = sizeof kScenarioEvents / sizeof kScenarioEvents[0];
    ASSERT_EQ(entries.size(), expected);
    const std::regex iso_ms(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    for (std::size_t i = 0; i < expected; ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const Expected &want = kScenarioEvents[i];
        const Fields &got = entries[i];
        EXPECT_EQ(got.at("MessageId"), want.message_id);
        EXPECT_EQ(got.at("Severity"), want.severity);
        EXPECT_EQ(got.at("OriginOfCondition"), want.origin);
        EXPECT_EQ(got.at("MessageArgs"), want.args);
        EXPECT_EQ(got.at("State"), want.state);
        EXPECT_EQ(got.at("Detail"), want.detail);
        EXPECT_TRUE(std::regex_match(got.at("Time"), iso_ms)) << got.at("Time");
    }
    EXPECT_EQ(entries[0].at("Reading"), IPMI_REDIS_PROJECT_VERSION);
}

TEST_P(ToolEvents, EveryEntryCarriesItsMessagesArguments) {
    if (!tooltest::library_has("RedisDBTask")) GTEST_SKIP() << "no publisher task";
    setenv("IPMI_REDIS_EVENTS_KEY", kKey, 1);
    run_scenario();
    for (const Fields &entry : stream()) {
        SCOPED_TRACE(entry.at("ID") + " " + entry.at("MessageId"));
        const auto registry = kRegistryArgs.find(entry.at("MessageId"));
        ASSERT_NE(registry, kRegistryArgs.end());
        const nlohmann::json args = nlohmann::json::parse(entry.at("MessageArgs"));
        ASSERT_TRUE(args.is_array());
        ASSERT_EQ(args.size(), registry->second.size());
        for (std::size_t i = 0; i < args.size(); ++i) {
            EXPECT_EQ(args[i].is_number()   ? 'n'
                      : args[i].is_string() ? 's'
                                            : '?',
                      registry->second[i])
                << i;
        }
        const std::string &severity = entry.at("Severity");
        EXPECT_TRUE(severity == "OK" || severity == "Warning" || severity == "Critical");
    }
}

TEST_P(ToolEvents, WithoutTheKeyTheStoreSeesTheCommandsLessTheStreamsOwn) {
    if (!tooltest::library_has("RedisDBTask")) GTEST_SKIP() << "no publisher task";
    const auto commands_of_a_run = [&] {
        server().flushall();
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
    const std::vector<std::string> without = commands_of_a_run();
    setenv("IPMI_REDIS_EVENTS_KEY", kKey, 1);
    const std::vector<std::string> with = commands_of_a_run();
    EXPECT_EQ(without, with);
    for (const std::string &command : without) {
        EXPECT_EQ(command.find(kKey), std::string::npos) << command;
    }
    EXPECT_GT(without.size(), 100u);
}

namespace {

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
    void run_scenario(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"run",         "--platform",  kPlatform, "--root",
                                         root().path(), "--passes",    "11",      "--interval-ms",
                                         "10",          "--log-level", "none"};
        args.insert(args.end(), extra.begin(), extra.end());
        const tooltest::Result ran = tooltest::run(args);
        ASSERT_EQ(ran.exit_code, 0) << ran.err;
    }
    tooltest::Result events(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"events", "--root", root().path()};
        args.insert(args.end(), extra.begin(), extra.end());
        return tooltest::run(args);
    }
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        const testsupport::ReplyPtr reply = server().command({"XRANGE", kKey, "-", "+"});
        for (std::size_t i = 0; reply && i < reply->elements; ++i)
            out.push_back(reply->element[i]->element[0]->str);
        return out;
    }
};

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
    ASSERT_EQ(lines.size(), stream_ids.size());
    // What a person reads, for one entry of each kind.
    const std::pair<std::size_t, const char *> decoded[] = {
        {0, "ipmi_redis: publisher started, version " IPMI_REDIS_PROJECT_VERSION},
        {9, "Drive Present (sensor 114): Device Removed/Device Absent asserted"},
        {10, "CPU0_Temp (sensor 1): OK -> Warning, 90 Cel above its upper caution threshold 88"},
        {11, "FAN3 (sensor 34): OK -> Critical, 1200 RPM below its lower critical threshold 1520"},
        {13, "PSU Status 2 (sensor 81): status 0x2048 (PS Off), OK -> Warning"},
        {15, "PSU2_Temp (sensor 9): reading unavailable (was OK)"},
        {16, "/redfish/v1/Chassis/Self: power On -> Off"},
        {18, "/redfish/v1/Chassis/Self: identify LED Off -> Blinking"},
        {22, "CPU0_Temp (sensor 1): Warning -> OK, 50 Cel"},
    };
    for (const auto &[i, want] : decoded) {
        EXPECT_NE(lines[i].find(want), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(stream_ids[i]), std::string::npos) << lines[i];
        EXPECT_EQ(lines[i].find('\033'), std::string::npos) << "no colour into a pipe";
    }
    const tooltest::Result json = events({"--json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    const std::vector<std::string> objects = lines_of(json.out);
    ASSERT_EQ(objects.size(), stream_ids.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const nlohmann::json entry = nlohmann::json::parse(objects[i]);
        EXPECT_EQ(entry.at("id"), stream_ids[i]);
        EXPECT_TRUE(entry.at("MessageArgs").is_array());
        EXPECT_TRUE(entry.at("SensorNumber").is_number() || entry.at("SensorNumber").is_null());
    }
    // --since: only what came after that entry.
    const tooltest::Result later = events({"--json", "--since", stream_ids[20]});
    const std::vector<std::string> after = lines_of(later.out);
    ASSERT_EQ(after.size(), stream_ids.size() - 21);
    EXPECT_EQ(nlohmann::json::parse(after[0]).at("id"), stream_ids[21]);
}

TEST_F(ToolEventsView, FollowPrintsEntriesAsTheyCome) {
    tooltest::Tool follow({"events", "--root", root().path(), "--follow"});
    // Nothing there yet; an entry written now is printed once the tool has it.
    server().command({"XADD", kKey, "*", "Time", "2026-12-25T10:00:00.000Z", "MessageId",
                      "ResourceEvent.1.3.ResourcePoweredOn", "MessageArgs",
                      R"(["/redfish/v1/Chassis/Self"])", "Severity", "OK", "OriginOfCondition",
                      "/redfish/v1/Chassis/Self", "State", "On", "PreviousState", "Off"});
    EXPECT_TRUE(follow.wait_for_output("/redfish/v1/Chassis/Self: power Off -> On",
                                       std::chrono::seconds(20)))
        << follow.so_far().out << follow.so_far().err;
    follow.signal(SIGTERM);
}

TEST_F(ToolEventsView, ANameThatIsNotAStreamIsRefused) {
    server().set(kKey, "text");
    const tooltest::Result r = events();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("not a stream"), std::string::npos) << r.err;
    server().command({"DEL", kKey});
    const tooltest::Result empty = events();
    EXPECT_EQ(empty.exit_code, 0);
    EXPECT_EQ(empty.out, std::string("no events in ") + kKey + "\n");
}

// An entry someone else wrote into the stream, with a field no library
// writes so, is shown with what could be read and a warning; the entries
// around it are printed as ever.
TEST_F(ToolEventsView, AMalformedEntryIsShownWithAWarningAndHidesNoOther) {
    const char *const numbers[] = {"7", "4294967296", "-1", "256", "99999999999999999999999",
                                   "x", "12"};
    for (const char *number : numbers)
        server().command({"XADD", kKey, "*", "Time", "2026-12-25T10:00:00.000Z", "MessageId",
                          "ResourceEvent.1.3.ResourceChanged", "MessageArgs", "[]", "Severity",
                          "OK", "Name", "Drive", "SensorNumber", number, "State", "Enabled"});
    for (const bool json : {true, false}) {
        const tooltest::Result r =
            events(json ? std::vector<std::string>{"--json"} : std::vector<std::string>{});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), std::size(numbers)) << r.out << r.err;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string number = numbers[i];
            const bool sound = number == "7" || number == "12";
            if (json) {
                const nlohmann::json entry = nlohmann::json::parse(lines[i]);
                EXPECT_EQ(entry.at("Name"), "Drive");
                if (sound)
                    EXPECT_EQ(entry.at("SensorNumber"), std::stoi(number));
                else
                    EXPECT_TRUE(entry.at("SensorNumber").is_null()) << lines[i];
            }
            const bool warned = r.err.find("warning: entry ") != std::string::npos &&
                                r.err.find("SensorNumber \"" + number +
                                           "\" is not a sensor number") != std::string::npos;
            EXPECT_EQ(warned, !sound) << r.err;
        }
    }
}

TEST_F(ToolEventsView, PlotTakesItsHealthMarksFromTheStream) {
    if (!tooltest::library_has("RedisDBTask")) GTEST_SKIP() << "no publisher task";
    const std::string csv = root().file("/tmp/run.csv");
    run_scenario({"--record", csv});
    // The stream says nothing of FAN3: the recording does.
    for (const std::string &id : ids()) {
        const testsupport::ReplyPtr entry = server().command({"XRANGE", kKey, id, id});
        const std::string all = [&] {
            std::string text;
            const redisReply *fields = entry->element[0]->element[1];
            for (std::size_t f = 0; f < fields->elements; ++f) text += fields->element[f]->str;
            return text;
        }();
        if (all.find("/Sensors/34") != std::string::npos) server().command({"XDEL", kKey, id});
    }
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
    EXPECT_EQ(labels({}), (std::vector<bool>{true, true, false}));
    const std::vector<std::string> from_stream = {"--events", "--root", root().path()};
    EXPECT_EQ(labels(from_stream), (std::vector<bool>{false, true, false}));
    // A stream of an earlier run only, or none at all: said, and the
    // marks are the recorded passes'.
    server().command({"DEL", kKey});
    server().command({"XADD", kKey, "*", "Time", "2020-01-01T00:00:00.000Z", "MessageId",
                      "SensorEvent.1.0.ReadingCritical", "OriginOfCondition",
                      "/redfish/v1/Chassis/Self/Sensors/34", "State", "Critical"});
    EXPECT_EQ(labels(from_stream), (std::vector<bool>{true, true, true}));
    server().command({"DEL", kKey});
    EXPECT_EQ(labels(from_stream), (std::vector<bool>{true, true, true}));
}
