// SPDX-License-Identifier: Apache-2.0
// Parsing the tool's options (see command_line.h).
#include "cli/command_line.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace simtool {

namespace {

// Matches the whole name, so abbreviations are not found. The result points into specs and is
// valid only while that vector lives unchanged.
const OptionSpec *find_spec(const std::vector<OptionSpec> &specs, const std::string &name) {
    for (const OptionSpec &s : specs) {
        if (name == s.name) return &s;
    }
    return nullptr;
}

// short_name includes its dash and is compared with the whole argument, so "-ofile" does not match
// "-o". The null test must come first, as a std::string cannot be compared with a null pointer.
const OptionSpec *find_short(const std::vector<OptionSpec> &specs, const std::string &arg) {
    for (const OptionSpec &s : specs) {
        if (s.short_name != nullptr && arg == s.short_name) return &s;
    }
    return nullptr;
}

const OptionSpec *find_positional(const std::vector<OptionSpec> &specs) {
    for (const OptionSpec &s : specs) {
        if (s.positional) return &s;
    }
    return nullptr;
}

// "--platform DIR"
std::string with_value(const OptionSpec &spec) {
    std::string text = std::string("--") + spec.name;
    if (spec.value != nullptr) text += std::string(" ") + spec.value;
    return text;
}

}  // namespace

// Tries each argument as the version, a short form, a long form and then the bare argument. Values
// are stored under the long name whichever form was used, and a repeated option keeps its last
// value. Errors met in this loop are thrown even when help or the version is asked for; only
// check() is skipped then.
Options::Options(const std::string &command, const CommandOptions &declared,
                 const std::vector<std::string> &args)
    : command_(command), specs_(declared.options) {
    const std::vector<OptionSpec> &specs = declared.options;
    const OptionSpec *positional = find_positional(specs);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // Every command prints the version, as it prints its help.
        if (arg == "--version" || arg == "-V") {
            // Stored without a declared spec, so flag("version") works for every command, while
            // check(), which walks the declarations, does not see it.
            values_["version"] = "";
            continue;
        }
        const OptionSpec *spec = find_short(specs, arg);
        std::optional<std::string> inline_value;
        if (spec == nullptr && arg.rfind("--", 0) == 0) {
            std::string name = arg.substr(2);
            // Splits at the first '=' only: "--name=a=b" gives the value "a=b". "--name=" gives an
            // empty value, which is not the same as none. The value is copied before resize() cuts
            // it off.
            const std::size_t equals = name.find('=');
            if (equals != std::string::npos) {
                inline_value = name.substr(equals + 1);
                name.resize(equals);
            }
            spec = find_spec(specs, name);
            if (spec == nullptr) throw UsageError(command + ": unknown option --" + name);
        } else if (spec == nullptr) {
            // A bare argument is accepted once, and only if the option has no value yet. Anything
            // starting with "-" is kept out, so a mistyped short option is reported rather than
            // taken as the value.
            if (positional != nullptr && arg.rfind("-", 0) != 0 &&
                !values_.count(positional->name)) {
                values_[positional->name] = arg;
                continue;
            }
            throw UsageError(command + ": unexpected argument \"" + arg + "\"");
        }
        const std::string name = spec->name;
        // Comes before any value handling, so the user sees the reason for the refusal and not a
        // complaint about a missing value.
        if (spec->refused != nullptr)
            throw UsageError(command + ": --" + name + " is not taken: " + spec->refused);
        if (spec->value == nullptr) {
            if (inline_value) throw UsageError(command + ": --" + name + " takes no value");
            // For a flag, being in the map is what counts; the empty text means nothing.
            values_[name] = "";
        } else if (inline_value) {
            values_[name] = *inline_value;
        } else {
            if (i + 1 >= args.size()) {
                throw UsageError(command + ": --" + name + " needs a value (" + spec->value + ")");
            }
            // The next argument is taken as it stands, even if it starts with "-", and ++i keeps
            // the loop from parsing it again.
            values_[name] = args[++i];
        }
    }
    // Help or the version is asked for: nothing else need be right.
    if (!flag("help") && !flag("version")) check(declared);
}

namespace {

// Keeps empty pieces: "a,,b" gives "a", "" and "b", and an empty text gives one empty word, so the
// result is never empty.
std::vector<std::string> split_words(const std::string &text, char separator) {
    std::vector<std::string> words;
    std::size_t at = 0;
    for (;;) {
        const std::size_t next = text.find(separator, at);
        // On the last word next is npos, and substr() cuts the oversized length at the end of the
        // text.
        words.push_back(text.substr(at, next - at));
        if (next == std::string::npos) return words;
        at = next + 1;
    }
}

// "pass or time", "a, b or c"
std::string alternatives(const char *choices) {
    const std::vector<std::string> words = split_words(choices, '|');
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += i + 1 == words.size() ? " or " : ", ";
        text += words[i];
    }
    return text;
}

}  // namespace

