// SPDX-License-Identifier: Apache-2.0
// ipmi-redis-sim ipmi-sim-setup: the files OpenIPMI's BMC simulator needs
// to serve a platform over IPMI-over-LAN.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

#include "cli/commands.h"
#include "cli/common_options.h"
#include "input/ipmi_sim_setup.h"
#include "input/output_file.h"
#include "input/sdr_repository.h"
#include "live/ipmi_lan.h"

namespace simtool {
namespace {

// Bad options throw first, then the scenario and SDRs are loaded, and only then is anything
// written, so a failure in those steps leaves no directory or file behind. One IpmiSimLan feeds
// the password file, lan.conf and the printed address, which keeps the three in agreement.
int ipmi_sim_setup_command(const Options &options) {
    const auto dir = options.value("dir");
    if (!dir) throw UsageError("ipmi-sim-setup: give --dir DIR");
    // The name stands in a quoted string of ipmi_sim's configuration: a quote
    // or a line end in it would write the simulator's commands.
    if (const auto user = options.value("user")) {
        const bool fits = !user->empty() && user->size() <= 16 &&
                          std::all_of(user->begin(), user->end(), [](char c) {
                              // The cast is needed because std::isalnum is undefined for a
                              // negative value, which a byte above 0x7F is where char is signed.
                              return std::isalnum(static_cast<unsigned char>(c)) || c == '.' ||
                                     c == '_' || c == '-';
                          });
        if (!fits)
            throw UsageError("ipmi-sim-setup: --user: 1 to 16 letters, digits, '.', '_' or '-'");
    }
    const Scenario scenario = scenario_from(options);
    const SdrRepository repository = load_sdr_file(sdr_path_from(options));
    IpmiSimLan lan;
    lan.address = options.value("address").value_or(lan.address);
    lan.user = options.value("user").value_or(lan.user);
    // The LAN port is sought as a datagram port on the address that will be served, since
    // IPMI-over-LAN runs over UDP. The console is a stream port and stays on loopback whatever
    // --address says.
    lan.lan_port = free_port(lan.address, SOCK_DGRAM);
    lan.console_port = free_port("127.0.0.1", SOCK_STREAM);
    std::random_device random;
    // Sixteen hex digits and the terminating null. Each random() gives 32 bits, padded to eight
    // digits: 0x2a becomes 0000002a, so the length is the same on every run.
    char password[17];
    std::snprintf(password, sizeof password, "%08x%08x", random(), random());
    lan.password = password;
    // mkdir makes one level only, so a missing parent is an error. A directory that is already
    // there is accepted and keeps its own mode; 0700 applies to a new one.
    if (mkdir(dir->c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("--dir " + *dir + ": " + std::strerror(errno));
    auto write = [&](const std::string &name, const std::string &text, mode_t mode) {
        const std::string path = *dir + "/" + name;
        write_output_file(path, text, Existing::kReplaceRegular, path, mode);
    };
    // The password stands in both this file and lan.conf, hence 0600 for the two. platform.emu is
    // built from the SDRs and the scenario alone and may be read by others.
    write("password", lan.password + "\n", 0600);
    write("lan.conf", ipmi_sim_config(lan), 0600);
    write("platform.emu", ipmi_sim_commands(repository, scenario), 0644);
    // LanOptions serves here only to have lan_address format the pair.
    LanOptions shown;
    shown.host = lan.address;
    shown.port = lan.lan_port;
    std::printf("lan_address=%s\nconsole_port=%u\n", lan_address(shown).c_str(),
                static_cast<unsigned>(lan.console_port));
    return 0;
}

}  // namespace

const Command kIpmiSimSetupCommand{
    "ipmi-sim-setup",
    "write the files for ipmi_sim to serve a platform",
    "Writes what OpenIPMI's BMC simulator needs to serve a platform over IPMI-over-LAN:\n"
    "DIR/lan.conf (free local ports, the user with a new random password), DIR/password\n"
    "(that password, for run --password-file) and DIR/platform.emu (the SDRs, the sensors\n"
    "with their thresholds and the scenario's raw readings). Prints lan_address=ADDR:PORT\n"
    "and console_port=PORT. Start the simulator with\n"
    "  ipmi_sim -c DIR/lan.conf -f DIR/platform.emu -s DIR -n\n"
    "(scripts/ipmi-sim does all of it).",
    {{kPlatformOption,
      kSdrOption,
      kScenarioOption,
      {"dir", "DIR", "where to write lan.conf, platform.emu and password (created if missing)"},
      {"address", "ADDR", "the address ipmi_sim answers IPMI-over-LAN on (default 127.0.0.1)"},
      {"user", "NAME", "the IPMI user ipmi_sim knows (default admin)"},
      kHelpOption},
     {kPlatformOrSdr},
     OneOf{{"platform", "sdr"}, "give one of --platform DIR and --sdr FILE"}},
    ipmi_sim_setup_command};

}  // namespace simtool
