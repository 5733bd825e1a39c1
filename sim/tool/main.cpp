// SPDX-License-Identifier: Apache-2.0
// ipmi-redis-sim: plays the BMC's IPMI service process around the real
// libipmi_redis on a workstation. Commands:
//   run        the publisher task over a platform (SDR dump or a live BMC)
//   inventory  the inventory report, digest and status queries
//   bgsave     the bounded background save
//   show       what the store holds, as the Redfish service sees it
//   scenario init  a starting scenario for a platform
//   status     the publisher's pass status, when the host writes one
//   plot       a recording of run drawn with gnuplot
// Errors are one line on standard error and a non-zero exit: 2 for a usage
// error, 1 for everything else; a run stopped by SIGINT exits with 130.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "command_line.h"
#include "host_setup.h"
#include "input_file.h"
#include "ipmi_lan.h"
#include "ipmi_sim_setup.h"
#include "library.h"
#include "marker_file.h"
#include "new_file.h"
#include "pass_driver.h"
#include "pass_status_report.h"
#include "password.h"
#include "redfish_view.h"
#include "root_directories.h"
#include "scenario.h"
#include "scenario_init.h"
#include "sdr_repository.h"
#include "sim_host.h"
#include "store_client.h"
#include "view_commands.h"

using namespace simtool;

