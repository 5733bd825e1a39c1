// SPDX-License-Identifier: Apache-2.0
// The command table, the general usage made from it, and the dispatch of
// a command line to its command (see commands.h).
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "ipmi_redis.h"
#include "views/text_escape.h"

namespace simtool {

const std::vector<const Command *> &command_table() {
    static const std::vector<const Command *> table = {
        &kRunCommand,     &kInventoryCommand,    &kBgsaveCommand,
        &kShowCommand,    &kScenarioInitCommand, &kStatusCommand,
        &kEventsCommand,  &kPlotCommand,         &kIpmiSimSetupCommand,
#ifdef IPMI_REDIS_SIM_REDFISH
        &kRedfishCommand,
#endif
    };
    return table;
}

void print_usage(std::FILE *out) {
    std::string text = "usage: ipmi-redis-sim COMMAND [options]\n\ncommands:\n";
    // The purposes line up after the longest name.
    std::size_t width = 0;
    for (const Command *command : command_table())
        width = std::max(width, std::strlen(command->name));
    for (const Command *command : command_table()) {
        std::string name = command->name;
        name.resize(width + 2, ' ');
        text += "  " + name + command->purpose + "\n";
    }
    text +=
        "\n`ipmi-redis-sim COMMAND --help` (or `ipmi-redis-sim help COMMAND`) describes a\n"
        "command's options; `ipmi-redis-sim --version` (-V, also after a command) prints the\n"
        "version.\n";
    std::fputs(text.c_str(), out);
}

namespace {

// Edits (insertions, deletions, substitutions, swaps of neighbours) that
// make a into b: "stauts" is 1 from "status".
std::size_t edit_distance(const std::string &a, const std::string &b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The command word nearest to word, when it is near enough to be a typing
// slip (at most two edits, and fewer than half the word); empty otherwise.
std::string nearest_command(const std::string &word) {
    std::string best;
    std::size_t best_distance = 3;
    for (const Command *command : command_table()) {
        const std::string name =
            std::string(command->name).substr(0, std::string(command->name).find(' '));
        const std::size_t distance = edit_distance(word, name);
        if (distance < best_distance && 2 * distance < name.size()) {
            best = name;
            best_distance = distance;
        }
    }
    return best;
}

void print_version() {
    std::printf("ipmi-redis-sim %d.%d.%d\n", IPMI_REDIS_VERSION_MAJOR, IPMI_REDIS_VERSION_MINOR,
                IPMI_REDIS_VERSION_PATCH);
}

// The command whose words begin args, and how many words it took; null
// when none does (word_error then says why).
const Command *find_command(const std::vector<std::string> &args, std::size_t &words,
                            std::string &word_error) {
    std::vector<std::string> second_words;
    for (const Command *command : command_table()) {
        const std::string name = command->name;
        const std::size_t space = name.find(' ');
        if (space == std::string::npos) {
            if (args[0] == name) {
                words = 1;
                return command;
            }
            continue;
        }
        if (args[0] != name.substr(0, space)) continue;
        const std::string second = name.substr(space + 1);
        if (args.size() > 1 && args[1] == second) {
            words = 2;
            return command;
        }
        second_words.push_back(second);
    }
    if (second_words.empty()) {
        word_error = "unknown command \"" + args[0] + "\"";
        if (const std::string near = nearest_command(args[0]); !near.empty())
            word_error += ": did you mean " + near + "?";
    } else {
        word_error = args[0] + ": expected";
        for (std::size_t i = 0; i < second_words.size(); ++i)
            word_error += std::string(i == 0 ? " \"" : " or \"") + second_words[i] + "\"";
    }
    return nullptr;
}

}  // namespace

int dispatch(int argc, char **argv) {
    if (argc < 2) {
        print_usage(stderr);
        return 2;
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    const std::string word = args[0];
    // "help CMD" is "CMD --help", as in git; "help help" is the usage.
    const bool help_for = word == "help" && args.size() > 1 && args[1] != "help";
    if (help_for) {
        args.erase(args.begin());
        args.push_back("--help");
    } else if (word == "--help" || word == "-h" || word == "help") {
        if (args.size() > 2) {
            std::fprintf(stderr,
                         "ipmi-redis-sim: help takes one command (see ipmi-redis-sim --help)\n");
            return 2;
        }
        print_usage(stdout);
        return 0;
    }
    if (word == "--version" || word == "-V") {
        print_version();
        return 0;
    }
    std::size_t words = 0;
    std::string word_error;
    const Command *command = find_command(args, words, word_error);
    if (command == nullptr) {
        std::fprintf(stderr, "ipmi-redis-sim: %s (see ipmi-redis-sim --help)\n",
                     printable(word_error).c_str());
        return 2;
    }
    try {
        const Options options(command->name, command->options,
                              std::vector<std::string>(args.begin() + words, args.end()));
        if (options.flag("version")) {
            print_version();
            return 0;
        }
        if (options.flag("help")) {
            std::fputs(
                command_help(command->name, command->summary, command->options.options).c_str(),
                stdout);
            return 0;
        }
        return command->run(options);
    } catch (const UsageError &error) {
        // The message quotes what was given, as it was given: its control
        // bytes and escape sequences must not reach the terminal as such.
        std::fprintf(stderr, "ipmi-redis-sim: %s (see ipmi-redis-sim %s --help)\n",
                     printable(error.what()).c_str(), command->name);
        const bool json =
            std::find(args.begin() + static_cast<long>(words), args.end(), "--json") != args.end();
        if (json && command->json_usage_error != nullptr) command->json_usage_error(error.what());
        return 2;
    } catch (const std::exception &error) {
        // Errors name files, hosts and store values from outside the tool:
        // escaped as usage errors are, so none can drive the terminal.
        std::fprintf(stderr, "ipmi-redis-sim: %s: %s\n", command->name,
                     printable(error.what()).c_str());
        return 1;
    }
}

}  // namespace simtool
