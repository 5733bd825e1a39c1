// SPDX-License-Identifier: Apache-2.0
// The value of the threshold a threshold sensor's severity says it crossed,
// read from its full SDR, for the threshold messages of its events.
#pragma once

#include "ipmi_redis_host.h"

namespace ipmi_redis::publisher::events {

// With sdr_mutex held: the threshold of record.severity (1 to 6: lower and
// upper non-critical, critical, non-recoverable) converted like a reading.
// False when the stream is off, the severity names no threshold, or the SDR
// marks that threshold as not readable.
bool crossed_threshold(const SensorRecord &record, const SdrRecord &full, double &value);

}  // namespace ipmi_redis::publisher::events
