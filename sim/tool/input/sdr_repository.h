// SPDX-License-Identifier: Apache-2.0
// An SDR repository read from a dump of concatenated sensor data records.
//
// The dump is the byte stream a BMC's repository hands out record by record
// (and what `ipmitool sdr dump FILE` writes): each record is its 5-byte
// header (record ID least significant byte first, SDR version, record type,
// length of the body) followed by the body. The parser accepts a file only
// when every record in it is complete and of a type IPMI defines, so a
// platform never runs half-loaded; its errors name the record ID and byte
// offset of the record at fault (and the sensor, for a sensor record). It takes untrusted input and
// is fuzzed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace simtool {

// Record types the parser recognises.
enum class SdrType : uint8_t {
    kFullSensor = 0x01,
    kCompactSensor = 0x02,
    kEventOnly = 0x03,
    kEntityAssociation = 0x08,
    kDeviceRelativeEntityAssociation = 0x09,
    kGenericDeviceLocator = 0x10,
    kFruDeviceLocator = 0x11,
    kMcDeviceLocator = 0x12,
    kMcConfirmation = 0x13,
    kBmcMessageChannelInfo = 0x14,
    kOem = 0xC0,
};

inline constexpr std::size_t kSdrHeaderBytes = 5;
// Record IDs are 16 bits and 0xFFFF ends a repository's chain.
inline constexpr std::size_t kMaxSdrRecords = 65535;
// The largest dump of a full repository: every record of the longest body.
inline constexpr std::size_t kMaxSdrDumpBytes = kMaxSdrRecords * (kSdrHeaderBytes + 255);

struct RawSdr {
    std::size_t offset;          // where the record starts in the dump
    std::vector<uint8_t> bytes;  // header and body
    uint16_t record_id() const { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }
    uint8_t type() const { return bytes[3]; }
};

struct SdrRepository {
    std::vector<RawSdr> records;  // in dump order
};

class SdrFormatError : public std::runtime_error {
  public:
    // A fault of the record at offset, before its header is complete.
    SdrFormatError(std::size_t offset, const std::string &what);
    // A fault of the record record_id at offset.
    SdrFormatError(std::size_t offset, uint16_t record_id, const std::string &what);
    std::size_t offset() const { return offset_; }

  private:
    std::size_t offset_;
};

// Parses a whole dump; throws SdrFormatError at the first fault.
SdrRepository parse_sdr_dump(const uint8_t *data, std::size_t size);
SdrRepository parse_sdr_dump(const std::vector<uint8_t> &bytes);

// Parses a dump read from source (a file, a BMC); throws InputError whose
// message starts with source.
SdrRepository parse_sdr_source(const std::string &source, const std::vector<uint8_t> &bytes);

// Reads and parses a dump file of at most kMaxSdrDumpBytes; throws
// InputError naming the file (and, for a source given in place of a dump,
// how to compile it).
SdrRepository load_sdr_file(const std::string &path);

}  // namespace simtool
