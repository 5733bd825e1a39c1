// SPDX-License-Identifier: Apache-2.0
// The live IPMI source (see ipmi_lan.h). Commands are sent raw, so what the
// host's table gets is the BMC's own bytes: Reserve SDR Repository and Get
// SDR read the repository in pieces, Get Sensor Reading reads each sensor.
//
// A shared BMC has one SDR reservation: each client's Reserve cancels the
// reservation of the others, whose next partial read fails with 0xC5. The
// reader then reserves again and restarts the record it was reading, after
// a random pause that grows with every cancellation, so two clients that
// keep cancelling each other drift apart and both finish.
#include "live/ipmi_lan.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "input/sensor_settings.h"
#include "sim_host.h"

namespace simtool {
namespace {

constexpr uint8_t kNetFnSensorEvent = 0x04;
constexpr uint8_t kNetFnStorage = 0x0A;
constexpr uint8_t kCmdGetSensorReading = 0x2D;
constexpr uint8_t kCmdReserveSdrRepository = 0x22;
constexpr uint8_t kCmdGetSdr = 0x23;
constexpr uint8_t kCmdGetSdrRepositoryInfo = 0x20;
constexpr uint8_t kReservationCancelled = 0xC5;
constexpr uint8_t kCannotReturnBytes = 0xCA;
constexpr unsigned kLargestChunk = 64;   // a whole full sensor record after its header
constexpr unsigned kSmallestChunk = 16;  // fits every BMC's message size
constexpr int kMaxCancellations = 12;    // of one record's reservation in a row
constexpr unsigned kLongestPauseMs = 1000;
constexpr int kMaxReopensPerRead = 3;  // sessions lost while reading the repository

std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// Waits a random time below a bound that doubles with every attempt.
void back_off(int attempt) {
    static thread_local std::minstd_rand random{std::random_device{}()};
    const unsigned bound = std::min(kLongestPauseMs, 10u << std::min(attempt, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % (bound + 1)));
}

}  // namespace

uint8_t severity_of_threshold_bits(uint8_t bits) {
    static constexpr struct {
        uint8_t bit, severity;
    } kGravestFirst[] = {{0x20, 6}, {0x04, 5}, {0x10, 4}, {0x02, 3}, {0x08, 2}, {0x01, 1}};
    for (const auto &t : kGravestFirst) {
        if (bits & t.bit) return t.severity;
    }
    return 0;
}

void apply_reading(SensorRecord &record, const SensorReading &reading) {
    if (!reading.answered) {
        record.reading_status =
            static_cast<uint8_t>((record.reading_status & ~0x60) | kReadingUnavailable);
        return;
    }
    record.reading_status = reading.status;
    if (record.event_reading_type == 1) {
        record.raw_reading = reading.raw;
        record.severity = severity_of_threshold_bits(reading.states_low);
    } else {
        record.raw_reading =
            static_cast<uint16_t>(reading.states_low | ((reading.states_high & 0x7F) << 8));
    }
}

LanSource::LanSource(const LanOptions &options)
    : session_(options), chunk_(kLargestChunk), options_(options) {}

LanSource::~LanSource() = default;

std::vector<uint8_t> LanSource::sdr_request(const std::vector<uint8_t> &bytes) {
    return *session_.request(LanTarget{}, kNetFnStorage, bytes);  // the BMC always answers
}

uint16_t LanSource::reserve() {
    const auto rs = sdr_request({kCmdReserveSdrRepository});
    if (rs[0] != 0 || rs.size() < 3) {
        throw std::runtime_error("Reserve SDR Repository: completion code " + hex(rs[0], 2));
    }
    return static_cast<uint16_t>(rs[1] | (rs[2] << 8));
}

// The repository read went past its bound, at `at`.
std::runtime_error LanSource::read_too_long(const std::string &at) const {
    std::string text = at + ": the repository was not read within " +
                       std::to_string(options_.sdr_read_timeout_ms) + " ms (--sdr-read-timeout-ms)";
    if (cancellations_ > 0)
        text += ": its reservation was cancelled " + std::to_string(cancellations_) +
                " times (another client keeps reserving the repository)";
    return std::runtime_error(text);
}

// One record: its header, then the body in pieces of chunk_ bytes.
std::vector<uint8_t> LanSource::read_record(uint16_t id, uint16_t &next, uint16_t &reservation) {
    std::vector<uint8_t> record;
    unsigned total = kSdrHeaderBytes;
    int cancelled = 0;
    while (record.size() < total) {
        const unsigned offset = static_cast<unsigned>(record.size());
        if (offset > 0xFF) {
            throw std::runtime_error("a record of " + std::to_string(total) +
                                     " bytes, longer than Get SDR can address");
        }
        const unsigned want =
            offset == 0 ? static_cast<unsigned>(kSdrHeaderBytes) : std::min(chunk_, total - offset);
        const auto rs = sdr_request({kCmdGetSdr, static_cast<uint8_t>(reservation),
                                     static_cast<uint8_t>(reservation >> 8),
                                     static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                                     static_cast<uint8_t>(offset), static_cast<uint8_t>(want)});
        const std::string at = "byte " + std::to_string(offset) + " of the record";
        if (rs[0] == kReservationCancelled) {
            ++cancellations_;
            if (std::chrono::steady_clock::now() >= read_deadline_) throw read_too_long(at);
            if (++cancelled > kMaxCancellations) {
                throw std::runtime_error(at + ": the reservation was cancelled " +
                                         std::to_string(kMaxCancellations) +
                                         " times in a row (another client keeps reserving the "
                                         "repository)");
            }
            back_off(cancelled);
            reservation = reserve();
            record.clear();
            total = kSdrHeaderBytes;
            continue;
        }
        if (rs[0] == kCannotReturnBytes && want > kSmallestChunk) {
            chunk_ = want > 2 * kSmallestChunk ? 2 * kSmallestChunk : kSmallestChunk;
            continue;
        }
        if (rs[0] != 0)
            throw std::runtime_error(at + ": Get SDR: completion code " + hex(rs[0], 2));
        if (rs.size() < 3 + want) {
            const std::size_t got = rs.size() < 3 ? 0 : rs.size() - 3;
            throw std::runtime_error(at + ": Get SDR gave " + std::to_string(got) + " bytes of " +
                                     std::to_string(want));
        }
        next = static_cast<uint16_t>(rs[1] | (rs[2] << 8));
        record.insert(record.end(), rs.begin() + 3, rs.begin() + 3 + want);
        if (offset == 0) total = kSdrHeaderBytes + record[4];
    }
    return record;
}

std::vector<uint8_t> LanSource::read_sdr_dump() {
    std::vector<uint8_t> dump;
    std::set<uint16_t> seen;
    std::optional<uint16_t> reservation;
    int reopens = 0;
    // One bound over the whole read: cancelled reservations, retries and
    // reopens all spend it.
    read_deadline_ =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.sdr_read_timeout_ms);
    cancellations_ = 0;
    // What the repository says of itself before it is read: a change after
    // this is seen by the next check.
    try {
        read_info_ = repository_info();
    } catch (const std::exception &) {
        read_info_.reset();
    }
    last_check_ = std::chrono::steady_clock::now();
    reopened_checked_ = session_.reopened();
    for (uint16_t id = 0x0000; id != 0xFFFF;) {
        const std::string at = session_.where() + ": SDR record ID " + hex(id, 4) +
                               " at byte offset " + std::to_string(dump.size());
        if (std::chrono::steady_clock::now() >= read_deadline_) throw read_too_long(at);
        if (seen.size() == kMaxSdrRecords) {
            throw std::runtime_error(at + ": the repository holds more than " +
                                     std::to_string(kMaxSdrRecords) +
                                     " records, more than an SDR repository can");
        }
        uint16_t next = 0xFFFF;
        std::vector<uint8_t> record;
        try {
            if (!reservation) reservation = reserve();
            record = read_record(id, next, *reservation);
        } catch (const SessionLost &lost) {
            if (++reopens > kMaxReopensPerRead) throw std::runtime_error(at + ": " + lost.what());
            std::fprintf(stderr, "ipmi-redis-sim: %s: %s; reopening the session\n", at.c_str(),
                         lost.what());
            session_.reopen();
            reservation.reset();
            continue;
        } catch (const std::exception &error) {
            throw std::runtime_error(at + ": " + error.what());
        }
        const uint16_t actual = static_cast<uint16_t>(record[0] | (record[1] << 8));
        if (!seen.insert(actual).second) {
            throw std::runtime_error(at + ": record " + hex(actual, 4) +
                                     " comes a second time (the chain of next record IDs loops)");
        }
        dump.insert(dump.end(), record.begin(), record.end());
        id = next;
    }
    return dump;
}

