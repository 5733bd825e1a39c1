// SPDX-License-Identifier: Apache-2.0
// The SDR dump parser and the SensorRecords built from the records: a good
// repository gives the host's sensors field by field; a broken dump is
// refused with the byte offset of the record at fault.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "input/platform_sensors.h"
#include "input/sdr_repository.h"
#include "sdr_builder.h"
#include "sdr_samples.h"

using sim::SdrBytes;
using sim::SdrFields;
using simtool::PlatformSensor;

namespace {

// Keeps the SDRs the way the host does, at stable addresses.
struct Sink {
    // A deque's push_back leaves earlier elements where they are, so the pointers fn() hands out
    // stay valid as more records arrive; a vector would move its elements when it grows. The Sink
    // must outlive the callback, which captures this, and the sensors built with it, whose sdr_ref
    // points into it.
    std::deque<SdrRecord> stored;
    simtool::SdrSink fn() {
        return [this](const SdrRecord &r) {
            stored.push_back(r);
            return &stored.back();
        };
    }
};

}  // namespace

TEST(SdrDump, FullAndCompactRecordsBecomeTheHostsSensors) {
    SdrFields temp;
    temp.record_id = 0x0101;
    temp.owner_lun = 0x12;  // channel 1, LUN 2
    temp.sensor_number = 12;
    temp.entity_id = 65;
    temp.sensor_units_1 = 0x80;
    temp.base_unit = 1;
    temp.linearization = 0;
    // M and B are ten bits wide and each is split over two record bytes. 0x32A gives 0x2A, and its
    // upper two bits sit above the six-bit tolerance: 3 << 6 | 3 = 0xC3. B at 0x110 likewise gives
    // 0x10, then 1 << 6 | 1 = 0x41 with the accuracy.
    temp.m = 0x32A;
    temp.tolerance = 3;
    temp.b = 0x110;
    temp.accuracy = 1;
    temp.accuracy_exponent = 1;
    temp.sensor_direction = 1;  // input
    temp.r_exponent = -2;
    temp.b_exponent = 1;
    temp.id = "Inlet Temp";
    SdrFields shared = sdrsample::supplies();
    shared.record_id = 0x0102;
    shared.sensor_number = 40;
    shared.entity_id = 19;
    shared.reading_mask = 0x803F;  // bit 15 is reserved, not a state
    shared.sharing_1 = 0x03;       // three sensors, numeric modifier
    shared.sharing_2 = 0x01;       // starting at 1
    SdrFields lettered = sdrsample::supplies();
    lettered.record_id = 0x0103;
    lettered.sensor_number = 50;
    lettered.sensor_type = 7;
    // In bits this is 01 for the direction, 01 for the modifier type and 0010 for the count. The
    // nonzero direction bits check that the count is masked out of the byte and not read from all
    // of it.
    lettered.sharing_1 = 0x52;  // output direction, alpha modifier, two sensors
    lettered.sharing_2 = 0x00;
    lettered.id = "CPU";
    // Records of types 0x03, 0x11 and 0xC0 stand between the sensor records: each must be kept as
    // a record, yet yield no sensor and leave the order of the real ones alone.
    const SdrBytes dump =
        sim::sdr_dump({sim::full_sdr_bytes(temp), sim::other_sdr_bytes(0x0200, 0x03, 17),
                       sim::compact_sdr_bytes(shared), sim::other_sdr_bytes(0x0201, 0x11, 11),
                       sim::compact_sdr_bytes(lettered), sim::other_sdr_bytes(0x0202, 0xC0, 8)});

    const simtool::SdrRepository repository = simtool::parse_sdr_dump(dump);
    ASSERT_EQ(repository.records.size(), 6u);
    EXPECT_EQ(repository.records[1].type(), 0x03);
    // Offsets count from the start of the dump, so the second record begins where the first one's
    // bytes end.
    EXPECT_EQ(repository.records[1].offset, sim::full_sdr_bytes(temp).size());
    EXPECT_EQ(repository.records[5].type(), 0xC0);

    Sink sink;
    const std::vector<PlatformSensor> sensors = simtool::build_sensors(repository, sink.fn());
    EXPECT_EQ(sink.stored.size(), 6u) << "every record is where GetSDRRec finds it";
    // Equal to the record count by chance: one sensor from the full record, three from the first
    // compact record and two from the second. The indexes below follow that order: 0, 1 to 3, 4 to
    // 5.
    ASSERT_EQ(sensors.size(), 6u);

    const SensorRecord &t = sensors[0].record;
    EXPECT_EQ(t.sensor_number, 12);
    // The qualifier is the LUN, the low two bits of owner_lun 0x12; the channel in the upper half
    // must not leak into it.
    EXPECT_EQ(t.sensor_qualifier, 2);
    EXPECT_EQ(t.entity_id, 65);
    EXPECT_EQ(t.sensor_type, 1);
    EXPECT_EQ(t.event_reading_type, 1);
    EXPECT_EQ(t.sensor_units_1, 0x80);
    EXPECT_EQ(t.base_unit, 1);
    EXPECT_EQ(t.m_lsb, 0x2A);
    EXPECT_EQ(t.m_msb_tolerance, 0xC3);
    EXPECT_EQ(t.b_lsb, 0x10);
    EXPECT_EQ(t.b_msb_accuracy, 0x41);
    // Two signed four-bit exponents share the byte: -2 is 0xE in the upper half, and 1 fills the
    // lower half.
    EXPECT_EQ(t.r_b_exponents, 0xE1);
    EXPECT_EQ(t.state_mask, 0);
    EXPECT_EQ(t.reading_status, simtool::kDefaultReadingStatus);
    EXPECT_EQ(t.record_flags, 0);
    ASSERT_NE(t.sdr_ref, nullptr);
    const SdrBytes temp_bytes = sim::full_sdr_bytes(temp);
    // The whole record is compared, header included, since the host reads the SDR as raw bytes
    // through this pointer.
    EXPECT_EQ(std::memcmp(t.sdr_ref, temp_bytes.data(), temp_bytes.size()), 0);
    EXPECT_EQ(sensors[0].name, "Inlet Temp");
    EXPECT_EQ(sensors[0].record_id, 0x0101);

    const char *shared_names[] = {"PSU1", "PSU2", "PSU3"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const PlatformSensor &s = sensors[1 + i];
        // Each share adds its index to the record's sensor number and to the modifier offset, so
        // the second one is sensor 41 and is named from 1 + 1, "PSU2".
        EXPECT_EQ(s.record.sensor_number, 40 + i);
        EXPECT_EQ(s.record.sensor_type, 8);
        EXPECT_EQ(s.record.event_reading_type, 0x6F);
        EXPECT_EQ(s.record.entity_id, 19);
        EXPECT_EQ(s.record.state_mask, 0x003F);
        EXPECT_EQ(s.record.m_lsb, 0);
        EXPECT_EQ(s.name, shared_names[i]);
        EXPECT_EQ(s.record.sdr_ref, sensors[1].record.sdr_ref) << "one SDR for all shares";
        EXPECT_EQ(s.record.sdr_ref->record_type, 0x02);
    }
    EXPECT_EQ(sensors[4].name, "CPUA");
    EXPECT_EQ(sensors[5].name, "CPUB");
    EXPECT_EQ(sensors[5].record.sensor_number, 51);
}

