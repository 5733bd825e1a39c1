// SPDX-License-Identifier: Apache-2.0
// ipmi-redis-sim status: the publisher's pass status, as the library keeps
// it in the store when the host's environment names a key in
// IPMI_REDIS_STATUS_KEY, with the age of the last pass and a verdict: ok;
// degraded (the passes are fresh, but between two reads of the status the
// store was resynced, refused publications, was reconnected to or evicted
// keys); stale (older than three intervals: the publisher stopped, hangs,
// or the store no longer takes its writes); or one of the reasons the tool
// cannot tell (the store unreachable, no status at the key, a key that is
// not a hash or a Time that is not one, a Time ahead of this machine's
// clock). Every verdict but ok has its own exit code (status_exit_code).
// Read with the tool's own store connection; nothing is written.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/store_client.h"

namespace simtool {

// The key firmware documents for the status.
inline constexpr const char *kDefaultStatusKey = "PLATFORM:IpmiRedis:Status";

enum class StatusVerdict {
    kOk,
    kDegraded,
    kStale,
    kUnreachable,
    kMissing,
    kMalformed,
    kClockAhead,
    kUsageError
};

// 0 ok, 1 stale, 2 usage error, 3 store unreachable, 4 no status at the
// key, 5 not a hash or no readable Time, 6 Time ahead of this machine's
// clock, 7 degraded.
int status_exit_code(StatusVerdict verdict);
// "ok", "degraded", "stale", "unreachable", "missing", "malformed",
// "clock-ahead", "usage-error"
const char *status_verdict_name(StatusVerdict verdict);

// A resync, refused command or reconnect the status keeps the time of
// within this much before its last pass makes a fresh status degraded at
// one read (pass_status_report.cpp names the fields).
inline constexpr long long kTroubleWindowMs = 60 * 1000;

struct PassStatusReport {
    std::string key;
    StatusVerdict verdict = StatusVerdict::kOk;
    std::string warning;  // what an operator should know; empty when ok
    std::map<std::string, std::string> fields;
    std::optional<long long> age_ms;          // since the last pass ended; none without a Time
    std::optional<long long> stale_after_ms;  // three intervals; none without an IntervalMs
    bool stale = false;                       // judged only with fields and a Time
    // Between the two reads: how long apart, how many passes, and how much
    // each degrading counter (and the store's evicted_keys) rose. None when
    // the status was read once.
    std::optional<long long> compared_ms;
    long long compared_passes = 0;
    std::map<std::string, long long> rises;
};

// Reads the key and judges the last pass against `now`: missing when the
// store holds nothing there, malformed when it holds no hash. Throws
// std::runtime_error when the store cannot be read.
PassStatusReport read_pass_status(StoreClient &store, const std::string &key,
                                  std::chrono::system_clock::time_point now);

// The report for a store that cannot be reached (why: the error).
PassStatusReport unreachable_status(const std::string &key, const std::string &why);

// The report for a usage error of the command (what: its message).
PassStatusReport usage_error_status(const std::string &what);

// How long to wait for the pass after the one report judged: one period
// (interval and pass) and a margin, at most cap_ms; 0 when the report is
// not ok or tells no interval.
long long comparison_wait_ms(const PassStatusReport &report, long long cap_ms);

// Judges an ok report against a later read of the status (elapsed_ms
// after the first) and the rise of the store's evicted_keys between them:
// degraded when a pass came between and a degrading counter rose, or the
// store evicted keys.
void compare_pass_status(PassStatusReport &report, const std::map<std::string, std::string> &later,
                         long long elapsed_ms, std::optional<long long> evicted);

// Whether a later read of the status holds another pass than the report's
// (the pass count moved on).
bool another_pass(const PassStatusReport &report, const std::map<std::string, std::string> &later);

// The store's evicted_keys (INFO stats); none when it does not say.
std::optional<long long> evicted_keys(StoreClient &store);

// Why the store may hold no status although a publisher writes it: no key
// at all, keys evicted, memory at its limit. Empty when nothing shows.
std::string missing_status_context(StoreClient &store);

// "2026-01-31T12:34:56.789Z", the library's Time, as milliseconds since the
// epoch; none for any other text.
std::optional<long long> parse_utc_ms(const std::string &text);

// The same judgement over fields already read.
PassStatusReport judge_pass_status(const std::string &key,
                                   const std::map<std::string, std::string> &fields,
                                   std::chrono::system_clock::time_point now);

// The fields and the warning; store bytes escaped (text_escape.h). A report
// without fields (unreachable, missing, malformed) is its warning alone.
std::string format_status_text(const PassStatusReport &report);
std::string format_status_json(const PassStatusReport &report);

}  // namespace simtool
