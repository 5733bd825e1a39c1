// ipmi-redis-sim's command line and its refusals: every command has help;
// usage errors and broken input end with one clear line and a non-zero
// exit before anything is started or written to the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "sdr_records.h"
#include "store_test.h"
#include "tool_runner.h"

namespace {

// Runs the tool with deliberately wrong or minimal command lines and compares its exit code and
// message text with tables of cases. Three outcomes are kept apart: help exits with 0, a mistake
// in the command line itself with 2, and well-formed options whose file, directory, library or
// store fails with 1. The fixture adds a per-test root and a live store to this, so a case can
// name files written for it and the test can look at the store afterwards for traces of a run.
const std::string kPlatform = std::string(IPMI_REDIS_SIM_PLATFORMS) + "/dual-socket-2u";

// Counts newline characters, so a message has to end its line to be counted: "a\nb" gives 1, and
// text without a newline gives 0.
std::size_t line_count(const std::string &text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class ToolErrors : public testsupport::StoreTest {
  protected:
    // Binary mode keeps SDR bytes as they are. The temporary stream closes at the end of its
    // statement, so the file is complete before the path is returned. A second call with the same
    // name replaces the file, as happens with good.sdr.
    std::string write(const std::string &name, const std::string &content) {
        const std::string path = root().file("/tmp/" + name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};

}  // namespace

TEST(ToolHelp, EveryCommandDescribesItsOptions) {
    for (const char *command : {"run", "inventory", "bgsave", "show"}) {
        SCOPED_TRACE(command);
        const tooltest::Result r = tooltest::run({command, "--help"});
        EXPECT_EQ(r.exit_code, 0);
        // With position 0, rfind can match only at the very start, so the usage line has to come
        // first in the output.
        EXPECT_EQ(r.out.rfind(std::string("usage: ipmi-redis-sim ") + command, 0), 0u) << r.out;
        EXPECT_NE(r.out.find("--root DIR"), std::string::npos);
    }
    const tooltest::Result general = tooltest::run({"--help"});
    EXPECT_EQ(general.exit_code, 0);
    EXPECT_NE(general.out.find("inventory"), std::string::npos);
}

TEST(ToolHelp, UsageErrorsExitWithTwoAndOneLine) {
    // Rows about a single bad option also pass a valid --platform, because run without a source is
    // refused for that reason, as the bare "run" row shows.
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{}, "usage: ipmi-redis-sim COMMAND"},
        {{"publish"}, "unknown command \"publish\""},
        {{"run", "--pases", "3"}, "run: unknown option --pases"},
        {{"run", "--passes"}, "run: --passes needs a value (N)"},
        {{"run", "--platform", kPlatform, "--passes", "0"},
         "--passes expects a number 1..1000000000"},
        {{"run", "--platform", kPlatform, "--interval-ms", "fast"},
         "--interval-ms expects a number"},
        {{"run", "--platform", kPlatform, "--log-level", "loud"},
         "--log-level expects none, error"},
        {{"run", "--sdr", "x", "--ipmi-lan", "127.0.0.1:1"},
         "--sdr and --ipmi-lan exclude each other"},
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
        {{"show", "extra"}, "unexpected argument \"extra\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const tooltest::Result r = tooltest::run(c.args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The empty command line is exempt from the one-line rule; its row asks just for the usage
        // text.
        if (!c.args.empty()) {
            EXPECT_EQ(line_count(r.err), 1u) << r.err;
        }
    }
}

TEST_F(ToolErrors, BrokenInputIsRefusedBeforeAnythingRuns) {
    sdrtest::Bytes truncated = sdrtest::full({});
    // The full record is 52 bytes and its length byte says 47 after the 5-byte header. Cutting 3
    // leaves 49 bytes, so the record at offset 0 claims more than the file holds.
    truncated.resize(truncated.size() - 3);
    const std::string bad_sdr(truncated.begin(), truncated.end());
    // This repository holds sensor 12 alone. The scenario cases build on that: one gives sensor 12
    // a reading of 70000, above 65535, the other asks for sensor 13.
    const sdrtest::Bytes good = sdrtest::full({.number = 12});
    const std::string good_sdr(good.begin(), good.end());
    struct Case {
        const char *name;
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {"truncated SDR", {"--sdr", write("bad.sdr", bad_sdr)}, "byte offset 0: record length"},
        {"missing SDR file", {"--sdr", root().file("/tmp/none.sdr")}, "none.sdr: cannot open"},
        {"scenario shape",
         {"--sdr", write("good.sdr", good_sdr), "--scenario",
          write("s1.json", R"({"sensors": [{"number": 12, "raw_reading": 70000}]})")},
         "$.sensors[0].raw_reading: expected an integer 0..65535"},
        {"scenario sensor",
         {"--sdr", write("good.sdr", good_sdr), "--scenario",
          write("s2.json", R"({"timeline": [{"pass": 2, "sensor": {"number": 13}}]})")},
         "$.timeline[0].sensor.number: no sensor 13 in the SDR repository"},
        {"root", {"--platform", kPlatform, "--root", root().file("/nowhere")}, "not a directory"},
        {"library",
         {"--platform", kPlatform, "--library", root().file("/tmp/none.so")},
         "cannot load"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The "root" case passes a second --root after this one, and its expected message depends
        // on the later value taking effect.
        std::vector<std::string> args{"run", "--root", root().path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const tooltest::Result r = tooltest::run(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.rfind("ipmi-redis-sim: run: ", 0), 0u) << r.err;
    }
    // Looked at once after the loop, so a key left by any of the cases fails the test.
    EXPECT_EQ(server().keys("*"), std::vector<std::string>{}) << "nothing was seeded";
}

TEST_F(ToolErrors, StoreThatIsNotRunningIsNamed) {
    server().stop();
    for (const char *command : {"run", "show", "bgsave"}) {
        SCOPED_TRACE(command);
        // Only run is skipped when the library lacks the task; show and bgsave are still checked.
        if (std::string(command) == "run" && !tooltest::library_has("RedisDBTask")) continue;
        std::vector<std::string> args{command, "--root", root().path()};
        // Without a source, run would end as a usage error with exit code 2 and not get as far as
        // the store.
        if (std::string(command) == "run") args.insert(args.end(), {"--platform", kPlatform});
        const tooltest::Result r = tooltest::run(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("cannot reach the store at " + root().socket()), std::string::npos)
            << r.err;
        EXPECT_EQ(line_count(r.err), 1u) << r.err;
    }
}
