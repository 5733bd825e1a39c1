// The live IPMI source over FreeIPMI (see ipmi_lan.h). Commands are sent
// raw: Reserve SDR Repository and Get SDR to read the repository in small
// pieces, Get Sensor Reading for each sensor.
#include "ipmi_lan.h"

#include <freeipmi/freeipmi.h>

#include <cstdio>
#include <stdexcept>

#include "sensor_settings.h"
#include "sim_host.h"

namespace simtool {
namespace {

// Opens one IPMI session with a BMC and turns raw command responses into an SDR dump and into
// updates of the host's sensor table. Each command goes through Session::raw, which throws when no
// response came but hands a non-zero completion code back for the caller to judge. A repository
// read treats such a code as fatal or retries it, while a sensor read reports it as unanswered. On
// a refresh, readings pass from read_sensor through apply_reading into the host's records.
constexpr uint8_t kNetFnSensorEvent = 0x04;
constexpr uint8_t kNetFnStorage = 0x0A;
constexpr uint8_t kCmdGetSensorReading = 0x2D;
constexpr uint8_t kCmdReserveSdrRepository = 0x22;
constexpr uint8_t kCmdGetSdr = 0x23;
constexpr uint8_t kReservationCancelled = 0xC5;
constexpr uint8_t kBmcAddress = 0x20;
constexpr unsigned kSdrChunk = 16;  // fits every BMC's message size

uint8_t privilege_code(const std::string &name) {
    if (name == "user") return IPMI_PRIVILEGE_LEVEL_USER;
    if (name == "operator") return IPMI_PRIVILEGE_LEVEL_OPERATOR;
    return IPMI_PRIVILEGE_LEVEL_ADMIN;
}

std::string hex_byte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
    return text;
}

}  // namespace

struct LanSource::Session {
    ipmi_ctx_t ctx = nullptr;
    std::string where;
    bool warned_bridged = false;

    ~Session() {
        // The context is null when its creation failed. As session_ is already constructed when
        // the LanSource constructor's body runs, a throw from there also ends up here and releases
        // the context.
        if (ctx != nullptr) {
            ipmi_ctx_close(ctx);
            ipmi_ctx_destroy(ctx);
        }
    }

    // Sends a request (command byte first); gives the response from its
    // completion code on, or throws when no response came.
    std::vector<uint8_t> raw(uint8_t lun, uint8_t netfn, const std::vector<uint8_t> &request) {
        uint8_t response[256];
        const int n =
            ipmi_cmd_raw(ctx, lun, netfn, request.data(), static_cast<unsigned>(request.size()),
                         response, sizeof response);
        // A response is the command byte, then the completion code, then data. Fewer than two
        // bytes, or a negative result, therefore means there is no completion code to return.
        if (n < 2) {
            throw std::runtime_error(where + ": command " + hex_byte(request[0]) +
                                     " failed: " + ipmi_ctx_errormsg(ctx));
        }
        // Dropping the command byte puts the completion code at index 0, so callers may read rs[0]
        // without a size check.
        return std::vector<uint8_t>(response + 1, response + n);
    }

    uint16_t reserve() {
        const auto rs = raw(0, kNetFnStorage, {kCmdReserveSdrRepository});
        if (rs[0] != 0 || rs.size() < 3) {
            throw std::runtime_error(where + ": Reserve SDR Repository: completion code " +
                                     hex_byte(rs[0]));
        }
        // The reservation ID comes least significant byte first: 0x34, 0x12 gives 0x1234.
        return static_cast<uint16_t>(rs[1] | (rs[2] << 8));
    }
};

void parse_lan_address(const std::string &text, LanOptions &options) {
    const std::size_t colon = text.rfind(':');
    options.host = text.substr(0, colon);
    if (options.host.empty()) throw std::invalid_argument("no host in \"" + text + "\"");
    // Without a colon, substr above took the whole text as host, and the port already in options
    // stays.
    if (colon == std::string::npos) return;
    const std::string port = text.substr(colon + 1);
    char *end = nullptr;
    const unsigned long value = std::strtoul(port.c_str(), &end, 10);
    // strtoul stops at the first character that is no digit, so "62x" is caught by *end; the empty
    // port of "host:" is caught separately because end then points at the terminator.
    if (port.empty() || *end != '\0' || value == 0 || value > 65535) {
        throw std::invalid_argument("bad port \"" + port + "\"");
    }
    options.port = static_cast<uint16_t>(value);
}

