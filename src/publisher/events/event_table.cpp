// SPDX-License-Identifier: Apache-2.0
// The mapping of announced changes to standard message IDs (see
// event_table.h). The documentation's message table is this one.
#include "publisher/events/event_table.h"

namespace ipmi_redis::publisher::events {

namespace {

// Severity texts the rows below point at. They are string literals, so the pointers handed out
// through message_of() stay valid for the life of the program and need no copy.
constexpr const char *kOk = "OK";
constexpr const char *kWarning = "Warning";
constexpr const char *kCritical = "Critical";

// Macros rather than constants, because the compiler joins only adjacent string literals:
// SENSOR_EVENT "ReadingWarning" becomes "SensorEvent.1.0.ReadingWarning". The final dot belongs to
// the prefix. Changing a prefix changes the ID of every row that uses it, so each name and
// severity must then hold for that registry version.
#define SENSOR_EVENT "SensorEvent.1.0."
#define RESOURCE_EVENT "ResourceEvent.1.3."

// In the order of Change; each severity the registry's for its message.
constexpr Message kMessages[] = {
    {Change::kReadingNormal, SENSOR_EVENT "SensorReadingNormalRange", Args::kNameReadingUnit, kOk},
    {Change::kReadingWarning, SENSOR_EVENT "ReadingWarning", Args::kNameReadingUnit, kWarning},
    {Change::kReadingCritical, SENSOR_EVENT "ReadingCritical", Args::kNameReadingUnit, kCritical},
    {Change::kNoLongerCritical, SENSOR_EVENT "ReadingNoLongerCritical", Args::kNameReadingUnit,
     kWarning},
    {Change::kAboveUpperCaution, SENSOR_EVENT "ReadingAboveUpperCautionThreshold",
     Args::kNameReadingUnitThreshold, kWarning},
    {Change::kAboveUpperCritical, SENSOR_EVENT "ReadingAboveUpperCriticalThreshold",
     Args::kNameReadingUnitThreshold, kCritical},
    {Change::kAboveUpperFatal, SENSOR_EVENT "ReadingAboveUpperFatalThreshold",
     Args::kNameReadingUnitThreshold, kCritical},
    {Change::kBelowLowerCaution, SENSOR_EVENT "ReadingBelowLowerCautionThreshold",
     Args::kNameReadingUnitThreshold, kWarning},
    {Change::kBelowLowerCritical, SENSOR_EVENT "ReadingBelowLowerCriticalThreshold",
     Args::kNameReadingUnitThreshold, kCritical},
    {Change::kBelowLowerFatal, SENSOR_EVENT "ReadingBelowLowerFatalThreshold",
     Args::kNameReadingUnitThreshold, kCritical},
    {Change::kBelowUpperFatal, SENSOR_EVENT "ReadingBelowUpperFatalThreshold",
     Args::kNameReadingUnitThreshold, kCritical},
    {Change::kBelowUpperCritical, SENSOR_EVENT "ReadingBelowUpperCriticalThreshold",
     Args::kNameReadingUnitThreshold, kWarning},
    {Change::kAboveLowerFatal, SENSOR_EVENT "ReadingAboveLowerFatalThreshold",
     Args::kNameReadingUnitThreshold, kCritical},
    {Change::kAboveLowerCritical, SENSOR_EVENT "ReadingAboveLowerCriticalThreshold",
     Args::kNameReadingUnitThreshold, kWarning},
    {Change::kHealthOk, RESOURCE_EVENT "ResourceStatusChangedOK", Args::kResourceState, kOk},
    {Change::kHealthWarning, RESOURCE_EVENT "ResourceStatusChangedWarning", Args::kResourceState,
     kWarning},
    {Change::kHealthCritical, RESOURCE_EVENT "ResourceStatusChangedCritical", Args::kResourceState,
     kCritical},
    {Change::kSensorUnavailable, SENSOR_EVENT "SensorFailure", Args::kName, kWarning},
    {Change::kSensorAvailable, SENSOR_EVENT "SensorRestored", Args::kName, kOk},
    {Change::kStateAsserted, RESOURCE_EVENT "ResourceStateChanged", Args::kResourceState, kOk},
    {Change::kStateDeasserted, RESOURCE_EVENT "ResourceStateChanged", Args::kResourceState, kOk},
    {Change::kSupplyOk, RESOURCE_EVENT "ResourceStatusChangedOK", Args::kResourceState, kOk},
    {Change::kSupplyWarning, RESOURCE_EVENT "ResourceStatusChangedWarning", Args::kResourceState,
     kWarning},
    {Change::kSupplyChanged, RESOURCE_EVENT "ResourceChanged", Args::kNone, kOk},
    {Change::kPoweredOn, RESOURCE_EVENT "ResourcePoweredOn", Args::kResource, kOk},
    {Change::kPoweredOff, RESOURCE_EVENT "ResourcePoweredOff", Args::kResource, kOk},
    {Change::kIdentifyChanged, RESOURCE_EVENT "ResourceStateChanged", Args::kResourceState, kOk},
    {Change::kPublisherStarted, RESOURCE_EVENT "ResourceChanged", Args::kNone, kOk},
    {Change::kStoreRepublished, RESOURCE_EVENT "ResourceChanged", Args::kNone, kOk},
    {Change::kEventsDropped, "Base.1.22.EventBufferExceeded", Args::kNone, kWarning},
};

#undef SENSOR_EVENT
#undef RESOURCE_EVENT

// Compares each row's change with its position, at compile time. Row 4, for example, must be
// kAboveUpperCaution, whose value is 4. A swapped, doubled or skipped row makes some position
// differ and gives false. Rows missing at the very end leave no position to compare, so the row
// count is asserted separately.
constexpr bool in_order() {
    for (std::size_t i = 0; i < sizeof kMessages / sizeof kMessages[0]; ++i) {
        if (static_cast<std::size_t>(kMessages[i].change) != i) return false;
    }
    return true;
}
// message_of() does no search, so a row out of place would give a change another change's message
// ID, arguments and severity. This stops the build instead.
static_assert(in_order(), "kMessages is indexed by Change");
// Catches rows missing at the end: kEventsDropped has the value 29, so 30 rows are needed. The
// count covers the whole enum only while kEventsDropped stays its last enumerator; a new change
// goes before it, with its row at the same place here.
static_assert(sizeof kMessages / sizeof kMessages[0] ==
              static_cast<std::size_t>(Change::kEventsDropped) + 1);

}  // namespace

// A plain index with no range check: change must be one of the enumerators, not a number cast from
// elsewhere. The reference is to the static table, so callers may keep it.
const Message &message_of(Change change) {
    return kMessages[static_cast<std::size_t>(change)];
}

}  // namespace ipmi_redis::publisher::events
