// SPDX-License-Identifier: Apache-2.0
// The mapping of announced changes to standard message IDs (see
// event_table.h). The documentation's message table is this one.
#include "publisher/events/event_table.h"

namespace ipmi_redis::publisher::events {

namespace {

// Maps each Change to the message ID, argument kind and severity its event carries, through a
// constant table indexed by the enumerator's value. message_of() is a plain array access with no
// search and no bounds check, so it relies on row n holding the Change whose value is n. The two
// static_asserts establish that at build time, one for the order of the rows and one for their
// number.
constexpr const char *kOk = "OK";
// Also the severity of kNoLongerCritical, since a sensor that leaves Critical for Warning is still
// not OK.
constexpr const char *kWarning = "Warning";
// The highest of the three severities, so the fatal rows share it with the critical ones and
// differ from them only in message ID.
constexpr const char *kCritical = "Critical";

// In the order of Change.
constexpr Message kMessages[] = {
    {Change::kReadingNormal, "SensorEvent.1.0.SensorReadingNormalRange", Args::kNameReadingUnit,
     kOk},
    {Change::kReadingWarning, "SensorEvent.1.0.ReadingWarning", Args::kNameReadingUnit, kWarning},
    {Change::kReadingCritical, "SensorEvent.1.0.ReadingCritical", Args::kNameReadingUnit,
     kCritical},
    {Change::kNoLongerCritical, "SensorEvent.1.0.ReadingNoLongerCritical", Args::kNameReadingUnit,
     kWarning},
    {Change::kAboveUpperCaution, "SensorEvent.1.0.ReadingAboveUpperCautionThreshold",
     Args::kNameReadingUnitThreshold, kWarning},
    {Change::kBelowLowerCaution, "SensorEvent.1.0.ReadingBelowLowerCautionThreshold",
     Args::kNameReadingUnitThreshold, kWarning},
    {Change::kAboveUpperCritical, "SensorEvent.1.0.ReadingAboveUpperCriticalThreshold",
     Args::kNameReadingUnitThreshold, kCritical},
    {Change::kBelowLowerCritical, "SensorEvent.1.0.ReadingBelowLowerCriticalThreshold",
     Args::kNameReadingUnitThreshold, kCritical},
    {Change::kAboveUpperFatal, "SensorEvent.1.0.ReadingAboveUpperFatalThreshold",
     Args::kNameReadingUnitThreshold, kCritical},
    {Change::kBelowLowerFatal, "SensorEvent.1.0.ReadingBelowLowerFatalThreshold",
     Args::kNameReadingUnitThreshold, kCritical},
    {Change::kSensorUnavailable, "ResourceEvent.1.3.ResourceChanged", Args::kNone, kWarning},
    {Change::kSensorAvailable, "ResourceEvent.1.3.ResourceChanged", Args::kNone, kOk},
    {Change::kStateAsserted, "ResourceEvent.1.3.ResourceChanged", Args::kNone, kOk},
    {Change::kStateDeasserted, "ResourceEvent.1.3.ResourceChanged", Args::kNone, kOk},
    {Change::kSupplyOk, "ResourceEvent.1.3.ResourceStatusChangedOK", Args::kResourceHealth, kOk},
    {Change::kSupplyWarning, "ResourceEvent.1.3.ResourceStatusChangedWarning",
     Args::kResourceHealth, kWarning},
    {Change::kPoweredOn, "ResourceEvent.1.3.ResourcePoweredOn", Args::kResource, kOk},
    {Change::kPoweredOff, "ResourceEvent.1.3.ResourcePoweredOff", Args::kResource, kOk},
    {Change::kIdentifyChanged, "ResourceEvent.1.3.ResourceChanged", Args::kNone, kOk},
    {Change::kPublisherStarted, "ResourceEvent.1.3.ResourceChanged", Args::kNone, kOk},
    {Change::kStoreRepublished, "ResourceEvent.1.3.ResourceChanged", Args::kNone, kWarning},
    {Change::kEventsDropped, "ResourceEvent.1.3.ResourceChanged", Args::kNone, kWarning},
};

// Compares each row's own change with its index, so two swapped rows or one left out in the middle
// stop the build.
constexpr bool in_order() {
    for (std::size_t i = 0; i < sizeof kMessages / sizeof kMessages[0]; ++i) {
        if (static_cast<std::size_t>(kMessages[i].change) != i) return false;
    }
    return true;
}
static_assert(in_order(), "kMessages is indexed by Change");
// The order check alone would accept a table cut short at its end: without the last row, 21 rows
// are still in order, but kEventsDropped is 21 and 22 are needed. This counts on kEventsDropped
// being the last enumerator, so a new Change goes before it, with its row at the same place.
static_assert(sizeof kMessages / sizeof kMessages[0] ==
              static_cast<std::size_t>(Change::kEventsDropped) + 1);

}  // namespace

// change must be a declared enumerator. The reference is to a static table and stays valid;
// kSupplyOk, for example, has value 14 and yields the fifteenth row.
const Message &message_of(Change change) {
    return kMessages[static_cast<std::size_t>(change)];
}

}  // namespace ipmi_redis::publisher::events