uint8_t severity_of_threshold_bits(uint8_t bits) {
    static constexpr struct {
        uint8_t bit, severity;
    } kGravestFirst[] = {{0x20, 6}, {0x04, 5}, {0x10, 4}, {0x02, 3}, {0x08, 2}, {0x01, 1}};
    // The table is ordered by severity, not by bit value, so the first hit decides: 0x18 has bits
    // 0x10 and 0x08 set and gives 4, not 2.
    for (const auto &t : kGravestFirst) {
        if (bits & t.bit) return t.severity;
    }
    return 0;
}

void apply_reading(SensorRecord &record, const SensorReading &reading) {
    if (!reading.answered) {
        // Only the two availability bits change; the raw reading and severity keep their last
        // values.
        record.reading_status =
            static_cast<uint8_t>((record.reading_status & ~0x60) | kReadingUnavailable);
        return;
    }
    record.reading_status = reading.status;
    if (record.event_reading_type == 1) {
        record.raw_reading = reading.raw;
        record.severity = severity_of_threshold_bits(reading.states_low);
    } else {
        // Discrete states are 15 bits wide, so the top bit of the high byte is masked off: low
        // 0x02 and high 0x81 give 0x0102.
        record.raw_reading =
            static_cast<uint16_t>(reading.states_low | ((reading.states_high & 0x7F) << 8));
    }
}

LanSource::LanSource(const LanOptions &options) : session_(std::make_unique<Session>()) {
    Session &s = *session_;
    s.where = options.host + ":" + std::to_string(options.port);
    s.ctx = ipmi_ctx_create();
    if (s.ctx == nullptr) throw std::runtime_error("cannot create an IPMI context");
    const std::string hostname = s.where;  // FreeIPMI takes "host:port"
    const char *user = options.user.empty() ? nullptr : options.user.c_str();
    const char *password = options.password.empty() ? nullptr : options.password.c_str();
    int rc = 0;
    if (options.cipher_suite < 0) {
        // The session timeout is four times the retransmission timeout, 20000 ms against the
        // default 5000 ms, which leaves time for a lost packet to be sent again before the session
        // is given up.
        rc = ipmi_ctx_open_outofband(s.ctx, hostname.c_str(), user, password,
                                     IPMI_AUTHENTICATION_TYPE_MD5,
                                     privilege_code(options.privilege), options.timeout_ms * 4,
                                     options.timeout_ms, 0, IPMI_FLAGS_DEFAULT);
    } else {
        // Some BMCs answer the RMCP+ open session request only when it asks
        // for the privilege the session will use.
        rc = ipmi_ctx_open_outofband_2_0(
            s.ctx, hostname.c_str(), user, password, nullptr, 0, privilege_code(options.privilege),
            static_cast<uint8_t>(options.cipher_suite), options.timeout_ms * 4, options.timeout_ms,
            IPMI_WORKAROUND_FLAGS_OUTOFBAND_2_0_OPEN_SESSION_PRIVILEGE, IPMI_FLAGS_DEFAULT);
    }
    if (rc < 0) {
        throw std::runtime_error("cannot open an IPMI session with " + s.where + ": " +
                                 ipmi_ctx_errormsg(s.ctx));
    }
}

// Defined here because unique_ptr needs the complete Session type to delete it, and the header
// only declares it.
LanSource::~LanSource() = default;

