// SPDX-License-Identifier: Apache-2.0
// ipmi-redis-sim events: the library's event stream (IPMI_REDIS_EVENTS_KEY
// set for run), decoded for a person or as JSON lines for a script, once or
// following the stream as entries come.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "commands.h"
#include "common_options.h"
#include "event_log.h"
#include "store_client.h"

namespace simtool {
namespace {

void print(const EventEntry &entry, bool json, bool colour) {
    // Said beside the entry, which is shown with what could be read.
    if (const std::string fault = event_entry_fault(entry); !fault.empty())
        std::fprintf(stderr, "ipmi-redis-sim: events: warning: %s\n", fault.c_str());
    const std::string text = json ? format_event_json(entry) : format_event_text(entry, colour);
    std::fwrite(text.data(), 1, text.size(), stdout);
}

int events_command(const Options &options) {
    apply_root(options);
    const std::string key = key_option(options, "IPMI_REDIS_EVENTS_KEY", kDefaultEventsKey);
    const bool json = options.flag("json");
    const bool colour = !json && isatty(STDOUT_FILENO) == 1 && std::getenv("NO_COLOR") == nullptr;
    StoreClient store(store_socket_path());
    const std::vector<EventEntry> entries = read_events(store, key, options.value("since"));
    for (const EventEntry &entry : entries) print(entry, json, colour);
    if (!options.flag("follow")) {
        if (entries.empty() && !json) std::printf("no events in %s\n", key.c_str());
        return 0;
    }
    std::fflush(stdout);
    // From the last entry shown, or what comes after now when none was.
    std::string last = !entries.empty() ? entries.back().id : options.value("since").value_or("$");
    for (;;) {
        for (const EventEntry &entry : wait_events(store, key, last, 1000)) {
            print(entry, json, colour);
            last = entry.id;
        }
        std::fflush(stdout);
    }
}

}  // namespace

const Command kEventsCommand{
    "events",
    "show the publisher's event stream",
    "Shows the event stream the library writes when the host's environment names a key in\n"
    "IPMI_REDIS_EVENTS_KEY: one line per entry, oldest first, with its time, severity\n"
    "(coloured on a terminal), the resource and what changed, and its message and ID;\n"
    "--json prints one JSON object per entry instead. --follow keeps reading (XREAD BLOCK)\n"
    "and prints entries as they come, until interrupted.",
    {{{"key", "KEY",
       "the stream (default: $IPMI_REDIS_EVENTS_KEY, else PLATFORM:IpmiRedis:Events)"},
      checked({"since", "ID", "only the entries after this stream ID"}, stream_id_expected),
      {"follow", nullptr, "keep printing entries as they come"},
      kJsonOption,
      kRootOption,
      kHelpOption}},
    events_command};

}  // namespace simtool
