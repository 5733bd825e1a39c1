// SPDX-License-Identifier: Apache-2.0
// What several commands share: the options every command that loads the
// library or reads the store takes (--root, --library, --log-level, the
// platform's source), and what they do: --root applied before anything
// resolves a path, the library loaded from the path asked for, the
// library's log lines shown at the level asked for, and the platform's SDR
// repository and scenario found from --platform, --sdr and --scenario.
#pragma once

#include <string>

#include "cli/command_line.h"
#include "driver/library.h"
#include "input/scenario.h"

namespace simtool {

inline constexpr OptionSpec kRootOption{
    "root", "DIR",
    "resolve the library's paths (store socket, files) below DIR "
    "(sets IPMI_REDIS_ROOT)"};
inline constexpr OptionSpec kLibraryOption{
    "library", "PATH",
    "the libipmi_redis to load (default: libipmi_redis.so.1 beside this program, or "
    "$IPMI_REDIS_LIBRARY)"};
inline constexpr OptionSpec kHelpOption{"help", nullptr, "show this help", "-h"};
inline constexpr OptionSpec kJsonOption{"json", nullptr, "machine-readable output"};
inline constexpr OptionSpec kPlatformOption{"platform", "DIR",
                                            "a platform directory: sdr.bin and scenario.json"};
inline constexpr OptionSpec kSdrOption{"sdr", "FILE",
                                       "SDR repository dump (as `ipmitool sdr dump` writes it)"};
inline constexpr OptionSpec kScenarioOption{"scenario", "FILE", "scenario JSON document"};
inline constexpr OptionSpec kLogLevelOption =
    one_of_words({"log-level", "LEVEL",
                  "library log lines shown on standard error: none, error (130), warn (132), "
                  "trace (134) or runtime (135, all; default)"},
                 "none|error|warn|warning|trace|runtime|all");

// --platform DIR and --sdr FILE name the same thing twice.
inline constexpr Conflict kPlatformOrSdr{
    "platform", "sdr",
    "give --platform or --sdr, not both: --platform DIR reads DIR/sdr.bin; give --sdr FILE "
    "--scenario FILE for other files"};

// Makes --root the root the library's paths resolve below (IPMI_REDIS_ROOT),
// creating its directories; throws when it is not a directory.
void apply_root(const Options &options);

// A store key a command reads: --key when given, else the environment
// variable the library reads it from when set and not empty, else fallback.
std::string key_option(const Options &options, const char *variable, const char *fallback);

// --library, else $IPMI_REDIS_LIBRARY, else the one beside this program.
Library open_library(const Options &options);

// --scenario FILE, else DIR/scenario.json of --platform DIR when there is
// one, else an empty scenario.
Scenario scenario_from(const Options &options);

// --sdr FILE, else DIR/sdr.bin of --platform DIR; the command's options
// guarantee one of them.
std::string sdr_path_from(const Options &options);

// The highest library log level --log-level lets through (-1: none);
// throws UsageError for a level it does not know.
int log_level_limit(const Options &options);

// Shows the library's log lines up to --log-level on standard error.
void set_up_logging(const Options &options);

// The library prints some of its messages to standard output; while the
// tool's own report is written there, they go to standard error instead.
class LibraryOutputToStderr {
  public:
    LibraryOutputToStderr();
    ~LibraryOutputToStderr();
    LibraryOutputToStderr(const LibraryOutputToStderr &) = delete;
    LibraryOutputToStderr &operator=(const LibraryOutputToStderr &) = delete;

  private:
    int saved_ = -1;
};

}  // namespace simtool
