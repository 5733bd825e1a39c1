// SPDX-License-Identifier: Apache-2.0
// ipmi-redis-sim status: the publisher's pass status, as the library keeps
// it in the store when the host's environment names a key in
// IPMI_REDIS_STATUS_KEY, with the age of the last pass and a warning when
// that pass is older than three intervals (the publisher stopped, hangs, or
// the store no longer takes its writes). Read with the tool's own store
// connection; nothing is written.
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

struct PassStatusReport {
    std::string key;
    std::map<std::string, std::string> fields;
    std::optional<long long> age_ms;          // since the last pass ended; none without a Time
    std::optional<long long> stale_after_ms;  // three intervals; none without an IntervalMs
    bool stale = false;
};

// Reads the key and judges the last pass against `now`. Throws
// std::runtime_error when the store holds no status there.
PassStatusReport read_pass_status(StoreClient &store, const std::string &key,
                                  std::chrono::system_clock::time_point now);

// The same judgement over fields already read.
PassStatusReport judge_pass_status(const std::string &key,
                                   const std::map<std::string, std::string> &fields,
                                   std::chrono::system_clock::time_point now);

std::string format_status_text(const PassStatusReport &report);
std::string format_status_json(const PassStatusReport &report);

}  // namespace simtool
