// SPDX-License-Identifier: Apache-2.0
// The table of discrete state names (see discrete_state_names.h).
#include "publisher/events/discrete_state_names.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace ipmi_redis::publisher::events {

namespace {

// Turns a discrete sensor's event/reading type, sensor type and bit number into a fixed text. The
// texts sit in one constant table sorted by those three keys. before() alone defines that order:
// in_order() uses it to check the table while compiling, and discrete_state_name() uses it to
// search the table, so check and search cannot disagree. Nothing is allocated or changed at run
// time. The value below marks the sensors whose rows are also keyed by sensor type.
constexpr uint8_t kSensorSpecific = 0x6F;

// One row of the table. The three keys stand in the order in which before() weighs them, and the
// rows are filled by position, so moving a field here changes the meaning of every row.
struct StateName {
    uint8_t event_reading_type;
    uint8_t sensor_type;  // 0 for the generic types, which name states alike for every type
    // The number of the state, not a mask: 4 stands for the state that sync_discrete() tests with
    // 1u << 4, which is 0x0010.
    uint8_t bit;
    // A string literal, so the pointer handed out stays valid for the life of the program and
    // nobody frees it.
    const char *name;
};

// A new row must go to its sorted place, or the build stops at the static_assert below. Gaps are
// allowed: type 0x03 has only bits 0 and 1, so bit 2 gives null. A bit listed as "reserved" is a
// row like the others, so its lookup returns that word and not null.
constexpr StateName kStateNames[] = {
    {0x02, 0x00, 0, "Transition to Idle"},
    {0x02, 0x00, 1, "Transition to Active"},
    {0x02, 0x00, 2, "Transition to Busy"},
    {0x03, 0x00, 0, "State Deasserted"},
    {0x03, 0x00, 1, "State Asserted"},
    {0x04, 0x00, 0, "Predictive Failure deasserted"},
    {0x04, 0x00, 1, "Predictive Failure asserted"},
    {0x05, 0x00, 0, "Limit Not Exceeded"},
    {0x05, 0x00, 1, "Limit Exceeded"},
    {0x06, 0x00, 0, "Performance Met"},
    {0x06, 0x00, 1, "Performance Lags"},
    {0x07, 0x00, 0, "transition to OK"},
    {0x07, 0x00, 1, "transition to Non-Critical from OK"},
    {0x07, 0x00, 2, "transition to Critical from less severe"},
    {0x07, 0x00, 3, "transition to Non-recoverable from less severe"},
    {0x07, 0x00, 4, "transition to Non-Critical from more severe"},
    {0x07, 0x00, 5, "transition to Critical from Non-recoverable"},
    {0x07, 0x00, 6, "transition to Non-recoverable"},
    {0x07, 0x00, 7, "Monitor"},
    {0x07, 0x00, 8, "Informational"},
    {0x08, 0x00, 0, "Device Removed/Device Absent"},
    {0x08, 0x00, 1, "Device Inserted/Device Present"},
    {0x09, 0x00, 0, "Device Disabled"},
    {0x09, 0x00, 1, "Device Enabled"},
    {0x0a, 0x00, 0, "transition to Running"},
    {0x0a, 0x00, 1, "transition to In Test"},
    {0x0a, 0x00, 2, "transition to Power Off"},
    {0x0a, 0x00, 3, "transition to On Line"},
    {0x0a, 0x00, 4, "transition to Off Line"},
    {0x0a, 0x00, 5, "transition to Off Duty"},
    {0x0a, 0x00, 6, "transition to Degraded"},
    {0x0a, 0x00, 7, "transition to Power Save"},
    {0x0a, 0x00, 8, "Install Error"},
    {0x0b, 0x00, 0, "Fully Redundant (formerly \"Redundancy Regained\")"},
    {0x0b, 0x00, 1, "Redundancy Lost"},
    {0x0b, 0x00, 2, "Redundancy Degraded"},
    {0x0b, 0x00, 3, "Non-redundant:Sufficient Resources from Redundant"},
    {0x0b, 0x00, 4, "Non-redundant:Sufficient Resources from Insufficient Resources"},
    {0x0b, 0x00, 5, "Non-redundant:Insufficient Resources"},
    {0x0b, 0x00, 6, "Redundancy Degraded from Fully Redundant"},
    {0x0b, 0x00, 7, "Redundancy Degraded from Non-redundant"},
    {0x0c, 0x00, 0, "D0 Power State"},
    {0x0c, 0x00, 1, "D1 Power State"},
    {0x0c, 0x00, 2, "D2 Power State"},
    {0x0c, 0x00, 3, "D3 Power State"},
    {0x6f, 0x05, 0, "General Chassis Intrusion"},
    {0x6f, 0x05, 1, "Drive Bay intrusion"},
    {0x6f, 0x05, 2, "I/O Card area intrusion"},
    {0x6f, 0x05, 3, "Processor area intrusion"},
    {0x6f, 0x05, 4, "LAN Leash Lost (system is unplugged from LAN)"},
    {0x6f, 0x05, 5, "Unauthorized dock"},
    {0x6f, 0x05, 6, "FAN area intrusion (supports detection of hot plug fan tampering)"},
    {0x6f, 0x07, 0, "IERR"},
    {0x6f, 0x07, 1, "Thermal Trip"},
    {0x6f, 0x07, 2, "FRB1/BIST failure"},
    {0x6f, 0x07, 3,
     "FRB2/Hang in POST failure (used hang is believed to be due or related to a processor "
     "failure. Use System Firmware Progress sensor for other BIOS hangs.)"},
    {0x6f, 0x07, 4, "FRB3/Processor Startup/Initialization failure (CPU didn't start)"},
    {0x6f, 0x07, 5, "Configuration Error"},
    {0x6f, 0x07, 6, "SM BIOS `Uncorrectable CPU-complex Error'"},
    {0x6f, 0x07, 7, "Processor Presence detected"},
    {0x6f, 0x07, 8, "Processor disabled"},
    {0x6f, 0x07, 9, "Terminator Presence Detected"},
    {0x6f, 0x07, 10,
     "Processor Automatically Throttled (processor throttling triggered by a hardware-based "
     "mechanism operating independent from system software, such as automatic thermal throttling "
     "or throttling to limit power consumption.)"},
    {0x6f, 0x07, 11, "Machine Check Exception (Uncorrectable)"},
    {0x6f, 0x07, 12, "Correctable Machine Check Error"},
    {0x6f, 0x08, 0, "Presence detected"},
    {0x6f, 0x08, 1, "Power Supply Failure detected"},
    {0x6f, 0x08, 2, "Predictive Failure"},
    {0x6f, 0x08, 3, "Power Supply input lost (AC/DC)"},
    {0x6f, 0x08, 4, "Power Supply input lost or out-of-range"},
    {0x6f, 0x08, 5, "Power Supply input out-of-range, but present"},
    {0x6f, 0x08, 6, "Configuration error"},
    {0x6f, 0x08, 7, "Power Supply Inactive (in standby state)"},
    {0x6f, 0x09, 0, "Power Off/Power Down"},
    {0x6f, 0x09, 1, "Power Cycle"},
    {0x6f, 0x09, 2, "240VA Power Down"},
    {0x6f, 0x09, 3, "Interlock Power Down"},
    {0x6f, 0x09, 4, "AC lost/Power input lost (The power source for the power unit was lost)"},
    {0x6f, 0x09, 5, "Soft Power Control Failure (unit did not respond to request to turn on)"},
    {0x6f, 0x09, 6, "Power Unit Failure detected"},
    {0x6f, 0x09, 7, "Predictive Failure"},
    {0x6f, 0x0c, 0, "Correctable ECC/other correctable memory error"},
    {0x6f, 0x0c, 1, "Uncorrectable ECC/other uncorrectable memory error"},
    {0x6f, 0x0c, 2, "Parity"},
    {0x6f, 0x0c, 3, "Memory Scrub Failed (stuck bit)"},
    {0x6f, 0x0c, 4, "Memory Device Disabled"},
    {0x6f, 0x0c, 5, "Correctable ECC/other correctable memory error logging limit reached"},
    {0x6f, 0x0c, 6, "Presence detected"},
    {0x6f, 0x0c, 7, "Configuration error"},
    {0x6f, 0x0c, 8, "Spare"},
    {0x6f, 0x0c, 9, "Memory Automatically Throttled"},
    {0x6f, 0x0c, 10,
     "Critical Overtemperature.  Memory device has entered a critical overtemperature state, "
     "exceeding specified operating conditions.  Memory devices in this state may produce errors "
     "or become inaccessible"},
    {0x6f, 0x0d, 0, "Drive Presence"},
    {0x6f, 0x0d, 1, "Drive Fault"},
    {0x6f, 0x0d, 2, "Predictive Failure"},
    {0x6f, 0x0d, 3, "Hot Spare"},
    {0x6f, 0x0d, 4, "Consistency Check / Parity Check in progress"},
    {0x6f, 0x0d, 5, "In Critical Array"},
    {0x6f, 0x0d, 6, "In Failed Array"},
    {0x6f, 0x0d, 7, "Rebuild/Remap in progress"},
    {0x6f, 0x0d, 8, "Rebuild/Remap Aborted (was not completed normally)"},
    {0x6f, 0x10, 0, "Correctable Memory Error Logging Disabled"},
    {0x6f, 0x10, 1, "Event `Type' Logging Disabled"},
    {0x6f, 0x10, 2, "Log Area Reset/Cleared"},
    {0x6f, 0x10, 3, "All Event Logging Disabled"},
    {0x6f, 0x10, 4, "SEL Full"},
    {0x6f, 0x10, 5, "SEL Almost Full"},
    {0x6f, 0x10, 6, "Correctable Machine Check Error Logging Disabled"},
    {0x6f, 0x12, 0, "System Reconfigured"},
    {0x6f, 0x12, 1, "OEM System Boot Event"},
    {0x6f, 0x12, 2, "Undetermined system hardware failure"},
    {0x6f, 0x12, 3, "Entry added to Auxiliary Log"},
    {0x6f, 0x12, 4, "PEF Action"},
    {0x6f, 0x12, 5, "Timestamp Clock Synch"},
    {0x6f, 0x13, 0, "Front Panel NMI/Diagnostic Interrupt"},
    {0x6f, 0x13, 1, "Bus Timeout"},
    {0x6f, 0x13, 2, "I/O channel check NMI"},
    {0x6f, 0x13, 3, "Software NMI"},
    {0x6f, 0x13, 4, "PCI PERR"},
    {0x6f, 0x13, 5, "PCI SERR"},
    {0x6f, 0x13, 6, "EISA Fail Safe Timeout"},
    {0x6f, 0x13, 7, "Bus Correctable Error"},
    {0x6f, 0x13, 8, "Bus Uncorrectable Error"},
    {0x6f, 0x13, 9, "Fatal NMI (port 61h, bit 7)"},
    {0x6f, 0x13, 10, "Bus Fatal Error"},
    {0x6f, 0x13, 11, "Bus Degraded (bus operating in a degraded performance state)"},
    {0x6f, 0x14, 0, "Power Button pressed"},
    {0x6f, 0x14, 1, "Sleep Button pressed"},
    {0x6f, 0x14, 2, "Reset Button pressed"},
    {0x6f, 0x14, 3,
     "FRU latch open (Switch indicating FRU latch is in `unlatched' position and FRU is "
     "mechanically removable)"},
    {0x6f, 0x14, 4,
     "FRU service request button (pressed, service, e.g. removal/replacement, requested)"},
    {0x6f, 0x1d, 0, "Initiated by power up"},
    {0x6f, 0x1d, 1, "Initiated by hard reset"},
    {0x6f, 0x1d, 2, "Initiated by warm reset"},
    {0x6f, 0x1d, 3, "User requested PXE boot"},
    {0x6f, 0x1d, 4, "Automatic boot to diagnostic"},
    {0x6f, 0x1d, 5, "OS / run-time software initiated hard reset"},
    {0x6f, 0x1d, 6, "OS / run-time software initiated warm reset"},
    {0x6f, 0x1d, 7, "System Restart"},
    {0x6f, 0x21, 0, "Fault Status asserted"},
    {0x6f, 0x21, 1, "Identify Status asserted"},
    {0x6f, 0x21, 2, "Slot/Connector Device installed/attached"},
    {0x6f, 0x21, 3, "Slot/Connector Ready for Device Installation"},
    {0x6f, 0x21, 4, "Slot/Connector Ready for Device Removal"},
    {0x6f, 0x21, 5, "Slot Power is Off"},
    {0x6f, 0x21, 6, "Slot/Connector Device Removal Request"},
    {0x6f, 0x21, 7, "Interlock asserted"},
    {0x6f, 0x21, 8, "Slot is Disabled"},
    {0x6f, 0x21, 9, "Slot holds spare device"},
    {0x6f, 0x23, 0, "Timer expired, status only (no action, no interrupt)"},
    {0x6f, 0x23, 1, "Hard Reset"},
    {0x6f, 0x23, 2, "Power Down"},
    {0x6f, 0x23, 3, "Power Cycle"},
    {0x6f, 0x23, 4, "reserved"},
    {0x6f, 0x23, 5, "reserved"},
    {0x6f, 0x23, 6, "reserved"},
    {0x6f, 0x23, 7, "reserved"},
    {0x6f, 0x23, 8, "Timer interrupt"},
    {0x6f, 0x25, 0, "Entity Present"},
    {0x6f, 0x25, 1, "Entity Absent"},
    {0x6f, 0x25, 2, "Entity Disabled"},
    {0x6f, 0x2b, 0, "Hardware change detected with associated Entity"},
    {0x6f, 0x2b, 1, "Firmware or software change detected with associated Entity"},
    {0x6f, 0x2b, 2, "Hardware incompatibility detected with associated Entity"},
    {0x6f, 0x2b, 3, "Firmware or software incompatibility detected with associated Entity"},
    {0x6f, 0x2b, 4, "Entity is of an invalid or unsupported hardware version"},
    {0x6f, 0x2b, 5, "Entity contains an invalid or unsupported firmware or software version"},
    {0x6f, 0x2b, 6, "Hardware Change detected with associated Entity was successful"},
    {0x6f, 0x2b, 7, "Software or F/W Change detected with associated Entity was successful"},
};

// Compares a row with three loose keys rather than with a second row, so the search can call it
// without building a StateName. The bit comes in as unsigned and is not narrowed, so 256 is not
// mistaken for bit 0.
constexpr bool before(const StateName &a, uint8_t event_reading_type, uint8_t sensor_type,
                      unsigned bit) {
    // The event/reading type outweighs the other keys: {0x0c, 0x00, 3} comes before {0x6f, 0x05,
    // 0} because 0x0c < 0x6f, although its bit is higher.
    if (a.event_reading_type != event_reading_type)
        return a.event_reading_type < event_reading_type;
    // This decides only between rows of the same event/reading type, in practice the 0x6f rows:
    // {0x6f, 0x05, 6} comes before {0x6f, 0x07, 0}. Generic rows all hold 0 here and fall through
    // to the bit.
    if (a.sensor_type != sensor_type) return a.sensor_type < sensor_type;
    // Must stay a strict comparison. Equal keys give false, which lets the search stop on the
    // matching row itself and lets in_order() refuse a key that is listed twice.
    return a.bit < bit;
}

// In order of type, sensor type and bit, so a name is found by halving.
constexpr bool in_order() {
    // Starts at 1 because each step looks back at row i - 1. Comparing neighbours is enough, since
    // an order that holds between every pair of neighbours holds for the whole table.
    for (std::size_t i = 1; i < std::size(kStateNames); ++i) {
        const StateName &b = kStateNames[i];
        // A repeated key fails here as well as a misplaced one: with two rows for 0x03, 0x00, 1,
        // neither is before the other.
        if (!before(kStateNames[i - 1], b.event_reading_type, b.sensor_type, b.bit)) return false;
    }
    return true;
}
// Checked while compiling, so it costs nothing at run time. Without it, a row out of order would
// still compile, and the search could miss names that are in the table.
static_assert(in_order(), "kStateNames must stay sorted by type, sensor type and bit");

}  // namespace

