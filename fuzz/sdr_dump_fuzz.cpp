// SPDX-License-Identifier: Apache-2.0
// Fuzz target: the workstation tool's SDR repository dump parser
// (simtool::parse_sdr_dump) and the sensors built from what it accepts
// (simtool::build_sensors). A dump is a file the user hands the tool, so any
// bytes must either be refused with an SdrFormatError at a record boundary
// inside the dump, or give records that tile the dump exactly, whose sensor
// records the sensor builder can read without going past their bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>

#include "input/platform_sensors.h"
#include "input/sdr_repository.h"

namespace {

void check_accepted(const uint8_t *data, std::size_t size, const simtool::SdrRepository &repo) {
    std::size_t offset = 0;
    std::set<uint16_t> ids;
    for (const simtool::RawSdr &raw : repo.records) {
        if (raw.offset != offset || raw.bytes.size() < simtool::kSdrHeaderBytes) std::abort();
        if (raw.bytes.size() != simtool::kSdrHeaderBytes + raw.bytes[4]) std::abort();
        if (raw.bytes.size() > size - offset) std::abort();
        if (std::memcmp(raw.bytes.data(), data + offset, raw.bytes.size()) != 0) std::abort();
        if (!ids.insert(raw.record_id()).second) std::abort();
        offset += raw.bytes.size();
    }
    if (offset != size) std::abort();

    // Every sensor record fits the host's 64-byte SdrRecord, so each one
    // reaches the sink and gives at least one sensor.
    std::deque<SdrRecord> stored;
    const auto sensors = simtool::build_sensors(repo, [&stored](const SdrRecord &record) {
        stored.push_back(record);
        return &stored.back();
    });
    std::size_t sensor_records = 0;
    for (const simtool::RawSdr &raw : repo.records) {
        if (raw.type() == 0x01 || raw.type() == 0x02) {
            ++sensor_records;
            if (raw.bytes.size() > sizeof(SdrRecord)) std::abort();
            (void)simtool::sdr_id_string(raw);
        }
    }
    if (sensors.size() < sensor_records) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    try {
        check_accepted(data, size, simtool::parse_sdr_dump(data, size));
    } catch (const simtool::SdrFormatError &error) {
        // The record at fault starts inside the dump (an empty dump at 0).
        if (size != 0 && error.offset() >= size) std::abort();
        // Everything before it is whole records, which load on their own.
        if (error.offset() > 0) (void)simtool::parse_sdr_dump(data, error.offset());
    }
    return 0;
}
