// SPDX-License-Identifier: Apache-2.0
// The options and set-up several commands share (see common_options.h).
#include "cli/common_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "cli/root_directories.h"
#include "sim_host.h"
#include "views/pass_report.h"

namespace simtool {

// Without --root nothing is touched, so an IPMI_REDIS_ROOT already in the environment stays in
// force.
void apply_root(const Options &options) {
    if (auto root = options.value("root")) {
        // stat follows symbolic links, so a link to a directory passes the check below.
        struct stat st {};
        if (stat(root->c_str(), &st) != 0) {
            throw std::runtime_error("--root " + *root +
                                     ": no such directory (create it: mkdir -p " + *root + ")");
        }
        if (!S_ISDIR(st.st_mode)) throw std::runtime_error("--root " + *root + ": not a directory");
        create_root_directories(*root);
        // The last argument lets --root replace an inherited value. Commands call this before they
        // ask for a store or report path, since those are to resolve below the new root.
        setenv("IPMI_REDIS_ROOT", root->c_str(), 1);
    }
}

Library open_library(const Options &options) {
    // The weakest source comes first and each later one overwrites it. A variable that is set but
    // empty counts as unset.
    std::string path = default_library_path();
    if (const char *env = std::getenv("IPMI_REDIS_LIBRARY"); env != nullptr && *env != '\0')
        path = env;
    if (auto given = options.value("library")) path = *given;
    return load_library(path);
}

namespace {

bool file_exists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

const char *level_name(int level) {
    switch (level) {
        case 130:
            return "error";
        case 132:
            return "warning";
        case 134:
            return "trace";
        case 135:
            return "runtime";
        default:
            return "level";
    }
}

}  // namespace

Scenario scenario_from(const Options &options) {
    std::optional<std::string> path = options.value("scenario");
    // A platform directory without scenario.json is no error and gives the empty scenario. A path
    // given with --scenario skips this existence test and goes straight to the loader.
    if (!path) {
        if (auto dir = options.value("platform"); dir && file_exists(*dir + "/scenario.json")) {
            path = *dir + "/scenario.json";
        }
    }
    return path ? load_scenario_file(*path) : Scenario{};
}

std::string sdr_path_from(const Options &options) {
    if (auto sdr = options.value("sdr")) return *sdr;
    return options.value("platform").value_or("") + "/sdr.bin";
}

int log_level_limit(const Options &options) {
    const std::string level = options.value("log-level").value_or("runtime");
    // The limit is compared with the numeric level of each line: warn gives 132, which passes 130
    // and 132 and drops 134 and 135.
    int max_level = 0;
    if (level == "none") {
        max_level = -1;
    } else if (level == "error") {
        max_level = 130;
    } else if (level == "warn" || level == "warning") {
        max_level = 132;
    } else if (level == "trace") {
        max_level = 134;
    } else if (level == "runtime" || level == "all") {
        // Above every level named here, so lines with a number level_name does not know are shown
        // too, up to 1000.
        max_level = 1000;
    } else {
        throw UsageError(options.command() +
                         ": --log-level expects none, error, warn, trace or runtime, not \"" +
                         level + "\"");
    }
    return max_level;
}

void set_up_logging(const Options &options) {
    // Worked out before the sink is installed, so a bad --log-level throws while the previous sink
    // is still in place.
    const int max_level = log_level_limit(options);
    const bool timestamps = options.flag("timestamps");
    // The sink is called after this function has returned, so it captures both settings by value.
    sim::set_log_sink([max_level, timestamps](const sim::LogLine &line) {
        if (line.level > max_level) return;
        std::string text = line.text;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const std::string at =
            timestamps ? iso8601_utc(std::chrono::system_clock::now()) + " " : std::string();
        std::fprintf(stderr, "%s[%s %d] %s\n", at.c_str(), level_name(line.level), line.level,
                     text.c_str());
    });
}

LibraryOutputToStderr::LibraryOutputToStderr() {
    // Text still in the stdio buffer was written for the real standard output; unflushed, it would
    // follow the descriptor to standard error.
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

LibraryOutputToStderr::~LibraryOutputToStderr() {
    // The library's buffered text has to leave while descriptor 1 still points to standard error,
    // or it would turn up in the tool's own report.
    std::fflush(stdout);
    if (saved_ >= 0) {
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
}

}  // namespace simtool

namespace simtool {

std::string key_option(const Options &options, const char *variable, const char *fallback) {
    if (auto given = options.value("key")) return *given;
    if (const char *env = std::getenv(variable); env != nullptr && *env != '\0') return env;
    return fallback;
}

}  // namespace simtool
