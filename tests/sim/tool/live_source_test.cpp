// SPDX-License-Identifier: Apache-2.0
// The live IPMI source against OpenIPMI's ipmi_sim, and the equality of the
// published readings with what ipmitool prints for the same sensors at the
// same raw values: for the bundled platform run from its files, and for the
// same platform read live from the simulated BMC. Then what a BMC does to a
// long run: stops, restarts, long idle intervals, a second client.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "ipmi_sim_fixture.h"
#include "live/lan_session.h"
#include "tool_runner.h"

using namespace std::chrono_literals;

namespace {

// One sensor line of ipmitool's table after parsing; expect_published_as_printed() compares these
// with the hashes in the store.
struct PrintedReading {
    std::string name;
    unsigned number;
    double value;
    // Digits after the point in the printed text, 0 for "45" and 2 for "3.36". It is kept because
    // value alone no longer tells how far ipmitool rounded.
    int decimals;
};

// `ipmitool sdr elist full` lines: name | 01h | ok | 3.1 | 45 degrees C
std::vector<PrintedReading> ipmitool_readings(const std::string &address) {
    // The port follows the last colon; an IPv6 address holds colons of its own, so a search from
    // the front would cut it.
    const std::size_t colon = address.rfind(':');
    // -E has ipmitool take the password from IPMI_PASSWORD, which SetUp() exports, so it does not
    // appear in the command line. Its error output is dropped, so a failed login shows up only as
    // a short or empty list.
    const std::string command = "ipmitool -I lanplus -H " + address.substr(0, colon) + " -p " +
                                address.substr(colon + 1) +
                                " -U admin -E -C 3 sdr elist full 2>/dev/null";
    std::vector<PrintedReading> readings;
    FILE *pipe = popen(command.c_str(), "r");
    // An empty list is the failure result; the caller's minimum count turns it into a test
    // failure.
    if (pipe == nullptr) return readings;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string f; std::getline(in, f, '|');) {
            // A field of blanks only becomes empty here: find_first_not_of gives npos, which
            // erases everything, and in the next line npos + 1 wraps to 0, which is a valid start
            // for erasing an empty string.
            f.erase(0, f.find_first_not_of(' '));
            f.erase(f.find_last_not_of(" \n") + 1);
            fields.push_back(f);
        }
        if (fields.size() < 5) continue;
        // The first word of the fifth column: "45 degrees C" gives "45". Without a space find()
        // returns npos and the whole field is taken.
        const std::string value = fields[4].substr(0, fields[4].find(' '));
        char *end = nullptr;
        const double v = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0') continue;  // "no reading", discrete states
        // "3.36" has its dot at index 1 and four characters, so 4 - 1 - 1 = 2 decimals are
        // recorded. The sensor number is read as hex and strtoul stops at the trailing h, so "70h"
        // becomes 112.
        const std::size_t dot = value.find('.');
        readings.push_back(
            {fields[0], static_cast<unsigned>(std::strtoul(fields[1].c_str(), nullptr, 16)), v,
             dot == std::string::npos ? 0 : static_cast<int>(value.size() - dot - 1)});
    }
    pclose(pipe);
    return readings;
}

// The number of the pass whose standard error line holds text, or 0.
unsigned pass_of(const std::string &err, const std::string &text) {
    // Lines are taken in order and the first that holds text and also starts with the pass prefix
    // wins. A line with the text but no pass number is passed over, and 0 can stand for "not
    // found" as long as passes count from 1.
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
        unsigned pass = 0;
        if (line.find(text) != std::string::npos &&
            std::sscanf(line.c_str(), "ipmi-redis-sim: pass %u:", &pass) == 1)
            return pass;
    }
    return 0;
}

