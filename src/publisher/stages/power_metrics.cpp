// SPDX-License-Identifier: Apache-2.0
// Power_Metrics: the DCMI minimum, maximum and average power of an instance,
// written into the chassis power-metrics hash at the end of every pass.
//
// The three values are read from the host record before anything is sent,
// so one call always publishes one consistent snapshot even while the host
// updates the statistics.
//
// A broken connection makes all three writes of every pass go unanswered.
// Their lines are logged for the first such call and then at most once a
// minute (rate_limit.h), each time followed by one line with the calls
// folded in since and the first of their errors.
#include <cstdint>
#include <cstdio>

#include "host/boundary.h"
#include "host/log.h"
#include "ipmi_redis.h"
#include "publisher/keys.h"
#include "publisher/rate_limit.h"
#include "store/batch.h"
#include "store/command.h"
#include "store/connection.h"
#include "store/key.h"
#include "store/publication_tally.h"

namespace {

using ipmi_redis::publisher::passes_word;

// Per thread: the task calls Power_Metrics on its own thread, and a host
// calling it directly from another keeps a limit of its own.
struct UnansweredWrites {
    ipmi_redis::publisher::RateLimit lines;
    uint32_t calls;  // calls with an unanswered write since the last line
    char first_error[ipmi_redis::store::PublicationTally::kErrorSize];
};
thread_local UnansweredWrites unanswered;

// Notes a call whose writes did not all get a reply; true when its lines
// are due.
bool unanswered_lines_due(const redisContext *c) {
    using namespace ipmi_redis;
    if (unanswered.calls++ == 0) {
        const char *why = c != nullptr && c->err != 0 ? store::error_text(c) : "no reply";
        std::snprintf(unanswered.first_error, sizeof unanswered.first_error, "%s", why);
    }
    return unanswered.lines.allow(publisher::monotonic_ms());
}

void publish_power_metrics(redisContext *c, int bmc_instance) {
    const BMCInfo_T &info = g_BMCInfo[bmc_instance];
    const uint16_t min_power = info.dcmi_min_power;
    const uint16_t max_power = info.dcmi_max_power;
    const uint16_t avg_power = info.dcmi_avg_power;

    using namespace ipmi_redis;
    store::KeyBuffer key;
    if (!store::format_key(key, sizeof key, publisher::keys::kPowerMetrics, env_chassis_name)) {
        IPMI_REDIS_LOG_ERROR(log::msg::kMetricsKeyFailed,
                             "!!-- Buffer Overflow or an error is encountered --!!");
        return;
    }
    // An error reply is an answer; only a missing reply (broken connection)
    // is worth a line, and it does not stop the other two.
    store::Batch batch(c);
    batch.send(publisher::keys::kHashSetInteger, key, publisher::keys::kMinConsumedWattsField,
               static_cast<int>(min_power));
    batch.send(publisher::keys::kHashSetInteger, key, publisher::keys::kMaxConsumedWattsField,
               static_cast<int>(max_power));
    batch.send(publisher::keys::kHashSetInteger, key, publisher::keys::kAverageConsumedWattsField,
               static_cast<int>(avg_power));
    if (batch.replied(0) && batch.replied(1) && batch.replied(2)) return;
    if (!unanswered_lines_due(c)) return;
    if (!batch.replied(0)) {
        IPMI_REDIS_LOG_ERROR(log::msg::kMetricsMinFailed, "HSET for DCMIMIN Power failed");
    }
    if (!batch.replied(1)) {
        IPMI_REDIS_LOG_ERROR(log::msg::kMetricsMaxFailed, "HSET for DCMIMAX Power failed");
    }
    if (!batch.replied(2)) {
        IPMI_REDIS_LOG_ERROR(log::msg::kMetricsAverageFailed, "HSET for DCMI Avg Power failed");
    }
    IPMI_REDIS_LOG_ERROR(log::msg::kMetricsNotWritten,
                         "Power statistics not written in %u %s; first error: %s", unanswered.calls,
                         passes_word(unanswered.calls), unanswered.first_error);
    unanswered.calls = 0;
}

}  // namespace

extern "C" void Power_Metrics(redisContext *c, int bmc_instance) {
    ipmi_redis::guarded_void([&] { publish_power_metrics(c, bmc_instance); });
}
