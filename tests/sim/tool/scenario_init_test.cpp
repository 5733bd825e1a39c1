// SPDX-License-Identifier: Apache-2.0
// ipmi-redis-sim scenario init: the starting scenario it writes for a
// platform fits that platform (every sensor once, the supplies the library
// asks for) and runs as written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <deque>
#include <fstream>

#include "file_text.h"
#include "input/scenario.h"
#include "input/sdr_repository.h"
#include "input/sensor_settings.h"
#include "ipmi_sim_fixture.h"
#include "sdr_builder.h"
#include "sdr_samples.h"
#include "store_test.h"
#include "tool_runner.h"

namespace {

using simtest::kPlatform;
using testsupport::read_file;

// Has the tool turn a sensor data dump into a starting scenario, then reads the scenario back with
// the tool's own parser and checks it against sensors built from the same dump. Where the library
// allows it, the scenario is also run. Two smaller tests cover the directories the tool creates
// below an empty root and the decoding of packed sensor names. The dump has to be on disk before
// the tool starts, which the fixture's helper sees to.
class ScenarioInit : public testsupport::StoreTest {
  protected:
    // The stream is a temporary, so it is flushed and closed at the end of that statement, before
    // the path is handed to a tool run.
    std::string write(const std::string &name, const sim::SdrBytes &bytes) {
        const std::string path = root().file("/tmp/" + name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
};

}  // namespace

TEST_F(ScenarioInit, WritesAScenarioThatFitsAndRuns) {
    // A platform of its own: a number on two LUNs, a shared compact record
    // of seven supply sensors (the library asks for six supplies at most),
    // a 6-bit packed name.
    sim::SdrBytes packed = sim::full_sdr_bytes(sdrsample::temperature(3, 5, "\x23\x5C\x43"));
    // The top two bits, 10, mark the name as 6-bit packed and the low bits count 4 characters,
    // held in three bytes. Characters are taken from the low bits up, each offset by 0x20: the low
    // six bits of 0x23 are 0x23, giving 0x43, "C"; the next six are 0x30, giving 0x50, "P".
    packed[47] = 0x80 | 4;  // "CPU0"
    const std::string own =
        write("own.sdr",
              sim::sdr_dump({sim::full_sdr_bytes(sdrsample::temperature(1, 12, "Temp", 0)),
                             sim::full_sdr_bytes(sdrsample::temperature(2, 12, "Temp", 1)), packed,
                             sim::compact_sdr_bytes(sdrsample::supplies(4, 40, 0x07))}));
    // The own dump counts 10 sensors: two numbered 12 on different LUNs, the packed one and seven
    // from the shared record. Those seven would ask for seven supplies, but the count stops at 6.
    struct Case {
        const char *name;
        std::vector<std::string> source;
        std::size_t sensors, supplies;
    } cases[] = {
        {"bundled platform", {"--platform", kPlatform}, 38, 2},
        {"own SDR dump", {"--sdr", own}, 10, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = root().file(std::string("/tmp/") + c.name + ".json");
        std::vector<std::string> args{"scenario", "init", "--output", output};
        args.insert(args.end(), c.source.begin(), c.source.end());
        const tooltest::Result r = tooltest::run(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;

        const simtool::Scenario scenario = simtool::parse_scenario(read_file(output));
        EXPECT_EQ(scenario.sensors.size(), c.sensors);
        EXPECT_EQ(scenario.psus.size(), c.supplies);
        EXPECT_TRUE(scenario.timeline.empty());
        const std::string sdr = c.source[0] == "--sdr" ? c.source[1] : kPlatform + "/sdr.bin";
        // The builder keeps pointers to the stored records. Growing a deque at its end leaves its
        // elements where they are, while a vector could move them and leave the pointers dangling.
        std::deque<SdrRecord> stored;
        const auto sensors =
            simtool::build_sensors(simtool::load_sdr_file(sdr), [&](const SdrRecord &record) {
                stored.push_back(record);
                return &stored.back();
            });
        EXPECT_NO_THROW(simtool::check_sensor_refs(scenario, sensors));

        // Standard output gets the same document; an existing file is kept.
        std::vector<std::string> to_stdout{"scenario", "init"};
        // Same source but no --output, so the document goes to standard output.
        to_stdout.insert(to_stdout.end(), c.source.begin(), c.source.end());
        EXPECT_EQ(tooltest::run(to_stdout).out, read_file(output));
        // Repeats the first command unchanged; only the file it already wrote makes it fail.
        const tooltest::Result again = tooltest::run(args);
        EXPECT_EQ(again.exit_code, 1);
        EXPECT_NE(again.err.find("--output " + output + ": the file exists"), std::string::npos)
            << again.err;

        // Leaves out just the run. A skip here would end the test and drop the remaining cases and
        // the check after the loop.
        if (!tooltest::library_has("RedisDBTask")) continue;
        const tooltest::Result run =
            tooltest::run({"run", "--sdr", sdr, "--scenario", output, "--root", root().path(),
                           "--passes", "2", "--interval-ms", "20"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
    }
    // The packed name is written decoded, in the comment of its entry.
    EXPECT_NE(read_file(root().file("/tmp/own SDR dump.json")).find("// CPU0 (record ID 0x0003"),
              std::string::npos);
}

TEST(ToolRoot, DirectoriesBelowTheRootAreCreated) {
    char dir[] = "/tmp/simtool-root-XXXXXX";
    // mkdtemp writes the final name over the X characters, so the template is a writable array and
    // is copied into root only afterwards.
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string root = dir;
    // No store listens below this fresh root, so the command fails, yet the directories are
    // expected to be there.
    const tooltest::Result r = tooltest::run({"show", "--root", root});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("cannot reach the store at " + root + "/run/redis/redis.sock"),
              std::string::npos)
        << r.err;
    // /run/redis comes before /run because rmdir removes only empty directories.
    for (const char *below : {"/var", "/conf", "/tmp", "/run/redis", "/run"}) {
        SCOPED_TRACE(below);
        struct stat st {};
        EXPECT_EQ(stat((root + below).c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        rmdir((root + below).c_str());
    }
    rmdir(dir);
}

TEST_F(ScenarioInit, SixBitPackedNamesAreShownDecoded) {
    // sdrcomp without -8 packs the bundled source's all-uppercase names.
    if (!simtest::have_program("sdrcomp")) GTEST_SKIP() << "no sdrcomp";
    const std::string packed = root().file("/tmp/packed.sdr");
    ASSERT_EQ(std::system(("sdrcomp -r -o " + packed + " " + kPlatform + "/platform.sdrs").c_str()),
              0);
    const tooltest::Result r = tooltest::run({"scenario", "init", "--sdr", packed});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const char *comment :
         {"// FAN1 (record ID 0x000B, threshold)", "// CPU0 VCORE (record ID 0x0015, threshold)",
          "// DIMM A (record ID 0x001E, discrete)", "// asked for at PSU Status 1"}) {
        SCOPED_TRACE(comment);
        EXPECT_NE(r.out.find(comment), std::string::npos) << r.out;
    }
}
