// SPDX-License-Identifier: Apache-2.0
// What the publication stages announce: each stage calls one of these as
// it publishes, and they compare what the stage publishes with what was
// last announced for the same resource, raising an event (event_stream.h)
// for each change.
//
// What was announced is kept apart from the stages' change tables: those
// say what the store holds and are made unknown when the store loses data,
// while these say what the resources did, so publishing everything again
// announces nothing. The first publication of a resource after load
// announces only what is not normal: a threshold sensor not OK, a sensor
// without a reading, a discrete state asserted, a supply not OK. The power
// and identify states at the first call are where the record starts.
//
// Memory: three tables of 256 small entries, indexed by sensor number.
#pragma once

#include <cstdint>

#include "ipmi_redis_host.h"

namespace ipmi_redis::publisher::events {

// A threshold sensor was published, under id (its number, or its name for
// a named sensor); threshold is the crossed threshold's value when the SDR
// gives it, else null.
void announce_threshold(const SensorRecord &record, const char *id, const char *name,
                        bool available, double reading, const double *threshold);

// A discrete sensor was published with this state word (the bits it reports).
void announce_discrete(const SensorRecord &record, const char *name, bool available,
                       uint16_t state_bits);

// A supply's details were published with this status word.
void announce_supply(uint8_t sensor_number, const char *name, uint16_t psu_status);

// The chassis power state (0 off) and the identify LED code seen by a call.
void announce_power(uint8_t power);
void announce_identify(uint8_t code);

}  // namespace ipmi_redis::publisher::events
