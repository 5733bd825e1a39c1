// SPDX-License-Identifier: Apache-2.0
// The classification of a threshold sensor (classify.cpp): its SDR,
// converted reading and the name list it belongs to; and the delay fold.
#pragma once

#include "ipmi_redis_host.h"
#include "publisher/events/threshold_bands.h"
#include "publisher/sdr_view.h"
#include "publisher/stages.h"

namespace ipmi_redis::publisher {

// What the classification found out about one sensor, for one call.
struct Classification {
    SdrName sdr_name{};   // ID string name, blanks made underscores; empty without one
    SdrName id_string{};  // the same name as the SDR gives it, for the events
    bool cups_match = false;
    bool nm_power_match = false;
    bool nm_temp_match = false;
    double reading_value = 0.0;
    // The thresholds the SDR marks readable (only read while the event
    // stream is on).
    events::ThresholdSet thresholds;

    // A named sensor is published under its name rather than its number.
    bool named() const { return cups_match || nm_power_match || nm_temp_match; }
};

// Whether the classification looks the threshold sensor's SDR up.
bool classified(const SensorRecord &record);

// Looks the SDR up under sdr_mutex, converts the reading and matches the
// name against the lists. False when the call must end: no SDR, or the
// mutex could not be taken or released.
bool classify(const SensorRecord &record, int bmc_instance, const NameLists &lists,
              Classification &result);

// Folds the sensor's delays into PowerOnDelay and SysResetDelay while the
// task has not decided the delay timer yet.
void fold_delays(const SensorRecord &record);

}  // namespace ipmi_redis::publisher
