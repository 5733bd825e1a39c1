// SPDX-License-Identifier: Apache-2.0
// The keys the inventory functions write, and the status keys they read, in
// one place. The report's sections read the inventory the Redfish service
// keeps under Redfish:Systems:Self and Redfish:Chassis:Self; those read
// formats stay beside the section that walks them.
#pragma once

namespace ipmi_redis::inventory::keys {

// Platform integrity (the service's own): the report's MD5 in the hash field
// "Current", and the report document itself.
inline constexpr char kChecksum[] = "Redfish:InventoryData:PostStatus:Checksum";
inline constexpr char kPlatformInfo[] = "Redfish:InventoryData:PostStatus:PlatformInfo";
// The service's POST status, read by the status queries.
inline constexpr char kInitializationComplete[] =
    "Redfish:InventoryData:PostStatus:QOR_InitializationComplete";
inline constexpr char kPostStatus[] = "Redfish:InventoryData:PostStatus:Status";

// The keys written, for the host guide's list of them.
inline constexpr const char *kWrittenKeys[] = {kChecksum, kPlatformInfo};

}  // namespace ipmi_redis::inventory::keys
