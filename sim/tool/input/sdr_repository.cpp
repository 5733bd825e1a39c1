// SPDX-License-Identifier: Apache-2.0
// Parser of SDR repository dumps: record framing and the checks that keep a
// broken dump from loading (see sdr_repository.h).
#include "input/sdr_repository.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "input/input_file.h"
#include "input/sdr_id_string.h"

namespace simtool {
namespace {

// The enum has a fixed underlying type, so converting an unlisted byte is well defined; it matches
// no case and ends at the return of false.
bool known_type(uint8_t type) {
    switch (static_cast<SdrType>(type)) {
        case SdrType::kFullSensor:
        case SdrType::kCompactSensor:
        case SdrType::kEventOnly:
        case SdrType::kEntityAssociation:
        case SdrType::kDeviceRelativeEntityAssociation:
        case SdrType::kGenericDeviceLocator:
        case SdrType::kFruDeviceLocator:
        case SdrType::kMcDeviceLocator:
        case SdrType::kMcConfirmation:
        case SdrType::kBmcMessageChannelInfo:
        case SdrType::kOem:
            return true;
    }
    return false;
}

// Sensor records are read by fixed offsets up to their ID string, and their
// ID string must lie inside the record; the library also reads them through
// a 64-byte SdrRecord, which a longer record would not fit.
struct SensorLayout {
    std::size_t id_code_offset;  // ID string type/length byte
    std::size_t max_bytes;       // header included
};

// A null result means the record is not a full or compact sensor record and has no layout to
// check. The layouts are static, so the returned pointers stay valid. Each maximum leaves 16 bytes
// for the ID string after its type/length byte: 48 + 16 = 64 and 32 + 16 = 48.
const SensorLayout *sensor_layout(uint8_t type) {
    static constexpr SensorLayout kFull{47, 64};
    static constexpr SensorLayout kCompact{31, 48};
    if (type == static_cast<uint8_t>(SdrType::kFullSensor)) return &kFull;
    if (type == static_cast<uint8_t>(SdrType::kCompactSensor)) return &kCompact;
    return nullptr;
}

std::string hex(unsigned value, int digits) {
    char text[16];
    // The digits argument is a minimum width, padded with zeros; a larger value is still written
    // in full.
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// "sensor 21 (owner 0x20, LUN 0)": how a message names a record's sensor.
std::string sensor_of(const uint8_t *record) {
    // Reads bytes 5 to 7, so the caller must know that the record has at least 8 bytes. The LUN is
    // the low two bits of byte 6.
    return "sensor " + std::to_string(record[7]) + " (owner " + hex(record[5], 2) + ", LUN " +
           std::to_string(record[6] & 0x03) + ")";
}

// Expects a complete header and total bytes readable at record; parse_sdr_dump checks both before
// calling. Types without a layout pass unchecked.
void check_sensor_record(const uint8_t *record, std::size_t total, std::size_t offset) {
    const SensorLayout *layout = sensor_layout(record[3]);
    if (layout == nullptr) return;
    const uint16_t id = static_cast<uint16_t>(record[0] | (record[1] << 8));
    const std::string kind = record[3] == 0x01 ? "full sensor record" : "compact sensor record";
    // Owner, LUN and number are bytes 5 to 7.
    const std::string sensor = total > 7 ? sensor_of(record) + ": " : "";
    // Has to come before the type/length byte is read below. A full record of 47 bytes ends just
    // before offset 47, so 48 is the least accepted.
    if (total <= layout->id_code_offset) {
        throw SdrFormatError(offset, id,
                             sensor + kind + " of " + std::to_string(total) +
                                 " bytes is too short (at least " +
                                 std::to_string(layout->id_code_offset + 1) + ")");
    }
    if (total > layout->max_bytes) {
        throw SdrFormatError(offset, id,
                             sensor + kind + " of " + std::to_string(total) +
                                 " bytes is too long (at most " +
                                 std::to_string(layout->max_bytes) + ")");
    }
    const IdStringField field = id_string_field(record[layout->id_code_offset]);
    // Cannot wrap below zero, as the length check above guarantees that total is greater than the
    // offset.
    const std::size_t follow = total - layout->id_code_offset - 1;
    // A full record of 64 bytes has 16 left for the string: a type/length byte of 0xD0 (16
    // characters of 8-bit ASCII) fits, while 0xD1 (17) is refused. Spare bytes after the string
    // are allowed.
    if (field.bytes > follow) {
        throw SdrFormatError(offset, id,
                             sensor + encoding_name(field.encoding) + " ID string of " +
                                 std::to_string(field.characters) + " characters needs " +
                                 std::to_string(field.bytes) + " bytes; its " + kind + " holds " +
                                 std::to_string(follow));
    }
    // A shared compact record numbers its sensors from its own number up.
    if (record[3] == static_cast<uint8_t>(SdrType::kCompactSensor)) {
        // Byte 23 is present, since a compact record of fewer than 32 bytes was refused above.
        const unsigned share = record[23] & 0x0F;
        // Counts of 0 and 1 add no number beyond the record's own. Sensor 250 with a share count
        // of 6 ends at 255 and passes; with 7 it would end at 256, which an 8-bit sensor number
        // cannot hold.
        if (share > 1 && record[7] + share - 1 > 0xFF) {
            throw SdrFormatError(offset, id,
                                 sensor + "share count " + std::to_string(share) +
                                     " numbers sensors " + std::to_string(record[7]) + ".." +
                                     std::to_string(record[7] + share - 1) +
                                     ", past sensor number 255");
        }
    }
}

// Whether a file starts like a text (an SDR source) rather than records: a
// dump starts with a record ID, whose high byte is rarely printable, and
// holds binary bytes within its first records.
bool looks_like_text(const uint8_t *data, std::size_t size) {
    // A sample of the first 64 bytes decides; a single byte that is neither printable nor white
    // space rules text out.
    const std::size_t n = std::min<std::size_t>(size, 64);
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isprint(data[i]) && !std::isspace(data[i])) return false;
    }
    // An empty file is not called text.
    return n > 0;
}

}  // namespace

