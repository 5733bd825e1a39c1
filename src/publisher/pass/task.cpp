// SPDX-License-Identifier: Apache-2.0
// RedisDBTask: the publisher task's thread entry and its endless loop.
//
// Each cycle waits one polling interval, then makes one pass on a store
// connection of its own: the store identity check with the name lists (one
// round trip), sensor walk, the call without a record when sensor
// monitoring is off, the DCMI statistics, the event stream, the pass status
// and the write epoch's closing token (write_epoch.h). While the platform's
// CUPS or Node Manager support is on, the first pass also waits for the
// host's init-complete file, so the lists are not read before the host has
// filled them.
//
// A store that is down makes every pass fail to connect; its connection
// error is logged at once and then at most once a minute (rate_limit.h),
// and the failure log tells when passes succeed again. The task has no
// stop request: a host ends its thread by cancelling it or with
// pthread_exit, which unwinds through RedisDBTask, and that is where what
// the failure log has not reported yet is logged.
#include "publisher/pass/task.h"

#include <sys/stat.h>

#include "host/boundary.h"
#include "host/log.h"
#include "host/paths.h"
#include "ipmi_redis.h"
#include "publisher/events/event_stream.h"
#include "publisher/pass/memory.h"
#include "publisher/pass/sensor_walk.h"
#include "publisher/pass/startup.h"
#include "publisher/pass/store_identity.h"
#include "publisher/rate_limit.h"
#include "publisher/reporting/failure_log.h"
#include "publisher/reporting/pass_status.h"
#include "publisher/resync/write_epoch.h"
#include "publisher/stages/delay_timer.h"
#include "publisher/stages/key_claims.h"
#include "store/connection.h"
#include "store/pipeline.h"

namespace ipmi_redis::publisher {

namespace {

bool init_complete() {
    const paths::Path marker = paths::resolve(paths::kInitComplete);
    struct stat info;
    return marker.ok && stat(marker.c_str(), &info) == 0;
}

// True while the first pass must still wait for the host's init.
bool gated(const TaskState &state) {
    const bool feature_on =
        IsFeatureEnabled("CONFIG_DQZ_FEATURE_GLOBAL_CUPS_SUPPORT") != 0 ||
        IsFeatureEnabled("CONFIG_DQZ_FEATURE_GLOBAL_INTEL_NM_OFF_LOAD_OEM_CMDS") != 0;
    return feature_on && !state.first_pass_made && !init_complete();
}

void make_pass(TaskState &state) {
    sensor_count = 0;
    // Each pass asks for supplies from 0, so the k-th supply sensor of the
    // walk always shows supply k, however many supply sensors there are.
    PSUIndex = 0;
    PassStatus status(state.polling_interval);
    const store::Connection connection = store::connect();
    if (!connection) {
        if (pass_memory().connection_error_lines.allow(monotonic_ms())) {
            IPMI_REDIS_LOG_ERROR(log::msg::kNoContext,
                                 "Connection error: can't allocate redis context\n");
        }
        return;
    }
    if (!store::usable(connection.get())) {
        if (pass_memory().connection_error_lines.allow(monotonic_ms())) {
            IPMI_REDIS_LOG_ERROR(log::msg::kConnectionError, "Connection error: %s\n",
                                 store::error_text(connection.get()));
        }
        return;
    }
    redisContext *context = connection.get();
    status.connected();
    {
        const store::PassScope pass(context);
        // The first sensor of the walk to claim a key is the one that writes it.
        const ClaimsPass claims;
        check_store_identity(context, state);
        walk_sensors(context, state);
        restore_delay_timer(context);
        if (g_BMCInfo[state.bmc_instance].sensor_monitoring == 0) {
            GetredisConnecton(context, nullptr, state.bmc_instance, nullptr, nullptr, nullptr);
        }
        Power_Metrics(context, state.bmc_instance);
        events::flush(context, events::Moment::kPassEnd);
        status.publish(context, store_run_id());
        // Last, so a copy of the store taken before it reads as rolled back.
        close_epoch(context);
    }
    status.ended(context);
}

void run_cycle(TaskState &state) {
    wait_interval(state.polling_interval);
    if (gated(state)) return;
    // A pass that fails (even by an exception) still counts as made, so a
    // broken store cannot hold the task at the start gate.
    guarded_void([&] { make_pass(state); });
    state.first_pass_made = true;
}

// Lives on the task's stack: destroyed only when the thread is cancelled
// or exits, while the host is still there to take the lines.
struct TaskEnd {
    TaskEnd() = default;
    TaskEnd(const TaskEnd &) = delete;
    TaskEnd &operator=(const TaskEnd &) = delete;
    ~TaskEnd() { report_task_end(); }
};

}  // namespace

}  // namespace ipmi_redis::publisher

extern "C" void *RedisDBTask(void *arg) {
    using namespace ipmi_redis::publisher;
    // Without an instance there is nothing to publish for: the thread ends at
    // once, as its only way to refuse, and says why.
    if (arg == nullptr) {
        IPMI_REDIS_LOG_ERROR(ipmi_redis::log::msg::kNoInstance,
                             "!!-- No BMC instance given: the task does not start --!!\n");
        return nullptr;
    }
    TaskEnd task_end;
    TaskState state{};
    state.bmc_instance = *static_cast<const int32_t *>(arg);
    ipmi_redis::guarded_void([&] { start_task(state); });
    // Only a start-up cut short by an exception leaves no interval.
    if (state.polling_interval <= 0) state.polling_interval = kFallbackIntervalMs;
    // Each cycle is guarded on its own: the task outlives any one failure.
    for (;;) ipmi_redis::guarded_void([&] { run_cycle(state); });
}