SdrRepository LanSource::read_sdr_repository() {
    const std::vector<uint8_t> dump = read_sdr_dump();
    try {
        return parse_sdr_dump(dump);
    } catch (const SdrFormatError &error) {
        // Every record of a live dump is whole, so the parser names its ID.
        throw std::runtime_error(session_.where() + ": SDR " + error.what());
    }
}

std::optional<LanSource::RepositoryInfo> LanSource::repository_info() {
    const auto rs = sdr_request({kCmdGetSdrRepositoryInfo});
    if (rs[0] != 0) return std::nullopt;  // the request matched: at least 15 bytes
    RepositoryInfo info;
    info.records = static_cast<uint16_t>(rs[2] | (rs[3] << 8));
    info.added = static_cast<uint32_t>(rs[6] | (rs[7] << 8) | (rs[8] << 16)) |
                 (static_cast<uint32_t>(rs[9]) << 24);
    info.erased = static_cast<uint32_t>(rs[10] | (rs[11] << 8) | (rs[12] << 16)) |
                  (static_cast<uint32_t>(rs[13]) << 24);
    return info;
}

std::optional<SdrRepository> LanSource::changed_repository(unsigned pass) {
    if (!read_info_ || session_.lost()) return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    const bool reopened = session_.reopened() != reopened_checked_;
    if (!reopened && now - last_check_ < std::chrono::milliseconds(options_.sdr_check_interval_ms))
        return std::nullopt;
    last_check_ = now;
    reopened_checked_ = session_.reopened();
    const RepositoryInfo before = *read_info_;
    try {
        const std::optional<RepositoryInfo> info = repository_info();
        if (!info || *info == before) return std::nullopt;
        SdrRepository repository = read_sdr_repository();
        std::fprintf(stderr,
                     "ipmi-redis-sim: pass %u: SDR repository changed (%u \u2192 %u records): "
                     "read again\n",
                     pass, static_cast<unsigned>(before.records),
                     static_cast<unsigned>(info->records));
        told_check_failed_ = false;
        return repository;
    } catch (const SessionLost &) {
        return std::nullopt;  // the pass tells; the reopen brings another check
    } catch (const std::exception &error) {
        // Kept as it was; asked again at the next check.
        read_info_ = before;
        if (!told_check_failed_)
            std::fprintf(stderr,
                         "ipmi-redis-sim: pass %u: the SDR repository could not be checked or "
                         "read again (%s); the one read before is kept\n",
                         pass, error.what());
        told_check_failed_ = true;
        return std::nullopt;
    }
}