// Each test gets its own simulator, on ports that were free when it was built, beside the store
// and root directory of StoreTest. Tests that need another repository or address replace bmc_
// before they call live_args(), since the arguments copy the address at that moment.
class LiveSource : public testsupport::StoreTest {
  protected:
    void SetUp() override {
        // The base comes first because the simulator's directory is placed under root(). A skip
        // below returns with bmc_ still null, which is harmless as GoogleTest then does not run
        // the test body.
        StoreTest::SetUp();
        if (!simtest::have_program("ipmi_sim") || !simtest::have_program("ipmitool")) {
            GTEST_SKIP() << "needs ipmi_sim and ipmitool (scripts/deps installs them)";
        }
        if (!tooltest::library_has("RedisDBTask"))
            GTEST_SKIP() << "the library has no publisher task yet";
        // The tool and ipmitool inherit these from the test process. The last argument overwrites
        // an existing value, so a test that unset or changed a password does not affect the next
        // one.
        setenv("IPMI_REDIS_SIM_PASSWORD", simtest::kPassword, 1);
        setenv("IPMI_PASSWORD", simtest::kPassword, 1);  // ipmitool -E
        bmc_ = std::make_unique<simtest::IpmiSim>(root().file("/ipmi_sim"));
    }
    std::vector<std::string> live_args(const std::string &interval_ms = "50") {
        // The order matters: TwoInstancesReadOneBmcAtOnce replaces element 6, the value after
        // --root. There is no --passes here, so a run that opens its session goes on until it is
        // signalled or the caller appends a limit.
        return {"run",    "--ipmi-lan",  bmc_->address(), "--user",   "admin",
                "--root", root().path(), "--interval-ms", interval_ms};
    }
    // Polls the store until key's hash field holds value (bounded).
    bool wait_for_field(const std::string &key, const std::string &field,
                        const std::string &value) {
        // Twenty seconds is only the limit for a failure; a match returns at once. The field has
        // to equal the whole text, so numbers are given as published, such as "90.000000".
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            if (server().hget(key, field) == value) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // Every threshold sensor ipmitool prints with a number has that
    // reading published, to ipmitool's printed precision.
    void expect_published_as_printed() {
        // ipmitool asks the simulator now, after the tool has published, so the simulator must
        // still be running and its readings unchanged since the last pass.
        const auto printed = ipmitool_readings(bmc_->address());
        // Without a minimum the loop would pass on an empty list. A failed ASSERT leaves only this
        // helper, not the calling test, though the test is still marked as failed.
        ASSERT_GE(printed.size(), 20u) << "ipmitool printed too few readings";
        for (const PrintedReading &p : printed) {
            SCOPED_TRACE(p.name);
            // Keys carry the sensor number in decimal: ipmitool's 70h is looked up as
            // Sensors:112:Key.
            std::string stored = server().hget(
                "Redfish:Chassis:Self:Sensors:" + std::to_string(p.number) + ":Key", "Reading");
            if (stored.empty()) {  // a named sensor
                // The key of a named sensor is its name with underscores for spaces, so "CPU0
                // Temp" is looked up as CPU0_Temp.
                std::string name = p.name;
                for (char &c : name) c = c == ' ' ? '_' : c;
                stored = server().hget("Redfish:Chassis:Self:Sensors:" + name + ":Key", "Reading");
            }
            ASSERT_FALSE(stored.empty()) << "not published";
            // Half a unit of the last printed digit: 0.5 for "45", 0.005 for "3.36". The added
            // 1e-9 lets a value exactly on the rounding edge pass despite binary floating point.
            const double tolerance = 0.5 * std::pow(10.0, -p.decimals) + 1e-9;
            EXPECT_NEAR(std::strtod(stored.c_str(), nullptr), p.value, tolerance)
                << "published " << stored << ", ipmitool printed " << p.value;
        }
    }

    // Assigning a new simulator builds it before the old one is killed, so both run for a moment;
    // that is why replacements use a directory of their own. As a member of the derived class it
    // is destroyed before the members of StoreTest.
    std::unique_ptr<simtest::IpmiSim> bmc_;
};

}  // namespace

TEST_F(LiveSource, FollowsTheBmcAsItsReadingsChange) {
    tooltest::Tool tool(live_args());
    // Output of pass 2 shows that at least one complete pass went before it, so the hashes can be
    // read directly without polling.
    ASSERT_TRUE(tool.wait_for_output("pass 2:", 30s)) << tool.finish(1s).err;
    const std::string cpu0 = "Redfish:Chassis:Self:Sensors:1:Key";
    EXPECT_EQ(server().hget(cpu0, "Reading"), "45.000000");
    EXPECT_EQ(server().hget(cpu0, "Status:Health"), "OK");

    // Above upper non-critical (88): a warning; above upper critical (95): critical.
    ASSERT_TRUE(bmc_->console("sensor_set_value 0x20 0 0x01 90 0"));
    // The console command names controller 0x20, LUN 0 and sensor 0x01, then the raw value. For
    // this sensor raw 90 is also 90 degrees, so no conversion is needed in the expected text.
    EXPECT_TRUE(wait_for_field(cpu0, "Reading", "90.000000"));
    EXPECT_TRUE(wait_for_field(cpu0, "Status:Health", "Warning"));
    ASSERT_TRUE(bmc_->console("sensor_set_value 0x20 0 0x01 97 0"));
    EXPECT_TRUE(wait_for_field(cpu0, "Status:Health", "Critical"));
    // Unlike the checks before it, this key is read once without polling: it has to hold the new
    // value by the time the sensor's hash says Critical.
    EXPECT_EQ(server().get("Redfish:Chassis:Self:Thermal:Temperatures:1_0:ReadingCelsius"),
              "97.000000");
    // A discrete state bit set on the BMC reaches the state word.
    ASSERT_TRUE(bmc_->console("sensor_set_bit 0x20 0 0x70 0 1 0"));
    // Sensor 0x70 is key 112. With no state set its word is 32768 (0x8000); setting state bit 0
    // makes it 0x8001, which is 32769.
    EXPECT_TRUE(wait_for_field("Redfish:Chassis:Self:Sensors:112:Key", "Reading", "32769.000000"));

    tool.signal(SIGTERM);
    const tooltest::Result r = tool.finish(30s);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find(simtest::kPassword), std::string::npos) << "the password is never shown";
}