// Checks single values first, then needs, conflicts and the one-of group, and throws at the first
// failure, so a user sees one error at a time.
void Options::check(const CommandOptions &declared) const {
    for (const OptionSpec &s : declared.options) {
        const auto given = values_.find(s.name);
        if (given == values_.end() || s.value == nullptr) continue;
        // A high of 0 marks an option without a range. The number is dropped here; the call is
        // made for its exception.
        if (s.high != 0) number(s.name, s.low, s.high);
        if (s.choices != nullptr) {
            const std::vector<std::string> known = split_words(s.choices, '|');
            // Without list the whole value is one word, commas included. With choices "pass|time"
            // and list set, "pass,foo" fails on "foo", and the message quotes the full value.
            for (const std::string &word :
                 s.list ? split_words(given->second, ',') : std::vector{given->second}) {
                if (std::find(known.begin(), known.end(), word) == known.end())
                    throw UsageError(command_ + ": --" + s.name + " expects " +
                                     (s.list ? "a comma-separated list of " : "") +
                                     alternatives(s.choices) + ", not \"" + given->second + "\"");
            }
        }
        if (s.check != nullptr) {
            if (const char *expected = s.check(given->second))
                throw UsageError(command_ + ": --" + s.name + " expects " + expected + ", not \"" +
                                 given->second + "\"");
        }
    }
    for (const OptionSpec &s : declared.options) {
        // A loop of its own because flags, skipped above, may have needs too. Only presence is
        // compared, so the order on the command line does not matter.
        if (s.needs != nullptr && values_.count(s.name) && !values_.count(s.needs)) {
            throw UsageError(command_ + ": --" + s.name + " needs --" + s.needs);
        }
    }
    for (const Conflict &c : declared.conflicts) {
        if (values_.count(c.first) && values_.count(c.second)) {
            throw UsageError(command_ + ": --" + c.first + " and --" + c.second +
                             " exclude each other" +
                             (c.hint != nullptr ? std::string(" (") + c.hint + ")" : ""));
        }
    }
    if (!declared.one_of) return;
    const OneOf &group = *declared.one_of;
    // One member is enough here; giving two is an error only if conflicts lists the pair.
    for (const char *name : group.names) {
        if (values_.count(name)) return;
    }
    if (group.missing != nullptr) throw UsageError(command_ + ": " + group.missing);
    std::string text = command_ + ": give ";
    for (std::size_t i = 0; i < group.names.size(); ++i) {
        // Three names read as "give --a X, --b Y or --c Z". A name without a spec is shown without
        // a placeholder.
        if (i > 0) text += i + 1 == group.names.size() ? " or " : ", ";
        const OptionSpec *spec = find_spec(declared.options, group.names[i]);
        text += spec != nullptr ? with_value(*spec) : std::string("--") + group.names[i];
    }
    throw UsageError(text);
}

// nullopt means not given; an empty string means a flag, or an option given an empty value.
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
    // Each test catches what strtoul() lets through: an empty text leaves end at the terminator,
    // "12x" parses as 12 with end at "x", and "-1" wraps to a huge unsigned value.
    if (text->empty() || *end != '\0' || (*text)[0] == '-' || v < low || v > high) {
        throw UsageError(command_ + ": --" + name + " expects a number " + std::to_string(low) +
                         ".." + std::to_string(high) + ", not \"" + *text + "\"");
    }
    return v;
}

std::optional<unsigned long> Options::number(const std::string &name) const {
    const OptionSpec *spec = find_spec(specs_, name);
    // A logic_error rather than a UsageError, because the mistake lies in the command's
    // declarations and not in what the user typed. It is thrown even if the option was not given.
    if (spec == nullptr || spec->high == 0)
        throw std::logic_error("--" + name + " is not declared a number");
    return number(name, spec->low, spec->high);
}

std::vector<std::string> Options::words(const std::string &name) const {
    const std::optional<std::string> text = value(name);
    if (!text) return {};
    return split_words(*text, ',');
}

std::string command_help(const std::string &command, const std::string &summary,
                         const std::vector<OptionSpec> &specs) {
    std::ostringstream out;
    out << "usage: ipmi-redis-sim " << command << " [options]\n\n" << summary << "\n\noptions:\n";
    for (const OptionSpec &s : specs) {
        const std::string left = with_value(s);
        out << "  " << left;
        // Two spaces of indent plus 26 put the help at column 28. A left part of 10 characters
        // gets 16 spaces; one of 26 or more moves the help to the next line, indented by the same
        // 28.
        out << (left.size() < 26 ? std::string(26 - left.size(), ' ')
                                 : std::string("\n" + std::string(28, ' ')));
        out << s.help << "\n";
    }
    return out.str();
}

}  // namespace simtool
