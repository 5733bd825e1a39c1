// SPDX-License-Identifier: Apache-2.0
// Power_Metrics: the DCMI minimum, maximum and average power of an instance,
// written into the chassis power-metrics hash at the end of every pass.
//
// The three values are read from the host record before anything is sent,
// so one call always publishes one consistent snapshot even while the host
// updates the statistics.
//
// Another client may make the hash another type (SET it to a string): each
// HSET then gets WRONGTYPE, pass after pass, and the statistics would never
// be published again. The call that meets it deletes the key and writes the
// three again, as a sensor's hash of another type is repaired.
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
#include "publisher/stages/wrong_type.h"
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

constexpr int kMetrics = 3;

struct MetricWrites {
    bool replied[kMetrics];
    bool wrong_type;  // one got WRONGTYPE: the hash holds another type
};

// The HSET of each statistic, in one batch.
MetricWrites write_metrics(redisContext *c, const char *key, const uint16_t (&values)[kMetrics]) {
    using namespace ipmi_redis;
    const char *const fields[kMetrics] = {publisher::keys::kMinConsumedWattsField,
                                          publisher::keys::kMaxConsumedWattsField,
                                          publisher::keys::kAverageConsumedWattsField};
    store::Batch batch(c);
    for (int i = 0; i < kMetrics; ++i)
        batch.send(publisher::keys::kHashSetInteger, key, fields[i], static_cast<int>(values[i]));
    MetricWrites writes{};
    for (int i = 0; i < kMetrics; ++i) {
        writes.replied[i] = batch.replied(static_cast<std::size_t>(i));
        writes.wrong_type = writes.wrong_type || batch.wrong_type(static_cast<std::size_t>(i));
    }
    return writes;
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
    const uint16_t values[kMetrics] = {min_power, max_power, avg_power};
    MetricWrites writes = write_metrics(c, key, values);
    if (writes.wrong_type) {
        publisher::delete_wrong_typed(c, {key});
        writes = write_metrics(c, key, values);
    }
    // An error reply is an answer; only a missing reply (broken connection)
    // is worth a line, and it does not stop the other two.
    if (writes.replied[0] && writes.replied[1] && writes.replied[2]) return;
    if (!unanswered_lines_due(c)) return;
    if (!writes.replied[0]) {
        IPMI_REDIS_LOG_ERROR(log::msg::kMetricsMinFailed, "HSET for DCMIMIN Power failed");
    }
    if (!writes.replied[1]) {
        IPMI_REDIS_LOG_ERROR(log::msg::kMetricsMaxFailed, "HSET for DCMIMAX Power failed");
    }
    if (!writes.replied[2]) {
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