SensorReading LanSource::read_sensor(const PlatformSensor &sensor) {
    SensorReading reading;
    if (sensor.gone) return reading;
    if (sensor.owner_id & 0x01) {
        // A system software ID: nothing the BMC can forward a request to.
        if (!warned_software_owner_) {
            std::fprintf(stderr,
                         "ipmi-redis-sim: %s: sensors owned by system software are not read; "
                         "they show as unavailable\n",
                         session_.where().c_str());
            warned_software_owner_ = true;
        }
        return reading;
    }
    LanTarget target;
    target.address = sensor.owner_id;
    target.lun = sensor.owner_lun;
    if (sensor.record.sdr_ref != nullptr) target.channel = sensor.record.sdr_ref->body[1] >> 4;
    std::optional<std::vector<uint8_t>> rs;
    try {
        rs = session_.request(target, kNetFnSensorEvent,
                              {kCmdGetSensorReading, sensor.record.sensor_number});
    } catch (const NoMatchingResponse &) {
        return reading;  // unavailable for this pass, as a reading lost on the way
    }
    // Without its threshold-state byte a response is no reading: the
    // sensor's severity would be read from nothing.
    if (!rs || (*rs)[0] != 0 || rs->size() < 4) return reading;
    reading.answered = true;
    reading.raw = (*rs)[1];
    reading.status = (*rs)[2];
    if (rs->size() > 3) reading.states_low = (*rs)[3];
    if (rs->size() > 4) reading.states_high = (*rs)[4];
    return reading;
}

void LanSource::refresh(const Platform &platform, unsigned pass) {
    const char *where = session_.where().c_str();
    if (session_.reopened() != reopened_seen_) {
        reopened_seen_ = session_.reopened();
        if (outage_pass_ != 0) {
            std::fprintf(stderr,
                         "ipmi-redis-sim: pass %u: %s: session reopened; reading again (the BMC "
                         "was unreadable from pass %u)\n",
                         pass, where, outage_pass_);
        }
        outage_pass_ = 0;
    }
    std::size_t i = 0;
    std::string why = "the session is lost";
    if (!session_.lost()) {
        for (; i < platform.sensors.size() && !interrupted_; ++i) {
            const PlatformSensor &sensor = platform.sensors[i];
            SensorReading reading;
            try {
                reading = read_sensor(sensor);
            } catch (const SessionLost &lost) {
                why = "Get Sensor Reading of sensor " + hex(sensor.record.sensor_number, 2) + ": " +
                      lost.what();
                break;
            }
            update_host_sensor(i, [&](SensorRecord &r) { apply_reading(r, reading); });
        }
    }
    // Interrupted: the pass does not run, so what it would publish is moot.
    if (i == platform.sensors.size() || interrupted_) return;
    // The BMC is away: the rest of this pass's readings are unavailable at
    // once, as the host's scan would leave them, while the session is
    // reopened in the background; the first pass that finds it back reads
    // every sensor again.
    if (outage_pass_ == 0) {
        outage_pass_ = pass;
        std::fprintf(stderr,
                     "ipmi-redis-sim: pass %u: %s: %s; the remaining readings are unavailable "
                     "until the session is reopened\n",
                     pass, where, why.c_str());
    }
    for (; i < platform.sensors.size(); ++i) {
        update_host_sensor(i, [](SensorRecord &r) { apply_reading(r, SensorReading{}); });
    }
}

}  // namespace simtool
