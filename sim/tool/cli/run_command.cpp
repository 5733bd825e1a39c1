// SPDX-License-Identifier: Apache-2.0
// ipmi-redis-sim run: the library's publisher task over a platform, read
// from an SDR dump or a live BMC, with a scenario's readings and timeline.
#include <freeipmi/util/ipmi-cipher-suite-util.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>

#include "cli/commands.h"
#include "cli/common_options.h"
#include "driver/host_setup.h"
#include "driver/pass_driver.h"
#include "input/output_file.h"
#include "input/sdr_repository.h"
#include "input/sensor_number_clashes.h"
#include "live/ipmi_lan.h"
#include "live/password.h"
#include "sim_host.h"
#include "store/store_client.h"
#include "views/pass_report.h"
#include "views/sensor_catalog.h"
#include "views/text_escape.h"

namespace simtool {
namespace {

// Sets up a whole simulated run and hands it to PassDriver. The command line is checked first,
// then the recording file is created, and only then are the scenario and the SDRs read, the host
// installed, the library opened and the store seeded. The Platform built from the SDRs is shared:
// the driver works over it, and for a live BMC a callback refreshes it for each pass. A reporter
// receives the end of each pass. The recording is removed if setup fails and kept once the driver
// is about to run.
constexpr const char *kPasswordEnv = "IPMI_REDIS_SIM_PASSWORD";
// What the library's task polls at when the stored interval is not positive.
constexpr unsigned kLibraryDefaultIntervalMs = 1000;
// What an interrupted live run gives the BMC to answer Close Session.
constexpr std::chrono::milliseconds kCloseSessionPatience{500};

// Marks every entry of the library's change tables unknown, the way the
// library itself does after a store restart (an unknown reading, severity
// and level; a discrete entry naming another sensor): the next walk
// publishes every sensor again.
void forget_published(const Library &library) {
    for (int i = 0; library.threshold_old_data != nullptr && i < IPMI_REDIS_OLD_DATA_ENTRIES; ++i) {
        old_data_entry &entry = library.threshold_old_data[i];
        if (entry.sensor_number == 0) continue;
        entry.reading = 0xFFFF;
        entry.severity = 0xFF;
        entry.published_level = 0;
    }
    for (int i = 0; library.discrete_old_data != nullptr && i < IPMI_REDIS_OLD_DATA_ENTRIES; ++i) {
        old_data_entry &entry = library.discrete_old_data[i];
        if (entry.sensor_number != i) continue;
        entry = old_data_entry{};
        entry.sensor_number = static_cast<uint8_t>(i + 1);
    }
}

// The platform of a repository read again, with the sensors of the one
// before that the BMC no longer has: they stay in the table, read as
// unavailable (the BMC does not know them), so the store says they are
// absent instead of keeping their last readings. One whose record ID now
// holds another record goes (its SDR in the host is that record now).
Platform with_gone_sensors(Platform fresh, const Platform &before) {
    std::set<uint16_t> ids;
    for (const RawSdr &r : fresh.repository.records)
        if (r.bytes.size() >= 2) ids.insert(static_cast<uint16_t>(r.bytes[0] | (r.bytes[1] << 8)));
    const std::size_t read = fresh.sensors.size();
    for (const PlatformSensor &old : before.sensors) {
        const auto same = [&](const PlatformSensor &s) {
            return s.record.sensor_number == old.record.sensor_number &&
                   s.owner_id == old.owner_id && s.owner_lun == old.owner_lun;
        };
        if (ids.count(old.record_id) != 0 ||
            std::any_of(fresh.sensors.begin(), fresh.sensors.begin() + read, same))
            continue;
        PlatformSensor gone = old;
        gone.gone = true;
        gone.record.reading_status =
            static_cast<uint8_t>((gone.record.reading_status & ~0x60) | kReadingUnavailable);
        fresh.sensors.push_back(gone);
    }
    return fresh;
}

LanOptions lan_options_from(const Options &options) {
    LanOptions lan;
    try {
        parse_lan_address(*options.value("ipmi-lan"), lan);
    } catch (const std::invalid_argument &error) {
        throw UsageError(std::string("run: --ipmi-lan: ") + error.what());
    }
    lan.user = options.value("user").value_or("");
    if (auto suite = options.value("cipher-suite")) {
        lan.cipher_suite =
            *suite == "none" ? -1 : static_cast<int>(*options.number("cipher-suite", 0, 17));
        // The suites FreeIPMI (and ipmitool) can speak.
        if (lan.cipher_suite >= 0 && !IPMI_CIPHER_SUITE_ID_SUPPORTED(lan.cipher_suite)) {
            throw UsageError("run: --cipher-suite " + *suite +
                             " is not supported; one of 0-3, 6-8, 11-12, 15-17 or none");
        }
    }
    if (auto privilege = options.value("privilege")) lan.privilege = *privilege;
    if (auto ms = options.number("session-timeout-ms")) {
        lan.session_timeout_ms = static_cast<unsigned>(*ms);
    }
    if (auto ms = options.number("retransmission-timeout-ms")) {
        lan.retransmission_timeout_ms = static_cast<unsigned>(*ms);
    }
    if (auto ms = options.number("sdr-read-timeout-ms"))
        lan.sdr_read_timeout_ms = static_cast<unsigned>(*ms);
    if (auto ms = options.number("sdr-check-interval-ms"))
        lan.sdr_check_interval_ms = static_cast<unsigned>(*ms);
    if (lan.retransmission_timeout_ms > lan.session_timeout_ms) {
        throw UsageError("run: --retransmission-timeout-ms is longer than the session timeout (" +
                         std::to_string(lan.session_timeout_ms) + " ms)");
    }
    // Last, so that a usage error is told before a missing password. The
    // password never comes from the command line, where every user of the
    // machine can read it.
    lan.password = read_password(options.value("password-file"),
                                 options.value("password-env").value_or(kPasswordEnv));
    return lan;
}

// The repository read from the BMC, as the dump --sdr and show --sdr take:
// the names and units the tool read live, for show after the run. Written
// whole or not at all.
void save_sdr_dump(const std::string &path, const SdrRepository &repository) {
    std::string dump;
    for (const RawSdr &r : repository.records) dump.append(r.bytes.begin(), r.bytes.end());
    write_output_file(path, dump, Existing::kReplaceRegular, "--save-sdr " + printable(path));
}

std::shared_ptr<PassReporter> pass_reporter(const Options &options, const SdrRepository &repository,
                                            std::shared_ptr<std::FILE> record) {
    ReportSettings settings;
    if (const char *key = std::getenv("IPMI_REDIS_STATUS_KEY"); key != nullptr && *key != '\0')
        settings.status_key = key;
    settings.json = options.flag("json");
    settings.readings = options.flag("readings");
    settings.timestamps = options.flag("timestamps");
    settings.record_path = options.value("record");
    settings.record_file = std::move(record);
    return std::make_shared<PassReporter>(settings, SensorCatalog(repository), store_socket_path());
}

// A recording made for a run that failed before its first pass holds
// nothing but its header: it goes again.
class RecordingUntilRun {
  public:
    explicit RecordingUntilRun(std::optional<std::string> path) : path_(std::move(path)) {}
    ~RecordingUntilRun() {
        // Without a path, or after keep, the destructor does nothing.
        if (path_ && !kept_) std::remove(path_->c_str());
    }
    // A copy would carry its own kept_ flag, and its destructor could remove a recording that the
    // original was told to keep.
    RecordingUntilRun(const RecordingUntilRun &) = delete;
    RecordingUntilRun &operator=(const RecordingUntilRun &) = delete;
    void keep() { kept_ = true; }

