// SPDX-License-Identifier: Apache-2.0
// The host's sensors of a platform, built from its SDR repository the way
// a BMC's IPMI service builds its sensor table: one SensorRecord per full or
// compact sensor record (a compact record with a share count gives that many
// sensors), with the SDR's identifying, unit and conversion bytes. The
// readings themselves come later, from a scenario or a live BMC.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "input/sdr_repository.h"
#include "ipmi_redis_host.h"

namespace simtool {

// What the scan of a sensor starts with: scanning enabled, reading available.
inline constexpr uint8_t kReadingAvailable = 0x40;
inline constexpr uint8_t kReadingUnavailable = 0x20;
inline constexpr uint8_t kDefaultReadingStatus = 0xC0;  // events and scanning enabled

struct PlatformSensor {
    SensorRecord record;  // sdr_ref points at the SDR stored in the host
    std::string name;     // ID string, with the instance modifier of a shared record
    uint16_t record_id;
    uint8_t owner_id;  // IPMB address of the sensor's owner
    uint8_t owner_lun;
    // No longer in the live BMC's repository: kept unavailable, not read.
    bool gone = false;
    bool threshold() const { return record.event_reading_type == 1; }
};

// Stores an SDR where the host's GetSDRRec finds it and gives its address.
using SdrSink = std::function<SdrRecord *(const SdrRecord &)>;

// Copies every record that fits an SdrRecord into sink (all sensor records
// do) and builds the sensors, in repository order.
std::vector<PlatformSensor> build_sensors(const SdrRepository &repository, const SdrSink &sink);

// The decoded ID string of a full or compact record (in the encoding its
// type/length byte names), empty for other records.
std::string sdr_id_string(const RawSdr &sdr);

// The suffix IPMI appends to a shared record's ID string for instance i.
std::string instance_modifier(bool alpha, unsigned value);

}  // namespace simtool
