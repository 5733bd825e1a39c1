// SPDX-License-Identifier: Apache-2.0
// The simulated host lays SDRs out at the IPMI offsets, so the library is
// tested against records shaped as a real BMC's.
#include "sdr_builder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const uint8_t *bytes(const SdrRecord &sdr) {
    return reinterpret_cast<const uint8_t *>(&sdr);
}

}  // namespace

TEST(SdrBuilder, FullRecordFieldsSitAtTheirOffsets) {
    sim::SdrFields f;
    f.record_id = 0x1234;
    f.sensor_number = 9;
    f.linearization = 0x07;
    f.min_reading = 0x05;
    f.max_reading = 0xFA;
    f.m = -2;
    f.b = 300;
    f.r_exponent = -3;
    f.b_exponent = 2;
    f.id = "CPU0 Temp";
    const SdrRecord sdr = sim::full_sdr(f);
    const uint8_t *b = bytes(sdr);
    EXPECT_EQ(b[0], 0x34);
    EXPECT_EQ(b[1], 0x12);
    EXPECT_EQ(b[3], 1);
    EXPECT_EQ(b[4], 43 + 9);
    EXPECT_EQ(b[7], 9);
    EXPECT_EQ(b[23], 0x07);
    EXPECT_EQ(b[24], 0xFE);  // M = -2: 0x3FE
    EXPECT_EQ(b[25], 0xC0);
    EXPECT_EQ(b[26], 0x2C);  // B = 300: 0x12C
    EXPECT_EQ(b[27], 0x40);
    EXPECT_EQ(b[29], 0xD2);
    EXPECT_EQ(b[34], 0xFA);
    EXPECT_EQ(b[35], 0x05);
    EXPECT_EQ(b[47], 0xC0 | 9);
    EXPECT_EQ(std::memcmp(b + 48, "CPU0 Temp", 9), 0);

    const SensorRecord record = sim::sensor_record(f, nullptr);
    EXPECT_EQ(record.m_lsb, 0xFE);
    EXPECT_EQ(record.m_msb_tolerance, 0xC0);
    EXPECT_EQ(record.r_b_exponents, 0xD2);
    EXPECT_EQ(record.reading_status, 0x40);
}

TEST(SdrBuilder, CompactRecordAndDeliberatelyWrongCodes) {
    sim::SdrFields f;
    f.id = "PS1 Status";
    SdrRecord sdr = sim::compact_sdr(f);
    EXPECT_EQ(bytes(sdr)[3], 2);
    EXPECT_EQ(bytes(sdr)[4], 27 + 10);
    EXPECT_EQ(bytes(sdr)[31], 0xC0 | 10);
    EXPECT_EQ(std::memcmp(bytes(sdr) + 32, "PS1 Status", 10), 0);

    f.id = std::string(40, 'x');  // longer than the record holds: cut at byte 63
    f.id_code = 0xDF;
    f.record_length = 0xFF;
    sdr = sim::full_sdr(f);
    EXPECT_EQ(bytes(sdr)[47], 0xDF);
    EXPECT_EQ(bytes(sdr)[4], 0xFF);
    EXPECT_EQ(bytes(sdr)[63], 'x');
}
