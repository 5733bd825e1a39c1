// SPDX-License-Identifier: Apache-2.0
// ipmi-redis-sim events: the library's event stream (IPMI_REDIS_EVENTS_KEY
// set for run), decoded for a person or as JSON lines for a script, once or
// following the stream as entries come: a follower that loses the store
// (restarted, hung) connects again and goes on after the last entry it read.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/common_options.h"
#include "cli/event_since.h"
#include "store/store_client.h"
#include "views/event_log.h"

namespace simtool {
namespace {

struct View {
    bool json = false;
    bool colour = false;
    int least = 0;  // 0 every entry, 1 Warning and Critical, 2 Critical
};

// True when the entry was shown (it passed the severity filter).
bool print(const EventEntry &entry, const View &view) {
    if (severity_rank(entry) < view.least) return false;
    // Said beside the entry, which is shown with what could be read.
    if (const std::string fault = event_entry_fault(entry); !fault.empty())
        std::fprintf(stderr, "ipmi-redis-sim: events: warning: %s\n", fault.c_str());
    const std::string text =
        view.json ? format_event_json(entry) : format_event_text(entry, view.colour);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return true;
}

int64_t now_ms() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A connection for the follower, waiting for the store as long as it takes.
std::unique_ptr<StoreClient> connect_again(const std::string &why) {
    std::fprintf(stderr, "ipmi-redis-sim: events: %s; connecting again\n", why.c_str());
    for (;;) {
        sleep(1);
        try {
            return std::make_unique<StoreClient>(store_socket_path());
        } catch (const std::runtime_error &) {
        }
    }
}

[[noreturn]] void follow(std::unique_ptr<StoreClient> store, const std::string &key,
                         std::string after, const View &view) {
    std::fflush(stdout);
    if (after == "$") after = newest_event_id(*store, key);
    for (;;) {
        try {
            for (const EventEntry &entry : wait_events(*store, key, after, event_block_ms())) {
                print(entry, view);
                after = entry.id;
            }
            std::fflush(stdout);
        } catch (const std::runtime_error &error) {
            // The store restarted, hung or the key was replaced: go on after
            // the last entry read, on a new connection.
            std::fflush(stdout);
            store = connect_again(error.what());
        }
    }
}

const char *since_expected(const std::string &value) {
    return parse_since(value, now_ms()) ? nullptr
                                        : "a stream ID (1799055844433-0), an ISO 8601 time "
                                          "(2027-01-04T09:44:04Z) or a time ago (\"10 min ago\")";
}

int events_command(const Options &options) {
    apply_root(options);
    const std::string key = key_option(options, "IPMI_REDIS_EVENTS_KEY", kDefaultEventsKey);
    View view;
    view.json = options.flag("json");
    view.colour = !view.json && isatty(STDOUT_FILENO) == 1 && std::getenv("NO_COLOR") == nullptr;
    if (auto severity = options.value("severity")) view.least = *severity == "critical" ? 2 : 1;
    std::string start = "-";
    std::string after = "$";  // what comes after now, when nothing was read
    if (auto since = options.value("since")) {
        const std::optional<SinceBound> bound = parse_since(*since, now_ms());
        if (!bound)
            throw UsageError(
                "--since takes a stream ID, an ISO 8601 time or a time ago "
                "(\"10 min ago\"), not \"" +
                *since + "\"");
        start = bound->range_start;
        after = bound->read_after;
    }
    auto store = std::make_unique<StoreClient>(store_socket_path());
    const std::vector<EventEntry> entries = read_events_from(*store, key, start);
    bool shown = false;
    for (const EventEntry &entry : entries) shown = print(entry, view) || shown;
    if (!options.flag("follow")) {
        if (!shown && !view.json) std::printf("no events in %s\n", key.c_str());
        return 0;
    }
    if (!entries.empty()) after = entries.back().id;
    follow(std::move(store), key, after, view);
}

}  // namespace

const Command kEventsCommand{
    "events",
    "show the publisher's event stream",
    "Shows the event stream the library writes when the host's environment names a key in\n"
    "IPMI_REDIS_EVENTS_KEY: one line per entry, oldest first, with its time, severity\n"
    "(coloured on a terminal), the resource and what changed, and its message and ID;\n"
    "--json prints one JSON object per entry instead. --follow keeps reading (XREAD BLOCK)\n"
    "and prints entries as they come, until interrupted; when the store restarts or stops\n"
    "answering it connects again and goes on after the last entry it read.",
    {{{"key", "KEY",
       "the stream (default: $IPMI_REDIS_EVENTS_KEY, else PLATFORM:IpmiRedis:Events)"},
      checked({"since", "ID|TIME",
               "only the entries after this stream ID, or from this time: ISO 8601 "
               "(2027-01-04T09:44:04Z; local time without a zone) or \"10 min ago\""},
              since_expected),
      one_of_words({"severity", "LEVEL", "only entries of this severity or worse"},
                   "warning|critical"),
      {"follow", nullptr, "keep printing entries as they come"},
      kJsonOption,
      kRootOption,
      kHelpOption}},
    events_command};

}  // namespace simtool
