// SPDX-License-Identifier: Apache-2.0
// A live IPMI source: a real BMC read over IPMI-over-LAN (lan_session.h).
// It reads the BMC's SDR repository, and before every pass each
// sensor's Get Sensor Reading (raw reading, status flags, threshold or
// discrete state bits) into the host's sensor table; sensors of other
// controllers are read through the BMC (bridged over IPMB). A threshold
// sensor's severity follows from its threshold status bits. A pass that
// finds the session lost leaves the readings it could not take unavailable
// at once; the session is reopened in the background (lan_session.h).
// After every reopen, and at an interval, Get SDR Repository Info tells
// whether the repository changed (record count, last addition or erase);
// then it is read again and the run takes it at the next pass.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/host_setup.h"
#include "live/lan_session.h"

namespace simtool {

// What Get Sensor Reading gave for one sensor.
struct SensorReading {
    bool answered = false;  // completion code 0
    uint8_t raw = 0;
    uint8_t status = 0;  // bit 7 events, 6 scanning, 5 reading unavailable
    uint8_t states_low = 0, states_high = 0;
};

// The host's severity for threshold status bits (Get Sensor Reading byte
// 3): 0 none; lower/upper non-critical 1/2; critical 3/4; non-recoverable
// 5/6; the gravest crossed threshold counts.
uint8_t severity_of_threshold_bits(uint8_t bits);

// Applies a reading to the host's record of the sensor.
void apply_reading(SensorRecord &record, const SensorReading &reading);

class LanSource {
  public:
    explicit LanSource(const LanOptions &options);  // opens the session; throws
    ~LanSource();
    LanSource(const LanSource &) = delete;
    LanSource &operator=(const LanSource &) = delete;

    // The BMC's SDR repository, parsed; errors name the BMC, the record ID
    // and the byte offset. A BMC that hands out more records than an SDR
    // repository can hold (kMaxSdrRecords) is refused.
    SdrRepository read_sdr_repository();
    // The repository as a dump (concatenated records), unparsed.
    std::vector<uint8_t> read_sdr_dump();
    // At a pass boundary: the repository read again when the BMC's Get SDR
    // Repository Info differs from what it said when it was last read (asked
    // after a reopen of the session and every sdr_check_interval_ms), with
    // one line saying so; nullopt when it is unchanged, not due for a check,
    // or could not be read again (said once, the old one kept).
    std::optional<SdrRepository> changed_repository(unsigned pass);
    // Reads every sensor of the platform into the host's table for a pass.
    void refresh(const Platform &platform, unsigned pass);

    // How many responses were dropped as answering no request sent.
    unsigned dropped() const { return session_.dropped(); }

    // From any thread: the pass under way reads no further sensor.
    void interrupt() { interrupted_ = true; }
    // Closes the session (see LanSession::close_within).
    bool close_within(std::chrono::milliseconds timeout) { return session_.close_within(timeout); }

  private:
    struct RepositoryInfo {
        uint16_t records = 0;
        uint32_t added = 0, erased = 0;
        bool operator==(const RepositoryInfo &o) const {
            return records == o.records && added == o.added && erased == o.erased;
        }
    };
    std::optional<RepositoryInfo> repository_info();  // nullopt: the BMC does not tell
    SensorReading read_sensor(const PlatformSensor &sensor);
    std::vector<uint8_t> read_record(uint16_t id, uint16_t &next, uint16_t &reservation);
    std::vector<uint8_t> sdr_request(const std::vector<uint8_t> &bytes);
    uint16_t reserve();
    std::runtime_error read_too_long(const std::string &at) const;

    LanSession session_;
    unsigned chunk_;  // bytes per Get SDR, shrunk when the BMC asks for less
    bool warned_software_owner_ = false;
    std::atomic<bool> interrupted_{false};
    unsigned reopened_seen_ = 0;
    const LanOptions options_;
    std::chrono::steady_clock::time_point read_deadline_;  // of the repository read under way
    unsigned cancellations_ = 0;                           // in the repository read under way
    std::optional<RepositoryInfo> read_info_;              // what the BMC said before the last read
    std::chrono::steady_clock::time_point last_check_;
    unsigned reopened_checked_ = 0;
    bool told_check_failed_ = false;
    unsigned outage_pass_ = 0;  // the first pass of an outage, 0 when none
};

}  // namespace simtool
