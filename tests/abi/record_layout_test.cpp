// SPDX-License-Identifier: Apache-2.0
// Layout of the records the library shares with the host, checked at compile
// time so a cross build for the BMC's 32-bit ARM fails rather than reading
// a host record at the wrong offsets, and the host's own records pinned field
// by field for both processors. PsuInfo is packed and filled by the
// host byte for byte; SdrRecord is the IPMI record itself; old_data_entry
// is exported data the host reads. None of them may depend on the word
// size, the alignment rules or the sign of char of the processor.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>

#include "ipmi_redis.h"
#include "ipmi_redis_host.h"

namespace {

static_assert(alignof(PsuInfo) == 1, "PsuInfo is packed");
static_assert(offsetof(PsuInfo, completion_code) == 0);
static_assert(offsetof(PsuInfo, psu_status) == 1);
static_assert(offsetof(PsuInfo, input_voltage) == 3);
static_assert(offsetof(PsuInfo, input_current) == 7);
static_assert(offsetof(PsuInfo, output_voltage) == 11);
static_assert(offsetof(PsuInfo, output_current) == 15);
static_assert(offsetof(PsuInfo, temperature_1) == 19);
static_assert(offsetof(PsuInfo, temperature_2) == 23);
static_assert(offsetof(PsuInfo, fan_speed_1) == 27);
static_assert(offsetof(PsuInfo, fan_speed_2) == 31);
static_assert(offsetof(PsuInfo, output_power) == 35);
static_assert(offsetof(PsuInfo, input_power) == 39);
static_assert(offsetof(PsuInfo, max_rated_output_power) == 43);
static_assert(offsetof(PsuInfo, manufacturer) == 47);
static_assert(offsetof(PsuInfo, model) == 111);
static_assert(offsetof(PsuInfo, serial_number) == 175);
static_assert(offsetof(PsuInfo, firmware_version) == 239);
static_assert(sizeof(PsuInfo) == 303, "no padding anywhere, none at the end");

static_assert(std::is_signed_v<decltype(PsuInfo::temperature_1)>);
static_assert(std::is_unsigned_v<decltype(PsuInfo::input_voltage)>);

static_assert(sizeof(SdrRecord) == IPMI_REDIS_SDR_MAX_BYTES);
static_assert(alignof(SdrRecord) == 1, "an SDR may sit at any byte of the host's repository");
static_assert(offsetof(SdrRecord, record_id) == 0);
static_assert(offsetof(SdrRecord, sdr_version) == 2);
static_assert(offsetof(SdrRecord, record_type) == 3);
static_assert(offsetof(SdrRecord, record_length) == 4);
static_assert(offsetof(SdrRecord, body) == 5);

static_assert(offsetof(old_data_entry, sensor_number) == 0);
static_assert(offsetof(old_data_entry, reading) == 2);
static_assert(offsetof(old_data_entry, severity) == 4);
static_assert(offsetof(old_data_entry, published_level) == 5);
static_assert(sizeof(old_data_entry) == 6, "the host indexes the exported tables");

static_assert(sizeof(ThreadMonitorHealth_T::thread_name) >= 12, "holds \"RedisDBTask\"");
static_assert(sizeof(env_chassis_name) == 100 && sizeof(env_systems_name) == 100);
static_assert(sizeof(int32_t) == 4 && CHAR_BIT == 8);

// ---- The host's own records, pinned field by field --------------------------
// The host is built apart from the library, against its own copy of
// ipmi_redis_host.h: a field that moves or changes size breaks every host
// already built, silently. Each row gives offset and size on x86_64 (the
// workstation) and on 32-bit ARM (the BMC), so a change of the header must
// change this table too.

struct Placement {
    std::size_t offset;
    std::size_t size;
};

struct FieldRow {
    const char *name;
    Placement actual;
    Placement x86_64;
    Placement armhf;
};

// clang-format off
// offset and size of T::f here, then as pinned for x86_64 and for armhf.
#define FIELD(T, f, x86_offset, x86_size, arm_offset, arm_size) \
    FieldRow{#T "::" #f, {offsetof(T, f), sizeof(T::f)}, {x86_offset, x86_size}, {arm_offset, arm_size}}

const FieldRow kHostFields[] = {
    //    record, field                               x86_64          armhf
    //                                           offset   size   offset   size
    FIELD(SensorRecord, sensor_number,               0,     1,     0,     1),
    FIELD(SensorRecord, raw_reading,                 2,     2,     2,     2),
    FIELD(SensorRecord, state_mask,                  4,     2,     4,     2),
    FIELD(SensorRecord, sensor_type,                 6,     1,     6,     1),
    FIELD(SensorRecord, event_reading_type,          7,     1,     7,     1),
    FIELD(SensorRecord, record_flags,                8,     1,     8,     1),
    FIELD(SensorRecord, sensor_units_1,              9,     1,     9,     1),
    FIELD(SensorRecord, base_unit,                  10,     1,    10,     1),
    FIELD(SensorRecord, m_lsb,                      11,     1,    11,     1),
    FIELD(SensorRecord, m_msb_tolerance,            12,     1,    12,     1),
    FIELD(SensorRecord, b_lsb,                      13,     1,    13,     1),
    FIELD(SensorRecord, b_msb_accuracy,             14,     1,    14,     1),
    FIELD(SensorRecord, r_b_exponents,              15,     1,    15,     1),
    FIELD(SensorRecord, reading_status,             16,     1,    16,     1),
    FIELD(SensorRecord, severity,                   17,     1,    17,     1),
    FIELD(SensorRecord, power_on_delay,             18,     1,    18,     1),
    FIELD(SensorRecord, sys_reset_delay,            19,     1,    19,     1),
    FIELD(SensorRecord, sensor_qualifier,           20,     1,    20,     1),
    FIELD(SensorRecord, entity_id,                  21,     1,    21,     1),
    FIELD(SensorRecord, sdr_ref,                    24,     8,    24,     4),
    FIELD(BMCInfo_T, sensor_table_1,                 0, 16384,     0, 14336),
    FIELD(BMCInfo_T, sensor_table_2,             16384, 16384, 14336, 14336),
    FIELD(BMCInfo_T, sensor_monitoring,          32768,     1, 28672,     1),
    FIELD(BMCInfo_T, sdr_mutex,                  32776,    40, 28676,    24),
    FIELD(BMCInfo_T, identify_interval,          32816,     4, 28700,     4),
    FIELD(BMCInfo_T, identify_force_on,          32820,     1, 28704,     1),
    FIELD(BMCInfo_T, sensor_list_count,          32822,     2, 28706,     2),
    FIELD(BMCInfo_T, sensor_list,                32824,  1024, 28708,  1024),
    FIELD(BMCInfo_T, sensor_list_tag,            33848,   512, 29732,   512),
    FIELD(BMCInfo_T, dcmi_min_power,             34360,     2, 30244,     2),
    FIELD(BMCInfo_T, dcmi_max_power,             34362,     2, 30246,     2),
    FIELD(BMCInfo_T, dcmi_avg_power,             34364,     2, 30248,     2),
    FIELD(BMCInfo_T, instance_tag,               34366,     1, 30250,     1),
    FIELD(BMCInfo_T, sensor_mutex,               34368,    40, 30252,    24),
    FIELD(ThreadMonitorHealth_T, host_reserved,      0,    16,     0,    16),
    FIELD(ThreadMonitorHealth_T, monitored,         16,     1,    16,     1),
    FIELD(ThreadMonitorHealth_T, instance,          20,     4,    20,     4),
    FIELD(ThreadMonitorHealth_T, thread_name,       24,    16,    24,    16),
    FIELD(CoreFeatures_T, thread_monitor_switch,     0,     4,     0,     4),
};
// clang-format on
#undef FIELD

struct Shape {
    std::size_t size;
    std::size_t align;
};

struct RecordRow {
    const char *name;
    Shape actual;
    Shape x86_64;
    Shape armhf;
};

// clang-format off
#define RECORD(T, x86_size, x86_align, arm_size, arm_align) \
    RecordRow{#T, {sizeof(T), alignof(T)}, {x86_size, x86_align}, {arm_size, arm_align}}

const RecordRow kHostRecords[] = {
    //     record                  x86_64       armhf
    //                           size  align  size  align
    RECORD(SensorRecord,              32, 8,    28, 4),
    RECORD(BMCInfo_T,              34408, 8, 30276, 4),
    RECORD(ThreadMonitorHealth_T,     40, 4,    40, 4),
    RECORD(CoreFeatures_T,             4, 4,     4, 4),
};
// clang-format on
#undef RECORD

#if defined(__x86_64__)
constexpr const char *kProcessor = "x86_64";
constexpr Placement FieldRow::*kPinnedField = &FieldRow::x86_64;
constexpr Shape RecordRow::*kPinnedRecord = &RecordRow::x86_64;
#elif defined(__arm__) && defined(__ARM_PCS_VFP)
constexpr const char *kProcessor = "armhf";
constexpr Placement FieldRow::*kPinnedField = &FieldRow::armhf;
constexpr Shape RecordRow::*kPinnedRecord = &RecordRow::armhf;
#else
constexpr const char *kProcessor = nullptr;
constexpr Placement FieldRow::*kPinnedField = nullptr;
constexpr Shape RecordRow::*kPinnedRecord = nullptr;
#endif

}  // namespace

TEST(RecordLayout, HostRecordFieldsSitWhereTheyArePinned) {
    if (kProcessor == nullptr) GTEST_SKIP() << "no layout is pinned for this processor";
    for (const FieldRow &row : kHostFields) {
        SCOPED_TRACE(std::string(row.name) + " on " + kProcessor);
        EXPECT_EQ(row.actual.offset, (row.*kPinnedField).offset);
        EXPECT_EQ(row.actual.size, (row.*kPinnedField).size);
    }
    for (const RecordRow &row : kHostRecords) {
        SCOPED_TRACE(std::string(row.name) + " on " + kProcessor);
        EXPECT_EQ(row.actual.size, (row.*kPinnedRecord).size);
        EXPECT_EQ(row.actual.align, (row.*kPinnedRecord).align);
    }
}

// The static_asserts above are the test; this case names the file in the
// suite's output and checks one field through raw bytes, the way the host
// hands the record over.
TEST(RecordLayout, PsuInfoFieldsSitAtTheirPackedOffsets) {
    unsigned char bytes[sizeof(PsuInfo)] = {};
    bytes[1] = 0x40;  // psu_status low byte: the supply is off
    bytes[47] = 'M';  // first byte of manufacturer
    PsuInfo info;
    static_assert(sizeof info == sizeof bytes);
    std::memcpy(&info, bytes, sizeof info);
    EXPECT_EQ(info.psu_status & 0x40, 0x40);
    EXPECT_EQ(info.manufacturer[0], 'M');
}