namespace {

constexpr const char *kPasswordEnv = "IPMI_REDIS_SIM_PASSWORD";
// What the library's task polls at when the stored interval is not positive.
constexpr unsigned kLibraryDefaultIntervalMs = 1000;

const OptionSpec kRoot{"root", "DIR",
                       "resolve the library's paths (store socket, files) below DIR "
                       "(sets IPMI_REDIS_ROOT)"};
const OptionSpec kLibrary{"library", "PATH",
                          "the libipmi_redis to load (default: libipmi_redis.so.1 beside this "
                          "program, or $IPMI_REDIS_LIBRARY)"};
const OptionSpec kHelp{"help", nullptr, "show this help"};
const OptionSpec kJson{"json", nullptr, "machine-readable output"};
const OptionSpec kPlatform{"platform", "DIR", "a platform directory: sdr.bin and scenario.json"};
const OptionSpec kSdr{"sdr", "FILE", "SDR repository dump (as `ipmitool sdr dump` writes it)"};
const OptionSpec kScenario{"scenario", "FILE", "scenario JSON document"};
const OptionSpec kLogLevel{"log-level", "LEVEL",
                           "library log lines shown on standard error: none, error (130), "
                           "trace (134) or runtime (135, all; default)"};

const std::vector<OptionSpec> kRunOptions = {
    kPlatform,
    kSdr,
    kScenario,
    {"passes", "N", "stop after N passes (default: run until interrupted)"},
    {"interval-ms", "MS",
     "polling interval stored for the task (default: the scenario's, or 1000)"},
    {"no-shell", nullptr,
     "print the shell commands a library asks the host for instead of running them (this "
     "library asks for none; one loaded with --library may)"},
    kLogLevel,
    kLibrary,
    kRoot,
    {"ipmi-lan", "HOST[:PORT]",
     "read SDRs and readings from a BMC over IPMI-over-LAN (an IPv6 address with a port: "
     "[ADDRESS]:PORT)"},
    {"user", "NAME", "IPMI user name for --ipmi-lan"},
    {"password-env", "VAR",
     "environment variable holding the IPMI password (default: IPMI_REDIS_SIM_PASSWORD)"},
    {"password-file", "FILE", "read the IPMI password from the first line of FILE instead"},
    {"cipher-suite", "ID", "RMCP+ cipher suite ID (default 3); 'none' for an IPMI 1.5 session"},
    {"privilege", "LEVEL", "session privilege: user, operator or admin (default)"},
    {"session-timeout-ms", "MS",
     "how long the BMC may stay silent before the session is reopened (default 20000)"},
    kRunJson,
    kRunReadings,
    kRunRecord,
    kHelp};
const std::vector<OptionSpec> kInventoryOptions = {kPlatform, kScenario, kJson,
                                                   kLibrary,  kRoot,     kHelp};
const std::vector<OptionSpec> kBgsaveOptions = {kJson, kLibrary, kRoot, kHelp};
const std::vector<OptionSpec> kScenarioInitOptions = {
    kPlatform,
    kSdr,
    {"output", "FILE", "write it to FILE (a new file) instead of standard output"},
    kHelp};
const std::vector<OptionSpec> kStatusOptions = {kStatusKeyOption, kJson, kRoot, kHelp};
const std::vector<OptionSpec> kIpmiSimSetupOptions = {
    kPlatform,
    kSdr,
    kScenario,
    {"dir", "DIR", "where to write lan.conf, platform.emu and password (created if missing)"},
    {"address", "ADDR", "the address ipmi_sim answers IPMI-over-LAN on (default 127.0.0.1)"},
    {"user", "NAME", "the IPMI user ipmi_sim knows (default admin)"},
    kHelp};

constexpr const char *kRunSummary =
    "Runs the library's publisher task (RedisDBTask) in the simulated host over a platform\n"
    "built from an SDR repository dump or read from a BMC, with the readings and chassis\n"
    "state of a scenario and its timeline; prints one line per pass: the pass number, the\n"
    "sensors it published and its time. The store must be running on the socket the\n"
    "library resolves (/run/redis/redis.sock below --root).";
constexpr const char *kInventorySummary =
    "Seeds the scenario's store keys (the fixture inventory), then writes the inventory\n"
    "report and its digest (QOR_PDK_CalcCurrentPlatformMD5Hash) and asks both inventory\n"
    "status queries.";
constexpr const char *kBgsaveSummary =
    "Runs the library's bounded background save (BGSAVE) and shows the store's save state\n"
    "and checksum before and after.";
constexpr const char *kScenarioInitSummary =
    "Writes a starting scenario for a platform: every sensor of its SDR repository with a\n"
    "first reading (a threshold sensor's nominal one), every power supply the library will\n"
    "ask for, the chassis state and an empty timeline, each entry with a comment naming\n"
    "its sensor. Edit it, then give it to run --scenario.";

constexpr const char *kIpmiSimSetupSummary =
    "Writes what OpenIPMI's BMC simulator needs to serve a platform over IPMI-over-LAN:\n"
    "DIR/lan.conf (free local ports, the user with a new random password), DIR/password\n"
    "(that password, for run --password-file) and DIR/platform.emu (the SDRs, the sensors\n"
    "with their thresholds and the scenario's raw readings). Prints lan_address=ADDR:PORT\n"
    "and console_port=PORT. Start the simulator with\n"
    "  ipmi_sim -c DIR/lan.conf -f DIR/platform.emu -s DIR -n\n"
    "(scripts/ipmi-sim does all of it).";

void print_usage(std::FILE *out) {
    std::fprintf(out,
                 "usage: ipmi-redis-sim COMMAND [options]\n\n"
                 "commands:\n"
                 "  run        run the publisher task over a platform\n"
                 "  inventory  write the inventory report and digest, ask the status queries\n"
                 "  bgsave     run the bounded background save\n"
                 "  show       show what the store holds, as Redfish sees it\n"
                 "  scenario init  write a starting scenario for a platform\n"
                 "  status     show the publisher's pass status\n"
                 "  plot       draw a recording of run (--record) with gnuplot\n"
                 "  ipmi-sim-setup  write the files for ipmi_sim to serve a platform\n\n"
                 "`ipmi-redis-sim COMMAND --help` describes a command's options;\n"
                 "`ipmi-redis-sim --version` prints the version.\n");
}

void apply_root(const Options &options) {
    if (auto root = options.value("root")) {
        struct stat st {};
        if (stat(root->c_str(), &st) != 0) {
            throw std::runtime_error("--root " + *root +
                                     ": no such directory (create it: mkdir -p " + *root + ")");
        }
        if (!S_ISDIR(st.st_mode)) throw std::runtime_error("--root " + *root + ": not a directory");
        create_root_directories(*root);
        setenv("IPMI_REDIS_ROOT", root->c_str(), 1);
    }
}

Library open_library(const Options &options) {
    std::string path = default_library_path();
    if (const char *env = std::getenv("IPMI_REDIS_LIBRARY"); env != nullptr && *env != '\0')
        path = env;
    if (auto given = options.value("library")) path = *given;
    return load_library(path);
}

bool file_exists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

Scenario scenario_from(const Options &options) {
    std::optional<std::string> path = options.value("scenario");
    if (!path) {
        if (auto dir = options.value("platform"); dir && file_exists(*dir + "/scenario.json")) {
            path = *dir + "/scenario.json";
        }
    }
    return path ? load_scenario_file(*path) : Scenario{};
}

std::string sdr_path_from(const Options &options) {
    if (options.value("sdr") && options.value("platform")) {
        throw UsageError(std::string(options.command()) +
                         ": --platform and --sdr exclude each other (--platform DIR reads "
                         "DIR/sdr.bin; give --sdr FILE --scenario FILE for other files)");
    }
    if (auto sdr = options.value("sdr")) return *sdr;
    if (auto dir = options.value("platform")) return *dir + "/sdr.bin";
    throw UsageError("run: give --platform DIR, --sdr FILE or --ipmi-lan HOST");
}

// The library prints some of its messages to standard output; while the
// tool's own report is written there, they go to standard error instead.
class LibraryOutputToStderr {
  public:
    LibraryOutputToStderr() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    ~LibraryOutputToStderr() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
    }
    LibraryOutputToStderr(const LibraryOutputToStderr &) = delete;
    LibraryOutputToStderr &operator=(const LibraryOutputToStderr &) = delete;

