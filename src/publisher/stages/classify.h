// SPDX-License-Identifier: Apache-2.0
// The classification of a threshold sensor (classify.cpp): its SDR,
// converted reading and the name list it belongs to; and the delay fold.
#pragma once

#include "ipmi_redis_host.h"
#include "publisher/events/threshold_bands.h"
#include "publisher/sdr_view.h"
#include "publisher/stages/stages.h"

namespace ipmi_redis::publisher {

// What the classification found out about one sensor, for one call.
struct Classification {
    SdrName sdr_name{};   // ID string name, blanks made underscores; empty without one
    SdrName id_string{};  // the same name as the SDR gives it, for the events
    bool cups_match = false;
    bool nm_power_match = false;
    bool nm_temp_match = false;
    double reading_value = 0.0;
    // The conversion gave no number (NaN or an infinity): the reading is
    // unavailable for this call, and reading_value stays 0.0.
    bool reading_not_finite = false;
    // The thresholds the SDR marks readable (only read while the event
    // stream is on).
    events::ThresholdSet thresholds;

    // A named sensor's name in its keys and Id when its SDR name alone would
    // give the key of a sensor published by number (all digits): the digits
    // after kDigitsNamePrefix (classify.cpp says why no other name can be
    // that). Empty otherwise.
    KeyName renamed{};
    // For a named sensor, the first slot over the three lists in order (CUPS,
    // Node Manager power, Node Manager temperature) that holds its name: one
    // slot for one name, whichever list matched it. -1 otherwise.
    int name_slot = -1;

    // A named sensor is published under its name rather than its number.
    bool named() const { return cups_match || nm_power_match || nm_temp_match; }
    // The name of a named sensor's keys and Id.
    const char *key_name() const { return renamed[0] != '\0' ? renamed : sdr_name; }
};

// Whether the classification looks the threshold sensor's SDR up.
bool classified(const SensorRecord &record);

// Looks the SDR up under sdr_mutex, converts the reading and matches the
// name against the lists. False when the call must end: no SDR, or the
// mutex could not be taken or released.
bool classify(const SensorRecord &record, int bmc_instance, const NameLists &lists,
              Classification &result);

// Whether a converted reading is a number; when not, logs it once per
// sensor number for the process. The caller publishes the sensor as
// unavailable for this call.
bool finite_or_log(const SensorRecord &record, double reading);

// Folds the sensor's delays into PowerOnDelay and SysResetDelay while the
// task has not decided the delay timer yet.
void fold_delays(const SensorRecord &record);

}  // namespace ipmi_redis::publisher
