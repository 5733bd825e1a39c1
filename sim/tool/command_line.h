// SPDX-License-Identifier: Apache-2.0
// The tool's command line: a command word, then options of the form
// "--name value", "--name=value" or "--flag" ("-h" is "--help"). Each
// command declares its options; anything else is a usage error.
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
};

class Options {
  public:
    // Parses args (after the command word); throws UsageError.
    Options(const std::string &command, const std::vector<OptionSpec> &specs,
            const std::vector<std::string> &args);

    const std::string &command() const { return command_; }
    bool flag(const std::string &name) const { return values_.count(name) != 0; }
    std::optional<std::string> value(const std::string &name) const;
    // The value as an integer low..high; throws UsageError.
    std::optional<unsigned long> number(const std::string &name, unsigned long low,
                                        unsigned long high) const;

  private:
    std::string command_;
    std::map<std::string, std::string> values_;
};

// The help text of a command.
std::string command_help(const std::string &command, const std::string &summary,
                         const std::vector<OptionSpec> &specs);

}  // namespace simtool
