// SPDX-License-Identifier: Apache-2.0
// ipmi-redis-sim status: the publisher's pass status and whether its last
// pass is recent and clean (the judgement and the exit codes are
// pass_status_report.h's).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "cli/commands.h"
#include "cli/common_options.h"
#include "store/store_client.h"
#include "views/pass_status_report.h"
#include "views/text_escape.h"

namespace simtool {
namespace {

// The longest wait for a second read by default: a status command an
// alert runs returns within about this much beyond its store commands.
constexpr unsigned long kDefaultWaitCapMs = 2000;

// Reads the status, and when its last pass is fresh reads it again after
// the next pass (or the wait), so that a resync, a refused publication or a
// reconnect of the last pass makes the verdict degraded.
PassStatusReport judge(const std::string &key, unsigned long wait_cap_ms) {
    StoreClient store(store_socket_path());
    const auto start = std::chrono::steady_clock::now();
    PassStatusReport report = read_pass_status(store, key, std::chrono::system_clock::now());
    const long long wait_ms = comparison_wait_ms(report, static_cast<long long>(wait_cap_ms));
    if (wait_ms <= 0) return report;
    const std::optional<long long> evicted_before = evicted_keys(store);
    const auto deadline = start + std::chrono::milliseconds(wait_ms);
    std::map<std::string, std::string> later = report.fields;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        later = store.hgetall(key);
        if (another_pass(report, later)) break;
    }
    const std::optional<long long> evicted_after = evicted_keys(store);
    const long long elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start)
                                  .count();
    std::optional<long long> evicted;
    if (evicted_before && evicted_after) evicted = *evicted_after - *evicted_before;
    compare_pass_status(report, later, elapsed, evicted);
    return report;
}

int status_command(const Options &options) {
    const std::string key = key_option(options, "IPMI_REDIS_STATUS_KEY", kDefaultStatusKey);
    const unsigned long wait_cap = options.number("wait-ms").value_or(kDefaultWaitCapMs);
    PassStatusReport report;
    try {
        apply_root(options);
        report = judge(key, wait_cap);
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

void status_usage_error(const std::string &message) {
    const std::string text = format_status_json(usage_error_status(message));
    std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

const Command kStatusCommand{
    "status",
    "show the publisher's pass status and a verdict on it",
    "Shows the publisher's pass status, which the library writes at the end of every pass\n"
    "when the host's environment names a key in IPMI_REDIS_STATUS_KEY: the pass count, when\n"
    "the last pass ended and how long ago, what it walked and published, the failed\n"
    "publications, reconnects and resyncs since the task started. When the last pass is\n"
    "fresh it reads the status again after the next pass (--wait-ms, at most 2 s by\n"
    "default) and compares. The verdict, with its exit code:\n"
    "  0 ok           fresh, and no resync, failed publication, reconnect or eviction\n"
    "  7 degraded     fresh, but Resyncs, FailedPublications or Reconnects rose between\n"
    "                 the two reads, or the store evicted keys\n"
    "  1 stale        the last pass is older than three intervals\n"
    "  2 usage-error  the command line is wrong\n"
    "  3 unreachable  the store cannot be reached or does not answer in time\n"
    "  4 missing      no status at the key\n"
    "  5 malformed    the key holds no hash, or no Time this tool reads\n"
    "  6 clock-ahead  the Time is ahead of this machine's clock\n"
    "Each store command waits at most the store timeout: IPMI_REDIS_STORE_TIMEOUT_MS, as\n"
    "for the library (default 10000 ms); a hung store is unreachable after it.\n"
    "--json prints one document with the verdict on every path, usage errors included.",
    {{{"key", "KEY",
       "the status key (default: $IPMI_REDIS_STATUS_KEY, else PLATFORM:IpmiRedis:Status)"},
      ranged({"wait-ms", "MS",
              "the longest wait for the next pass's status, 0 to 60000 (default: one interval "
              "and the pass, at most 2000); 0 reads once"},
             0, 60000),
      kJsonOption,
      kRootOption,
      kHelpOption}},
    status_command,
    status_usage_error};

}  // namespace simtool
