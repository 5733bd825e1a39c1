// SPDX-License-Identifier: Apache-2.0
// ipmi-redis-sim bgsave: the library's bounded background save, with the
// store's save state and checksum before and after and whether the save
// marker was touched.
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/common_options.h"
#include "cli/marker_file.h"
#include "sim_host.h"
#include "store/store_client.h"

namespace simtool {
namespace {

// One reading of the store, taken once before and once after the save so that the two can be
// compared. result stays -1 until the library answers; only 0 makes changes and in_progress
// meaningful.
struct SaveState {
    int result = -1, changes = 0, in_progress = 0;
    bool has_checksum = false;
    std::string checksum;
};

SaveState save_state(const Library &library, StoreClient &store) {
    SaveState s;
    s.result = library.getRDBChangeSinceLastBgsave(store.context(), &s.changes, &s.in_progress);
    // Zeroed so that checksum becomes an empty string if readChecksum writes nothing;
    // has_checksum, not the text, tells whether there was one.
    char buffer[100] = {};
    s.has_checksum = library.readChecksum(buffer) == 1;
    s.checksum = buffer;
    return s;
}

int bgsave_command(const Options &options) {
    apply_root(options);
    // reset() clears the host's hooks and recordings, so it has to come before anything installs a
    // hook, and touched_files() below then holds only what this run touched.
    sim::reset();
    set_up_logging(options);
    StoreClient store(store_socket_path());
    const Library library = open_library(options);
    // All three functions are asked for before the first of them is called.
    library.need(library.BGSAVE, "BGSAVE");
    library.need(library.getRDBChangeSinceLastBgsave, "getRDBChangeSinceLastBgsave");
    library.need(library.readChecksum, "readChecksum");
    const SaveState before = save_state(library, store);
    const std::string marker = resolve_path("/var/_rediscoldreset");
    // Taken before the save, because a touch can only be recognised by comparing the file with its
    // earlier state.
    const MarkerState marker_before = marker_state(marker);
    const auto start = std::chrono::steady_clock::now();
    {
        // The block ends quiet's life right after the call, before the report goes to stdout.
        LibraryOutputToStderr quiet;
        library.BGSAVE();
    }
    // Computed before the second save_state(), so reading the store again does not count towards
    // the time.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const SaveState after = save_state(library, store);
    bool asked = false;
    // The comparison is with the resolved path. It relies on the host keeping history: with
    // set_keep_history(false) the list is empty and asked stays false.
    for (const std::string &path : sim::touched_files()) asked = asked || path == marker;
    const MarkerState marker_after = marker_state(marker);
    // The host's touch reports no failure: the file itself tells.
    const bool touched = asked && was_touched(marker_before, marker_after);
    std::string marker_text = touched ? "touched" : "not touched";
    // Three outcomes are told apart: touched, never asked for, and asked for without effect. Only
    // the last gets a reason, either the problem met when looking at the file or an unchanged
    // time.
    if (asked && !touched) {
        marker_text +=
            " (the library asked, but " +
            (marker_after.problem.empty() ? "its time did not change" : marker_after.problem) + ")";
    }
    auto describe = [](const SaveState &s) {
        // The counts are left out when the library's call failed, since they may be no more than
        // the defaults.
        if (s.result != 0) return std::string("save state unreadable");
        std::string text = std::to_string(s.changes) + " changes since the last save, " +
                           (s.in_progress ? "a save in progress" : "no save in progress");
        text += s.has_checksum ? ", checksum " + s.checksum : ", no checksum file";
        return text;
    };
    if (options.flag("json")) {
        // Unlike the text report, this keeps the counts of an unreadable state, so a reader must
        // look at "readable" first. A missing checksum is null, which differs from an empty one.
        auto state = [](const SaveState &s) {
            return nlohmann::ordered_json{
                {"readable", s.result == 0},
                {"changes_since_save", s.changes},
                {"save_in_progress", s.in_progress != 0},
                {"checksum", s.has_checksum ? nlohmann::ordered_json(s.checksum)
                                            : nlohmann::ordered_json(nullptr)}};
        };
        nlohmann::ordered_json doc = {{"before", state(before)},
                                      {"after", state(after)},
                                      {"seconds", seconds},
                                      {"marker_asked", asked},
                                      {"marker_touched", touched}};
        std::printf("%s\n", doc.dump(2).c_str());
    } else {
        std::printf("before: %s\n", describe(before).c_str());
        std::printf("BGSAVE returned after %.1f s; marker %s %s\n", seconds, marker.c_str(),
                    marker_text.c_str());
        std::printf("after:  %s\n", describe(after).c_str());
    }
    return 0;
}

}  // namespace

// The inner braces fill only the list of options; conflicts and one_of keep their empty defaults,
// so no combination of these options is refused.
const Command kBgsaveCommand{
    "bgsave",
    "run the bounded background save",
    "Runs the library's bounded background save (BGSAVE) and shows the store's save state\n"
    "and checksum before and after.",
    {{kJsonOption, kLibraryOption, kRootOption, kHelpOption}},
    bgsave_command};

}  // namespace simtool
