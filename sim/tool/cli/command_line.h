// SPDX-License-Identifier: Apache-2.0
// The tool's command line: a command word (or two: "scenario init"), then
// options of the form "--name value", "--name=value" or "--flag". Each
// command declares its options in the command table (commands.h): an
// option may have a short form ("-h", "-o"), take the command's first bare
// argument as its value (plot's recording), need another option, and
// exclude others; a command may ask for exactly one of a group of options
// (the platform's source). An option may also declare what its value must
// be: a number in a range, one of a few words (or a comma-separated list of
// them), or what a check function accepts. Options::Options checks all of
// it before the command's body runs (so before any store or file is
// touched), and a command body finds its options consistent. Anything else
// is a usage error.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace simtool {

class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct OptionSpec {
    const char *name;   // without the leading "--"
    const char *value;  // value placeholder for the help text; nullptr for a flag
    const char *help;
    const char *short_name = nullptr;  // e.g. "-o", the same option
    bool positional = false;           // the first bare argument is its value
    const char *needs = nullptr;       // another option it is useless without
    // What the value must be, checked with the rest: a number low..high
    // (when high is not 0); one of the words of choices ("pass|time"), or a
    // comma-separated list of them when list is set; or what check accepts
    // (it returns null for a good value, else what it expects).
    unsigned long low = 0, high = 0;
    const char *choices = nullptr;
    bool list = false;
    const char *(*check)(const std::string &value) = nullptr;
    // An option the command refuses on purpose, with why and what to give
    // instead: giving it is a usage error saying so (its value unread).
    const char *refused = nullptr;
};

// The spec of an option the command refuses, with why and what instead.
constexpr OptionSpec refused_option(OptionSpec spec, const char *why) {
    spec.refused = why;
    return spec;
}
// The spec with its value declared a number low..high.
constexpr OptionSpec ranged(OptionSpec spec, unsigned long low, unsigned long high) {
    spec.low = low;
    spec.high = high;
    return spec;
}
// The spec with its value one of the words of choices ("a|b|c"), or a
// comma-separated list of them with list.
constexpr OptionSpec one_of_words(OptionSpec spec, const char *choices, bool list = false) {
    spec.choices = choices;
    spec.list = list;
    return spec;
}
// The spec with its value checked by check.
constexpr OptionSpec checked(OptionSpec spec, const char *(*check)(const std::string &)) {
    spec.check = check;
    return spec;
}

// Two options of a command that exclude each other, with what to do instead.
struct Conflict {
    const char *first;
    const char *second;
    const char *hint = nullptr;
};

// Options of which a command needs one (and, by its conflicts, one only).
struct OneOf {
    std::vector<const char *> names;
    const char *missing = nullptr;  // the message when none is given; default "give A or B"
};

struct CommandOptions {
    std::vector<OptionSpec> options;
    std::vector<Conflict> conflicts = {};
    std::optional<OneOf> one_of = std::nullopt;
};

class Options {
  public:
    // Parses args (after the command words) and checks them against the
    // command's declarations; throws UsageError.
    Options(const std::string &command, const CommandOptions &declared,
            const std::vector<std::string> &args);

    const std::string &command() const { return command_; }
    bool flag(const std::string &name) const { return values_.count(name) != 0; }
    std::optional<std::string> value(const std::string &name) const;
    // The value as an integer low..high; throws UsageError.
    std::optional<unsigned long> number(const std::string &name, unsigned long low,
                                        unsigned long high) const;
    // The value of an option declared ranged(), as a number (checked already).
    std::optional<unsigned long> number(const std::string &name) const;
    // The words of an option declared one_of_words(..., true).
    std::vector<std::string> words(const std::string &name) const;

  private:
    void check(const CommandOptions &declared) const;

    std::string command_;
    std::map<std::string, std::string> values_;
    std::vector<OptionSpec> specs_;
};

// The help text of a command.
std::string command_help(const std::string &command, const std::string &summary,
                         const std::vector<OptionSpec> &specs);

}  // namespace simtool