SdrFormatError::SdrFormatError(std::size_t offset, const std::string &what)
    : std::runtime_error("byte offset " + std::to_string(offset) + ": " + what), offset_(offset) {}

SdrFormatError::SdrFormatError(std::size_t offset, uint16_t record_id, const std::string &what)
    : std::runtime_error("record ID " + hex(record_id, 4) + " at byte offset " +
                         std::to_string(offset) + ": " + what),
      offset_(offset) {}

// Walks the dump record by record, each header giving the distance to the next. The order of the
// checks matters: a byte is read only after the check that proves it is there. Any fault throws,
// so a caller never receives a partly filled repository.
SdrRepository parse_sdr_dump(const uint8_t *data, std::size_t size) {
    if (size == 0) throw SdrFormatError(0, "the dump holds no records");
    SdrRepository repository;
    std::set<uint16_t> ids;
    std::size_t offset = 0;
    while (offset < size) {
        const std::size_t left = size - offset;
        const uint8_t *record = data + offset;
        // Must precede the read of the length byte at offset 4.
        if (left < kSdrHeaderBytes) {
            const std::string what = "truncated record: " + std::to_string(left) +
                                     " bytes left, a record header needs 5";
            // A cut after the ID's two bytes still tells whose record it was.
            if (left < 2) throw SdrFormatError(offset, what);
            throw SdrFormatError(offset, static_cast<uint16_t>(record[0] | (record[1] << 8)), what);
        }
        // Between 5 and 260 bytes, so the offset advances on every pass and the loop ends.
        const std::size_t total = kSdrHeaderBytes + record[4];
        const uint16_t id = static_cast<uint16_t>(record[0] | (record[1] << 8));
        // Keeps the sensor checks and the copy below inside the buffer. Since left is at least 5
        // here, the subtraction in the message cannot wrap.
        if (total > left) {
            throw SdrFormatError(
                offset, id,
                "record length " + std::to_string(record[4]) + " runs past the end of the dump (" +
                    std::to_string(left - kSdrHeaderBytes) + " bytes follow the header)");
        }
        if (!known_type(record[3])) {
            throw SdrFormatError(offset, id, "unknown record type " + hex(record[3], 2));
        }
        check_sensor_record(record, total, offset);
        // insert reports false for an ID already in the set. Other code depends on this
        // uniqueness: first_reading finds a sensor's record by its ID alone.
        if (!ids.insert(id).second) {
            throw SdrFormatError(offset, id, "duplicate record ID " + hex(id, 4));
        }
        // With duplicates already refused, this is reached only when a dump uses all 65536
        // possible 16-bit IDs; the last record is then one too many.
        if (repository.records.size() == kMaxSdrRecords) {
            throw SdrFormatError(offset, id,
                                 "more than " + std::to_string(kMaxSdrRecords) +
                                     " records, more than an SDR repository holds");
        }
        // The bytes are copied, so the repository does not depend on the caller's buffer, which
        // load_sdr_file drops on return.
        RawSdr raw{offset, std::vector<uint8_t>(record, record + total)};
        repository.records.push_back(std::move(raw));
        offset += total;
    }
    return repository;
}

// An empty vector may have a null data pointer; the size check throws before it is read.
SdrRepository parse_sdr_dump(const std::vector<uint8_t> &bytes) {
    return parse_sdr_dump(bytes.data(), bytes.size());
}

SdrRepository parse_sdr_source(const std::string &source, const std::vector<uint8_t> &bytes) {
    try {
        return parse_sdr_dump(bytes);
    } catch (const SdrFormatError &error) {
        // The format error's text already holds the record ID and byte offset, so only the source
        // has to be added. Callers then have InputError to catch for a malformed dump.
        throw InputError(source + ": " + error.what());
    }
}

SdrRepository load_sdr_file(const std::string &path) {
    struct stat st {};
    // Finding sdr.bin below the path shows that a platform directory was given, which earns a more
    // helpful message than a failed read. A directory without that file goes on to
    // read_input_file.
    if (stat((path + "/sdr.bin").c_str(), &st) == 0) {
        throw InputError(path + ": is a directory, not an SDR repository dump (for a platform " +
                         "directory, give --platform " + path + ")");
    }
    // The size limit is that of the largest repository the parser could accept: 65535 records of
    // 260 bytes.
    const std::string bytes = read_input_file(path, kMaxSdrDumpBytes, "an SDR repository dump");
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
    try {
        return parse_sdr_dump(data, bytes.size());
    } catch (const SdrFormatError &error) {
        std::string message = path + ": " + error.what();
        // Consulted only after parsing has failed, so a valid dump that happens to begin with
        // printable bytes still loads. The hint is added to the parser's message and does not
        // replace it.
        if (looks_like_text(data, bytes.size())) {
            message +=
                "; this looks like an SDR source, not a dump: compile it with `sdrcomp -8 -r "
                "-o sdr.bin " +
                path + "`";
        }
        throw InputError(message);
    }
}

}  // namespace simtool
