// A live IPMI source: a real BMC read over IPMI-over-LAN with FreeIPMI.
// It reads the BMC's SDR repository once, and before every pass each
// sensor's Get Sensor Reading (raw reading, status flags, threshold or
// discrete state bits) into the host's sensor table. A threshold sensor's
// severity follows from its threshold status bits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host_setup.h"

namespace simtool {

struct LanOptions {
    std::string host;  // name or address
    uint16_t port = 623;
    std::string user;
    std::string password;             // never printed
    int cipher_suite = 3;             // RMCP+ cipher suite ID; -1: IPMI 1.5 session
    std::string privilege = "admin";  // user, operator or admin
    unsigned timeout_ms = 5000;
};

// "host:port" or "host"; throws UsageError-like std::invalid_argument.
void parse_lan_address(const std::string &text, LanOptions &options);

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

    // The BMC's SDR repository as a dump (concatenated records).
    std::vector<uint8_t> read_sdr_dump();
    SensorReading read_sensor(const PlatformSensor &sensor);
    // Reads every sensor of the platform into the host's table.
    void refresh(const Platform &platform);

  private:
    struct Session;
    std::unique_ptr<Session> session_;
};

}  // namespace simtool