  private:
    int saved_ = -1;
};

const char *level_name(int level) {
    switch (level) {
        case 130:
            return "error";
        case 134:
            return "trace";
        case 135:
            return "runtime";
        default:
            return "level";
    }
}

void set_up_logging(const Options &options) {
    const std::string level = options.value("log-level").value_or("runtime");
    int max_level = 0;
    if (level == "none") {
        max_level = -1;
    } else if (level == "error") {
        max_level = 130;
    } else if (level == "trace") {
        max_level = 134;
    } else if (level == "runtime" || level == "all") {
        max_level = 1000;
    } else {
        throw UsageError("--log-level expects none, error, trace or runtime, not \"" + level +
                         "\"");
    }
    sim::set_log_sink([max_level](const sim::LogLine &line) {
        if (line.level > max_level) return;
        std::string text = line.text;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        std::fprintf(stderr, "[%s %d] %s\n", level_name(line.level), line.level, text.c_str());
    });
}

LanOptions lan_options_from(const Options &options) {
    LanOptions lan;
    try {
        parse_lan_address(*options.value("ipmi-lan"), lan);
    } catch (const std::invalid_argument &error) {
        throw UsageError(std::string("run: --ipmi-lan: ") + error.what());
    }
    lan.user = options.value("user").value_or("");
    // The password never comes from the command line, where every user of
    // the machine can read it.
    if (options.value("password-file") && options.value("password-env")) {
        throw UsageError("run: --password-file and --password-env exclude each other");
    }
    if (auto suite = options.value("cipher-suite")) {
        lan.cipher_suite =
            *suite == "none" ? -1 : static_cast<int>(*options.number("cipher-suite", 0, 17));
    }
    if (auto privilege = options.value("privilege")) {
        if (*privilege != "user" && *privilege != "operator" && *privilege != "admin") {
            throw UsageError("run: --privilege expects user, operator or admin");
        }
        lan.privilege = *privilege;
    }
    if (auto ms = options.number("session-timeout-ms", 100, 600000)) {
        lan.session_timeout_ms = static_cast<unsigned>(*ms);
    }
    // Last, so that a usage error is told before a missing password.
    lan.password = read_password(options.value("password-file"),
                                 options.value("password-env").value_or(kPasswordEnv));
    return lan;
}

