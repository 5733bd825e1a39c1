// SPDX-License-Identifier: Apache-2.0
// Where the library's files live.
//
// Every absolute path the library uses is one of the system's own paths
// below. When IPMI_REDIS_ROOT is set and non-empty the path is resolved below
// that directory instead, so a workstation or a test can run the library
// without touching the machine's /run, /tmp, /conf or /var.
#pragma once

#include <climits>
#include <string_view>

namespace ipmi_redis::paths {

inline constexpr std::string_view kStoreSocket = "/run/redis/redis.sock";
inline constexpr std::string_view kInitComplete = "/tmp/rc-init-complete";
inline constexpr std::string_view kTelemetryStart = "/tmp/telemetry-start";
inline constexpr std::string_view kReport = "/tmp/QOR_platform_integrity.json";
inline constexpr std::string_view kDigest = "/tmp/QOR_platform_integrity_md5";
inline constexpr std::string_view kChecksum = "/conf/RedisdbChecksum";
inline constexpr std::string_view kColdResetMarker = "/var/_rediscoldreset";

// A resolved path, held without allocation.
struct Path {
    char text[PATH_MAX];
    bool ok;  // false when root plus path did not fit; text is then empty
    const char *c_str() const { return text; }
};

// The system path, or the same path below $IPMI_REDIS_ROOT.
Path resolve(std::string_view system_path);

}  // namespace ipmi_redis::paths
