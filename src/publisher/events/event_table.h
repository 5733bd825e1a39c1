// SPDX-License-Identifier: Apache-2.0
// The changes the publisher announces in its event stream, and the one
// table that says which standard message each of them carries.
//
// A Redfish service turns a stream entry into an event of its EventService
// or an entry of a log by its MessageId, looked up in DMTF's published
// message registries (SensorEvent for threshold crossings, ResourceEvent for
// resource state and power); MessageArgs holds exactly the registry's
// arguments for that message, in its order. The library's own events
// (started, store lost, events dropped) have no message of their own there
// and use ResourceEvent's generic ResourceChanged, told apart by the
// entry's State field.
#pragma once

#include <cstdint>

namespace ipmi_redis::publisher::events {

enum class Change : uint8_t {
    kReadingNormal,       // threshold health became OK
    kReadingWarning,      // became Warning, direction unknown
    kReadingCritical,     // became Critical, direction unknown
    kNoLongerCritical,    // Critical to Warning
    kAboveUpperCaution,   // Warning above an upper non-critical threshold
    kBelowLowerCaution,   // Warning below a lower non-critical threshold
    kAboveUpperCritical,  // Critical above an upper critical threshold
    kBelowLowerCritical,  // Critical below a lower critical threshold
    kAboveUpperFatal,     // Critical above an upper non-recoverable threshold
    kBelowLowerFatal,     // Critical below a lower non-recoverable threshold
    kSensorUnavailable,   // reading became unavailable (Absent / Disabled)
    kSensorAvailable,     // reading came back
    kStateAsserted,       // a discrete state bit set
    kStateDeasserted,     // a discrete state bit cleared
    kSupplyOk,            // a supply's status word changed, now OK
    kSupplyWarning,       // a supply's status word changed, now not OK
    kPoweredOn,           // chassis or system power state
    kPoweredOff,
    kIdentifyChanged,   // identify LED Lit / Blinking / Off
    kPublisherStarted,  // first entry of a process, with the version
    kStoreRepublished,  // the store restarted or lost data; all written again
    kEventsDropped,     // the queue overflowed; how many were dropped
};

// The kinds of MessageArgs a message takes, in order.
enum class Args : uint8_t {
    kNone,                      // []
    kResource,                  // [resource]
    kResourceHealth,            // [resource, health]
    kNameReadingUnit,           // [sensor, reading, unit]
    kNameReadingUnitThreshold,  // [sensor, reading, unit, threshold]
};

struct Message {
    Change change;
    const char *message_id;
    Args args;
    const char *severity;  // OK, Warning or Critical
};

// Number of entries of MessageArgs for args.
constexpr int arg_count(Args args) {
    switch (args) {
        case Args::kNone:
            return 0;
        case Args::kResource:
            return 1;
        case Args::kResourceHealth:
            return 2;
        case Args::kNameReadingUnit:
            return 3;
        case Args::kNameReadingUnitThreshold:
            return 4;
    }
    return 0;
}

// The table entry of a change.
const Message &message_of(Change change);

}  // namespace ipmi_redis::publisher::events
