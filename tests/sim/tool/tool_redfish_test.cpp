// SPDX-License-Identifier: Apache-2.0
// ipmi-redis-sim redfish as Redfish clients see it, against a store the
// library filled: every resource valid against DMTF's schemas (the bundled
// platform and 512 sensors), redfishtool and sushy reading the values the
// store holds, the event service's SSE valid against the Event schema and
// resuming from Last-Event-ID without loss or duplicate, and the service
// refusing what it must: other methods, unknown paths, missing or wrong
// credentials, other addresses without credentials, oversized requests.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "file_text.h"
#include "population.h"
#include "publisher/stages/supply_properties.h"
#include "redis_server.h"
#include "store_test.h"
#include "task_runner.h"
#include "tool_runner.h"

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

const std::string kPlatform = std::string(IPMI_REDIS_SIM_PLATFORMS) + "/dual-socket-2u";
// DMTF's files where the project's other third-party sources are.
std::string dmtf_dir() {
    // An empty variable counts as unset, so both cases fall back to the shared directory next to
    // the source tree.
    const char *env = std::getenv("IPMI_REDIS_THIRD_PARTY");
    const std::string third_party =
        env != nullptr && *env != '\0'
            ? std::string(env)
            : std::string(IPMI_REDIS_SOURCE_DIR) + "/../shared/third_party";
    return third_party + "/dmtf-redfish-2025.4";
}
// Evaluated during static initialisation, so the environment variable has to be set before the
// test binary starts; a setenv inside a test comes too late to move this path.
const std::string kDmtf = dmtf_dir();
const std::string kCheck = std::string(IPMI_REDIS_SOURCE_DIR) + "/tests/sim/tool/redfish_check.py";
// SetUp hands this name over through IPMI_REDIS_EVENTS_KEY, and the event test reads and appends
// to the same stream directly, so both sides have to use this one constant.
constexpr const char *kEventsKey = "PLATFORM:IpmiRedis:Events";

// Asks the tool itself whether the command is built in: help for it exits 0 only when it is known.
// SetUp turns any other exit code into a skip.
bool have_redfish_command() {
    return tooltest::run({"help", "redfish"}).exit_code == 0;
}