std::vector<uint8_t> LanSource::read_sdr_dump() {
    Session &s = *session_;
    std::vector<uint8_t> dump;
    uint16_t reservation = s.reserve();
    uint16_t id = 0x0000;
    for (int records = 0; id != 0xFFFF; ++records) {
        // Bounds the walk, as a chain of next IDs that loops back would otherwise never reach
        // 0xFFFF.
        if (records > 0xFFFF) throw std::runtime_error(s.where + ": SDR repository does not end");
        std::vector<uint8_t> record;
        uint16_t next = 0xFFFF;
        unsigned total = 5;
        int retries = 0;
        while (record.size() < total) {
            const unsigned offset = static_cast<unsigned>(record.size());
            // The header is read alone first, as its last byte gives the body length. A body of 43
            // bytes makes total 48, read as 5, 16, 16 and 11 bytes.
            const unsigned want = offset == 0 ? 5 : std::min(kSdrChunk, total - offset);
            const auto rs = s.raw(0, kNetFnStorage,
                                  {kCmdGetSdr, static_cast<uint8_t>(reservation),
                                   static_cast<uint8_t>(reservation >> 8), static_cast<uint8_t>(id),
                                   static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(offset),
                                   static_cast<uint8_t>(want)});
            // A cancelled reservation means the repository may have changed, so the record is read
            // again from its first byte instead of joining pieces of two versions. Each record
            // gets five such retries; the next cancellation falls through to the throw below.
            if (rs[0] == kReservationCancelled && retries++ < 5) {
                reservation = s.reserve();
                record.clear();
                total = 5;
                continue;
            }
            // The data follows the completion code and the two bytes of the next record ID, hence
            // 3 + want; the insert below relies on this size.
            if (rs[0] != 0 || rs.size() < 3 + want) {
                throw std::runtime_error(s.where + ": Get SDR of record " + std::to_string(id) +
                                         " at byte " + std::to_string(offset) +
                                         ": completion code " + hex_byte(rs[0]));
            }
            next = static_cast<uint16_t>(rs[1] | (rs[2] << 8));
            record.insert(record.end(), rs.begin() + 3, rs.begin() + 3 + want);
            if (offset == 0) total = 5u + record[4];
        }
        dump.insert(dump.end(), record.begin(), record.end());
        id = next;
    }
    return dump;
}

SensorReading LanSource::read_sensor(const PlatformSensor &sensor) {
    Session &s = *session_;
    SensorReading reading;
    if (sensor.owner_id != kBmcAddress) {
        if (!s.warned_bridged) {
            std::fprintf(stderr,
                         "ipmi-redis-sim: sensors owned by other controllers than the BMC "
                         "are not read; they show as unavailable\n");
            s.warned_bridged = true;
        }
        return reading;
    }
    const auto rs = s.raw(sensor.owner_lun, kNetFnSensorEvent,
                          {kCmdGetSensorReading, sensor.record.sensor_number});
    // A refused command leaves answered false and affects this sensor alone, whereas a missing
    // response throws out of raw and ends the pass in refresh.
    if (rs[0] != 0 || rs.size() < 3) return reading;
    reading.answered = true;
    reading.raw = rs[1];
    reading.status = rs[2];
    // The state bytes may be absent from a response; they then stay 0, meaning no threshold
    // crossed or state set.
    if (rs.size() > 3) reading.states_low = rs[3];
    if (rs.size() > 4) reading.states_high = rs[4];
    return reading;
}

void LanSource::refresh(const Platform &platform) {
    // Declared outside the try so that the handler resumes at the sensor that failed: if sensor 3
    // throws, 0..2 keep their new readings and 3 onwards become unavailable.
    std::size_t i = 0;
    try {
        for (; i < platform.sensors.size(); ++i) {
            const SensorReading reading = read_sensor(platform.sensors[i]);
            update_host_sensor(i, [&](SensorRecord &r) { apply_reading(r, reading); });
        }
    } catch (const std::exception &error) {
        // A BMC that stops answering leaves the rest of this pass's readings
        // unavailable, as the host's scan would; the next pass asks again.
        std::fprintf(stderr, "ipmi-redis-sim: %s; the remaining readings are unavailable\n",
                     error.what());
        for (; i < platform.sensors.size(); ++i) {
            update_host_sensor(i, [](SensorRecord &r) { apply_reading(r, SensorReading{}); });
        }
    }
}

}  // namespace simtool
