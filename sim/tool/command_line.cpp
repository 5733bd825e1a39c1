// SPDX-License-Identifier: Apache-2.0
// Parsing the tool's options (see command_line.h).
#include "command_line.h"

#include <cstdlib>
#include <sstream>

namespace simtool {

// Turns the arguments after the command word into a map from option name to text, checked against
// the command's specs, and reads values back from it. The constructor rejects unknown or malformed
// options at once, while number() checks a numeric value only when a command asks for it.
// command_help lays out the same specs as help text.
Options::Options(const std::string &command, const std::vector<OptionSpec> &specs,
                 const std::vector<std::string> &args)
    : command_(command) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i] == "-h" ? std::string("--help") : args[i];
        if (arg.rfind("--", 0) != 0) {
            throw UsageError(command + ": unexpected argument \"" + arg + "\"");
        }
        std::string name = arg.substr(2);
        // Kept optional so that "--output=" (an empty value) differs from "--output" (the value is
        // the next argument).
        std::optional<std::string> inline_value;
        // Only the first '=' splits: "--key=a=b" gives the name key and the value "a=b".
        const std::size_t equals = name.find('=');
        if (equals != std::string::npos) {
            inline_value = name.substr(equals + 1);
            name.resize(equals);
        }
        const OptionSpec *spec = nullptr;
        for (const OptionSpec &s : specs) {
            if (name == s.name) spec = &s;
        }
        if (spec == nullptr) throw UsageError(command + ": unknown option --" + name);
        if (spec->value == nullptr) {
            if (inline_value) throw UsageError(command + ": --" + name + " takes no value");
            // Flags store an empty string because flag() tests only for the name's presence.
            values_[name] = "";
        } else if (inline_value) {
            values_[name] = *inline_value;
        } else {
            if (i + 1 >= args.size()) {
                throw UsageError(command + ": --" + name + " needs a value (" + spec->value + ")");
            }
            // The next argument is taken as it stands, even if it starts with "--"; the increment
            // keeps the loop from parsing it again. A repeated option keeps its last value.
            values_[name] = args[++i];
        }
    }
}

std::optional<std::string> Options::value(const std::string &name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::optional<unsigned long> Options::number(const std::string &name, unsigned long low,
                                             unsigned long high) const {
    const std::optional<std::string> text = value(name);
    if (!text) return std::nullopt;
    char *end = nullptr;
    const unsigned long v = std::strtoul(text->c_str(), &end, 10);
    // strtoul accepts an empty string as 0 and wraps a negative number, hence the tests beside the
    // range. "12x" fails because end stops at the x.
    if (text->empty() || *end != '\0' || (*text)[0] == '-' || v < low || v > high) {
        throw UsageError(command_ + ": --" + name + " expects a number " + std::to_string(low) +
                         ".." + std::to_string(high) + ", not \"" + *text + "\"");
    }
    return v;
}

std::string command_help(const std::string &command, const std::string &summary,
                         const std::vector<OptionSpec> &specs) {
    std::ostringstream out;
    out << "usage: ipmi-redis-sim " << command << " [options]\n\n" << summary << "\n\noptions:\n";
    for (const OptionSpec &s : specs) {
        std::string left = std::string("--") + s.name;
        if (s.value != nullptr) left += std::string(" ") + s.value;
        out << "  " << left;
        // Help starts at column 28: "--json" has 6 characters and gets 20 spaces after the indent
        // of 2, while 26 or more move the help to its own line.
        out << (left.size() < 26 ? std::string(26 - left.size(), ' ')
                                 : std::string("\n" + std::string(28, ' ')));
        out << s.help << "\n";
    }
    return out.str();
}

}  // namespace simtool
