// SPDX-License-Identifier: Apache-2.0
// ipmi-redis-sim's command line and its refusals: every command has help;
// usage errors and broken input end with one clear line and a non-zero
// exit before anything is started or written to the store.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "file_text.h"
#include "input/input_file.h"
#include "live/password.h"
#include "sdr_builder.h"
#include "sdr_samples.h"
#include "store_test.h"
#include "tool_runner.h"

using namespace std::chrono_literals;

namespace {

// Runs the tool with argument lists and checks the exit code, stdout and stderr that come back.
// Three outcomes are told apart: 0 for help, version and runs that work, 2 for a command line that
// is wrong, 1 for input, files or a store that fail. The ToolHelp tests have no store of their
// own; the ToolErrors tests use a fixture whose root holds the files they write and whose store
// shows what a run left in it. Tests that need the publisher task ask the library for it first and
// leave that part out without it. The password test calls the reader directly instead of running
// the tool.
const std::string kPlatform = std::string(IPMI_REDIS_SIM_PLATFORMS) + "/dual-socket-2u";

// Counts line ends, not lines: "a\nb" gives 1 and "a" gives 0. A result of 1 for an error
// therefore needs the closing line end as well as the absence of any other.
std::size_t line_count(const std::string &text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Adds input files to the store fixture. They are written below the fixture's own root, so the
// tests can name them in arguments and expect the same path back in the error.
class ToolErrors : public testsupport::StoreTest {
  protected:
    // Replaces a file of the same name, so a table may write one name twice. The stream is a
    // temporary that closes at the end of its statement: the content is on disk before the path is
    // returned and a run can open it. Binary mode keeps SDR bytes and "\r\n" as given.
    std::string write(const std::string &name, const std::string &content) {
        const std::string path = root().file("/tmp/" + name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};

}  // namespace

TEST(ToolHelp, EveryCommandDescribesItsOptions) {
    for (const char *command : {"run", "inventory", "bgsave", "show"}) {
        for (const char *help : {"--help", "-h"}) {
            SCOPED_TRACE(std::string(command) + " " + help);
            const tooltest::Result r = tooltest::run({command, help});
            EXPECT_EQ(r.exit_code, 0);
            // rfind with position 0 can match at index 0 and nowhere else, so this is a test for a
            // prefix. The same form is used for the other usage and version texts.
            EXPECT_EQ(r.out.rfind(std::string("usage: ipmi-redis-sim ") + command, 0), 0u) << r.out;
            EXPECT_NE(r.out.find("--root DIR"), std::string::npos);
        }
    }
    // A command of two words, which the loop above cannot pass as one argument.
    const tooltest::Result init = tooltest::run({"scenario", "init", "-h"});
    EXPECT_EQ(init.exit_code, 0);
    EXPECT_EQ(init.out.rfind("usage: ipmi-redis-sim scenario init", 0), 0u) << init.out;
    const tooltest::Result general = tooltest::run({"--help"});
    EXPECT_EQ(general.exit_code, 0);
    EXPECT_NE(general.out.find("inventory"), std::string::npos);
    EXPECT_NE(general.out.find("scenario init"), std::string::npos);
    const tooltest::Result version = tooltest::run({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    // Pins the name and the major version, so a new minor version does not break the test.
    EXPECT_EQ(version.out.rfind("ipmi-redis-sim 1.", 0), 0u) << version.out;
}

TEST(ToolHelp, HelpAndVersionTheWayGitAndIpmitoolTakeThem) {
    const tooltest::Result help_run = tooltest::run({"help", "run"});
    EXPECT_EQ(help_run.exit_code, 0);
    // The whole text is compared, so the two ways to ask for help cannot drift apart.
    EXPECT_EQ(help_run.out, tooltest::run({"run", "--help"}).out);
    EXPECT_EQ(help_run.out.rfind("usage: ipmi-redis-sim run", 0), 0u) << help_run.out;
    EXPECT_EQ(tooltest::run({"help", "scenario", "init"})
                  .out.rfind("usage: ipmi-redis-sim scenario init", 0),
              0u);
    const tooltest::Result help_help = tooltest::run({"help", "help"});
    EXPECT_EQ(help_help.exit_code, 0) << help_help.err;
    EXPECT_EQ(help_help.out, tooltest::run({"--help"}).out);
    // Every purpose of the usage starts in one column, the longest names' too.
    std::set<std::size_t> columns;
    // Finds the column of each purpose. In "  run    start" the name begins at index 2, the gap of
    // two spaces is found at 5 and the purpose starts at 9, so 9 goes into the set. A single
    // space, as in "scenario init", does not end a name.
    for (const std::string &line : tooltest::lines_of(help_help.out)) {
        if (line.rfind("  ", 0) != 0) continue;
        const std::size_t name_end = line.find("  ", 2);
        // A line with no gap after its name gives npos here, which is one more value in the set
        // and fails the size check below. An indented continuation line is measured by where its
        // text starts.
        columns.insert(line.find_first_not_of(' ', name_end));
    }
    EXPECT_EQ(columns.size(), 1u) << help_help.out;
    const std::string version = tooltest::run({"--version"}).out;
    // The flag is tried alone, after a command and after other options. In the last row the
    // platform "x" is not reported, so the version is answered before the other values are acted
    // on.
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"-V"}, {"run", "--version"}, {"status", "-V"}, {"run", "--platform", "x", "-V"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const tooltest::Result r = tooltest::run(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, version);
    }
}

TEST(ToolHelp, UsageErrorsExitWithTwoAndOneLine) {
    // The message is a part of the line that must appear on stderr, not all of it. Rows for
    // numbers sit at the edge of the range: 60001 is one past the 60000 that --wait-ms allows, and
    // 0 is one below the least --passes. Rows about a single option mostly give a valid platform
    // too, so that a missing source is not what gets reported.
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{}, "usage: ipmi-redis-sim COMMAND"},
        {{"publish"}, "unknown command \"publish\" (see"},
        {{"stauts"}, "unknown command \"stauts\": did you mean status?"},
        {{"scenaro", "init"}, "did you mean scenario?"},
        {{"events", "--since", "bogus"}, "events: --since expects a stream ID"},
        {{"events", "--since", "12-x"}, "events: --since expects a stream ID"},
        {{"plot", "x.csv", "-o", "x.png", "--x", "date"}, "plot: --x expects pass or time"},
        {{"plot", "x.csv", "-o", "x.png", "--group", "fans,volts"},
         "--group expects a comma-separated list of temperatures, fans, voltages"},
        {{"status", "--wait-ms", "60001"}, "status: --wait-ms expects a number 0..60000"},
        {{"run", "--pases", "3"}, "run: unknown option --pases"},
        {{"run", "--passes"}, "run: --passes needs a value (N)"},
        {{"run", "--platform", kPlatform, "--passes", "0"},
         "--passes expects a number 1..1000000000"},
        {{"run", "--platform", kPlatform, "--interval-ms", "fast"},
         "--interval-ms expects a number"},
        {{"run", "--platform", kPlatform, "--log-level", "loud"},
         "run: --log-level expects none, error, warn"},
        {{"run", "--platform", kPlatform, "--force"}, "run: --force needs --record"},
        {{"run", "--sdr", "x", "--ipmi-lan", "127.0.0.1:1"},
         "--sdr and --ipmi-lan exclude each other"},
        {{"run", "--platform", kPlatform, "--sdr", kPlatform + "/sdr.bin"},
         "run: --platform and --sdr exclude each other"},
        {{"scenario"}, "scenario: expected \"init\""},
        {{"scenario", "start"}, "scenario: expected \"init\""},
        {{"scenario", "init"}, "scenario init: give --platform DIR or --sdr FILE"},
        {{"scenario", "init", "--platform", kPlatform, "--sdr", kPlatform + "/sdr.bin"},
         "scenario init: --platform and --sdr exclude each other"},
        {{"run", "--platform", kPlatform, "--user", "admin"}, "--user needs --ipmi-lan"},
        {{"run", "--ipmi-lan", "127.0.0.1:99999"}, "--ipmi-lan: bad port \"99999\""},
        {{"run", "--ipmi-lan", "[::1]:0"}, "--ipmi-lan: bad port \"0\""},
        {{"run", "--ipmi-lan", "[::1"}, "--ipmi-lan: no ']' in \"[::1\""},
        {{"run", "--ipmi-lan", "[bmc]:623"}, "\"bmc\" in brackets is not an IPv6 address"},
        {{"run", "--ipmi-lan", "[::1]623"}, "\"623\" after the address"},
        {{"run", "--ipmi-lan", "fe80::1:99999"},
         "\"fe80::1:99999\" is not an IPv6 address (with a port: [ADDRESS]:PORT)"},
        {{"run", "--platform", kPlatform, "--ipmi-lan", "::1"},
         "--platform and --ipmi-lan exclude each other"},
        {{"run", "--ipmi-lan", "::1", "--session-timeout-ms", "5"},
         "--session-timeout-ms expects a number 100..600000"},
        {{"run"}, "give --platform DIR, --sdr FILE or --ipmi-lan HOST"},
        {{"show", "--json=yes"}, "--json takes no value"},
        {{"ipmi-sim-setup", "--platform", kPlatform}, "ipmi-sim-setup: give --dir DIR"},
        {{"ipmi-sim-setup", "--dir", "x"}, "give one of --platform DIR and --sdr FILE"},
        {{"ipmi-sim-setup", "--platform", kPlatform, "--dir", "x", "--user",
          "a\" admin 10 md5\nconsole 0.0.0.0 1 #"},
         "--user: 1 to 16 letters, digits"},
        {{"show", "extra"}, "unexpected argument \"extra\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const tooltest::Result r = tooltest::run(c.args);
        // 2 is kept for usage errors; broken input, further down, ends with 1. Scripts can tell
        // the two apart by this.
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Without arguments the tool prints its usage, whose length is not fixed here. Every other
        // row must give one line, also the --user row whose value holds a line end itself.
        if (!c.args.empty()) {
            EXPECT_EQ(line_count(r.err), 1u) << r.err;
        }
    }
}

// What the user gave is quoted in the usage error as the tool shows any
// outside text: control bytes and bytes that are no UTF-8 as \xNN, so an
// escape sequence or a line end in a value cannot rewrite the terminal or
// add a line of its own.
TEST(ToolHelp, ErrorsShowTheGivenTextEscaped) {
    // Ten bytes, four of which must be escaped: ESC, CR, LF and 0xFF, the last being a byte that
    // UTF-8 never uses. The other six, "[2J" among them, are plain ASCII and stay.
    const std::string hostile = "a\x1b[2J\rb\nc\xff";
    // The doubled backslashes make this the text a user sees, 22 characters long: six kept and
    // four escapes of four characters each.
    const std::string shown = "a\\x1B[2J\\x0Db\\x0Ac\\xFF";
    struct Case {
        std::vector<std::string> args;
        std::string message;
        // Rows that leave it out are usage errors. The two rows for files that cannot be read set
        // it to 1.
        int exit_code = 2;
    } cases[] = {
        {{hostile}, "unknown command \"" + shown + "\""},
        {{"show", "--" + hostile}, "show: unknown option --" + shown},
        {{"show", hostile}, "unexpected argument \"" + shown + "\""},
        {{"plot", "x.csv", "-o", "x.png", "--x", hostile}, "or time, not \"" + shown + "\""},
        {{"status", "--wait-ms", hostile}, "0..60000, not \"" + shown + "\""},
        {{"events", "--since", hostile}, "not \"" + shown + "\""},
        {{"run", "--ipmi-lan", "[::1]:" + hostile}, "bad port \"" + shown + "\""},
        // Not usage errors: a file that cannot be read, named in the error.
        {{"show", "--sdr", "/nonexistent/" + hostile}, "/nonexistent/" + shown, 1},
        {{"plot", "/nonexistent/" + hostile, "-o", "x.png"}, "/nonexistent/" + shown, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const tooltest::Result r = tooltest::run(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Stops the test on an empty stderr: the size minus one would wrap around below, and
        // back() needs at least one character.
        ASSERT_FALSE(r.err.empty());
        // The closing line end is cut off first, since the check that follows refuses every byte
        // below 0x20 and would refuse that one too.
        const std::string line = r.err.substr(0, r.err.size() - 1);
        EXPECT_EQ(r.err.back(), '\n');
        EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char ch) {
            // Where char is signed, a byte such as 0xC3 is negative and would count as below 0x20.
            // As unsigned char it passes, so valid UTF-8 in a message is allowed and control
            // bytes, DEL and 0xFF are not.
            const auto byte = static_cast<unsigned char>(ch);
            return byte < 0x20 || byte == 0x7F || byte == 0xFF;
        })) << r.err;
    }
}

// Each row is a run that must fail with exit code 1 and its own message. What the rows may not do,
// write to the store or change a file that was there, is checked once after the loop, for all of
// them together.
TEST_F(ToolErrors, BrokenInputIsRefusedBeforeAnythingRuns) {
    sim::SdrBytes truncated = sim::full_sdr_bytes(sdrsample::temperature());
    // Three bytes short, so the length in the record's header asks for more than the dump still
    // holds.
    truncated.resize(truncated.size() - 3);
    const std::string bad_sdr(truncated.begin(), truncated.end());
    // Record ID 1, sensor number 12. The scenario rows depend on that number: 12 is accepted as a
    // sensor and 13 is refused as unknown.
    const sim::SdrBytes good = sim::full_sdr_bytes(sdrsample::temperature(1, 12));
    const std::string good_sdr(good.begin(), good.end());
    const std::string good_path = write("good.sdr", good_sdr);
    sim::SdrBytes packed = sim::full_sdr_bytes(sdrsample::temperature(0x15, 21, "1234567"));
    // Byte 47, counted from 0, is the type and length byte of the ID string in a full sensor
    // record. Its top bits 10 mean 6-bit packed ASCII and its low bits give 10. Ten characters
    // take 60 bits, which is 7.5 bytes and so 8, while the record was built with the seven bytes
    // of "1234567".
    packed[47] = 0x80 | 10;  // ten packed characters take eight bytes
    // A compact record for sensor 250 with share count 8. It stands for the numbers 250 to 250 + 8
    // - 1 = 257, two more than a one-byte sensor number can reach.
    const sim::SdrBytes wrapping = sim::compact_sdr_bytes(sdrsample::supplies(9, 250, 0x08));
    // The text is read as if it were a record header, which explains the numbers in the expected
    // message: '#' and ' ' are 0x23 and 0x20, giving record ID 0x2023 with the low byte first, and
    // the fourth byte, 'u', is record type 0x75.
    const std::string source = kPlatform + "/platform.sdrs";  // "# dual-socket-2u: ..."
    // Set but empty, which must be told apart from the variable of the unset row: each has its own
    // message.
    setenv("IPMI_REDIS_TEST_EMPTY", "", 1);
    // The password rows expect the password's error, not one about the connection, so the password
    // has to be read before the host is contacted.
    const std::vector<std::string> lan = {"--ipmi-lan", "127.0.0.1:1", "--user", "admin"};
    // Puts the connection options in front of a row's own. The vector is taken by value, so the
    // row's list can be extended in place.
    auto with_lan = [&](std::vector<std::string> more) {
        more.insert(more.begin(), lan.begin(), lan.end());
        return more;
    };
    // Writes the scenario and returns the arguments that use it. The calls run while the table is
    // built, so the files exist before the first run of the loop starts.
    auto scenario = [&](const char *name, const char *text) {
        return std::vector<std::string>{"--platform", kPlatform, "--scenario", write(name, text)};
    };
    // Rows with /dev/zero name an input that never ends; they can finish only if reading stops at
    // a size limit. In the row for 1e400, which no double can hold, the expected offset 42 is the
    // index of its '1' in the JSON text, counted from 0.
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"truncated SDR",
         {"--sdr", write("bad.sdr", bad_sdr)},
         "record ID 0x0001 at byte offset 0: record length"},
        {"SDR past any repository's size",
         {"--sdr", "/dev/zero"},
         "/dev/zero: larger than an SDR repository dump can be (more than 17039100 bytes)"},
        {"SDR directory",
         {"--sdr", kPlatform},
         kPlatform +
             ": is a directory, not an SDR repository dump (for a platform directory, give "
             "--platform " +
             kPlatform + ")"},
        {"SDR directory of another kind",
         {"--sdr", root().path()},
         root().path() + ": is a directory, not an SDR repository dump"},
        {"SDR source",
         {"--sdr", source},
         source +
             ": record ID 0x2023 at byte offset 0: unknown record type 0x75; this looks like "
             "an SDR source, not a dump: compile it with `sdrcomp -8 -r -o sdr.bin " +
             source + "`"},
        {"6-bit ID string past its record",
         {"--sdr", write("packed.sdr", std::string(packed.begin(), packed.end()))},
         "packed.sdr: record ID 0x0015 at byte offset 0: sensor 21 (owner 0x20, LUN 0): 6-bit "
         "packed ASCII ID string of 10 characters needs 8 bytes; its full sensor record holds 7"},
        {"share count past sensor 255",
         {"--sdr", write("wrap.sdr", std::string(wrapping.begin(), wrapping.end()))},
         "wrap.sdr: record ID 0x0009 at byte offset 0: sensor 250 (owner 0x20, LUN 0): share "
         "count 8 numbers sensors 250..257, past sensor number 255"},
        {"scenario past any scenario's size",
         {"--sdr", good_path, "--scenario", "/dev/zero"},
         "/dev/zero: larger than a scenario can be"},
        {"number out of range",
         scenario("big.json", R"({"sensors": [{"number": 1, "raw_reading": 1e400}]})"),
         "big.json: $.sensors[0].raw_reading: number 1e400 is out of range (byte offset 42)"},
        {"member given twice", scenario("twice.json", R"({"identify": "off", "identify": "lit"})"),
         "twice.json: $.identify: member given twice in one object"},
        {"sensor given twice",
         scenario("again.json", R"({"sensors": [{"number": 1}, {"number": 1, "raw_reading": 3}]})"),
         "again.json: $.sensors[1].number: sensor 1 is already set at $.sensors[0]"},
        {"supply the library never asks for",
         scenario("psu.json", R"({"psus": [{"index": 0}, {"index": 2}]})"),
         "psu.json: $.psus[1].index: the library never asks for supply 2: the platform's 2 "
         "discrete power-supply sensors ask for supplies 0..1"},
        {"name of a sensor the SDR lacks",
         scenario("name.json", R"({"sensor_names": [{"number": 200, "name": "Ghost"}]})"),
         "name.json: $.sensor_names[0].number: no sensor 200 on LUN 0 in the SDR repository"},
        {"password file past any password's size", with_lan({"--password-file", "/dev/zero"}),
         "/dev/zero: larger than a password file can be (more than 4096 bytes)"},
        {"empty password file", with_lan({"--password-file", write("empty-password", "\r\n")}),
         "empty-password: the first line is empty; write the IPMI password there"},
        {"empty password variable", with_lan({"--password-env", "IPMI_REDIS_TEST_EMPTY"}),
         "the password variable IPMI_REDIS_TEST_EMPTY is empty: set and export it"},
        {"unset password variable", with_lan({"--password-env", "IPMI_REDIS_TEST_UNSET"}),
         "the password variable IPMI_REDIS_TEST_UNSET is not set"},
        {"missing SDR file", {"--sdr", root().file("/tmp/none.sdr")}, "none.sdr: cannot open"},
        {"scenario shape",
         {"--sdr", write("good.sdr", good_sdr), "--scenario",
          write("s1.json", R"({"sensors": [{"number": 12, "raw_reading": 70000}]})")},
         "$.sensors[0].raw_reading: expected an integer 0..65535"},
        {"scenario sensor",
         {"--sdr", write("good.sdr", good_sdr), "--scenario",
          write("s2.json", R"({"timeline": [{"pass": 2, "sensor": {"number": 13}}]})")},
         "$.timeline[0].sensor.number: no sensor 13 in the SDR repository"},
        {"missing root",
         {"--platform", kPlatform, "--root", root().file("/nowhere")},
         "--root " + root().file("/nowhere") + ": no such directory (create it: mkdir -p " +
             root().file("/nowhere") + ")"},
        {"root that is a file",
         {"--platform", kPlatform, "--root", good_path},
         "--root " + good_path + ": not a directory"},
        {"library",
         {"--platform", kPlatform, "--library", root().file("/tmp/none.so")},
         "cannot load"},
        // The recording is made before anything loads (here, a broken dump),
        // and a recording that is there is kept.
        {"recording in a missing directory",
         {"--sdr", write("bad2.sdr", bad_sdr), "--record", root().file("/tmp/no/dir/x.csv")},
         "--record " + root().file("/tmp/no/dir/x.csv") +
             ": cannot write there: No such file or directory"},
        {"recording that is there",
         {"--platform", kPlatform, "--record", good_path},
         "--record " + good_path + ": the file exists (give --force to replace it)"},
        {"recording of a run that fails",
         {"--sdr", write("bad3.sdr", bad_sdr), "--record", root().file("/tmp/new.csv")},
         "byte offset 0: record length"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's root comes first and the row's arguments after it. The rows about --root
        // therefore give the option twice and expect the error to name the second one.
        std::vector<std::string> args{"run", "--root", root().path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const tooltest::Result r = tooltest::run(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The line starts with the program and the command, so the source of an error stays clear
        // when several tools write to one terminal.
        EXPECT_EQ(r.err.rfind("ipmi-redis-sim: run: ", 0), 0u) << r.err;
        EXPECT_EQ(line_count(r.err), 1u) << r.err;
    }
    // Looks at the store after all the rows, so a key left by any one of them is found.
    EXPECT_EQ(server().keys("*"), std::vector<std::string>{}) << "nothing was seeded";
    // This file was also the target of the --record row without --force, which must not have
    // truncated it.
    EXPECT_EQ(testsupport::read_file(good_path), good_sdr);
    // Not left behind, empty, by the run that failed.
    EXPECT_NE(access(root().file("/tmp/new.csv").c_str(), F_OK), 0);
}

TEST_F(ToolErrors, RecordingIsReplacedOnlyWhenAskedAndWarnLevelIsAccepted) {
    if (!tooltest::library_has("RedisDBTask")) GTEST_SKIP() << "no publisher task";
    // Content that cannot be taken for a recording, so that the header found later must come from
    // this run.
    const std::string csv = write("old.csv", "not a recording\n");
    const std::vector<std::string> args = {"run",         "--platform", kPlatform, "--root",
                                           root().path(), "--passes",   "1",       "--log-level",
                                           "warn",        "--record",   csv,       "--force"};
    const tooltest::Result r = tooltest::run(args);
    // The content of the file means something only after a run that worked, so a failure ends the
    // test here.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The header stands at the very start, which shows that the old text was replaced and not
    // appended to.
    EXPECT_EQ(testsupport::read_file(csv).rfind("pass,time,sensor,", 0), 0u);
}

TEST_F(ToolErrors, StoreThatIsNotRunningIsNamed) {
    // The socket path stays known after the stop, so the errors can be compared with it.
    server().stop();
    for (const char *command : {"run", "show", "bgsave"}) {
        SCOPED_TRACE(command);
        // Without a publisher task run would have another reason to fail, so only show and bgsave
        // are tried.
        if (std::string(command) == "run" && !tooltest::library_has("RedisDBTask")) continue;
        std::vector<std::string> args{command, "--root", root().path()};
        // run refuses to start without a source of sensors; the other two commands need just the
        // root.
        if (std::string(command) == "run") args.insert(args.end(), {"--platform", kPlatform});
        const tooltest::Result r = tooltest::run(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("cannot reach the store at " + root().socket()), std::string::npos)
            << r.err;
        // The error also carries the command that starts a store on this very socket, so it can be
        // copied as it stands.
        EXPECT_NE(
            r.err.find("(start one: redis-server --port 0 --unixsocket " + root().socket() + ")"),
            std::string::npos)
            << r.err;
        EXPECT_EQ(line_count(r.err), 1u) << r.err;
    }
}

TEST_F(ToolErrors, OwnOutputSaysWhatHappened) {
    // The save marker is claimed touched only when the file was.
    if (tooltest::library_has("BGSAVE")) {
        const std::string marker = root().file("/var/_rediscoldreset");
        // Two things that can stand in the marker's place and that the tool must not count as
        // touched. One row reads the plain text and the other the JSON, so both outputs are
        // covered.
        struct Case {
            const char *name;
            bool directory;  // else a link to /dev/full
            const char *text;
            bool json;
        } cases[] = {
            {"marker is a directory", true, "is a directory", false},
            {"marker is /dev/full", false, "is not a regular file", true},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // Clears what the row before left, a directory or a link. Failures are ignored,
            // because on the first row there may be nothing to remove.
            std::remove(marker.c_str());
            rmdir(marker.c_str());
            // Nothing below means anything unless the obstacle is in place, hence the assertion.
            ASSERT_EQ(
                c.directory ? mkdir(marker.c_str(), 0755) : symlink("/dev/full", marker.c_str()),
                0);
            server().set("some:key", c.name);  // a change to save
            std::ofstream(root().file("/conf/RedisdbChecksum")) << "c0ffee 12\n";
            std::vector<std::string> args{"bgsave", "--root", root().path()};
            if (c.json) args.push_back("--json");
            const tooltest::Result r = tooltest::run(args);
            // A marker that could not be touched is reported but does not make the save a failure.
            EXPECT_EQ(r.exit_code, 0) << r.err;
            if (c.json) {
                // The JSON keeps the library's request and its result apart, so a reader can tell
                // "not asked" from "asked, but not done".
                const auto doc = nlohmann::json::parse(r.out);
                EXPECT_EQ(doc["marker_asked"], true);
                EXPECT_EQ(doc["marker_touched"], false);
            } else {
                EXPECT_NE(r.out.find("marker " + marker + " not touched (the library asked, but " +
                                     marker + " " + c.text + ")"),
                          std::string::npos)
                    << r.out;
            }
        }
    }
    // A plain return and not a skip: the marker checks above may have run, and their result should
    // stand.
    if (!tooltest::library_has("RedisDBTask")) return;
    // An interval that is not positive is run at the library's default.
    const tooltest::Result zero =
        tooltest::run({"run", "--platform", kPlatform, "--root", root().path(), "--passes", "1",
                       "--interval-ms", "0", "--log-level", "none"});
    EXPECT_EQ(zero.exit_code, 0) << zero.err;
    // Names both the value that was stored, 0, and the one in effect, 1000 ms. The line appears
    // even with the log level at none.
    EXPECT_NE(zero.err.find("interval 1000 ms (0 stored: the library's default)"),
              std::string::npos)
        << zero.err;
}

TEST_F(ToolErrors, PassAfterAStoreRestartCountsThePlatformsSensors) {
    // After a store restart the library marks every entry of its change
    // tables so that all sensors publish again: the pass publishes the
    // platform's 38 sensors, not the 512 entries it marked.
    if (!tooltest::library_has("RedisDBTask")) GTEST_SKIP() << "no publisher task yet";
    // Started in the background, unlike tooltest::run, because the store has to be restarted while
    // the passes go on.
    tooltest::Tool tool({"run", "--platform", kPlatform, "--root", root().path(), "--interval-ms",
                         "50", "--log-level", "none"});
    // By the third pass the library has published once, so the restart meets change tables that
    // are already filled.
    ASSERT_TRUE(tool.wait_for_output("pass 3:", 30s));
    server().stop();
    server().start();
    // The timeline has settled by pass 10, so the passes after it publish
    // only what the restart asks for.
    ASSERT_TRUE(tool.wait_for_output("pass 16:", 60s));
    // No --passes was given, so the run is ended from here; finish then waits up to 30 seconds for
    // the rest of the output.
    tool.signal(SIGTERM);
    const tooltest::Result r = tool.finish(30s);
    int most = 0;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // Takes the number after the first ": " of a line, so "pass 4: 38" counts as 38. Text that
        // does not start with digits gives 0 and cannot raise the maximum.
        const std::size_t colon = line.find(": ");
        if (colon != std::string::npos) most = std::max(most, std::atoi(line.c_str() + colon + 2));
    }
    // The largest count over all passes. A pass that reported marked entries would show up as 512,
    // and passes that publish fewer sensors do not matter.
    EXPECT_EQ(most, 38) << r.out;
}

TEST(ToolPassword, FirstLineWithoutItsLineEnd) {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/simtool-password-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/password";
    // The line end may be LF, CR LF or missing, and a second line is ignored. Each round replaces
    // the file written by the one before.
    for (const char *content : {"s3cret\n", "s3cret\r\n", "s3cret", "s3cret\r\nsecond line\n"}) {
        SCOPED_TRACE(testing::PrintToString(content));
        std::ofstream(path, std::ios::binary) << content;
        EXPECT_EQ(simtool::read_password(path, "UNUSED"), "s3cret");
    }
    // The file goes first, since rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(dir);
}
