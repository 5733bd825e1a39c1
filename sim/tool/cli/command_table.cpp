// SPDX-License-Identifier: Apache-2.0
// The command table, the general usage made from it, and the dispatch of
// a command line to its command (see commands.h).
#include <algorithm>
#include <cstring>
#include <exception>

#include "commands.h"
#include "ipmi_redis.h"

namespace simtool {

const std::vector<const Command *> &command_table() {
    static const std::vector<const Command *> table = {
        &kRunCommand,    &kInventoryCommand,    &kBgsaveCommand,
        &kShowCommand,   &kScenarioInitCommand, &kStatusCommand,
        &kEventsCommand, &kPlotCommand,         &kIpmiSimSetupCommand,
#ifdef IPMI_REDIS_SIM_REDFISH
        &kRedfishCommand,
#endif
    };
    return table;
}

void print_usage(std::FILE *out) {
    std::string text = "usage: ipmi-redis-sim COMMAND [options]\n\ncommands:\n";
    for (const Command *command : command_table()) {
        std::string name = command->name;
        name.resize(std::max<std::size_t>(name.size() + 2, 11), ' ');
        text += "  " + name + command->purpose + "\n";
    }
    text +=
        "\n`ipmi-redis-sim COMMAND --help` (or `ipmi-redis-sim help COMMAND`) describes a\n"
        "command's options; `ipmi-redis-sim --version` (-V, also after a command) prints the\n"
        "version.\n";
    std::fputs(text.c_str(), out);
}

namespace {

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
    // "help CMD" is "CMD --help", as in git.
    const bool help_for = word == "help" && args.size() > 1;
    if (help_for) {
        args.erase(args.begin());
        args.push_back("--help");
    } else if (word == "--help" || word == "-h" || word == "help") {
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
                     word_error.c_str());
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
        std::fprintf(stderr, "ipmi-redis-sim: %s (see ipmi-redis-sim %s --help)\n", error.what(),
                     command->name);
        const bool json =
            std::find(args.begin() + static_cast<long>(words), args.end(), "--json") != args.end();
        if (json && command->json_usage_error != nullptr) command->json_usage_error(error.what());
        return 2;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "ipmi-redis-sim: %s: %s\n", command->name, error.what());
        return 1;
    }
}

}  // namespace simtool