TEST(SdrDump, IdStringEncodings) {
    // The type/length byte counts characters: a 6-bit packed character takes
    // three quarters of a byte, a BCD-plus one half.
    struct Case {
        // The top two bits pick the encoding (0x40, 0x80 or 0xC0 here) and the low bits the
        // character count. Sizes round up to whole bytes: three packed characters are 18 bits and
        // still take three bytes, and three BCD-plus characters take two, the spare half byte
        // being ignored.
        uint8_t type_length;
        // Built with an explicit length where needed, because a plain literal would end at its
        // first NUL. The padded "FAN" case depends on this: its two trailing NULs count in the
        // length but must not reach the name.
        std::string bytes;
        const char *text;
    } cases[] = {
        {0x80 | 4, std::string("\x23\x5C\x43", 3), "CPU0"},
        {0x80 | 3, std::string("\x23\x5C\x03", 3), "CPU"},
        {0x80 | 10, std::string("\x23\x5C\x43\x80\x3D\xBE\x72\x09", 8), "CPU0 VCORE"},
        {0x80 | 0, "", ""},
        {0x40 | 4, std::string("\x12\x3D", 2), "123:"},
        {0x40 | 3, std::string("\x12\x3D", 2), "123"},
        {0xC0 | 5, std::string("FAN\0\0", 5), "FAN"},
        {0xC0 | 4, "FAN1", "FAN1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        SdrBytes record = sim::full_sdr_bytes(sdrsample::temperature(1, 1, c.bytes));
        // The builder stores the ID as plain bytes with a type/length of its own. Overwriting that
        // byte, at 47 in a full record and 31 in a compact one, turns the same bytes into the
        // case's encoding without changing the record length.
        record[47] = c.type_length;
        EXPECT_EQ(simtool::sdr_id_string(simtool::RawSdr{0, record}), c.text);
        SdrFields compact_fields = sdrsample::supplies();
        compact_fields.id = c.bytes;
        SdrBytes compact_record = sim::compact_sdr_bytes(compact_fields);
        compact_record[31] = c.type_length;
        const simtool::SdrRepository repository =
            simtool::parse_sdr_dump(sim::sdr_dump({record, compact_record}));
        Sink sink;
        const std::vector<PlatformSensor> sensors = simtool::build_sensors(repository, sink.fn());
        // The default supplies() record has a share count of 0, which still means one sensor, and
        // its name gets no modifier; that is why both names can be compared with the same text.
        ASSERT_EQ(sensors.size(), 2u);
        EXPECT_EQ(sensors[0].name, c.text);
        EXPECT_EQ(sensors[1].name, c.text);
        EXPECT_EQ(std::memcmp(sensors[0].record.sdr_ref, record.data(), record.size()), 0)
            << "the host keeps the record's own bytes";
    }

    EXPECT_EQ(simtool::instance_modifier(false, 7), "7");
    EXPECT_EQ(simtool::instance_modifier(true, 0), "A");
    EXPECT_EQ(simtool::instance_modifier(true, 25), "Z");
    EXPECT_EQ(simtool::instance_modifier(true, 27), "BB");
}

TEST(SdrDump, BrokenDumpsAreRefusedWithTheOffsetOfTheFault) {
    auto temp = [](uint16_t record_id, uint8_t number, const char *id) {
        return sim::full_sdr_bytes(sdrsample::temperature(record_id, number, id));
    };
    const SdrBytes good = sim::full_sdr_bytes(sdrsample::temperature());
    const std::size_t at = good.size();  // where the second record starts
    SdrBytes too_long_for_file = sim::sdr_dump({good, temp(2, 1, "Temp")});
    // Byte 4 of a record header is the length of what follows it. One more than the truth makes
    // the last record claim a byte the dump does not have.
    too_long_for_file[at + 4] += 1;
    SdrBytes short_full = sim::other_sdr_bytes(2, 0x01, 30);
    // sdr_dump() serves here to append one byte. Sixteen characters already fill a full record to
    // its 64 bytes, so this makes 65; the length byte is raised to match, or the extra byte would
    // be taken for the start of another record.
    SdrBytes long_full = sim::sdr_dump({temp(2, 1, "0123456789ABCDEF"), SdrBytes{0}});
    long_full[4] += 1;
    SdrFields long_compact_fields = sdrsample::supplies();
    long_compact_fields.id = "0123456789ABCDEF";
    SdrBytes long_compact = sim::compact_sdr_bytes(long_compact_fields);
    long_compact.push_back(0);
    long_compact[4] += 1;
    SdrBytes id_past_end = temp(2, 1, "Temp");
    id_past_end[47] = 0xC0 | 9;  // "Temp" holds four bytes
    SdrBytes packed_past_end = temp(3, 21, "1234567");
    // Ten characters of six bits are 60 bits, so eight bytes, one more than the seven stored.
    // Reading the count as bytes would give a wrong figure in the message.
    packed_past_end[47] = 0x80 | 10;  // ten packed characters take eight bytes
    SdrBytes bcd_past_end = temp(3, 22, "12");
    // Five half-byte characters round up to three bytes, while the record holds two.
    bcd_past_end[47] = 0x40 | 5;
    // The last number is 250 + 7 - 1 = 256, which no longer fits the one-byte sensor number.
    const SdrBytes share_wraps =
        sim::compact_sdr_bytes(sdrsample::supplies(7, 250, 0x07));  // 250..256

    struct Case {
        const char *name;
        SdrBytes dump;
        // Where the faulty record starts, not the bad byte inside it: a wrong type/length at byte
        // 47 of the second record is still reported at that record's first byte.
        std::size_t offset;
        const char *message;
        // Null skips the check, as in the case with one byte left, where the two-byte ID cannot be
        // read.
        const char *record = nullptr;  // the record ID the message names
    } cases[] = {
        {"empty file", {}, 0, "no records"},
        {"truncated header", sim::sdr_dump({good, SdrBytes{2, 0, 0x51}}), at, "truncated record",
         "record ID 0x0002"},
        {"truncated inside the record ID", sim::sdr_dump({good, SdrBytes{2}}), at,
         "truncated record: 1 bytes left"},
        {"length past the end", too_long_for_file, at, "runs past the end of the dump",
         "record ID 0x0002"},
        {"unknown type", sim::sdr_dump({good, sim::other_sdr_bytes(2, 0x05, 4)}), at,
         "unknown record type 0x05", "record ID 0x0002"},
        {"unknown type 0xFF", sim::other_sdr_bytes(2, 0xFF, 0), 0, "unknown record type 0xFF"},
        {"full record too short", sim::sdr_dump({good, short_full}), at, "too short"},
        {"full record too long", sim::sdr_dump({good, long_full}), at,
         "sensor 1 (owner 0x20, LUN 0): full sensor record of 65 bytes is too long (at most 64)",
         "record ID 0x0002"},
        {"compact record too long", long_compact, 0, "too long (at most 48)"},
        {"ID string past its record", sim::sdr_dump({good, id_past_end}), at,
         "sensor 1 (owner 0x20, LUN 0): 8-bit ASCII ID string of 9 characters needs 9 bytes; its "
         "full sensor record holds 4",
         "record ID 0x0002"},
        {"6-bit ID string past its record", sim::sdr_dump({good, packed_past_end}), at,
         "sensor 21 (owner 0x20, LUN 0): 6-bit packed ASCII ID string of 10 characters needs 8 "
         "bytes; its full sensor record holds 7",
         "record ID 0x0003"},
        {"BCD-plus ID string past its record", bcd_past_end, 0,
         "sensor 22 (owner 0x20, LUN 0): BCD-plus ID string of 5 characters needs 3 bytes"},
        {"share count past sensor 255", share_wraps, 0,
         "sensor 250 (owner 0x20, LUN 0): share count 7 numbers sensors 250..256, past sensor "
         "number 255",
         "record ID 0x0007"},
        {"duplicate record ID", sim::sdr_dump({good, good}), at, "duplicate record ID 0x0001"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            simtool::parse_sdr_dump(c.dump);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const simtool::SdrFormatError &error) {
            EXPECT_EQ(error.offset(), c.offset);
            const std::string what = error.what();
            // The colon ends the number, so an expected offset of 5 would not match a reported 52.
            EXPECT_NE(what.find("byte offset " + std::to_string(c.offset) + ":"), std::string::npos)
                << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
            if (c.record != nullptr) {
                // rfind with position 0 can match at the start alone, so the message has to open
                // with the record ID.
                EXPECT_EQ(what.rfind(std::string(c.record) + " at byte offset", 0), 0u) << what;
            }
        }
    }
}

TEST(SdrDump, DamagedDumpsParseOrAreRefusedNeverWorse) {
    // Byte flips and cuts of a real dump: each either loads completely or is
    // refused with an offset inside the file (the sanitizer build checks the
    // rest).
    const simtool::SdrRepository good =
        simtool::load_sdr_file(std::string(IPMI_REDIS_SIM_PLATFORMS) + "/dual-socket-2u/sdr.bin");
    SdrBytes dump;
    for (const auto &r : good.records) dump.insert(dump.end(), r.bytes.begin(), r.bytes.end());
    // A fixed seed repeats the same damage on each run, so a failing round can be reproduced. The
    // generator relies on unsigned arithmetic wrapping modulo 2^32.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        SdrBytes damaged = dump;
        for (int flips = 1 + next() % 4; flips > 0; --flips) {
            damaged[next() % damaged.size()] = static_cast<uint8_t>(next() >> 8);
        }
        // The new size runs from 0 to one less than the old, so a cut may leave an empty dump.
        if (next() % 4 == 0) damaged.resize(next() % damaged.size());
        try {
            Sink sink;
            // Both steps are inside the try, as either may refuse. An exception of another type is
            // not caught and fails the test.
            simtool::build_sensors(simtool::parse_sdr_dump(damaged), sink.fn());
        } catch (const simtool::SdrFormatError &error) {
            ++refused;
            // Equality must be allowed: an empty dump is refused at offset 0 with size 0.
            EXPECT_LE(error.offset(), damaged.size());
        }
    }
    // Without this the loop would also pass if no damage were ever noticed.
    EXPECT_GT(refused, 0);
}