int run_command(const Options &options) {
    apply_root(options);
    for (const char *lan_only : {"user", "password-env", "password-file", "cipher-suite",
                                 "privilege", "session-timeout-ms"}) {
        if (options.value(lan_only) && !options.value("ipmi-lan")) {
            throw UsageError(std::string("run: --") + lan_only + " needs --ipmi-lan");
        }
    }
    check_report_options(options);
    const bool live = options.value("ipmi-lan").has_value();
    if (live && (options.value("sdr")))
        throw UsageError("run: --sdr and --ipmi-lan exclude each other");
    // The repository comes from the BMC; a platform's would be a second one.
    if (live && options.value("platform"))
        throw UsageError(
            "run: --platform and --ipmi-lan exclude each other (--scenario FILE "
            "gives a live BMC a scenario)");
    const Scenario scenario = scenario_from(options);
    const unsigned passes =
        static_cast<unsigned>(options.number("passes", 1, 1000000000).value_or(0));
    const unsigned interval =
        static_cast<unsigned>(options.number("interval-ms", 0, 3600000)
                                  .value_or(scenario.polling_interval_ms.value_or(1000)));

    sim::reset();
    sim::set_keep_history(false);
    set_up_logging(options);
    // The library writes its telemetry trigger file itself; the host's
    // shell stays as the host provides it, for a library that still asks.
    if (options.flag("no-shell")) {
        sim::set_shell_handler([](const std::string &command) {
            std::fprintf(stderr, "[shell, not run] %s\n", command.c_str());
            return 0;
        });
    } else {
        sim::set_run_shell(true);  // through /bin/sh -c, as the host does
    }

    std::unique_ptr<LanSource> lan;
    SdrRepository repository;
    if (live) {
        lan = std::make_unique<LanSource>(lan_options_from(options));
        repository = lan->read_sdr_repository();
    } else {
        repository = load_sdr_file(sdr_path_from(options));
    }
    Platform platform = make_platform(std::move(repository));
    install_host(platform, scenario);

    const Library library = open_library(options);
    library.need(library.RedisDBTask, "RedisDBTask");
    StoreClient store(store_socket_path());
    seed_store(store, scenario, interval);
    // The library takes an interval that is not positive for its default.
    const std::string interval_text = interval == 0 ? std::to_string(kLibraryDefaultIntervalMs) +
                                                          " ms (0 stored: the library's default)"
                                                    : std::to_string(interval) + " ms";
    std::fprintf(stderr, "ipmi-redis-sim: %zu sensors from %zu SDRs, interval %s, store %s\n",
                 platform.sensors.size(), platform.repository.records.size(), interval_text.c_str(),
                 store_socket_path().c_str());
    std::function<void(unsigned)> before_pass;
    if (lan) before_pass = [&](unsigned pass) { lan->refresh(platform, pass); };
    RunOptions run_options;
    run_options.passes = passes;
    run_options.report = pass_reporter(options, platform.repository);
    PassDriver driver(library, platform, scenario, run_options, before_pass);
    return driver.run();
}

