// SPDX-License-Identifier: Apache-2.0
// ipmi-redis-sim scenario init: a starting scenario for a platform.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "cli/commands.h"
#include "cli/common_options.h"
#include "input/output_file.h"
#include "input/scenario_init.h"
#include "input/sdr_repository.h"

namespace simtool {
namespace {

// Builds the whole scenario text in memory from the platform's SDR file before either output is
// touched, so a failure while loading or generating leaves no file and prints no partial scenario.
int scenario_init_command(const Options &options) {
    const std::string sdr = sdr_path_from(options);
    const std::string text = starting_scenario(load_sdr_file(sdr), sdr);
    if (auto output = options.value("output")) {
        // An existing file is refused, so a scenario already edited at that path is not lost; the
        // last argument is the hint on how to get past the refusal.
        write_output_file(*output, text, Existing::kRefuse, "--output " + *output, 0644,
                          " (remove it or name another --output)");
        std::fprintf(stderr, "ipmi-redis-sim: wrote a starting scenario to %s\n", output->c_str());
        return 0;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    // stdout is buffered, so fwrite can appear to succeed and the real write fail later, for
    // example on a full disk. Flushing here brings that failure out while it can still be
    // reported, and ferror catches one that fwrite already met.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        throw std::runtime_error(std::string("cannot write to standard output: ") +
                                 std::strerror(errno));
    }
    return 0;
}

}  // namespace

const Command kScenarioInitCommand{
    "scenario init",
    "write a starting scenario for a platform",
    "Writes a starting scenario for a platform: every sensor of its SDR repository with a\n"
    "first reading (a threshold sensor's nominal one), every power supply the library will\n"
    "ask for, the chassis state and an empty timeline, each entry with a comment naming\n"
    "its sensor. Edit it, then give it to run --scenario.",
    {{kPlatformOption,
      kSdrOption,
      {"output", "FILE", "write it to FILE (a new file) instead of standard output"},
      kHelpOption},
     {kPlatformOrSdr},
     OneOf{{"platform", "sdr"}}},
    scenario_init_command};

}  // namespace simtool
