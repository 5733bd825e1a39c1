// Layout of the records the library shares with the host, checked at compile
// time so a cross build for the BMC's 32-bit ARM fails rather than reading
// a host record at the wrong offsets. PsuInfo is packed and filled by the
// host byte for byte; SdrRecord is the IPMI record itself; old_data_entry
// is exported data the host reads. None of them may depend on the word
// size, the alignment rules or the sign of char of the processor.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>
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

}  // namespace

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