// Settles which sensor type to search under, finds the first row that is not before the wanted
// keys, then checks that this row really is the wanted one. The bit needs no range check: a number
// beyond the table's bits matches no row and gives null, which callers must be ready for.
const char *discrete_state_name(uint8_t event_reading_type, uint8_t sensor_type, unsigned bit) {
    // Generic rows are stored under sensor type 0, so the caller's sensor type has to be dropped
    // for them. Type 0x03 on a sensor of type 0x07 with bit 1 is searched as 0x03, 0x00, 1 and
    // gives "State Asserted"; searched under 0x07 it would find nothing. For 0x6F the sensor type
    // is kept, and 0x07 with bit 1 gives "Thermal Trip".
    const uint8_t type = event_reading_type == kSensorSpecific ? sensor_type : 0;
    // The 0 is only a placeholder: std::lower_bound needs a value to pass to the comparison, but
    // the lambda ignores it and uses the captured keys.
    const StateName *found = std::lower_bound(
        std::begin(kStateNames), std::end(kStateNames), 0,
        [&](const StateName &entry, int) { return before(entry, event_reading_type, type, bit); });
    // For a missing key the search stops at the next larger row or at the end. Keys 0x03, 0x00, 2
    // land on {0x04, 0x00, 0} and are refused by the type test; 0x6f, 0x2b, 8 runs past the last
    // row. The end test must come first, because the end cannot be dereferenced.
    if (found == std::end(kStateNames) || found->event_reading_type != event_reading_type ||
        found->sensor_type != type || found->bit != bit)
        return nullptr;
    return found->name;
}

}  // namespace ipmi_redis::publisher::events