TEST_F(LiveSource, LivePublishedReadingsEqualWhatIpmitoolPrints) {
    // With the variable gone, the password can only come from the file given by --password-file.
    unsetenv("IPMI_REDIS_SIM_PASSWORD");
    const std::string password_file = root().file("/conf/ipmi-password");
    // The file ends in a newline, and the session opens only if the tool leaves that newline out
    // of the password.
    std::ofstream(password_file) << simtest::kPassword << "\n";
    std::vector<std::string> args = live_args();
    args.insert(args.end(), {"--passes", "2", "--password-file", password_file});
    const tooltest::Result r = tooltest::run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The run has ended, but the store keeps what its last pass wrote and the simulator still
    // serves the same values.
    expect_published_as_printed();
}

TEST_F(LiveSource, BundledPlatformReadingsEqualWhatIpmitoolPrints) {
    // The simulated BMC holds the scenario's raw readings; the platform run
    // from its files publishes its own conversion of the same raw values.
    const tooltest::Result r =
        tooltest::run({"run", "--platform", simtest::kPlatform, "--root", root().path(), "--passes",
                       "2", "--interval-ms", "20"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The tool was given no BMC address in this run, so the two sides of the comparison read the
    // values by separate routes: files for the tool, the network for ipmitool.
    expect_published_as_printed();
}

TEST_F(LiveSource, WrongPasswordIsOneLineWithoutThePassword) {
    setenv("IPMI_REDIS_SIM_PASSWORD", "not-the-password", 1);
    // No pass limit is given, so the refused login itself has to end the run; the 60 seconds only
    // bound a hang.
    const tooltest::Result r = tooltest::run(live_args(), 60s);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("cannot open an IPMI session with " + bmc_->address()), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("not-the-password"), std::string::npos);
}

TEST_F(LiveSource, ReadsAgainWithinOnePassOfTheBmcComingBack) {
    const std::string cpu0 = "Redfish:Chassis:Self:Sensors:1:Key";
    // False freezes the simulator process and later thaws it, so its memory survives; true kills
    // it and starts a new one that knows none of the old sessions. Both rounds use the same bmc_
    // with a fresh tool.
    struct Fault {
        const char *name;
        bool restart;
    };
    for (const Fault &fault :
         {Fault{"stopped for longer than the session timeout", false}, Fault{"restarted", true}}) {
        SCOPED_TRACE(fault.name);
        std::vector<std::string> args = live_args();
        // A short session timeout keeps the test quick: the silence has to outlast it before the
        // tool gives the session up.
        args.insert(args.end(), {"--session-timeout-ms", "2000"});
        tooltest::Tool tool(args);
        ASSERT_TRUE(tool.wait_for_output("pass 2:", 30s)) << tool.finish(1s).err;
        ASSERT_TRUE(wait_for_field(cpu0, "Status:State", "Enabled"));
        if (fault.restart) {
            // restart() returns once the new console accepts connections or its wait runs out. The
            // ports stay the same, so the address the running tool was given remains valid.
            bmc_->restart();
        } else {
            bmc_->stop();
            // A pass found the BMC silent for a whole session timeout: its
            // readings are unavailable while the session is reopened in
            // the background.
            EXPECT_TRUE(tool.wait_for_error("the remaining readings are unavailable", 30s));
            EXPECT_TRUE(wait_for_field(cpu0, "Status:State", "Absent"));
            // The BMC is thawed only after the store has shown Absent; thawed earlier, it could
            // answer before the outage was ever published.
            bmc_->resume();
        }
        ASSERT_TRUE(tool.wait_for_error("session reopened; reading again", 30s))
            << tool.so_far().err;
        // How many passes go by during the fault varies with timing, so the number is taken from
        // the message instead of being fixed.
        const unsigned pass = pass_of(tool.so_far().err, "session reopened; reading again");
        ASSERT_GT(pass, 0u);
        // The pass that reopened the session read every sensor on it.
        ASSERT_TRUE(tool.wait_for_output("pass " + std::to_string(pass) + ":", 30s));
        // These are single reads on purpose: polling would also accept values that only a later
        // pass brought back.
        EXPECT_EQ(server().hget(cpu0, "Status:State"), "Enabled");
        EXPECT_EQ(server().hget(cpu0, "Reading"), "45.000000");
        // 45 was in the store before the fault too, so it could be a leftover. A new value on the
        // BMC proves that the reopened session really reads.
        ASSERT_TRUE(bmc_->console("sensor_set_value 0x20 0 0x01 90 0"));
        EXPECT_TRUE(wait_for_field(cpu0, "Reading", "90.000000"));
        // Puts the simulator back as this round found it, since the next round starts its tool
        // against the same one.
        ASSERT_TRUE(bmc_->console("sensor_set_value 0x20 0 0x01 45 0"));
        tool.signal(SIGTERM);
        const tooltest::Result r = tool.finish(30s);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // Prefix of the error lines of the reopening pass. The colon after the number keeps pass 1
        // from matching pass 10. That pass may not report missing readings, and the pass after it
        // may not write any error line with its number.
        const std::string reopening = "ipmi-redis-sim: pass " + std::to_string(pass) + ": ";
        EXPECT_EQ(r.err.find(reopening + bmc_->address() + ": the remaining readings"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("ipmi-redis-sim: pass " + std::to_string(pass + 1) + ": "),
                  std::string::npos)
            << "one reopen brought the readings back\n"
            << r.err;
    }
}

TEST_F(LiveSource, KeepAliveThreadHoldsTheSessionAcrossIntervalsLongerThanItsTimeout) {
    // FreeIPMI gives up on a session idle for longer than its timeout, and
    // BMCs end idle sessions; the interval here is 2.5 session timeouts.
    std::vector<std::string> args = live_args("5000");
    args.insert(args.end(), {"--session-timeout-ms", "2000", "--passes", "3"});
    tooltest::Tool tool(args);
    const std::string cpu0 = "Redfish:Chassis:Self:Sensors:1:Key";
    ASSERT_TRUE(tool.wait_for_output("pass 1:", 30s)) << tool.finish(1s).err;
    // The change falls into the five-second gap after pass 1, so only a real read in pass 2 can
    // publish 90; a repeated old value would still be 45.
    ASSERT_TRUE(bmc_->console("sensor_set_value 0x20 0 0x01 90 0"));
    ASSERT_TRUE(tool.wait_for_output("pass 2:", 30s)) << tool.finish(1s).err;
    EXPECT_EQ(server().hget(cpu0, "Reading"), "90.000000") << "pass 2 read the BMC";
    ASSERT_TRUE(bmc_->console("sensor_set_value 0x20 0 0x01 97 0"));
    const tooltest::Result r = tool.finish(60s);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Pass 3 is the last one, so after the tool has ended the store holds exactly what that pass
    // read.
    EXPECT_EQ(server().hget(cpu0, "Reading"), "97.000000") << "pass 3 read the BMC";
    EXPECT_EQ(server().hget(cpu0, "Status:Health"), "Critical");
    // Any error line with the word "session" fails the test, so a session that was lost and
    // quietly reopened does not pass as one that was held.
    EXPECT_EQ(r.err.find("session"), std::string::npos) << "the session stayed open\n" << r.err;
    EXPECT_EQ(r.err.find("unavailable"), std::string::npos) << r.err;
}

TEST_F(LiveSource, TwoInstancesReadOneBmcAtOnce) {
    // Each one's SDR reservation cancels the other's.
    testsupport::TestRoot second_root;
    // Declared after the root it uses, so it is destroyed before that directory goes.
    testsupport::RedisServer second_server(second_root);
    std::vector<std::string> first = live_args(), second = live_args();
    first.insert(first.end(), {"--passes", "2"});
    second.insert(second.end(), {"--passes", "2"});
    second[6] = second_root.path();  // --root
    // Both are started before either is waited for; otherwise the runs would follow each other and
    // their reservations would not collide.
    tooltest::Tool a(first), b(second);
    const tooltest::Result ra = a.finish(60s), rb = b.finish(60s);
    EXPECT_EQ(ra.exit_code, 0) << ra.err;
    EXPECT_EQ(rb.exit_code, 0) << rb.err;
    for (testsupport::RedisServer *s : {&server(), &second_server}) {
        EXPECT_EQ(s->hget("Redfish:Chassis:Self:Sensors:1:Key", "Reading"), "45.000000");
        EXPECT_EQ(s->hget("Redfish:Chassis:Self:Sensors:112:Key", "Reading"), "32768.000000");
    }
}

TEST_F(LiveSource, ReadsSensorsOfOtherControllersThroughTheBmc) {
    // A copy of CPU0 Temp's record, owned by the controller at IPMB 0x30
    // and numbered 0x7E: the BMC forwards its Get Sensor Reading.
    const simtool::SdrRepository repository =
        simtool::load_sdr_file(simtest::kPlatform + "/sdr.bin");
    // A copy, as the bytes are changed below while the loaded repository stays as it is.
    std::vector<uint8_t> record = repository.records.front().bytes;
    ASSERT_EQ(record[7], 0x01) << "the first record is CPU0 Temp's";
    // Bytes 0 and 1 are the record ID with the low byte first, here 0x0100; byte 5 is the owner's
    // address and byte 7 the sensor number.
    record[0] = 0x00, record[1] = 0x01, record[5] = 0x30, record[7] = 0x7E;
    // The order counts: the controller has to exist before a sensor is added to it, and the sensor
    // before its value is set. The text ends inside main_sdr_add, whose bytes follow in the loop;
    // that record goes into the repository of the BMC at 0x20, not of the controller at 0x30.
    std::string commands =
        "mc_add 0x30 0 no-device-sdrs 0x24 9 8 0x9f 0x1291 0xf03\nmc_enable 0x30\n"
        "sensor_add 0x30 0 0x7e 0x01 0x01\nsensor_set_value 0x30 0 0x7e 77 0\n"
        "sensor_set_event_support 0x30 0 0x7e 1 1 none 000000000000000 000000000000000 "
        "000000000000000 000000000000000\nmain_sdr_add 0x20";  // events and scanning on
    for (uint8_t b : record) commands += " " + simtest::hex(b);
    // The newline ends the command begun above. live_args() has to come after this, because the
    // new simulator has another port.
    bmc_ = std::make_unique<simtest::IpmiSim>(root().file("/ipmi_sim_bridged"), commands + "\n");
    std::vector<std::string> args = live_args();
    args.insert(args.end(), {"--passes", "2"});
    const tooltest::Result r = tooltest::run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // 126 is 0x7E, the number given to the copied record, so this key cannot come from the
    // original sensor 1.
    const std::string key = "Redfish:Chassis:Self:Sensors:126:Key";
    EXPECT_EQ(server().hget(key, "Reading"), "77.000000");
    EXPECT_EQ(server().hget(key, "Status:State"), "Enabled");
    EXPECT_EQ(r.err.find("unavailable"), std::string::npos) << r.err;
}

TEST_F(LiveSource, SixBitPackedNamesLoadLiveDecoded) {
    // Without -8, sdrcomp packs all-uppercase ID strings as 6-bit ASCII, as
    // many BMC repositories hold them; the supply status sensors get one.
    if (!simtest::have_program("sdrcomp")) GTEST_SKIP() << "needs sdrcomp (openipmi)";
    std::ifstream in(simtest::kPlatform + "/platform.sdrs");
    std::stringstream text;
    text << in.rdbuf();
    std::string source = text.str();
    const std::string plain = "id_string \"PSU Status \"";
    // The search needs the exact text, including the space before the closing quote. If the
    // platform's source changes, the assertion below stops the test instead of letting it run on
    // unpacked names.
    const std::size_t at = source.find(plain);
    ASSERT_NE(at, std::string::npos);
    source.replace(at, plain.size(), "id_string \"PSU STATUS \"");
    const std::string dir = root().file("/tmp");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // sdrcomp reads it.
    std::ofstream(dir + "/packed.sdrs") << source;
    ASSERT_EQ(std::system(("sdrcomp -r -o " + dir + "/packed.bin " + dir + "/packed.sdrs").c_str()),
              0);
    bmc_ = std::make_unique<simtest::IpmiSim>(root().file("/ipmi_sim_packed"), "",
                                              dir + "/packed.bin");
    std::vector<std::string> args = live_args();
    args.insert(args.end(), {"--passes", "2", "--scenario", simtest::kPlatform + "/scenario.json"});
    const tooltest::Result r = tooltest::run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    expect_published_as_printed();
    const tooltest::Result shown = tooltest::run({"show", "--root", root().path()});
    // The space after the instance number keeps "PSU STATUS 1" from matching a longer number such
    // as 10.
    EXPECT_NE(shown.out.find("80: Name=PSU STATUS 1 "), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("81: Name=PSU STATUS 2 "), std::string::npos) << shown.out;
}

TEST(LanAddress, NamesHostsAndIpv6AddressesWithTheirPorts) {
    // shown is the normal form that lan_address() gives back: the port is always there and an IPv6
    // host stands in brackets. Text without a port yields 623. A bare IPv6 address is taken whole,
    // so "::1" is a host and not a port 1; naming a port needs brackets.
    struct Case {
        const char *text, *host;
        uint16_t port;
        const char *shown;
    } cases[] = {
        {"bmc.example", "bmc.example", 623, "bmc.example:623"},
        {"10.0.0.7:9001", "10.0.0.7", 9001, "10.0.0.7:9001"},
        {"::1", "::1", 623, "[::1]:623"},
        {"fe80::1%eth0", "fe80::1%eth0", 623, "[fe80::1%eth0]:623"},
        {"[::1]", "::1", 623, "[::1]:623"},
        {"[2001:db8::5]:6230", "2001:db8::5", 6230, "[2001:db8::5]:6230"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        simtool::LanOptions options;
        simtool::parse_lan_address(c.text, options);
        EXPECT_EQ(options.host, c.host);
        EXPECT_EQ(options.port, c.port);
        EXPECT_EQ(simtool::lan_address(options), c.shown);
    }
}

TEST_F(LiveSource, ReadsABmcOnAnIpv6Address) {
    bmc_ = std::make_unique<simtest::IpmiSim>(root().file("/ipmi_sim_v6"), "",
                                              simtest::kPlatform + "/sdr.bin", "::1");
    // Searching from position 0 only makes rfind a test for a prefix. It confirms that the IPv6
    // address is really in use.
    ASSERT_EQ(bmc_->address().rfind("[::1]:", 0), 0u);
    std::vector<std::string> args = live_args();
    args.insert(args.end(), {"--passes", "2"});
    const tooltest::Result r = tooltest::run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(server().hget("Redfish:Chassis:Self:Sensors:1:Key", "Reading"), "45.000000");
}

TEST_F(LiveSource, RepositoryFaultsNameTheBmcTheRecordAndTheOffset) {
    // After the platform's records, one of a type IPMI does not define; the
    // simulator numbers records in the order they were added.
    const simtool::RawSdr last =
        simtool::load_sdr_file(simtest::kPlatform + "/sdr.bin").records.back();
    // The added record begins where the last one ends: with a last record at offset 1000 and 60
    // bytes long, the message has to name 1060.
    const std::size_t offset = last.offset + last.bytes.size();
    char id[8];
    std::snprintf(id, sizeof id, "0x%04X", last.record_id() + 1u);
    // The record gives its ID as 0x0200, but the message is expected to name the ID after the
    // platform's last one, as the simulator assigns it. 0x74 is the type, and 0x02 is the length
    // of the two bytes that follow.
    bmc_ = std::make_unique<simtest::IpmiSim>(root().file("/ipmi_sim_bad"),
                                              "main_sdr_add 0x20 0x00 0x02 0x51 0x74 0x02 1 2\n");
    const tooltest::Result r = tooltest::run(live_args());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(
        r.err.find("ipmi-redis-sim: run: " + bmc_->address() + ": SDR record ID " + id +
                   " at byte offset " + std::to_string(offset) + ": unknown record type 0x74"),
        std::string::npos)
        << r.err;
}

TEST_F(LiveSource, IpmiSimScriptServesAPlatformAndPrintsTheRunLine) {
    bmc_.reset();  // the script starts its own
    setenv("TMPDIR", root().file("/tmp").c_str(), 1);
    const std::string source = root().file("/tmp/own.sdrs");
    std::ifstream in(simtest::kPlatform + "/platform.sdrs");
    // The copy plays the part of a user's own source file, given by path instead of by platform
    // name.
    std::ofstream(source) << in.rdbuf();
    struct Case {
        const char *name;
        std::vector<std::string> args;
    } cases[] = {
        {"bundled platform by name", {"dual-socket-2u"}},
        {"own SDR source on IPv6",
         {"--scenario", simtest::kPlatform + "/scenario.json", "--address", "::1", source}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both rounds publish the same values, so readings left by the first would hide a failure
        // of the second.
        server().flushall();
        std::vector<std::string> args = {"--tool", IPMI_REDIS_SIM_TOOL, "--root", root().path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        tooltest::Tool script(std::string(IPMI_REDIS_SOURCE_DIR) + "/scripts/ipmi-sim", args);
        // This text marks the point where the process number, the run line and the work directory
        // are all expected in the output, as they are parsed from one snapshot.
        ASSERT_TRUE(script.wait_for_output("(Ctrl-C stops", 60s)) << script.finish(1s).err;
        const std::string out = script.so_far().out;
        int simulator = 0;
        ASSERT_EQ(std::sscanf(out.c_str(), "ipmi_sim (process %d)", &simulator), 1) << out;
        // The printed line, as printed, with a bounded run added.
        const std::size_t start = out.find("\n  ") + 3;
        std::istringstream line(out.substr(start, out.find('\n', start) - start));
        std::vector<std::string> run;
        // The line is split at blanks and not by a shell, so no path in it may contain a space.
        for (std::string word; line >> word;) run.push_back(word);
        ASSERT_GT(run.size(), 2u);
        EXPECT_EQ(run[0], IPMI_REDIS_SIM_TOOL);
        // tooltest::run() is given arguments only, here as in the other tests, so the program's
        // own path is taken off.
        run.erase(run.begin());
        run.insert(run.end(), {"--passes", "2", "--interval-ms", "50"});
        const tooltest::Result r = tooltest::run(run);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(server().hget("Redfish:Chassis:Self:Sensors:1:Key", "Reading"), "45.000000");
        EXPECT_EQ(server().hget("Redfish:Chassis:Self:Sensors:1:Key", "Status:Health"), "OK");

        script.signal(SIGTERM);
        const tooltest::Result ended = script.finish(30s);
        EXPECT_EQ(ended.exit_code, 0) << ended.err;
        // Signal 0 delivers nothing and only asks whether the process exists; a non-zero result
        // means it is gone.
        EXPECT_NE(kill(simulator, 0), 0) << "the simulator is stopped";
        const std::size_t dir = out.find("removes ") + 8;
        const std::string work = out.substr(dir, out.find(')', dir) - dir);
        EXPECT_NE(access(work.c_str(), F_OK), 0) << work << " is removed";
    }
}

TEST_F(LiveSource, ServesEverySensorAsThePlatformRunFromItsFilesPublishesIt) {
    // The simulated BMC holds the scenario's raw readings, and every sensor
    // scans (the second and later sensors of a shared record included): a
    // live run publishes each sensor's hash as the platform's own run does.
    auto sensors = [&] {
        // A snapshot of every sensor hash as key, field and value, so the first run's result
        // survives the flush before the second.
        std::map<std::string, std::map<std::string, std::string>> hashes;
        for (const std::string &key : server().keys("Redfish:Chassis:Self:Sensors:*"))
            hashes[key] = server().hgetall(key);
        return hashes;
    };
    const tooltest::Result files =
        tooltest::run({"run", "--platform", simtest::kPlatform, "--root", root().path(), "--passes",
                       "2", "--interval-ms", "20"});
    ASSERT_EQ(files.exit_code, 0) << files.err;
    const auto expected = sensors();
    ASSERT_GE(expected.size(), 38u);
    // Without this the hashes of the first run would satisfy the comparison even if the live run
    // published nothing.
    server().flushall();
    std::vector<std::string> args = live_args();
    args.insert(args.end(), {"--passes", "2", "--scenario", simtest::kPlatform + "/scenario.json"});
    const tooltest::Result live = tooltest::run(args);
    ASSERT_EQ(live.exit_code, 0) << live.err;
    const auto got = sensors();
    // Each field from the files has to appear live with the same text. An extra live field is not
    // noticed here, while an extra live sensor is caught by the size check at the end.
    for (const auto &[key, fields] : expected) {
        SCOPED_TRACE(key);
        const auto found = got.find(key);
        ASSERT_NE(found, got.end()) << "not published live";
        for (const auto &[field, value] : fields) {
            const auto f = found->second.find(field);
            EXPECT_TRUE(f != found->second.end() && f->second == value)
                << field << ": " << value << " from the files, "
                << (f == found->second.end() ? "nothing" : f->second) << " live";
        }
    }
    EXPECT_EQ(got.size(), expected.size());
}

TEST_F(LiveSource, SignalDuringAPassToASilentBmcEndsTheRunAtOnce) {
    // The pass under way waits for a BMC that stopped answering; the signal
    // does not wait for its request to time out.
    struct Case {
        // SIGINT gives 130, the shell's 128 plus signal number 2, while SIGTERM counts as an
        // ordinary end with 0.
        int signal, exit_code;
    };
    for (const Case &c : {Case{SIGINT, 130}, Case{SIGTERM, 0}}) {
        SCOPED_TRACE(c.signal);
        tooltest::Tool tool(live_args());
        ASSERT_TRUE(tool.wait_for_output("pass 2:", 30s)) << tool.finish(1s).err;
        bmc_->stop();
        // With 50 ms between passes, 300 ms is enough for a new one to have started and sent its
        // request.
        std::this_thread::sleep_for(300ms);  // the next pass is waiting by now
        tool.signal(c.signal);
        const tooltest::Result r = tool.finish(10s);  // the bound is for a hang
        // The next round opens its session with the same simulator, so it has to be running again
        // first.
        bmc_->resume();
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_NE(r.err.find("leaving it unfinished"), std::string::npos) << r.err;
    }
}

TEST_F(LiveSource, SignalBetweenPassesEndsTheRunWithTheSessionClosed) {
    // The BMC answers: the session is closed and nothing is left unfinished.
    tooltest::Tool tool(live_args());
    ASSERT_TRUE(tool.wait_for_output("pass 2:", 30s)) << tool.finish(1s).err;
    tool.signal(SIGINT);
    const tooltest::Result r = tool.finish(10s);
    EXPECT_EQ(r.exit_code, 130) << r.err;
    EXPECT_EQ(r.err.find("unfinished"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Close Session"), std::string::npos) << r.err;
}

TEST_F(LiveSource, CipherSuitesAreTakenAsIpmitoolTakesThem) {
    // Exit code 1 is a failure met while running, 2 a usage error found in the options. A case
    // without a message has to succeed and publish a reading.
    struct Case {
        const char *suite;
        int exit_code;
        const char *message;  // on standard error, or nullptr
    };
    // The fixture's password has 19 characters, over the limit of 16, which is why "none" is
    // turned down.
    const Case cases[] = {
        {"3", 0, nullptr},
        // The fixture's password is longer than IPMI 1.5 allows.
        {"none", 1, "an IPMI 1.5 session (--cipher-suite none) takes a password of at most 16"},
        // FreeIPMI speaks it; the simulator refuses its algorithms.
        {"17", 1, "the BMC refused the session's algorithms: it does not offer cipher suite 17"},
        {"4", 2, "--cipher-suite 4 is not supported; one of 0-3, 6-8, 11-12, 15-17 or none"},
    };
    const std::string cpu0 = "Redfish:Chassis:Self:Sensors:1:Key";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.suite);
        // Keeps the reading check honest: a value from an earlier case cannot count for this one.
        server().flushall();
        std::vector<std::string> args = live_args();
        args.insert(args.end(), {"--passes", "2", "--cipher-suite", c.suite});
        const tooltest::Result r = tooltest::run(args, 60s);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        if (c.message != nullptr) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(server().hget(cpu0, "Reading"), "45.000000");
        }
    }
}

TEST(LiveOptions, RetransmissionLongerThanTheSessionTimeoutIsAUsageError) {
    // The options are rejected for 2000 ms being more than 1000 ms, so no simulator is needed
    // behind the address and a plain TEST is enough.
    const tooltest::Result r =
        tooltest::run({"run", "--ipmi-lan", "127.0.0.1:9", "--user", "admin",
                       "--session-timeout-ms", "1000", "--retransmission-timeout-ms", "2000"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(
        r.err.find("--retransmission-timeout-ms is longer than the session timeout (1000 ms)"),
        std::string::npos)
        << r.err;
}

TEST_F(LiveSource, SavedRepositoryNamesTheLiveSensorsInShow) {
    const std::string saved = root().file("/live.sdr");
    // A link planted where a dump was once made on its way is not written
    // through.
    const std::string victim = root().file("/victim");
    std::ofstream(victim) << "someone else's\n";
    // The link sits at the dump's name plus ".partial". Had the tool opened that name and followed
    // the link, the victim's text would be overwritten.
    ASSERT_EQ(symlink(victim.c_str(), (saved + ".partial").c_str()), 0);
    std::vector<std::string> args = live_args();
    args.insert(args.end(), {"--passes", "2", "--save-sdr", saved});
    const tooltest::Result r = tooltest::run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::ifstream left(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(left), {}), "someone else's\n");
    struct stat st {};
    // lstat does not follow links, so the check below proves that the saved name is itself a
    // regular file and not a link to one.
    ASSERT_EQ(lstat(saved.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    const tooltest::Result show = tooltest::run({"show", "--root", root().path(), "--sdr", saved});
    ASSERT_EQ(show.exit_code, 0) << show.err;
    for (const char *name : {"CPU0 Temp", "FAN3", "PSU Status 2", "DIMM B"}) {
        EXPECT_NE(show.out.find(name), std::string::npos) << name << "\n" << show.out;
    }
    EXPECT_NE(show.out.find(" Cel"), std::string::npos) << show.out;
}

TEST_F(LiveSource, ReadsThroughALinkThatDropsEveryTenthDatagram) {
    // Every lost datagram costs one retransmission timeout, not the
    // session: start-up and every pass complete, and the readings are the
    // BMC's.
    simtest::LossyRelay link(bmc_->lan_port(), 10);
    const tooltest::Result r = tooltest::run(
        {"run", "--ipmi-lan", link.address(), "--user", "admin", "--root", root().path(),
         "--interval-ms", "50", "--passes", "3", "--retransmission-timeout-ms", "100"},
        120s);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // One datagram in ten is dropped, so more than 10 drops means at least 110 passed the relay.
    // This shows that the link really lost traffic and the test did not succeed on a clean one.
    EXPECT_GT(link.dropped(), 10u);
    // (A lost message of the opening handshake may still cost one attempt
    // of the opening: the BMC may wait for a step the tool already took.)
    EXPECT_EQ(r.err.find("session reopened"), std::string::npos) << "no session was lost\n"
                                                                 << r.err;
    EXPECT_EQ(r.err.find("unavailable"), std::string::npos) << r.err;
    // ipmitool goes to the simulator's own port and not through the relay, so the values compared
    // against are not subject to the loss.
    expect_published_as_printed();
}
