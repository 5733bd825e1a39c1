// Test support: OpenIPMI's BMC simulator ipmi_sim serving the bundled
// platform on 127.0.0.1, for the live-source and ipmitool tests.
//
// The configuration is tests/simtool/ipmi_sim/lan.conf.in with free ports
// filled in; the emulator commands are made from the platform's SDR dump
// (every record added to the main repository, every sensor added with the
// thresholds its SDR can read) and the readings of its scenario. The
// simulator's console changes readings while the tool runs.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "platform_sensors.h"
#include "scenario.h"
#include "sdr_repository.h"
#include "store_test.h"

namespace simtest {

inline const std::string kPlatform = std::string(IPMI_REDIS_SIM_PLATFORMS) + "/dual-socket-2u";
inline const char *kPassword = "simtool-test-secret";

inline bool have_program(const char *name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline int free_port(int type) {
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

inline std::string hex(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", v & 0xFF);
    return text;
}

// The emulator commands for an SDR dump with the platform scenario's readings.
inline std::string emulator_commands(const std::string &sdr_path) {
    const simtool::SdrRepository repository = simtool::load_sdr_file(sdr_path);
    std::deque<SdrRecord> stored;
    const auto sensors = simtool::build_sensors(repository, [&](const SdrRecord &r) {
        stored.push_back(r);
        return &stored.back();
    });
    const simtool::Scenario scenario = simtool::load_scenario_file(kPlatform + "/scenario.json");
    std::ostringstream out;
    out << "mc_add 0x20 0 no-device-sdrs 0x23 9 8 0x9f 0x1291 0xf02\nmc_setbmc 0x20\nmc_enable "
           "0x20\n";
    std::map<uint16_t, const simtool::RawSdr *> by_id;
    for (const simtool::RawSdr &r : repository.records) {
        by_id[r.record_id()] = &r;
        out << "main_sdr_add 0x20";
        for (uint8_t b : r.bytes) out << " " << hex(b);
        out << "\n";
    }
    for (const simtool::PlatformSensor &s : sensors) {
        const SensorRecord &r = s.record;
        const std::string id = "0x20 " + std::to_string(s.owner_lun) + " " + hex(r.sensor_number);
        out << "sensor_add " << id << " " << hex(r.sensor_type) << " " << hex(r.event_reading_type)
            << "\n";
        uint16_t raw = 0;
        for (const simtool::SensorEntry &e : scenario.sensors) {
            if (e.ref.number == r.sensor_number) raw = e.settings.raw_reading.value_or(0);
        }
        if (s.threshold()) {
            const std::vector<uint8_t> &b = by_id.at(s.record_id)->bytes;
            std::string enabled;
            for (int bit = 5; bit >= 0; --bit) enabled += (b[18] >> bit) & 1 ? '1' : '0';
            out << "sensor_set_threshold " << id << " settable " << enabled;
            for (int i = 36; i <= 41; ++i) out << " " << hex(b[i]);  // unr .. lnc
            out << "\nsensor_set_value " << id << " " << hex(raw) << " 0\n";
        } else {
            for (int bit = 0; bit < 15; ++bit) {
                if (raw & (1u << bit)) out << "sensor_set_bit " << id << " " << bit << " 1 0\n";
            }
        }
    }
    return out.str();
}

class IpmiSim {
  public:
    // The bundled platform, or another SDR dump of it; extra_commands follow
    // the platform's emulator commands. listen is 127.0.0.1 or ::1.
    explicit IpmiSim(const std::string &dir, const std::string &extra_commands = "",
                     const std::string &sdr_path = kPlatform + "/sdr.bin",
                     const std::string &listen = "127.0.0.1")
        : dir_(dir),
          listen_(listen),
          lan_port_(free_port(SOCK_DGRAM)),
          console_port_(free_port(SOCK_STREAM)) {
        std::system(("mkdir -p " + dir + "/state").c_str());
        std::ifstream in(std::string(IPMI_REDIS_SOURCE_DIR) +
                         "/tests/simtool/ipmi_sim/lan.conf.in");
        std::stringstream conf;
        conf << in.rdbuf();
        std::string text = conf.str();
        for (auto [from, to] :
             {std::pair<std::string, std::string>{"@LAN_PORT@", std::to_string(lan_port_)},
              {"@LAN_ADDRESS@", listen},
              {"@CONSOLE_PORT@", std::to_string(console_port_)},
              {"@PASSWORD@", kPassword}}) {
            for (std::size_t at; (at = text.find(from)) != std::string::npos;)
                text.replace(at, from.size(), to);
        }
        std::ofstream(dir + "/lan.conf") << text;
        std::ofstream(dir + "/platform.emu") << emulator_commands(sdr_path) << extra_commands;
        start();
    }
    ~IpmiSim() { end(); }
    IpmiSim(const IpmiSim &) = delete;
    IpmiSim &operator=(const IpmiSim &) = delete;

    std::string address() const {
        const bool v6 = listen_.find(':') != std::string::npos;
        return (v6 ? "[" + listen_ + "]" : listen_) + ":" + std::to_string(lan_port_);
    }
    int lan_port() const { return lan_port_; }

    // The BMC stops answering (SIGSTOP) and answers again (SIGCONT).
    void stop() { kill(pid_, SIGSTOP); }
    void resume() { kill(pid_, SIGCONT); }
    // A new simulator on the same ports: every session of the old one is gone.
    void restart() {
        end();
        start();
    }

    // Runs one console command; false when the console cannot be reached.
    bool console(const std::string &command) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(console_port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            close(fd);
            return false;
        }
        const std::string line = command + "\n";
        if (!command.empty() && write(fd, line.data(), line.size()) < 0) {
            close(fd);
            return false;
        }
        // Wait for the prompt that follows the command's output: closing
        // earlier would have the simulator write to a closed socket.
        const std::string prompt = command.empty() ? "> " : "\n\r> ";
        std::string seen;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        pollfd p{fd, POLLIN, 0};
        char buffer[512];
        while (seen.find(prompt) == std::string::npos && std::chrono::steady_clock::now() < end) {
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        close(fd);
        return seen.find(prompt) != std::string::npos;
    }

  private:
    void start() {
        pid_ = fork();
        if (pid_ == 0) {
            const std::string log = dir_ + "/ipmi_sim.log";
            freopen(log.c_str(), "a", stdout);
            freopen(log.c_str(), "a", stderr);
            execlp("ipmi_sim", "ipmi_sim", "-c", (dir_ + "/lan.conf").c_str(), "-f",
                   (dir_ + "/platform.emu").c_str(), "-s", (dir_ + "/state").c_str(), "-n",
                   nullptr);
            _exit(127);
        }
        // Up once its console accepts connections (the emulator commands run first).
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end && !console("")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    void end() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    std::string dir_, listen_;
    int lan_port_, console_port_;
    pid_t pid_ = -1;
};

}  // namespace simtest
