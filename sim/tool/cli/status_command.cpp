// SPDX-License-Identifier: Apache-2.0
// ipmi-redis-sim status: the publisher's pass status and whether its last
// pass is recent (the judgement and the exit codes are
// pass_status_report.h's).
#include <cstdio>
#include <cstdlib>

#include "commands.h"
#include "common_options.h"
#include "pass_status_report.h"
#include "store_client.h"
#include "text_escape.h"

namespace simtool {
namespace {

int status_command(const Options &options) {
    apply_root(options);
    std::string key = kDefaultStatusKey;
    if (const char *env = std::getenv("IPMI_REDIS_STATUS_KEY"); env != nullptr && *env != '\0')
        key = env;
    if (auto given = options.value("key")) key = *given;
    PassStatusReport report;
    try {
        StoreClient store(store_socket_path());
        report = read_pass_status(store, key, std::chrono::system_clock::now());
    } catch (const std::runtime_error &error) {
        report = unreachable_status(key, printable(error.what()));
    }
    // Without fields there is nothing to show but why: the reason goes to
    // standard error as every failure of the tool does, and with --json
    // the document says it too.
    if (report.fields.empty()) {
        std::fprintf(stderr, "ipmi-redis-sim: status: %s\n", report.warning.c_str());
    }
    std::string text;
    if (options.flag("json")) {
        text = format_status_json(report);
    } else if (!report.fields.empty()) {
        text = format_status_text(report);
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return status_exit_code(report.verdict);
}

}  // namespace

const Command kStatusCommand{
    "status",
    "show the publisher's pass status",
    "Shows the publisher's pass status, which the library writes at the end of every pass\n"
    "when the host's environment names a key in IPMI_REDIS_STATUS_KEY: the pass count, when\n"
    "the last pass ended and how long ago, what it walked and published, the failed\n"
    "publications, reconnects and resyncs since the task started. Warns when it cannot\n"
    "vouch for the publisher, with an exit code for each reason: 1 the last pass is older\n"
    "than three intervals (stale), 3 the store cannot be reached, 4 there is no status at\n"
    "the key, 5 the key holds no hash or no Time this tool reads, 6 the Time is ahead of\n"
    "this machine's clock. --json prints a document in every case.",
    {{{"key", "KEY",
       "the status key (default: $IPMI_REDIS_STATUS_KEY, else PLATFORM:IpmiRedis:Status)"},
      kJsonOption,
      kRootOption,
      kHelpOption}},
    status_command};

}  // namespace simtool
