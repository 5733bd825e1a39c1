// SPDX-License-Identifier: Apache-2.0
// ipmi-redis-sim status: the publisher's pass status, as the library keeps
// it in the store when the host's environment names a key in
// IPMI_REDIS_STATUS_KEY, with the age of the last pass and a verdict: fresh,
// stale (older than three intervals: the publisher stopped, hangs, or the
// store no longer takes its writes), or one of the reasons the tool cannot
// tell (the store unreachable, no status at the key, a key that is not a
// hash or a Time that is not one, a Time ahead of this machine's clock).
// Every verdict but fresh has its own exit code (status_exit_code). Read
// with the tool's own store connection; nothing is written.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store_client.h"

namespace simtool {

// The key firmware documents for the status.
inline constexpr const char *kDefaultStatusKey = "PLATFORM:IpmiRedis:Status";

enum class StatusVerdict { kFresh, kStale, kUnreachable, kMissing, kMalformed, kAhead };

// 0 fresh, 1 stale, 3 store unreachable, 4 no status at the key, 5 not a
// hash or no readable Time, 6 Time ahead of this machine's clock (2 is the
// tool's usage error).
int status_exit_code(StatusVerdict verdict);
// "fresh", "stale", "unreachable", "missing", "malformed", "ahead"
const char *status_verdict_name(StatusVerdict verdict);

struct PassStatusReport {
    std::string key;
    StatusVerdict verdict = StatusVerdict::kFresh;
    std::string warning;  // what an operator should know; empty when fresh
    std::map<std::string, std::string> fields;
    std::optional<long long> age_ms;          // since the last pass ended; none without a Time
    std::optional<long long> stale_after_ms;  // three intervals; none without an IntervalMs
    bool stale = false;
};

// Reads the key and judges the last pass against `now`: missing when the
// store holds nothing there, malformed when it holds no hash. Throws
// std::runtime_error when the store cannot be read.
PassStatusReport read_pass_status(StoreClient &store, const std::string &key,
                                  std::chrono::system_clock::time_point now);

// The report for a store that cannot be reached (why: the error).
PassStatusReport unreachable_status(const std::string &key, const std::string &why);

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
