// SPDX-License-Identifier: Apache-2.0
// The files OpenIPMI's BMC simulator, ipmi_sim, needs to serve a platform
// over IPMI-over-LAN on a loopback address, so the live path can be tried
// without a board: its LAN configuration (one BMC at IPMB 0x20, one admin
// user, a console for changing readings) and its emulator commands (every
// SDR added to the BMC's repository, every sensor added with the
// thresholds its record holds and the scenario's raw reading; controllers
// that own sensors besides the BMC are added behind it on IPMB).
#pragma once

#include <cstdint>
#include <string>

#include "input/scenario.h"
#include "input/sdr_repository.h"

namespace simtool {

struct IpmiSimLan {
    std::string address = "127.0.0.1";  // 127.0.0.1, ::1 or another local address
    uint16_t lan_port = 0;              // UDP
    uint16_t console_port = 0;          // TCP, on 127.0.0.1
    std::string user = "admin";
    std::string password;
};

// ipmi_sim's configuration file (lan.conf) for lan.
std::string ipmi_sim_config(const IpmiSimLan &lan);

// The emulator commands that build the platform in ipmi_sim.
std::string ipmi_sim_commands(const SdrRepository &repository, const Scenario &scenario);

// A port nobody uses now on address (SOCK_DGRAM or SOCK_STREAM); throws
// std::runtime_error when the system gives none.
uint16_t free_port(const std::string &address, int type);

}  // namespace simtool
