// SPDX-License-Identifier: Apache-2.0
// Test support: OpenIPMI's BMC simulator ipmi_sim serving the bundled
// platform on a loopback address, for the live-source and ipmitool tests.
//
// The configuration and the emulator commands are the tool's own
// (ipmi_sim_setup.h), with free ports: every record of the platform's SDR
// dump added to the main repository, every sensor added with the
// thresholds its SDR can read and the readings of its scenario. The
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

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "fake_bmc.h"
#include "input/ipmi_sim_setup.h"
#include "input/scenario.h"
#include "input/sdr_repository.h"
#include "store_test.h"

namespace simtest {

inline const std::string kPlatform = std::string(IPMI_REDIS_SIM_PLATFORMS) + "/dual-socket-2u";
inline const char *kPassword = "simtool-test-secret";

inline bool have_program(const char *name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string hex(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", v & 0xFF);
    return text;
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
          lan_port_(simtool::free_port(listen, SOCK_DGRAM)),
          console_port_(simtool::free_port("127.0.0.1", SOCK_STREAM)) {
        std::system(("mkdir -p " + dir + "/state").c_str());
        simtool::IpmiSimLan lan;
        lan.address = listen;
        lan.lan_port = static_cast<uint16_t>(lan_port_);
        lan.console_port = static_cast<uint16_t>(console_port_);
        lan.password = kPassword;
        std::ofstream(dir + "/lan.conf") << simtool::ipmi_sim_config(lan);
        std::ofstream(dir + "/platform.emu")
            << simtool::ipmi_sim_commands(simtool::load_sdr_file(sdr_path),
                                          simtool::load_scenario_file(kPlatform + "/scenario.json"))
            << extra_commands;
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

// A lossy link: a UDP relay on 127.0.0.1 between the tool and the
// simulator that drops every Nth datagram (both ways counted together), so
// a loss rate is the same in every run.
class LossyRelay {
  public:
    LossyRelay(int target_port, unsigned drop_every) : drop_every_(drop_every) {
        front_ = bind_loopback_udp(port_);
        back_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(target_port));
        connect(back_, reinterpret_cast<sockaddr *>(&address), sizeof address);
        thread_ = std::thread([this] { relay(); });
    }
    ~LossyRelay() {
        stop_ = true;
        thread_.join();
        close(front_);
        close(back_);
    }
    LossyRelay(const LossyRelay &) = delete;
    LossyRelay &operator=(const LossyRelay &) = delete;

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    unsigned dropped() const { return dropped_; }

  private:
    bool keep() {
        if (++count_ % drop_every_ != 0) return true;
        ++dropped_;
        return false;
    }
    void relay() {
        sockaddr_in client{};
        socklen_t client_length = 0;
        char buffer[2048];
        while (!stop_) {
            pollfd p[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
            if (poll(p, 2, 50) <= 0) continue;
            if (p[0].revents & POLLIN) {
                client_length = sizeof client;
                const ssize_t n = recvfrom(front_, buffer, sizeof buffer, 0,
                                           reinterpret_cast<sockaddr *>(&client), &client_length);
                if (n > 0 && keep()) send(back_, buffer, static_cast<std::size_t>(n), 0);
            }
            if (p[1].revents & POLLIN) {
                const ssize_t n = recv(back_, buffer, sizeof buffer, 0);
                if (n > 0 && client_length != 0 && keep()) {
                    sendto(front_, buffer, static_cast<std::size_t>(n), 0,
                           reinterpret_cast<sockaddr *>(&client), client_length);
                }
            }
        }
    }

    const unsigned drop_every_;
    int front_ = -1, back_ = -1, port_ = 0;
    unsigned count_ = 0;
    std::atomic<unsigned> dropped_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace simtest