  private:
    std::optional<std::string> path_;
    bool kept_ = false;
};

int run_command(const Options &options) {
    // Everything the command line can get wrong is told before anything is
    // loaded: numbers, the log level, the BMC's address and session options.
    const bool live = options.value("ipmi-lan").has_value();
    const unsigned passes = static_cast<unsigned>(options.number("passes").value_or(0));
    const std::optional<unsigned long> interval_given = options.number("interval-ms");
    log_level_limit(options);
    std::optional<LanOptions> lan_options;
    if (live) lan_options = lan_options_from(options);
    // Before the BMC is asked for anything: a dump replaces a file it wrote
    // before, never a link or anything else.
    if (auto path = options.value("save-sdr"))
        check_output_target(*path, Existing::kReplaceRegular, "--save-sdr " + printable(*path));
    // And then whether the recording can be made.
    std::shared_ptr<std::FILE> record;
    if (auto path = options.value("record"))
        record = create_recording(*path, options.flag("force"));
    RecordingUntilRun made(record ? options.value("record") : std::nullopt);

    apply_root(options);
    const Scenario scenario = scenario_from(options);
    const unsigned interval =
        static_cast<unsigned>(interval_given.value_or(scenario.polling_interval_ms.value_or(1000)));

    sim::reset();
    sim::set_keep_history(false);
    set_up_logging(options);

    std::unique_ptr<LanSource> lan;
    std::string lan_where;
    SdrRepository repository;
    if (live) {
        lan_where = lan_address(*lan_options);
        if (lan_options->user.empty())
            std::fprintf(stderr,
                         "ipmi-redis-sim: %s: no --user given: logging in as the null user\n",
                         lan_where.c_str());
        lan = std::make_unique<LanSource>(*lan_options);
        repository = lan->read_sdr_repository();
        if (auto path = options.value("save-sdr")) save_sdr_dump(*path, repository);
    } else {
        repository = load_sdr_file(sdr_path_from(options));
    }
    Platform platform = make_platform(std::move(repository));
    for (const std::string &clash : sensor_number_clashes(platform.sensors))
        std::fprintf(stderr, "ipmi-redis-sim: warning: %s\n", clash.c_str());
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
    const std::shared_ptr<PassReporter> reporter =
        pass_reporter(options, platform.repository, std::move(record));
    std::function<void(unsigned)> before_pass;
    if (lan) {
        before_pass = [&](unsigned pass) {
            // A repository the BMC changed is taken between passes, where
            // the task reads no table: the next walk sees it whole.
            if (std::optional<SdrRepository> changed = lan->changed_repository(pass)) {
                platform = with_gone_sensors(make_platform(std::move(*changed)), platform);
                for (const std::string &clash : sensor_number_clashes(platform.sensors))
                    std::fprintf(stderr, "ipmi-redis-sim: warning: %s\n", clash.c_str());
                install_sensors(platform, scenario);
                reporter->set_catalog(SensorCatalog(platform.repository));
                // A sensor whose raw reading stayed may now mean another value
                // (a new M factor): its change-table entry is made unknown,
                // so every sensor publishes again at this pass.
                forget_published(library);
                if (auto path = options.value("save-sdr"))
                    save_sdr_dump(*path, platform.repository);
            }
            lan->refresh(platform, pass);
        };
    }
    RunOptions run_options;
    run_options.passes = passes;
    run_options.report = [reporter](const PassEnd &end) { (*reporter)(end); };
    if (lan) run_options.interrupt = [&] { lan->interrupt(); };
    PassDriver driver(library, platform, scenario, run_options, before_pass);
    made.keep();
    const int code = driver.run();
    if (lan && lan->dropped() > 0)
        std::fprintf(stderr, "ipmi-redis-sim: %s: %u responses dropped that answered no request\n",
                     lan_where.c_str(), lan->dropped());
    if (lan && !lan->close_within(kCloseSessionPatience)) {
        std::fprintf(stderr, "ipmi-redis-sim: %s did not answer Close Session within %lld ms\n",
                     lan_where.c_str(), static_cast<long long>(kCloseSessionPatience.count()));
        std::fflush(nullptr);
        _exit(code);  // the session's threads are still waiting for the BMC
    }
    return code;
}

}  // namespace

const Command kRunCommand{
    "run",
    "run the publisher task over a platform",
    "Runs the library's publisher task (RedisDBTask) in the simulated host over a platform\n"
    "built from an SDR repository dump or read from a BMC, with the readings and chassis\n"
    "state of a scenario and its timeline; prints one line per pass: the pass number, the\n"
    "sensors it published (or, when the store refused publications, how many it refused)\n"
    "and its time, the live reads included. The store must be running on the socket the\n"
    "library resolves (/run/redis/redis.sock below --root). With IPMI_REDIS_STATUS_KEY set\n"
    "the refusals are counted in publications, from the library's pass status; without it,\n"
    "in the error replies the store counted during the pass.",
    {{
         kPlatformOption,
         kSdrOption,
         kScenarioOption,
         ranged({"passes", "N", "stop after N passes (default: run until interrupted)"}, 1,
                1000000000),
         ranged({"interval-ms", "MS",
                 "polling interval stored for the task (default: the scenario's, or 1000)"},
                0, 3600000),
         kLogLevelOption,
         kLibraryOption,
         kRootOption,
         {"ipmi-lan", "HOST[:PORT]",
          "read SDRs and readings from a BMC over IPMI-over-LAN (an IPv6 address with a port: "
          "[ADDRESS]:PORT)"},
         {"user", "NAME", "IPMI user name for --ipmi-lan", nullptr, false, "ipmi-lan"},
         {"password-env", "VAR",
          "environment variable holding the IPMI password (default: IPMI_REDIS_SIM_PASSWORD)",
          nullptr, false, "ipmi-lan"},
         {"password-file", "FILE", "read the IPMI password from the first line of FILE instead",
          nullptr, false, "ipmi-lan"},
         refused_option(
             {"password", "PASSWORD", "not taken (see --password-env and --password-file)"},
             "a password on the command line can be read by every user of the machine (ps, "
             "/proc/PID/cmdline) and stays in the shell's history; export it in "
             "IPMI_REDIS_SIM_PASSWORD (or the variable --password-env VAR names) or write it on "
             "the first line of a file only you can read and give --password-file FILE"),
         {"cipher-suite", "ID", "RMCP+ cipher suite ID (default 3); 'none' for an IPMI 1.5 session",
          nullptr, false, "ipmi-lan"},
         one_of_words({"privilege", "LEVEL", "session privilege: user, operator or admin (default)",
                       nullptr, false, "ipmi-lan"},
                      "user|operator|admin"),
         ranged({"session-timeout-ms", "MS",
                 "how long the BMC may stay silent before the session is reopened (default 20000)",
                 nullptr, false, "ipmi-lan"},
                100, 600000),
         {"save-sdr", "FILE",
          "write the SDR repository read from the BMC to FILE, for show --sdr FILE (the names "
          "and units read live)",
          nullptr, false, "ipmi-lan"},
         ranged({"sdr-read-timeout-ms", "MS",
                 "the longest one reading of the BMC's SDR repository may take, cancelled "
                 "reservations and retries included (default 300000)",
                 nullptr, false, "ipmi-lan"},
                1000, 3600000),
         ranged({"sdr-check-interval-ms", "MS",
                 "how often the BMC's SDR repository is checked for a change, to be read again "
                 "(default 60000; it is also checked after every reopened session)",
                 nullptr, false, "ipmi-lan"},
                100, 86400000),
         ranged({"retransmission-timeout-ms", "MS",
                 "how long a request goes unanswered before it is sent again (default 1000; each "
                 "datagram a lossy link drops costs this much)",
                 nullptr, false, "ipmi-lan"},
                10, 600000),
         {"json", nullptr, "one JSON object per pass on standard output instead of the pass lines"},
         {"timestamps", nullptr,
          "start every pass line and library log line with its time (ISO 8601 UTC, ms)"},
         {"readings", nullptr,
          "with --json: every sensor's reading, health and state after the pass", nullptr, false,
          "json"},
         {"record", "FILE.csv",
          "write every sensor's reading after each pass to FILE.csv (pass, time, sensor, name, "
          "reading, unit, health, state), for plot; a new file unless --force"},
         {"force", nullptr, "with --record: replace the file if it is there", nullptr, false,
          "record"},
         kHelpOption,
     },
     {kPlatformOrSdr,
      {"sdr", "ipmi-lan"},
      // The repository comes from the BMC; a platform's would be a second one.
      {"platform", "ipmi-lan", "--scenario FILE gives a live BMC a scenario"},
      {"password-file", "password-env"}},
     OneOf{{"platform", "sdr", "ipmi-lan"}}},
    run_command};

}  // namespace simtool
