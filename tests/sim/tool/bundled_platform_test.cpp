// SPDX-License-Identifier: Apache-2.0
// The bundled sample platform: its SDR dump loads into the sensors its
// source describes, its scenario fits it, and the dump is what sdrcomp
// makes of the source today.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>

#include "input/platform_sensors.h"
#include "input/scenario.h"
#include "input/sdr_repository.h"
#include "input/sensor_settings.h"
#include "ipmi_sim_fixture.h"

namespace {

// Checks the sample platform's files against each other. One test loads the binary dump, builds
// sensors from it and matches them with the scenario; the other two run sdrcomp on the source,
// comparing the result with the stored dump byte by byte or, with names packed, sensor by sensor.
// Records pass from the repository through build_sensors, which hands them to a callback that
// stores them and returns their address. The sdrcomp tests are skipped where that program is
// absent.
const std::string kDir = std::string(IPMI_REDIS_SIM_PLATFORMS) + "/dual-socket-2u";

// Binary mode keeps every byte as stored. A file that cannot be opened gives an empty vector, not
// an error.
std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

}  // namespace

TEST(BundledPlatform, LoadsWithItsScenario) {
    const simtool::SdrRepository repository = simtool::load_sdr_file(kDir + "/sdr.bin");
    std::map<uint8_t, int> types;
    for (const auto &r : repository.records) ++types[r.type()];
    EXPECT_EQ(types[0x01], 27);
    EXPECT_EQ(types[0x02], 6);
    EXPECT_EQ(types[0x03], 1);
    EXPECT_EQ(types[0x11], 1);

    // A deque, because push_back leaves the addresses of earlier elements valid; a vector could
    // move them when it grows and leave the returned pointers dangling.
    std::deque<SdrRecord> stored;
    const auto sensors = simtool::build_sensors(repository, [&](const SdrRecord &r) {
        stored.push_back(r);
        return &stored.back();
    });
    // More sensors than the 35 records counted above, so a record can yield more than one sensor.
    ASSERT_EQ(sensors.size(), 38u);
    std::map<std::string, const simtool::PlatformSensor *> by_name;
    // The map points into sensors, which must stay alive and unchanged while it is used.
    for (const auto &s : sensors) by_name[s.name] = &s;
    for (const char *name :
         {"CPU0 Temp", "FAN6", "P12V", "PSU1 In Power", "CPU Power", "PSU Status 1", "PSU Status 2",
          "CPU Status A", "CPU Status B", "DIMM A", "DIMM D", "Chassis Intru", "Drive Present"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(by_name.count(name), 1u);
    }
    // at() throws on a missing name, where operator[] would insert a null pointer to be
    // dereferenced.
    const SensorRecord &pch = by_name.at("PCH Temp")->record;
    EXPECT_EQ(pch.sensor_qualifier, 1) << "on LUN 1";
    const SensorRecord &p1v05 = by_name.at("P1V05 PCH")->record;
    EXPECT_EQ(p1v05.sensor_type, 2);
    EXPECT_EQ(p1v05.m_lsb, 5);
    EXPECT_EQ(p1v05.b_lsb, 50);
    // The high nibble 0xD is -3 in 4-bit two's complement. With M 5 and B 50, raw 200 reads (5*200
    // + 50) / 1000 = 1.05.
    EXPECT_EQ(p1v05.r_b_exponents, 0xD0);  // R -3, B 0
    const SensorRecord &ambient = by_name.at("Ambient Temp")->record;
    EXPECT_EQ(ambient.sensor_units_1 >> 6, 2) << "two's complement";
    const SensorRecord &cpu_power = by_name.at("CPU Power")->record;
    EXPECT_EQ(cpu_power.sensor_type, 11);
    EXPECT_EQ(cpu_power.base_unit, 6);
    EXPECT_EQ(by_name.at("PSU Status 2")->record.sensor_number, 0x51);
    EXPECT_EQ(by_name.at("PSU Status 2")->record.state_mask, 0x000F);

    const simtool::Scenario scenario = simtool::load_scenario_file(kDir + "/scenario.json");
    EXPECT_NO_THROW(simtool::check_sensor_refs(scenario, sensors));
    // Complements the reference check: if each scenario entry names a different known sensor,
    // equal counts leave no sensor without one.
    EXPECT_EQ(scenario.sensors.size(), sensors.size()) << "every sensor has a reading";
}

TEST(BundledPlatform, DumpIsWhatTheSourceCompilesTo) {
    if (!simtest::have_program("sdrcomp")) GTEST_SKIP() << "no sdrcomp";
    // A writable array, since mkdtemp replaces the XXXXXX in place.
    char dir[] = "/tmp/simtool-sdrcomp-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string out = std::string(dir) + "/sdr.bin";
    // The -8 matters: without it sdrcomp packs uppercase names as 6-bit ASCII and the bytes would
    // differ.
    const std::string command = "sdrcomp -r -8 -o " + out + " " + kDir + "/platform.sdrs";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_file(out), read_file(kDir + "/sdr.bin"))
        << "sdr.bin is stale: run sim/platforms/regenerate";
    std::remove(out.c_str());
    // rmdir removes only an empty directory, so the file has to go first.
    rmdir(dir);
}

TEST(BundledPlatform, SixBitPackedNamesLoadAsTheirText) {
    // Without -8, sdrcomp packs the all-uppercase ID strings (FAN1, P12V,
    // CPU0 VCORE, ...) as 6-bit ASCII, the way many BMC repositories hold
    // them.
    if (!simtest::have_program("sdrcomp")) GTEST_SKIP() << "no sdrcomp";
    char dir[] = "/tmp/simtool-sdrcomp-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string out = std::string(dir) + "/sdr.bin";
    ASSERT_EQ(std::system(("sdrcomp -r -o " + out + " " + kDir + "/platform.sdrs").c_str()), 0);
    // Loaded into memory before the temporary file is deleted below.
    const simtool::SdrRepository packed = simtool::load_sdr_file(out);
    std::remove(out.c_str());
    rmdir(dir);
    const simtool::SdrRepository plain = simtool::load_sdr_file(kDir + "/sdr.bin");

    std::deque<SdrRecord> stored;
    auto sink = [&](const SdrRecord &r) {
        stored.push_back(r);
        return &stored.back();
    };
    const auto packed_sensors = simtool::build_sensors(packed, sink);
    const auto plain_sensors = simtool::build_sensors(plain, sink);
    // The loop pairs sensors by index, so equal sizes must be certain before it starts.
    ASSERT_EQ(packed_sensors.size(), plain_sensors.size());
    int six_bit = 0;
    for (std::size_t i = 0; i < plain_sensors.size(); ++i) {
        SCOPED_TRACE(plain_sensors[i].name);
        EXPECT_EQ(packed_sensors[i].name, plain_sensors[i].name);
        const SdrRecord *sdr = packed_sensors[i].record.sdr_ref;
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(sdr);
        // Offset of the ID string's type and length byte: 47 in a full record, 31 in a compact
        // one.
        const std::size_t code_at = bytes[3] == 0x01 ? 47 : 31;
        // The top two bits give the encoding: 2 is packed 6-bit, as in 0x84, and 3 is 8-bit text,
        // as in 0xC4.
        if (bytes[code_at] >> 6 == 2) ++six_bit;
    }
    // Equal names alone would also pass if nothing had been packed; this count shows that the
    // unpacking was exercised.
    EXPECT_GE(six_bit, 10) << "the source has that many all-uppercase names";
}
