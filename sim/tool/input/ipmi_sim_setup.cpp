// SPDX-License-Identifier: Apache-2.0
// Files for ipmi_sim (see ipmi_sim_setup.h).
#include "input/ipmi_sim_setup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "input/platform_sensors.h"

namespace simtool {
namespace {

constexpr uint8_t kBmcAddress = 0x20;

std::string hex(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", v & 0xFF);
    return text;
}

// Get Device ID values of a simulated controller: its IPMB address as the
// product, so two controllers tell apart.
std::string mc_add(uint8_t address) {
    return "mc_add " + hex(address) + " 0 no-device-sdrs 0x23 9 8 0x9f 0x1291 " + hex(address) +
           "\nmc_enable " + hex(address) + "\n";
}

// An event mask of a sensor record (its low and high byte) as the 15-bit
// string the simulator takes, highest bit first.
std::string mask(uint8_t low, uint8_t high) {
    std::string bits;
    const unsigned value = low | ((high & 0x7F) << 8);
    for (int bit = 14; bit >= 0; --bit) bits += (value >> bit) & 1 ? '1' : '0';
    return bits;
}

}  // namespace

std::string ipmi_sim_config(const IpmiSimLan &lan) {
    std::ostringstream out;
    out << "# ipmi_sim configuration written by ipmi-redis-sim: one BMC at IPMB 0x20\n"
           "# answering IPMI-over-LAN on "
        << lan.address << " port " << lan.lan_port
        << ", and its command\n# console on 127.0.0.1 port " << lan.console_port
        << ".\nname \"ipmi-redis-sim\"\nset_working_mc 0x20\n  startlan 1\n    addr " << lan.address
        << " " << lan.lan_port
        << "\n    priv_limit admin\n"
           "    allowed_auths_callback md5\n    allowed_auths_user md5\n"
           "    allowed_auths_operator md5\n    allowed_auths_admin md5\n"
           "    guid a123456789abcdefa123456789abcdef\n  endlan\n"
           "  user 2 true \""
        << lan.user << "\" \"" << lan.password << "\" admin 10 md5\nconsole 127.0.0.1 "
        << lan.console_port << "\n";
    return out.str();
}

std::string ipmi_sim_commands(const SdrRepository &repository, const Scenario &scenario) {
    std::deque<SdrRecord> stored;
    const auto sensors = build_sensors(repository, [&](const SdrRecord &r) {
        stored.push_back(r);
        return &stored.back();
    });
    std::ostringstream out;
    out << mc_add(kBmcAddress) << "mc_setbmc 0x20\n";
    std::map<uint16_t, const RawSdr *> by_id;
    for (const RawSdr &r : repository.records) {
        by_id[r.record_id()] = &r;
        out << "main_sdr_add 0x20";
        for (uint8_t b : r.bytes) out << " " << hex(b);
        out << "\n";
    }
    std::set<uint8_t> controllers{kBmcAddress};
    for (const PlatformSensor &s : sensors) {
        if (s.owner_id & 0x01) continue;  // system software: nothing to simulate
        const SensorRecord &r = s.record;
        if (controllers.insert(s.owner_id).second) out << mc_add(s.owner_id);
        const std::string id =
            hex(s.owner_id) + " " + std::to_string(s.owner_lun) + " " + hex(r.sensor_number);
        out << "sensor_add " << id << " " << hex(r.sensor_type) << " " << hex(r.event_reading_type)
            << "\n";
        const std::vector<uint8_t> &b = by_id.at(s.record_id)->bytes;
        if (s.owner_id != kBmcAddress) {
            // Without SDRs of its own, a controller's sensor starts with
            // events and scanning off.
            out << "sensor_set_event_support " << id
                << " 1 1 none 000000000000000 000000000000000 000000000000000 000000000000000\n";
        } else if (b.size() > 17 && b[7] != r.sensor_number) {
            // The simulator sets up from a record only the sensor whose
            // number it names; the others a shared record stands for start
            // with events and scanning off, so they get the record's own.
            out << "sensor_set_event_support " << id << " " << ((b[10] >> 2) & 1) << " "
                << ((b[10] >> 1) & 1) << " " << (b[11] & 0x03) << " " << mask(b[14], b[15]) << " "
                << mask(b[16], b[17]) << " " << mask(b[14], b[15]) << " " << mask(b[16], b[17])
                << "\n";
        }
        uint16_t raw = 0;
        for (const SensorEntry &e : scenario.sensors) {
            if (e.ref.number == r.sensor_number && (!e.ref.lun || *e.ref.lun == s.owner_lun))
                raw = e.settings.raw_reading.value_or(raw);
        }
        if (s.threshold()) {
            // A full record holds the thresholds (upper non-recoverable to
            // lower non-critical at bytes 36..41) and which of them it reads.
            // The simulator compares raw readings with thresholds unsigned:
            // a signed reading (1's or 2's complement) below zero would cross
            // the upper ones, so such a sensor gets none set (its record's
            // are taken otherwise) and reports no threshold states.
            const bool is_signed = b.size() > 20 && (b[20] >> 6) != 0 && (b[20] >> 6) != 3;
            if (b[3] == static_cast<uint8_t>(SdrType::kFullSensor) && b.size() > 41) {
                std::string readable;
                for (int bit = 5; bit >= 0; --bit)
                    readable += !is_signed && (b[18] >> bit) & 1 ? '1' : '0';
                out << "sensor_set_threshold " << id << " settable " << readable;
                for (int i = 36; i <= 41; ++i) out << " " << hex(b[i]);
                out << "\n";
            }
            out << "sensor_set_value " << id << " " << hex(raw) << " 0\n";
        } else {
            for (int bit = 0; bit < 15; ++bit) {
                if (raw & (1u << bit)) out << "sensor_set_bit " << id << " " << bit << " 1 0\n";
            }
        }
    }
    return out.str();
}

uint16_t free_port(const std::string &address, int type) {
    const bool v6 = address.find(':') != std::string::npos;
    const int fd = socket(v6 ? AF_INET6 : AF_INET, type, 0);
    if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (v6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&storage);
        a->sin6_family = AF_INET6;
        length = sizeof *a;
        if (inet_pton(AF_INET6, address.c_str(), &a->sin6_addr) != 1) length = 0;
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&storage);
        a->sin_family = AF_INET;
        length = sizeof *a;
        if (inet_pton(AF_INET, address.c_str(), &a->sin_addr) != 1) length = 0;
    }
    if (length == 0) {
        close(fd);
        throw std::runtime_error("\"" + address + "\" is not an IP address");
    }
    if (bind(fd, reinterpret_cast<sockaddr *>(&storage), length) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&storage), &length) != 0) {
        const std::string error = std::strerror(errno);
        close(fd);
        throw std::runtime_error("no free port on " + address + ": " + error);
    }
    close(fd);
    const uint16_t port = v6 ? reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port
                             : reinterpret_cast<sockaddr_in *>(&storage)->sin_port;
    return ntohs(port);
}

}  // namespace simtool
