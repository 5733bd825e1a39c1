// SPDX-License-Identifier: Apache-2.0
// The tool's viewing side: `show` (the store as Redfish sees it, named and
// decoded through the platform's SDRs when given), the reports of `run`
// (--json, --readings, --record) and `plot` (a recording drawn by gnuplot).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "command_line.h"
#include "pass_driver.h"
#include "sdr_repository.h"

namespace simtool {

extern const OptionSpec kRunJson, kRunReadings, kRunRecord;  // options of run
extern const std::vector<OptionSpec> kShowOptions;
extern const char *const kShowSummary;
extern const std::vector<OptionSpec> kPlotOptions;
extern const char *const kPlotSummary;

// Throws UsageError when run's report options do not go together; called
// before anything is loaded or written.
void check_report_options(const Options &options);

// The pass reporter the options of `run` ask for, over the platform's SDRs;
// the options have passed check_report_options.
std::function<void(const PassEnd &)> pass_reporter(const Options &options,
                                                   const SdrRepository &repository);

// `show`, with IPMI_REDIS_ROOT already applied.
int show_command_after_root(const Options &options);

// plot's arguments in the tool's option form: the recording may come first
// without an option name, and -o stands for --output.
std::vector<std::string> plot_arguments(const std::vector<std::string> &args);
int plot_command(const Options &options);

}  // namespace simtool
