// SPDX-License-Identifier: Apache-2.0
// Sensors of different owners that share a number: the library keys the
// store by number, so the tool names every such number before a run.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "input/platform_sensors.h"
#include "input/sdr_repository.h"
#include "input/sensor_number_clashes.h"
#include "sdr_builder.h"
#include "sdr_samples.h"
#include "store_test.h"
#include "tool_runner.h"

using sim::SdrBytes;

namespace {

std::vector<std::string> clashes(const SdrBytes &dump) {
    // The sensors hold pointers to these records, so the deque has to live until the clashes are
    // computed. The returned lines are strings of their own and may outlast it.
    std::deque<SdrRecord> stored;
    const auto sensors =
        simtool::build_sensors(simtool::parse_sdr_dump(dump), [&](const SdrRecord &r) {
            stored.push_back(r);
            return &stored.back();
        });
    return simtool::sensor_number_clashes(sensors);
}

SdrBytes temp(uint16_t id, uint8_t owner, uint8_t lun, uint8_t number, const char *name) {
    sim::SdrFields f = sdrsample::temperature(id, number, name, lun);
    f.owner_id = owner;
    return sim::full_sdr_bytes(f);
}

// Two supply sensors of a satellite controller.
SdrBytes satellite_supplies() {
    // A share count of 2 makes sensors 40 and 41 from one record, named PSU0 and PSU1. The clash
    // case uses 41, a number that appears nowhere in the record's bytes as a sensor number and
    // exists only after the shares are expanded.
    sim::SdrFields f = sdrsample::supplies(2, 40, 0x02);
    f.owner_id = 0x2C;
    return sim::compact_sdr_bytes(f);
}

}  // namespace

TEST(SensorNumberClashes, NamesEveryNumberHeldByMoreThanOneSensor) {
    struct Case {
        const char *name;
        SdrBytes dump;
        // How each expected line begins, in the order reported; an empty list means no clash.
        // Holders are listed in dump order with owner and LUN, which tell apart sensors of the
        // same number.
        std::vector<std::string> lines;
    } cases[] = {
        {"numbers of their own",
         sim::sdr_dump({temp(1, 0x20, 0, 1, "CPU0"), temp(2, 0x30, 0, 2, "NIC")}),
         {}},
        {"another controller",
         sim::sdr_dump({temp(1, 0x20, 0, 5, "CPU0"), temp(2, 0x30, 0, 5, "NIC")}),
         {"sensor number 5 (0x05) is held by 2 sensors: \"CPU0\" (owner 0x20, LUN 0), \"NIC\" "
          "(owner 0x30, LUN 0)"}},
        {"another LUN of the BMC",
         sim::sdr_dump({temp(1, 0x20, 0, 7, "CPU0"), temp(2, 0x20, 1, 7, "CPU1")}),
         {"sensor number 7 (0x07) is held by 2 sensors: \"CPU0\" (owner 0x20, LUN 0), \"CPU1\" "
          "(owner 0x20, LUN 1)"}},
        {"a shared record's later sensor",
         sim::sdr_dump({temp(1, 0x20, 0, 41, "CPU0"), satellite_supplies()}),
         {"sensor number 41 (0x29) is held by 2 sensors: \"CPU0\" (owner 0x20, LUN 0), \"PSU1\" "
          "(owner 0x2C, LUN 0)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> got = clashes(c.dump);
        // Has to stop the test on a mismatch, since the loop below indexes c.lines by the size of
        // got.
        ASSERT_EQ(got.size(), c.lines.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].rfind(c.lines[i], 0), 0u) << got[i];
            EXPECT_NE(got[i].find("the library keys sensors by number"), std::string::npos);
        }
    }
}

TEST(SensorNumberClashes, BundledPlatformHasNone) {
    const simtool::SdrRepository repository =
        simtool::load_sdr_file(std::string(IPMI_REDIS_SIM_PLATFORMS) + "/dual-socket-2u/sdr.bin");
    // Joins the records back into one dump so that the bundled file goes through the same helper
    // as the built cases.
    SdrBytes dump;
    for (const auto &r : repository.records)
        dump.insert(dump.end(), r.bytes.begin(), r.bytes.end());
    EXPECT_TRUE(clashes(dump).empty());
}

class SensorNumberClashRun : public testsupport::StoreTest {};

TEST_F(SensorNumberClashRun, RunWarnsBeforeItsFirstPass) {
    const std::string path = root().file("/clash.sdr");
    const SdrBytes dump = sim::sdr_dump({temp(1, 0x20, 0, 5, "CPU0"), temp(2, 0x30, 0, 5, "NIC")});
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the tool opens it. Binary mode keeps newline translation from altering
    // record bytes.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(dump.data()),
               static_cast<std::streamsize>(dump.size()));
    // One pass makes the run end by itself, so its exit code and error output can be checked.
    const tooltest::Result r = tooltest::run(
        {"run", "--sdr", path, "--root", root().path(), "--passes", "1", "--interval-ms", "10"});
    // A clash is a warning and not an error: the run still completes and exits with 0.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("ipmi-redis-sim: warning: sensor number 5 (0x05) is held by 2 sensors"),
              std::string::npos)
        << r.err;
}
