// SPDX-License-Identifier: Apache-2.0
// ipmi-redis-sim status: the publisher's pass status and whether its last
// pass is recent (the judgement is pass_status_report.h's). Exits 0 for a
// fresh status, 1 when it is stale or missing.
#include <cstdio>
#include <cstdlib>

#include "commands.h"
#include "common_options.h"
#include "pass_status_report.h"
#include "store_client.h"

namespace simtool {
namespace {

int status_command(const Options &options) {
    apply_root(options);
    std::string key = kDefaultStatusKey;
    if (const char *env = std::getenv("IPMI_REDIS_STATUS_KEY"); env != nullptr && *env != '\0')
        key = env;
    if (auto given = options.value("key")) key = *given;
    StoreClient store(store_socket_path());
    const PassStatusReport report = read_pass_status(store, key, std::chrono::system_clock::now());
    const std::string text =
        options.flag("json") ? format_status_json(report) : format_status_text(report);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return report.stale ? 1 : 0;
}

}  // namespace

const Command kStatusCommand{
    "status",
    "show the publisher's pass status",
    "Shows the publisher's pass status, which the library writes at the end of every pass\n"
    "when the host's environment names a key in IPMI_REDIS_STATUS_KEY: the pass count, when\n"
    "the last pass ended and how long ago, what it walked and published, the failed\n"
    "publications, reconnects and resyncs since the task started. Warns, and exits 1, when\n"
    "the last pass is older than three intervals.",
    {{{"key", "KEY",
       "the status key (default: $IPMI_REDIS_STATUS_KEY, else PLATFORM:IpmiRedis:Status)"},
      kJsonOption,
      kRootOption,
      kHelpOption}},
    status_command};

}  // namespace simtool