// The service, started on a free loopback port over the test's store.
class Service {
  public:
    // Port 0 lets the kernel choose a free port, so the real one has to be read back from the
    // tool's output. If nothing suitable is printed within 20 seconds, base_ stays empty instead
    // of the constructor failing, which is why each test asserts that base() is not empty before
    // it sends a request.
    explicit Service(const std::string &root, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"redfish", "--root", root, "--listen", "127.0.0.1:0"};
        args.insert(args.end(), extra.begin(), extra.end());
        tool_ = std::make_unique<tooltest::Tool>(args);
        if (!tool_->wait_for_output("/redfish/v1/", 20s)) return;
        std::smatch m;
        const std::string out = tool_->so_far().out;
        if (std::regex_search(out, m, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/")))
            base_ = "http://127.0.0.1:" + m[1].str();
    }
    // The signal goes out before the member tool_ is destroyed, so a test that returns early on a
    // failed assertion still asks its service to end.
    ~Service() {
        if (tool_) tool_->signal(SIGTERM);
    }
    const std::string &base() const { return base_; }
    // Ends the service and waits up to 20 seconds for it, returning the exit code and everything
    // it printed, so a test can judge the whole run and not only the single replies.
    tooltest::Result stop() {
        tool_->signal(SIGTERM);
        return tool_->finish(20s);
    }

  private:
    std::unique_ptr<tooltest::Tool> tool_;
    std::string base_;
};

// Runs the Python checker. The first argument selects its mode (schemas, clients or events), the
// second is the service's base URL, and the rest belong to the mode. Exit code 0 means the check
// passed. The limit is long because one call may cover a service with hundreds of sensors.
tooltest::Result check(const std::vector<std::string> &args) {
    std::vector<std::string> all = {kCheck};
    all.insert(all.end(), args.begin(), args.end());
    return tooltest::Tool("/usr/bin/python3", all).finish(300s);
}

// A request the way any client sends one: status line and body.
tooltest::Result curl(const std::vector<std::string> &args) {
    // The -w format puts a newline and the status code after the body, so a single output carries
    // both, and status_of and body_of split it at the last newline. The limit of 20 seconds is
    // below the 30 given to finish, so curl gives up by itself before the runner does.
    std::vector<std::string> all = {"-s", "-o", "-", "-w", "\n%{http_code}", "--max-time", "20"};
    all.insert(all.end(), args.begin(), args.end());
    return tooltest::Tool("/usr/bin/curl", all).finish(30s);
}
// Searches from the end because the body may contain newlines of its own: a body followed by
// "\n404" gives 404. Without a reply curl writes 000, which reads as 0, the same as output with no
// newline, so neither can match an expected status.
int status_of(const tooltest::Result &r) {
    const std::size_t nl = r.out.rfind('\n');
    return nl == std::string::npos ? 0 : std::atoi(r.out.c_str() + nl + 1);
}
// Parses with exceptions off: text that is not JSON gives a discarded value instead of a throw,
// and callers that need to tell check is_discarded().
json body_of(const tooltest::Result &r) {
    return json::parse(r.out.substr(0, r.out.rfind('\n')), nullptr, false);
}

// The publisher and the service are both started with root().path(), and server() talks to the
// store they use, so a test can fill it, serve it and inspect it from outside.
class ToolRedfish : public testsupport::StoreTest {
  protected:
    // GTEST_SKIP returns from SetUp, so the checks run in order and the first missing requirement
    // is the one reported. One schema file stands for the whole DMTF bundle. The events key is set
    // last, before any test body runs a publisher.
    void SetUp() override {
        StoreTest::SetUp();
        if (!tooltest::library_has("RedisDBTask")) GTEST_SKIP() << "no publisher task";
        if (!have_redfish_command()) GTEST_SKIP() << "built without cpp-httplib";
        if (!std::filesystem::exists(kDmtf + "/json-schema/Sensor.v1_12_0.json"))
            GTEST_SKIP() << "DMTF's schemas are not at " << kDmtf;
        setenv("IPMI_REDIS_EVENTS_KEY", kEventsKey, 1);
    }
    // The bundled platform's timeline: readings, health, power and supplies
    // as the library publishes them, with the event stream on.
    void run_platform(unsigned passes) {
        // A failed assertion here returns only from this helper; the calling test goes on with the
        // failure recorded, so later failures may just follow from this one.
        const tooltest::Result r =
            tooltest::run({"run", "--platform", kPlatform, "--root", root().path(), "--passes",
                           std::to_string(passes), "--interval-ms", "20", "--log-level", "error"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    // What the store holds, read key by key: what the clients must find.
    std::string expected_from_store() {
        // Builds the expectation straight from Redis, without asking the service, and writes it as
        // JSON for the checker's clients mode. Call it after the store has its final contents,
        // since it is a snapshot.
        json expected;
        const auto value_or_null = [&](const std::string &key) {
            // A missing key becomes null, which keeps it apart from a key that holds an empty
            // string.
            return server().exists(key) ? json(server().get(key)) : json();
        };
        expected["chassis_power"] = value_or_null("Redfish:Chassis:Self:PowerState");
        expected["system_power"] = value_or_null("Redfish:Systems:Self:PowerState");
        expected["sensors"] = json::object();
        const std::string prefix = "Redfish:Chassis:Self:Sensors:";
        for (const std::string &key : server().keys(prefix + "*:Key")) {
            auto hash = server().hgetall(key);
            // Cuts the id out between the prefix and the 4 characters of ":Key". For
            // Redfish:Chassis:Self:Sensors:34:Key the length is 35 and the prefix 29, so 35 - 29 -
            // 4 = 2 characters remain: "34".
            const std::string id = key.substr(prefix.size(), key.size() - prefix.size() - 4);
            json sensor = {{"state", hash["Status:State"]}};
            sensor["health"] = hash.count("Status:Health") ? json(hash["Status:Health"]) : json();
            char *end = nullptr;
            const double reading = std::strtod(hash["Reading"].c_str(), &end);
            // A reading counts as a number only if strtod consumed something and stopped at the
            // end of the text: "42" gives 42, while "" and "12abc" give null.
            sensor["reading"] =
                end != hash["Reading"].c_str() && *end == '\0' ? json(reading) : json();
            expected["sensors"][id] = sensor;
        }
        expected["supplies"] = json::object();
        for (const std::string &member :
             server().smembers("Redfish:Chassis:Self:PowerSubsystem:PowerSupplies")) {
            json supply = json::object();
            for (const char *name : {"Manufacturer", "Model", "SerialNumber", "FirmwareVersion"}) {
                // An empty value is left out of the expectation, so the file names only the
                // properties that have text in the store.
                const std::string value = server().get(member + ":" + name);
                if (!value.empty()) supply[name] = value;
            }
            const std::string capacity = server().get(member + ":MaxRatedOutputPower");
            // std::stod throws on text that is not a number, so this helper suits stores a
            // publisher filled. The test that writes broken values by hand does not call it.
            if (!capacity.empty()) supply["MaxRatedOutputPower"] = std::stod(capacity);
            expected["supplies"][member.substr(member.rfind(':') + 1)] = supply;
        }
        const std::string path = root().file("/tmp/expected.json");
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before its path is handed to another process.
        std::ofstream(path) << expected.dump();
        return path;
    }
};

TEST_F(ToolRedfish, EveryResourceOfTheBundledPlatformIsValidAndClientsReadTheStore) {
    run_platform(7);
    // The one test here that gives the service the platform as well as the store, and the one that
    // checks a sensor's name and thresholds.
    Service service(root().path(), {"--platform", kPlatform});
    ASSERT_FALSE(service.base().empty());
    tooltest::Result r = check({"schemas", service.base(), kDmtf + "/json-schema"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    r = check({"clients", service.base(), expected_from_store()});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // Named through the SDRs as show names them.
    const json sensor = body_of(curl({service.base() + "/redfish/v1/Chassis/Self/Sensors/1"}));
    EXPECT_EQ(sensor.value("Name", ""), "CPU0 Temp");
    EXPECT_EQ(sensor.value("ReadingType", ""), "Temperature");
    // Its SDR's readable thresholds, converted; none it cannot read.
    const json thresholds = sensor.value("Thresholds", json::object());
    EXPECT_EQ(
        thresholds.dump(),
        R"({"UpperCaution":{"Reading":88.0},"UpperCritical":{"Reading":95.0},"UpperFatal":{"Reading":100.0}})");
}

TEST_F(ToolRedfish, FiveHundredTwelveSensorsValidateExpandedAndClientsReadThemAll) {
    // Two passes of the publisher task over the fleet.
    sim::Population fleet(512);
    std::ofstream(root().file("/tmp/rc-init-complete")) << "done\n";  // the host's start-up ended
    server().set("Redfish:SensorPollingInterval", "10");
    testsupport::run_task(4, {}, sim::Population::kInstance);
    Service service(root().path());
    ASSERT_FALSE(service.base().empty());
    const json expanded =
        body_of(curl({service.base() + "/redfish/v1/Chassis/Self/Sensors?$expand=."}));
    const std::size_t in_store = server().keys("Redfish:Chassis:Self:Sensors:*:Key").size();
    // Without this floor an empty store would pass the next check, since a missing count defaults
    // to 0 and would equal 0 sensors.
    EXPECT_GE(in_store, 200u);
    EXPECT_EQ(expanded.value("Members@odata.count", 0u), in_store);
    tooltest::Result r = check({"schemas", service.base(), kDmtf + "/json-schema"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err.substr(0, 4000);
    r = check({"clients", service.base(), expected_from_store()});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err.substr(0, 4000);
}

// The stream's entries as SSE: each a valid Event of a registry's message,
// from the start; then again after one of them, which gives exactly the
// rest; then the entries of later passes to a client that was listening.
TEST_F(ToolRedfish, EventsFollowTheStreamAndResumeFromLastEventId) {
    run_platform(9);
    const auto entries = server().command({"XRANGE", kEventsKey, "-", "+"});
    ASSERT_TRUE(entries && entries->type == REDIS_REPLY_ARRAY);
    const std::size_t count = entries->elements;
    // Guarantees that both halves of the resume check below hold entries and that ids[half - 1]
    // exists.
    ASSERT_GE(count, 4u);
    std::vector<std::string> ids;
    // XRANGE returns each entry as a pair of id and field list, so element 0 of an entry is its
    // id.
    for (std::size_t i = 0; i < count; ++i) ids.emplace_back(entries->element[i]->element[0]->str);

    Service service(root().path());
    ASSERT_FALSE(service.base().empty());
    const std::string schemas = kDmtf + "/json-schema", registries = kDmtf + "/registries";
    // The last two arguments are the number of events to wait for and the Last-Event-ID. 0-0 comes
    // before every id a stream can hold, so this asks for everything. The checker prints one id
    // per line, and comparing the lists in order shows loss, duplicates and reordering alike.
    tooltest::Result r =
        check({"events", service.base(), schemas, registries, std::to_string(count), "0-0"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(tooltest::lines_of(r.out), ids);

    // Resuming is exclusive: the entry named is not sent again. With 9 entries half is 4, so the
    // client names ids[3] and has to get the 5 entries from ids[4] to ids[8].
    const std::size_t half = count / 2;
    r = check({"events", service.base(), schemas, registries, std::to_string(count - half),
               ids[half - 1]});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(tooltest::lines_of(r.out), std::vector<std::string>(ids.begin() + half, ids.end()));

    // A listener without Last-Event-ID gets what comes after it connected.
    tooltest::Tool listener("/usr/bin/python3",
                            {kCheck, "events", service.base(), schemas, registries, "1"});
    // Gives the script time to start and connect. An entry added earlier would count as past for a
    // client without Last-Event-ID and would not be sent to it.
    std::this_thread::sleep_for(1s);
    // Redis assigns the id because of the "*", so the test checks that exactly one event arrived
    // and not which id it carried.
    server().command({"XADD", kEventsKey, "*", "Time", "2027-01-04T10:00:00.000Z", "MessageId",
                      "ResourceEvent.1.3.ResourceChanged", "MessageArgs", "[]", "Severity", "OK",
                      "OriginOfCondition", "/redfish/v1/Chassis/Self"});
    r = listener.finish(30s);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(tooltest::lines_of(r.out).size(), 1u);
}

// Each request reads what its resource shows and nothing more: the ids,
// then that resource's own keys (one sensor's hash, not every sensor's;
// the chassis's state, not the supplies), as the store saw them.
TEST_F(ToolRedfish, ARequestReadsOnlyWhatItsResourceShows) {
    run_platform(7);
    Service service(root().path());
    ASSERT_FALSE(service.base().empty());
    const std::string chassis = "Redfish:Chassis:Self";
    const std::string supplies = chassis + ":PowerSubsystem:PowerSupplies";
    const std::vector<std::string> members = server().smembers(supplies);
    ASSERT_FALSE(members.empty());
    // SMEMBERS promises no order, so taking the smallest member makes the choice repeatable for
    // the same set.
    const std::string member = *std::min_element(members.begin(), members.end());
    const std::string supply_id = member.substr(member.rfind(':') + 1);
    const std::size_t sensor_count = server().keys(chassis + ":Sensors:*:Key").size();
    // Every resource in the table starts by reading these two ids, so they lead each expected
    // list.
    const std::vector<std::string> ids = {"GET ENV:ChassisSelf", "GET ENV:SystemSelf"};
    const auto with_ids = [&](std::vector<std::string> more) {
        more.insert(more.begin(), ids.begin(), ids.end());
        return more;
    };
    std::vector<std::string> supply_reads = ids;
    supply_reads.push_back("SMEMBERS " + supplies);
    // Built from the publisher's own property table, in its order, so a property added there is
    // expected here without editing this test.
    for (const auto &property : ipmi_redis::publisher::kSupplyProperties)
        supply_reads.push_back("GET " + member + ":" + property.name);
    struct Row {
        std::string path;
        std::vector<std::string> reads;  // in the order sent; empty: counted below
    };
    // Lists are compared exactly, so an extra read, a missing one or another order fails. The
    // sensor collection needs only the key names, while a single sensor also reads its own hash.
    // PowerSubsystem needs nothing beyond the ids, and the supplies appear only from its
    // collection down.
    const Row rows[] = {
        {"/redfish/v1/Chassis", ids},
        {"/redfish/v1/Chassis/Self",
         with_ids({"GET " + chassis + ":PowerState", "GET " + chassis + ":IndicatorLED"})},
        {"/redfish/v1/Systems/Self",
         with_ids({"GET Redfish:Systems:Self:PowerState", "GET Redfish:Systems:Self:Status:State",
                   "GET Redfish:Systems:Self:IndicatorLED"})},
        {"/redfish/v1/Chassis/Self/Sensors", with_ids({"KEYS " + chassis + ":Sensors:*:Key"})},
        {"/redfish/v1/Chassis/Self/Sensors/34",
         with_ids({"KEYS " + chassis + ":*34_*", "SMEMBERS Redfish:NodeManager_Power:Sensors",
                   "SMEMBERS Redfish:NodeManager_Temp:Sensors",
                   "HGETALL " + chassis + ":Sensors:34:Key"})},
        {"/redfish/v1/Chassis/Self/PowerSubsystem", ids},
        {"/redfish/v1/Chassis/Self/PowerSubsystem/PowerSupplies",
         with_ids({"SMEMBERS " + supplies})},
        {"/redfish/v1/Chassis/Self/PowerSubsystem/PowerSupplies/" + supply_id + "/Metrics",
         supply_reads},
        {"/redfish/v1/Chassis/Self/Sensors?$expand=.", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        // A new monitor for each row, stopped once the reply is in. The test itself sends Redis
        // nothing in between, so what is seen belongs to this one request.
        testsupport::Monitor monitor(server());
        const tooltest::Result r = curl({service.base() + row.path});
        ASSERT_EQ(status_of(r), 200) << r.out;
        std::vector<std::string> seen;
        for (const testsupport::SeenCommand &command : monitor.stop())
            seen.push_back(command.joined());
        if (!row.reads.empty()) {
            EXPECT_EQ(seen, row.reads);
            continue;
        }
        // Every sensor's hash once, and nothing of the supplies.
        const auto count = [&](const std::string &prefix) {
            // rfind with position 0 can match only at the start, so this counts the commands that
            // begin with the prefix.
            return std::count_if(seen.begin(), seen.end(), [&](const std::string &command) {
                return command.rfind(prefix, 0) == 0;
            });
        };
        // Expanding costs one HGETALL per sensor but still a single KEYS, and the two GETs are the
        // two ids, so no other string key is read.
        EXPECT_EQ(count("HGETALL " + chassis + ":Sensors:"), static_cast<long>(sensor_count));
        EXPECT_EQ(count("KEYS "), 1);
        EXPECT_EQ(count("GET "), 2);
        EXPECT_EQ(count("SMEMBERS " + supplies), 0);
    }
}

// A store that holds what no publisher writes: values huge, out of range or
// not numbers, ids and names with quotes, control bytes and bytes that are
// not UTF-8. Every resource is still valid against the schemas and every
// member reachable at its own @odata.id. A key of another type makes the
// resources that show it a Redfish error, not a crash: the others are
// served as before.
TEST_F(ToolRedfish, AHostileStoreGivesValidResourcesAndErrorsAndTheServiceStaysUp) {
    auto &s = server();
    const std::string chassis = "Redfish:Chassis:Self";
    // 1048576 nines: as a number far beyond the range of a double, and as text a value of one
    // megabyte. It serves as a reading and as an indicator state.
    const std::string huge(1 << 20, '9');
    // The id holds characters with a meaning in URLs (/, %, ? and #), a quote, a control byte, and
    // 0xE9, which on its own is not valid UTF-8. Its @odata.id has to escape them all for the
    // member to be reachable.
    const std::string odd_id("q\"uote\x01/%\xE9 ?#", 13);
    const auto hset = [&](const std::string &key, std::vector<std::string> fields) {
        fields.insert(fields.begin(), {"HSET", key});
        ASSERT_TRUE(s.command(fields));
    };
    hset(chassis + ":Sensors:1:Key",
         {"Reading", huge, "Name", std::string(100000, 'N') + "\"\n\x1B", "Status:State", "Enabled",
          "Status:Health", "Maybe", "PhysicalContext", "</script>"});
    // 1e999 overflows a double to infinity, which JSON cannot express, and the bytes FF and FE
    // never occur in UTF-8.
    hset(chassis + ":Sensors:2:Key",
         {"Reading", "1e999", "Name", "\xFF\xFE", "Status:State", "Absent"});
    hset(chassis + ":Sensors:" + odd_id + ":Key",
         {"Reading", "-0", "Name", "\"}{\"", "Status:State", "Enabled", "Status:Health", "OK"});
    // The id has more digits than a 64-bit integer can hold, and the hash has neither a name nor a
    // state.
    hset(chassis + ":Sensors:99999999999999999999999:Key", {"Reading", "42"});
    hset(chassis + ":Thermal:Temperatures:1_9:Status", {"State", "Enabled"});
    s.set(chassis + ":Power:Voltages:2_", "x");
    s.set(chassis + ":PowerState", "On\n");
    s.set(chassis + ":IndicatorLED", huge);
    s.set("ENV:SystemSelf", "S\"ys\x7F");
    const std::string supplies = chassis + ":PowerSubsystem:PowerSupplies";
    const std::string member = supplies + ":\"x\x02\xFF";
    s.sadd(supplies, member);
    s.set(member + ":MaxRatedOutputPower", "1e400");
    // The length is given because the text starts with a NUL, where a plain C string would end.
    // After it comes the terminal's clear-screen sequence.
    s.set(member + ":Manufacturer", std::string("\x00\x1B[2J", 5));
    s.set(member + ":Name", std::string(100000, 'P'));
    // strtod accepts nan and inf, though JSON has no form for either. In the power metrics below,
    // 1e308 is still finite and "-" holds no digits at all.
    s.set(member + ":InputVoltage", "nan");
    hset(chassis + ":Power:PowerControl:0:PowerMetrics",
         {"AverageConsumedWatts", "inf", "MaxConsumedWatts", "1e308", "MinConsumedWatts", "-"});

    Service service(root().path());
    ASSERT_FALSE(service.base().empty());
    tooltest::Result r = check({"schemas", service.base(), kDmtf + "/json-schema"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err.substr(0, 4000);
    // Looks for the checker's summary as well, so that exit code 0 alone is not taken as proof
    // that resources were validated.
    EXPECT_NE(r.out.find("resources validated"), std::string::npos) << r.out;

    // Keys of another type: each breaks what shows it, and only that.
    const std::string sensors = "/redfish/v1/Chassis/Self/Sensors";
    // One broken key, the paths that have to answer 503 because they read it, and paths that do
    // not read it and have to go on answering 200.
    struct Row {
        const char *what;
        std::vector<std::string> spoil;  // the key is its second word
        std::vector<std::string> refused, served;
    };
    const std::string power = "/redfish/v1/Chassis/Self/Power";
    const std::string supply_list = "/redfish/v1/Chassis/Self/PowerSubsystem/PowerSupplies";
    // Redis refuses a read that does not fit the key's type, so what fails follows from what each
    // resource reads. The sensor list needs only key names and survives a broken hash, while its
    // expanded form does not. Likewise the supply list needs only the member set, while Power and
    // the expanded list read each supply's properties. The service root and EventService work
    // without the chassis id.
    const Row rows[] = {
        {"a sensor's hash a string",
         {"SET", chassis + ":Sensors:3:Key", "x"},
         {sensors + "/3", sensors + "?$expand=."},
         {sensors, sensors + "/2", "/redfish/v1/Chassis/Self", power}},
        {"the supply collection a hash",
         {"HSET", supplies, "a", "b"},
         {supply_list, power},
         {sensors + "/2", "/redfish/v1/Chassis/Self/PowerSubsystem"}},
        {"a supply property a list",
         {"RPUSH", member + ":Model", "a"},
         {power, supply_list + "?$expand=."},
         {supply_list, sensors + "?$expand=."}},
        {"the power metrics a string",
         {"SET", chassis + ":Power:PowerControl:0:PowerMetrics", "x"},
         {power},
         {"/redfish/v1/Chassis/Self", supply_list + "?$expand=."}},
        {"the chassis id a set",
         {"SADD", "ENV:ChassisSelf", "Self"},
         {"/redfish/v1/Chassis/Self", sensors + "/2"},
         {"/redfish/v1/", "/redfish/v1/EventService"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const std::string spoiled = row.spoil[1];
        // Saved before the deletion below, because one row spoils this very hash; the end of the
        // loop writes it back.
        const auto metrics = s.hgetall(chassis + ":Power:PowerControl:0:PowerMetrics");
        // The old key has to go first: HSET, SADD or RPUSH on an existing key of another type
        // would itself be refused, and nothing would be spoiled.
        s.command({"DEL", spoiled});
        ASSERT_TRUE(s.command(row.spoil));
        for (const std::string &path : row.refused) {
            SCOPED_TRACE(path);
            r = curl({service.base() + path});
            EXPECT_EQ(status_of(r), 503);
            const json body = body_of(r);
            // Stops the test before a body that is not JSON is indexed.
            ASSERT_FALSE(body.is_discarded()) << r.out;
            EXPECT_EQ(body["error"].value("code", ""), "Base.1.22.ServiceTemporarilyUnavailable");
        }
        for (const std::string &path : row.served) {
            SCOPED_TRACE(path);
            r = curl({service.base() + path});
            EXPECT_EQ(status_of(r), 200) << r.out.substr(0, 2000);
            EXPECT_FALSE(body_of(r).is_discarded());
        }
        // Puts the store back for the next row. Deleting is enough for sensor 3, the supply's
        // Model and the chassis id, which this test had not set before; the supply set and the
        // power metrics need their contents again. For the other rows these writes change nothing.
        s.command({"DEL", spoiled});
        s.sadd(supplies, member);
        for (const auto &[field, value] : metrics)
            s.command({"HSET", chassis + ":Power:PowerControl:0:PowerMetrics", field, value});
    }
    // A normal exit after SIGTERM shows that the process started before the first broken key lived
    // through all of them.
    EXPECT_EQ(service.stop().exit_code, 0);
}

// message_id is the name without its registry; the loop puts "Base.1.22." in front before
// comparing it with the error's code.
struct Refusal {
    const char *what;
    std::vector<std::string> curl_args;  // before the URL
    std::string path;
    int status;
    const char *message_id;
};

TEST_F(ToolRedfish, RefusesWhatItMustWithRedfishErrors) {
    run_platform(2);
    Service service(root().path());
    ASSERT_FALSE(service.base().empty());
    // Posted as a body of 8000 bytes this gets 413, whereas the two-byte POST in the table gets
    // 405.
    const std::string big(8000, 'x');
    // The query rows separate two cases: an $expand value that cannot be read is 400, while $top,
    // well formed but not offered, is 501. In the sensor path, %E9 decodes to a lone byte that is
    // not UTF-8 and counts as an unknown resource, so 404.
    const Refusal rows[] = {
        {"unknown path", {}, "/redfish/v1/NoSuchThing", 404, "ResourceMissingAtURI"},
        {"unknown sensor", {}, "/redfish/v1/Chassis/Self/Sensors/999", 404, "ResourceMissingAtURI"},
        {"another chassis", {}, "/redfish/v1/Chassis/Other", 404, "ResourceMissingAtURI"},
        {"a path that is not UTF-8",
         {},
         "/redfish/v1/Chassis/Self/Sensors/x%E9",
         404,
         "ResourceMissingAtURI"},
        {"POST", {"-X", "POST", "-d", "{}"}, "/redfish/v1/Chassis", 405, "OperationNotAllowed"},
        {"PATCH without body",
         {"-X", "PATCH"},
         "/redfish/v1/Chassis/Self",
         405,
         "OperationNotAllowed"},
        {"DELETE", {"-X", "DELETE"}, "/redfish/v1/Systems/Self", 405, "OperationNotAllowed"},
        {"body too large", {"-X", "POST", "-d", big}, "/redfish/v1/", 413, "PayloadTooLarge"},
        {"bad $expand",
         {},
         "/redfish/v1/Chassis/Self/Sensors?$expand=bogus",
         400,
         "QueryParameterValueFormatError"},
        {"$expand that is not UTF-8",
         {},
         "/redfish/v1/Chassis/Self/Sensors?$expand=%FF",
         400,
         "QueryParameterValueFormatError"},
        {"unsupported query",
         {},
         "/redfish/v1/Chassis/Self/Sensors?$top=2",
         501,
         "QueryNotSupported"},
        {"bad Last-Event-ID",
         {"-H", "Last-Event-ID: 1;FLUSHALL"},
         "/redfish/v1/EventService/SSE",
         400,
         "QueryParameterValueFormatError"},
        {"Last-Event-ID that is not UTF-8",
         {"-H", "Last-Event-ID: 1-\xFF"},
         "/redfish/v1/EventService/SSE",
         400,
         "QueryParameterValueFormatError"},
    };
    for (const Refusal &row : rows) {
        std::vector<std::string> args = row.curl_args;
        args.push_back(service.base() + row.path);
        const tooltest::Result r = curl(args);
        EXPECT_EQ(status_of(r), row.status) << row.what;
        EXPECT_EQ(body_of(r)["error"].value("code", ""), std::string("Base.1.22.") + row.message_id)
            << row.what << ": " << r.out;
    }
    // run_platform left keys in the store, so finding none would mean that the FLUSHALL in the
    // Last-Event-ID row had been carried out.
    EXPECT_EQ(server().keys("*").empty(), false) << "a request wrote to the store";
}

TEST_F(ToolRedfish, CredentialsAreCheckedOnEveryRequestAndNeededOffLoopback) {
    run_platform(2);
    // Another address without credentials: a usage error, before it listens.
    tooltest::Result r =
        tooltest::run({"redfish", "--root", root().path(), "--listen", "0.0.0.0:0"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("IPMI_REDIS_REDFISH_PASSWORD"), std::string::npos) << r.err;
    // A credentials file others can read is refused.
    const std::string file = root().file("/tmp/credentials");
    std::ofstream(file) << "operator:s3cret-pass\n";
    // The mode is set explicitly because that of a newly created file depends on the umask. This
    // refusal exits with 1, unlike the usage error above, which exits with 2.
    chmod(file.c_str(), 0644);
    r = tooltest::run({"redfish", "--root", root().path(), "--credentials", file});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("chmod 600"), std::string::npos) << r.err;

    chmod(file.c_str(), 0600);
    Service service(root().path(), {"--credentials", file});
    ASSERT_FALSE(service.base().empty());
    const std::string url = service.base() + "/redfish/v1/Chassis/Self";
    EXPECT_EQ(status_of(curl({url})), 401);
    EXPECT_EQ(status_of(curl({"-u", "operator:wrong", url})), 401);
    EXPECT_EQ(status_of(curl({"-u", "operator:s3cret-pass", url})), 200);
    // With valid credentials the request gets past the login and is refused for its method, so 405
    // and not 401.
    EXPECT_EQ(status_of(curl({"-u", "operator:s3cret-pass", "-X", "DELETE", url})), 405);
    // The clients log in the same way.
    setenv("IPMI_REDIS_REDFISH_USER", "operator", 1);
    // Set after the service has started, so the service runs on its credentials file and these
    // serve the checker's clients.
    setenv("IPMI_REDIS_REDFISH_PASSWORD", "s3cret-pass", 1);
    r = check({"clients", service.base(), expected_from_store()});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // Both outputs are searched once the service has ended, so they cover its whole run, including
    // the rejected logins and the clients' requests.
    const tooltest::Result stopped = service.stop();
    EXPECT_EQ(stopped.exit_code, 0);
    EXPECT_EQ(stopped.out.find("s3cret"), std::string::npos);
    EXPECT_EQ(stopped.err.find("s3cret"), std::string::npos);
}

}  // namespace
