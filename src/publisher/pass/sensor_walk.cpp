// SPDX-License-Identifier: Apache-2.0
// The walk of the instance's sensor list in one pass.
//
// Each listed sensor is handed to GetredisConnecton while the task holds the
// instance's sensor_mutex, so the host never rewrites a record the
// publisher is reading. The list and its indices are the host's data: a
// count or index beyond the host's tables is refused rather than followed.
#include "publisher/pass/sensor_walk.h"

#include <cstdio>

#include "host/log.h"
#include "host/mutex_lock.h"
#include "ipmi_redis.h"
#include "publisher/pass/task.h"
#include "publisher/reporting/pass_status.h"
#include "publisher/stages/delay_timer.h"

namespace ipmi_redis::publisher {

namespace {

constexpr uint8_t kSkipSensor = 0x80;

int walked_count(const BMCInfo_T &info) {
    const int listed = info.sensor_list_count;
    if (listed <= IPMI_REDIS_MAX_SENSORS) return listed;
    IPMI_REDIS_LOG_ERROR(log::msg::kSensorListTooLong,
                         "Sensor list count %d exceeds the sensor table, walking %d", listed,
                         IPMI_REDIS_MAX_SENSORS);
    return IPMI_REDIS_MAX_SENSORS;
}

// Hands the sensor at list position i on, if it may be published.
void publish_position(redisContext *context, TaskState &state, BMCInfo_T &info, int i) {
    const unsigned index = info.sensor_list[i];
    if (index >= IPMI_REDIS_MAX_SENSORS) {
        IPMI_REDIS_LOG_ERROR(
            log::msg::kSensorIndexOutside,
            "Sensor index %u at list position %d is outside the sensor table, skipped", index, i);
        return;
    }
    SensorRecord &record = info.sensor_list_tag[i] == info.instance_tag
                               ? info.sensor_table_2[index]
                               : info.sensor_table_1[index];
    if ((record.record_flags & kSkipSensor) != 0) return;

    host::MutexLock lock(info.sensor_mutex, log::msg::kSensorLockFailed,
                         log::msg::kSensorUnlockFailed);
    if (!lock.held()) {
        // The record is not read without the lock: the sensor waits for the next pass.
        std::printf("[error][%d] Failed to get Mutex Lock!\n", log::msg::kSensorLockFailedStdout);
        return;
    }
    GetredisConnecton(context, &record, state.bmc_instance, state.cups.names, state.nm_power.names,
                      state.nm_temp.names);
    note_sensor_walked();
}

}  // namespace

void walk_sensors(redisContext *context, TaskState &state) {
    BMCInfo_T &info = g_BMCInfo[state.bmc_instance];
    const int count = walked_count(info);
    for (int i = 0; i < count; ++i) {
        if (info.sensor_monitoring == 0) continue;
        publish_position(context, state, info, i);
        if (i + 1 == count && delay_values_set == 0) decide_delay_timer(context);
    }
}

}  // namespace ipmi_redis::publisher
