// SPDX-License-Identifier: Apache-2.0
// Fuzz target: reading a sensor data record the host hands out. The input
// fills one 64-byte SdrRecord (short inputs are zero-padded, longer ones
// cut); the name of its ID string is read as the record's own type says, and
// as a full and as a compact record. Each name must be what a plain reading
// of the rules gives: length code at most 16 and a non-zero first byte, as
// many bytes as the record length leaves after the fixed fields but at most
// 16, ending early at a zero byte, never a byte past the record. The record
// ID and the conversion bytes must be the bytes at their offsets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ipmi_redis_host.h"
#include "publisher/sdr_view.h"

namespace {

namespace publisher = ipmi_redis::publisher;

constexpr std::size_t kRecordBytes = sizeof(SdrRecord);
static_assert(kRecordBytes == 64, "an SDR is read as 64 bytes");

// The name as the rules give it, straight from the bytes.
std::string expected_name(const uint8_t (&bytes)[kRecordBytes], uint8_t type) {
    std::size_t code = 0;
    std::size_t fixed = 0;  // bytes after the 5-byte header that precede the ID string
    if (type == 1) {
        code = 47;
        fixed = 43;
    } else if (type == 2) {
        code = 31;
        fixed = 27;
    } else {
        return {};
    }
    const std::size_t start = code + 1;
    if ((bytes[code] & 0x1F) > 16 || bytes[start] == 0) return {};
    const std::size_t length = bytes[4];
    std::size_t count = length > fixed ? length - fixed : 0;
    if (count > 16) count = 16;
    std::string name;
    for (std::size_t i = 0; i < count && start + i < kRecordBytes && bytes[start + i] != 0; ++i) {
        name.push_back(static_cast<char>(bytes[start + i]));
    }
    return name;
}

void check_name(const SdrRecord &record, const uint8_t (&bytes)[kRecordBytes], uint8_t type) {
    // Bytes after the name's terminator must stay as they were.
    constexpr char kUntouched = '\x5a';
    char buffer[sizeof(publisher::SdrName) + 8];
    std::memset(buffer, kUntouched, sizeof buffer);
    auto &name = *reinterpret_cast<publisher::SdrName *>(buffer);
    const bool taken = publisher::sdr_id_name(record, type, name);

    const std::size_t length = strnlen(name, sizeof name);
    if (length > publisher::kSdrNameMax) std::abort();  // no terminator inside the buffer
    for (std::size_t i = sizeof name; i < sizeof buffer; ++i) {
        if (buffer[i] != kUntouched) std::abort();
    }
    const std::string expected = expected_name(bytes, type);
    if (std::string(name, length) != expected) std::abort();
    if (taken != !expected.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    uint8_t bytes[kRecordBytes] = {};
    std::memcpy(bytes, data, size < kRecordBytes ? size : kRecordBytes);
    // The record lives on the heap at its exact size, so that AddressSanitizer
    // sees any read past its 64 bytes.
    auto *record = static_cast<SdrRecord *>(std::malloc(sizeof(SdrRecord)));
    std::memcpy(record, bytes, sizeof bytes);

    if (publisher::record_id(*record) != (bytes[0] | bytes[1] << 8)) std::abort();
    const publisher::SdrConversionBytes conversion = publisher::conversion_bytes(*record);
    if (conversion.linearization != bytes[23] || conversion.max_reading != bytes[34] ||
        conversion.min_reading != bytes[35]) {
        std::abort();
    }
    for (std::size_t offset = 0; offset < kRecordBytes + 4; ++offset) {
        const uint8_t expected = offset < kRecordBytes ? bytes[offset] : 0;
        if (publisher::sdr_byte(*record, offset) != expected) std::abort();
    }

    check_name(*record, bytes, record->record_type);
    check_name(*record, bytes, publisher::kFullSensorRecord);
    check_name(*record, bytes, publisher::kCompactSensorRecord);
    std::free(record);
    return 0;
}
