// SPDX-License-Identifier: Apache-2.0
// What the publication stages announce: each stage calls one of these as
// it publishes. Each resource (source) keeps what it last published and what
// the stream was last told of it; an event (event_stream.h) is raised for
// each difference, so every entry's PreviousState is the State of the entry
// before it for the same resource, and the stream's last word on a resource
// is what the store holds.
//
// What was announced is kept apart from the stages' change tables: those
// say what the store holds and are made unknown when the store loses data,
// while these say what the resources did, so publishing everything again
// announces nothing. The first publication of a resource after load
// announces only what is not normal: a threshold sensor out of its normal
// band or not OK, a sensor without a reading, a discrete state asserted, a
// supply not OK. The power and identify states at the first call are where
// the record starts.
//
// A threshold sensor's messages follow the band its reading is in, from the
// thresholds its SDR marks readable (threshold_bands.h); its State is the
// health the host's severity gives, as published. Without a readable
// threshold the messages follow that health.
//
// Memory: per sensor number, a threshold, a discrete and a supply entry
// (about 49 KiB in all).
#pragma once

#include <cstdint>

#include "ipmi_redis_host.h"
#include "publisher/events/threshold_bands.h"

namespace ipmi_redis::publisher::events {

// What the threshold stage knows of a sensor it published.
struct ThresholdSensor {
    bool named = false;         // its resource goes by its name
    const char *key_name = "";  // the name as its keys carry it
    const char *name = "";      // the SDR's ID string; empty: its number
    double reading = 0.0;       // converted
    const ThresholdSet *thresholds = nullptr;
};

void announce_threshold(const SensorRecord &record, const ThresholdSensor &sensor, bool available);

// A discrete sensor was published with this state word (the bits it
// reports), under its name as people see it (a shared record's with its
// instance).
void announce_discrete(const SensorRecord &record, const char *name, bool available,
                       uint16_t state_bits);

// A supply's details were published with this status word.
void announce_supply(uint8_t sensor_number, const char *name, uint16_t psu_status);

// The chassis power state (0 off) and the identify LED code seen by a call.
void announce_power(uint8_t power);
void announce_identify(uint8_t code);

// For the stream: announce the current state of every source whose events
// were dropped or whose entries the store lost, as far as the queue takes.
void catch_up();

// For the stream: the store lost entries; every source the stream spoke of
// is announced again, as it is now.
void restate_all();

}  // namespace ipmi_redis::publisher::events