const char *inventory_meaning(int result) {
    switch (result) {
        case INVENTORY_OK:
            return "done";
        case INVENTORY_NO_STORE:
            return "no usable store connection";
        case INVENTORY_FILE_OPEN:
            return "the report file cannot be opened";
        case INVENTORY_MUTEX:
            return "the digest mutex cannot be locked";
        case INVENTORY_STATUS_MISSING:
            return "the inventory data status key is missing";
        case INVENTORY_STATUS_ERROR:
            return "the store answered the data status read with an error";
        case INVENTORY_STATUS_OTHER:
            return "the data status holds another text";
        case INVENTORY_STATUS_FAILED:
            return "the data status is \"Failed\"";
        case INVENTORY_CPU:
            return "the processor list cannot be read";
        case INVENTORY_MEMORY:
            return "the memory list cannot be read";
        case INVENTORY_PCIE:
            return "the PCIe section failed";
        case INVENTORY_STORAGE:
            return "the Storage section failed";
        case INVENTORY_LENGTH:
            return "the report read back has another length";
        default:
            return "other failure";
    }
}

const char *data_status_meaning(int result) {
    return result == INVENTORY_OK ? "Completed" : inventory_meaning(result);
}

int inventory_command(const Options &options) {
    apply_root(options);
    const Scenario scenario = scenario_from(options);
    sim::reset();
    set_up_logging(options);
    const Library library = open_library(options);
    library.need(library.QOR_PDK_CalcCurrentPlatformMD5Hash, "QOR_PDK_CalcCurrentPlatformMD5Hash");
    library.need(library.QOR_PDK_CheckInventoryInitializationStatus,
                 "QOR_PDK_CheckInventoryInitializationStatus");
    library.need(library.QOR_PDK_CheckInventoryDataStatus, "QOR_PDK_CheckInventoryDataStatus");
    if (!scenario.store.empty()) {
        StoreClient store(store_socket_path());
        seed_keys(store, scenario.store);
    }
    unsigned char digest[16] = {};
    int digest_result = 0, init_status = 0, data_status = 0;
    {
        LibraryOutputToStderr quiet;
        digest_result = library.QOR_PDK_CalcCurrentPlatformMD5Hash(digest);
        init_status = library.QOR_PDK_CheckInventoryInitializationStatus();
        data_status = library.QOR_PDK_CheckInventoryDataStatus();
    }
    char hex[33] = {};
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    const std::string report = resolve_path("/tmp/QOR_platform_integrity.json");
    struct stat st {};
    const long report_bytes = stat(report.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
    if (options.flag("json")) {
        nlohmann::ordered_json doc = {
            {"report", {{"path", report}, {"bytes", report_bytes}}},
            {"digest",
             {{"result", digest_result},
              {"meaning", inventory_meaning(digest_result)},
              {"md5", digest_result == 0 ? nlohmann::ordered_json(hex)
                                         : nlohmann::ordered_json(nullptr)}}},
            {"initialization_status",
             {{"result", init_status},
              {"meaning", init_status == 0 ? "complete" : "not complete"}}},
            {"data_status",
             {{"result", data_status}, {"meaning", data_status_meaning(data_status)}}}};
        std::printf("%s\n", doc.dump(2).c_str());
    } else {
        std::printf("report:                %s (%ld bytes)\n", report.c_str(), report_bytes);
        std::printf("digest:                %d %s%s%s\n", digest_result,
                    inventory_meaning(digest_result), digest_result == 0 ? ", md5 " : "",
                    digest_result == 0 ? hex : "");
        std::printf("initialization status: %d %s\n", init_status,
                    init_status == 0 ? "complete" : "not complete");
        std::printf("data status:           %d %s\n", data_status,
                    data_status_meaning(data_status));
    }
    return digest_result == 0 ? 0 : 1;
}

struct SaveState {
    int result = -1, changes = 0, in_progress = 0;
    bool has_checksum = false;
    std::string checksum;
};

SaveState save_state(const Library &library, StoreClient &store) {
    SaveState s;
    s.result = library.getRDBChangeSinceLastBgsave(store.context(), &s.changes, &s.in_progress);
    char buffer[100] = {};
    s.has_checksum = library.readChecksum(buffer) == 1;
    s.checksum = buffer;
    return s;
}

int bgsave_command(const Options &options) {
    apply_root(options);
    sim::reset();
    set_up_logging(options);
    StoreClient store(store_socket_path());
    const Library library = open_library(options);
    library.need(library.BGSAVE, "BGSAVE");
    library.need(library.getRDBChangeSinceLastBgsave, "getRDBChangeSinceLastBgsave");
    library.need(library.readChecksum, "readChecksum");
    const SaveState before = save_state(library, store);
    const std::string marker = resolve_path("/var/_rediscoldreset");
    const MarkerState marker_before = marker_state(marker);
    const auto start = std::chrono::steady_clock::now();
    {
        LibraryOutputToStderr quiet;
        library.BGSAVE();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const SaveState after = save_state(library, store);
    bool asked = false;
    for (const std::string &path : sim::touched_files()) asked = asked || path == marker;
    const MarkerState marker_after = marker_state(marker);
    // The host's touch reports no failure: the file itself tells.
    const bool touched = asked && was_touched(marker_before, marker_after);
    std::string marker_text = touched ? "touched" : "not touched";
    if (asked && !touched) {
        marker_text +=
            " (the library asked, but " +
            (marker_after.problem.empty() ? "its time did not change" : marker_after.problem) + ")";
    }
    auto describe = [](const SaveState &s) {
        if (s.result != 0) return std::string("save state unreadable");
        std::string text = std::to_string(s.changes) + " changes since the last save, " +
                           (s.in_progress ? "a save in progress" : "no save in progress");
        text += s.has_checksum ? ", checksum " + s.checksum : ", no checksum file";
        return text;
    };
    if (options.flag("json")) {
        auto state = [](const SaveState &s) {
            return nlohmann::ordered_json{
                {"readable", s.result == 0},
                {"changes_since_save", s.changes},
                {"save_in_progress", s.in_progress != 0},
                {"checksum", s.has_checksum ? nlohmann::ordered_json(s.checksum)
                                            : nlohmann::ordered_json(nullptr)}};
        };
        nlohmann::ordered_json doc = {{"before", state(before)},
                                      {"after", state(after)},
                                      {"seconds", seconds},
                                      {"marker_asked", asked},
                                      {"marker_touched", touched}};
        std::printf("%s\n", doc.dump(2).c_str());
    } else {
        std::printf("before: %s\n", describe(before).c_str());
        std::printf("BGSAVE returned after %.1f s; marker %s %s\n", seconds, marker.c_str(),
                    marker_text.c_str());
        std::printf("after:  %s\n", describe(after).c_str());
    }
    return 0;
}

int scenario_init_command(const Options &options) {
    if (!options.value("sdr") && !options.value("platform")) {
        throw UsageError("scenario init: give --platform DIR or --sdr FILE");
    }
    const std::string sdr = sdr_path_from(options);
    const std::string text = starting_scenario(load_sdr_file(sdr), sdr);
    if (auto output = options.value("output")) {
        write_new_file(*output, text);
        std::fprintf(stderr, "ipmi-redis-sim: wrote a starting scenario to %s\n", output->c_str());
        return 0;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        throw std::runtime_error(std::string("cannot write to standard output: ") +
                                 std::strerror(errno));
    }
    return 0;
}

int show_command(const Options &options) {
    apply_root(options);
    return show_command_after_root(options);
}

int ipmi_sim_setup_command(const Options &options) {
    const auto dir = options.value("dir");
    if (!dir) throw UsageError("ipmi-sim-setup: give --dir DIR");
    if (options.value("sdr").has_value() == options.value("platform").has_value())
        throw UsageError("ipmi-sim-setup: give one of --platform DIR and --sdr FILE");
    const Scenario scenario = scenario_from(options);
    const SdrRepository repository = load_sdr_file(sdr_path_from(options));
    IpmiSimLan lan;
    lan.address = options.value("address").value_or(lan.address);
    lan.user = options.value("user").value_or(lan.user);
    lan.lan_port = free_port(lan.address, SOCK_DGRAM);
    lan.console_port = free_port("127.0.0.1", SOCK_STREAM);
    std::random_device random;
    char password[17];
    std::snprintf(password, sizeof password, "%08x%08x", random(), random());
    lan.password = password;
    if (mkdir(dir->c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("--dir " + *dir + ": " + std::strerror(errno));
    auto write = [&](const std::string &name, const std::string &text, mode_t mode) {
        const std::string path = *dir + "/" + name;
        std::remove(path.c_str());
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
        const bool written = fd >= 0 && write_all(fd, text);
        if (fd >= 0) close(fd);
        if (!written) throw std::runtime_error(path + ": cannot write: " + std::strerror(errno));
    };
    write("password", lan.password + "\n", 0600);
    write("lan.conf", ipmi_sim_config(lan), 0600);
    write("platform.emu", ipmi_sim_commands(repository, scenario), 0644);
    LanOptions shown;
    shown.host = lan.address;
    shown.port = lan.lan_port;
    std::printf("lan_address=%s\nconsole_port=%u\n", lan_address(shown).c_str(),
                static_cast<unsigned>(lan.console_port));
    return 0;
}

struct Command {
    const char *name;
    const char *summary;
    const std::vector<OptionSpec> &options;
    int (*run)(const Options &);
};

const Command kCommands[] = {
    {"run", kRunSummary, kRunOptions, run_command},
    {"inventory", kInventorySummary, kInventoryOptions, inventory_command},
    {"bgsave", kBgsaveSummary, kBgsaveOptions, bgsave_command},
    {"show", kShowSummary, kShowOptions, show_command},
    {"scenario init", kScenarioInitSummary, kScenarioInitOptions, scenario_init_command},
    {"status", kStatusSummary, kStatusOptions,
     [](const Options &options) {
         apply_root(options);
         return status_command(options);
     }},
    {"plot", kPlotSummary, kPlotOptions, plot_command},
    {"ipmi-sim-setup", kIpmiSimSetupSummary, kIpmiSimSetupOptions, ipmi_sim_setup_command},
};

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        print_usage(stderr);
        return 2;
    }
    std::string word = argv[1];
    if (word == "--help" || word == "-h" || word == "help") {
        print_usage(stdout);
        return 0;
    }
    if (word == "--version") {
        std::printf("ipmi-redis-sim %d.%d.%d\n", IPMI_REDIS_VERSION_MAJOR, IPMI_REDIS_VERSION_MINOR,
                    IPMI_REDIS_VERSION_PATCH);
        return 0;
    }
    int first_option = 2;
    if (word == "scenario") {
        if (argc < 3 || std::string(argv[2]) != "init") {
            std::fprintf(stderr,
                         "ipmi-redis-sim: scenario: expected \"init\" (see ipmi-redis-sim "
                         "--help)\n");
            return 2;
        }
        word = "scenario init";
        first_option = 3;
    }
    std::vector<std::string> args(argv + first_option, argv + argc);
    if (word == "plot") args = plot_arguments(args);
    for (const Command &command : kCommands) {
        if (word != command.name) continue;
        try {
            const Options options(command.name, command.options, args);
            if (options.flag("help")) {
                std::fputs(command_help(command.name, command.summary, command.options).c_str(),
                           stdout);
                return 0;
            }
            return command.run(options);
        } catch (const UsageError &error) {
            std::fprintf(stderr, "ipmi-redis-sim: %s (see ipmi-redis-sim %s --help)\n",
                         error.what(), command.name);
            return 2;
        } catch (const std::exception &error) {
            std::fprintf(stderr, "ipmi-redis-sim: %s: %s\n", command.name, error.what());
            return 1;
        }
    }
    std::fprintf(stderr, "ipmi-redis-sim: unknown command \"%s\" (see ipmi-redis-sim --help)\n",
                 word.c_str());
    return 2;
}
