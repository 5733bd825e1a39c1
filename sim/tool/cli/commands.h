// SPDX-License-Identifier: Apache-2.0
// The tool's commands, one table: each command's words, the line the
// general usage gives it, the paragraph of its --help, its options with
// their conflicts, and its body. The usage, every --help and the dispatch
// of main() are made from this table alone; adding a command is one file
// defining its Command, its name in the extern list below and its line in
// command_table() (command_table.cpp).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace simtool {

struct Command {
    const char *name;     // "run", "scenario init"
    const char *purpose;  // its line in the general usage
    const char *summary;  // the paragraph of its --help
    CommandOptions options;
    // The body, after the options passed their checks. Throws UsageError
    // for a usage error it finds itself, anything else for a failure.
    int (*run)(const Options &);
    // With --json on the command line, what a usage error prints on
    // standard output besides its line on standard error (a command whose
    // --json promises a document on every path); null for none.
    void (*json_usage_error)(const std::string &message) = nullptr;
};

extern const Command kRunCommand, kInventoryCommand, kBgsaveCommand, kShowCommand,
    kScenarioInitCommand, kStatusCommand, kEventsCommand, kPlotCommand, kIpmiSimSetupCommand,
    kRedfishCommand;

// The commands in the order the usage lists them.
const std::vector<const Command *> &command_table();

void print_usage(std::FILE *out);

// Runs the command the arguments name and gives the process's exit code:
// 0, 2 for a usage error, 1 for a failure, or what the command returns.
int dispatch(int argc, char **argv);

}  // namespace simtool
