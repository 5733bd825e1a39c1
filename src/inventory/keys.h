// SPDX-License-Identifier: Apache-2.0
// Every key the inventory functions write or read, in one place, each with
// the Redfish property it comes from where it has one. The report's sections
// read what the Redfish service keeps of the system's inventory; their reads
// are whole command formats (%s: the identifier "Self", then the member's
// id), kept printf-style so the compiler checks the values passed with them.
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

// The report's member lists, ordered by the service: ComputerSystem
// Processors and Memory members.
inline constexpr char kRangeProcessorIds[] = "ZRANGE Redfish:Systems:%s:Processors:SortedIDs 0 -1";
inline constexpr char kRangeMemoryIds[] = "ZRANGE Redfish:Systems:%s:Memory:SortedIDs 0 -1";

// Chassis PCIeDevices: the devices by their Name keys, and each one's Name,
// Status.State and Manufacturer.
inline constexpr char kKeysPcieDeviceNames[] = "KEYS Redfish:Chassis:%s:PCIeDevices:*:Name";
inline constexpr char kGetPcieDeviceName[] = "GET Redfish:Chassis:%s:PCIeDevices:%s:Name";
inline constexpr char kGetPcieDeviceState[] = "GET Redfish:Chassis:%s:PCIeDevices:%s:Status:State";
inline constexpr char kGetPcieDeviceManufacturer[] =
    "GET Redfish:Chassis:%s:PCIeDevices:%s:Manufacturer";

// ComputerSystem Storage: the storage subsystems by their Name keys, their
// Drives the same way (%s: a storage id as a glob pattern), and each drive's
// Name, Status.State, SerialNumber, Manufacturer and Model.
inline constexpr char kKeysStorageNames[] = "KEYS Redfish:Systems:%s:Storage:*:Name";
inline constexpr char kKeysDriveNames[] = "KEYS Redfish:Systems:%s:Storage:%s:Drives:*:Name";
inline constexpr char kGetDriveName[] = "GET Redfish:Systems:%s:Storage:%s:Drives:%s:Name";
inline constexpr char kGetDriveState[] = "GET Redfish:Systems:%s:Storage:%s:Drives:%s:Status:State";
inline constexpr char kGetDriveSerialNumber[] =
    "GET Redfish:Systems:%s:Storage:%s:Drives:%s:SerialNumber";
inline constexpr char kGetDriveManufacturer[] =
    "GET Redfish:Systems:%s:Storage:%s:Drives:%s:Manufacturer";
inline constexpr char kGetDriveModel[] = "GET Redfish:Systems:%s:Storage:%s:Drives:%s:Model";

// The keys written, for the host guide's list of them.
inline constexpr const char *kWrittenKeys[] = {kChecksum, kPlatformInfo};

}  // namespace ipmi_redis::inventory::keys
