// SPDX-License-Identifier: Apache-2.0
// Benchmark support: store-side counters from INFO (see store_stats.h).
#include "store_stats.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace bench {

namespace {

// The number after "name:" (or after "name=" inside a commandstats line).
double field(std::string_view line, std::string_view name) {
    // The first match counts: in cmdstat_get:calls=12,usec=30 the name calls= gives 12, as strtod
    // stops at the comma. A name that is not there gives 0.
    const std::size_t at = line.find(name);
    if (at == std::string_view::npos) return 0;
    // The copy supplies the terminating zero that strtod needs and a view into the reply lacks.
    return std::strtod(std::string(line.substr(at + name.size())).c_str(), nullptr);
}

}  // namespace

StoreStats snapshot(redisContext *control) {
    auto *reply = static_cast<redisReply *>(redisCommand(control, "INFO everything"));
    if (reply == nullptr || reply->type != REDIS_REPLY_STRING) {
        if (reply != nullptr) freeReplyObject(reply);
        throw std::runtime_error("INFO failed");
    }
    StoreStats stats;
    std::string_view text(reply->str, reply->len);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // INFO lines end in CR LF; the CR stays on the line and ends the number for strtod.
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.rfind("cmdstat_", 0) == 0) {
            if (line.rfind("cmdstat_info:", 0) != 0) stats.commands += field(line, "calls=");
        } else if (line.rfind("total_reads_processed:", 0) == 0) {
            stats.reads = field(line, "total_reads_processed:");
        } else if (line.rfind("used_cpu_user:", 0) == 0) {
            // The colon keeps out longer names such as used_cpu_user_children; user and system
            // time arrive on separate lines and are added up.
            stats.cpu_seconds += field(line, "used_cpu_user:");
        } else if (line.rfind("used_cpu_sys:", 0) == 0) {
            stats.cpu_seconds += field(line, "used_cpu_sys:");
        }
    }
    freeReplyObject(reply);
    return stats;
}

StoreStats difference(const StoreStats &before, const StoreStats &after) {
    StoreStats out;
    out.commands = after.commands - before.commands;
    // With 100 reads before and 111 after, 10 belong to the work in between.
    out.reads = after.reads - before.reads - 1;
    out.cpu_seconds = after.cpu_seconds - before.cpu_seconds;
    return out;
}

}  // namespace bench
