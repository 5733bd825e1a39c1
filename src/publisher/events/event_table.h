// SPDX-License-Identifier: Apache-2.0
// The changes the publisher announces in its event stream, and the one
// table that says which standard message each of them carries.
//
// A Redfish service turns a stream entry into an event of its EventService
// or an entry of a log by its MessageId, looked up in DMTF's published
// message registries (SensorEvent for sensors, ResourceEvent for resource
// health, state and power, Base for lost events); MessageArgs holds exactly
// the registry's arguments for that message, in its order, as strings (the
// Event schema's type), and Severity is the registry's severity of the
// message. ResourceChanged, the registry's message for a change no other
// message describes, is kept for those: a supply's status word changing
// within the same health, and the library's started and republished
// entries, told apart by the entry's State field.
#pragma once

#include <cstdint>

namespace ipmi_redis::publisher::events {

enum class Change : uint8_t {
    kReadingNormal,       // back in the normal band, or OK without readable thresholds
    kReadingWarning,      // Warning, no readable threshold
    kReadingCritical,     // Critical, no readable threshold
    kNoLongerCritical,    // Critical to Warning, no readable threshold
    kAboveUpperCaution,   // into the upper caution band
    kAboveUpperCritical,  // into the upper critical band
    kAboveUpperFatal,     // into the upper non-recoverable band
    kBelowLowerCaution,   // into the lower caution band
    kBelowLowerCritical,  // into the lower critical band
    kBelowLowerFatal,     // into the lower non-recoverable band
    kBelowUpperFatal,     // back from the upper non-recoverable band, still critical
    kBelowUpperCritical,  // back from above the upper critical threshold, still caution
    kAboveLowerFatal,     // back from the lower non-recoverable band, still critical
    kAboveLowerCritical,  // back from below the lower critical threshold, still caution
    kHealthOk,            // health changed within the same band
    kHealthWarning,
    kHealthCritical,
    kSensorUnavailable,  // reading became unavailable (Absent / Disabled)
    kSensorAvailable,    // reading came back
    kStateAsserted,      // a discrete state bit set
    kStateDeasserted,    // a discrete state bit cleared
    kSupplyOk,           // a supply's health became OK
    kSupplyWarning,      // a supply's health became Warning
    kSupplyChanged,      // a supply's status word changed, its health did not
    kPoweredOn,          // chassis or system power state
    kPoweredOff,
    kIdentifyChanged,   // identify LED Lit / Blinking / Off
    kPublisherStarted,  // first entry of a process, with the version
    kStoreRepublished,  // the store restarted or lost data; all written again
    kEventsDropped,     // the queue overflowed; how many were dropped
};

// The kinds of MessageArgs a message takes, in order.
enum class Args : uint8_t {
    kNone,                      // []
    kResource,                  // [resource path]
    kResourceState,             // [resource path, state]
    kName,                      // [sensor]
    kNameReadingUnit,           // [sensor, reading, unit]
    kNameReadingUnitThreshold,  // [sensor, reading, unit, threshold]
};

struct Message {
    Change change;
    const char *message_id;
    Args args;
    const char *severity;  // the registry's: OK, Warning or Critical
};

// Number of entries of MessageArgs for args.
constexpr int arg_count(Args args) {
    switch (args) {
        case Args::kNone:
            return 0;
        case Args::kResource:
        case Args::kName:
            return 1;
        case Args::kResourceState:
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
