// SPDX-License-Identifier: Apache-2.0
// Simulated host: the demonstration inventory (see demo_inventory.h).
#include "demo_inventory.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace sim {

namespace {

// Sends the words as one command with explicit lengths, so a value with a blank such as "Processor
// 0" stays one argument and no character is taken as a format.
bool run(redisContext *c, std::initializer_list<std::string> words) {
    std::vector<const char *> argv;
    std::vector<size_t> lengths;
    for (const std::string &word : words) {
        // Only pointers are stored. The strings belong to the caller's list, which lives until the
        // call is over, and so must not be copied into a shorter-lived variable here.
        argv.push_back(word.data());
        lengths.push_back(word.size());
    }
    auto *reply = static_cast<redisReply *>(
        redisCommandArgv(c, static_cast<int>(argv.size()), argv.data(), lengths.data()));
    // A null reply is how hiredis reports a failed connection, whereas an error reply means the
    // store refused the command.
    const bool ok = reply != nullptr && reply->type != REDIS_REPLY_ERROR;
    if (reply != nullptr) freeReplyObject(reply);
    return ok;
}

struct Processor {
    const char *id, *name, *manufacturer, *pin;
};
struct MemoryModule {
    const char *id, *name, *manufacturer, *serial, *part;
};
struct PcieDevice {
    const char *id, *name, *manufacturer;
};
// The storage member names the resource the drive hangs below. The tables are filled by position,
// so a reordered member would silently shift the texts.
struct Drive {
    const char *storage, *id, *name, *serial, *manufacturer, *model;
};

// Row order matters here and in kMemory, since it sets the score in the sorted ID set.
constexpr Processor kProcessors[] = {
    {"CPU0", "Processor 0", "Example Silicon", "PIN-7F3A-0001"},
    {"CPU1", "Processor 1", "Example Silicon", "PIN-7F3A-0002"},
};
constexpr MemoryModule kMemory[] = {
    {"DIMM_A0", "DIMM A0", "Sample Memory", "SM-000001", "SM-32G-4800"},
    {"DIMM_B0", "DIMM B0", "Sample Memory", "SM-000002", "SM-32G-4800"},
};
constexpr PcieDevice kPcie[] = {
    {"NIC0", "Network Adapter", "Demo Networks"},
    {"GPU0", "Graphics Accelerator", "Demo Graphics"},
    {"HBA0", "Storage Controller", "Demo Storage"},
};
constexpr Drive kDrives[] = {
    {"RAID0", "Disk0", "Disk 0", "DSK-1000", "Demo Disks", "DD-960"},
    {"RAID0", "Disk1", "Disk 1", "DSK-1001", "Demo Disks", "DD-960"},
    {"NVMe0", "Nvme0", "NVMe Drive 0", "NVM-2000", "Demo Flash", "DF-3840"},
};

}  // namespace

bool write_demo_inventory(redisContext *c) {
    if (c == nullptr || c->err != 0) return false;
    // The &= operator evaluates its right side even when ok is already false, so one failed
    // command does not keep the later ones from being sent. With && they would be skipped.
    bool ok = true;
    const std::string systems = "Redfish:Systems:Self:";
    const std::string chassis = "Redfish:Chassis:Self:";
    int score = 0;
    for (const Processor &p : kProcessors) {
        const std::string key = systems + "Processors:" + p.id;
        // The score counts from 1, giving CPU0 score 1 and CPU1 score 2. The member is the full
        // key, and repeating the call updates the score without adding a second entry.
        ok &= run(c, {"ZADD", systems + "Processors:SortedIDs", std::to_string(++score), key});
        ok &= run(c, {"SET", key + ":Name", p.name});
        ok &= run(c, {"SET", key + ":Status:State", "Enabled"});
        ok &= run(c, {"SET", key + ":Manufacturer", p.manufacturer});
        ok &= run(c, {"SET", key + ":ProcessorId:ProtectedIdentificationNumber", p.pin});
    }
    // The memory modules have a sorted set of their own, so their scores start again at 1.
    score = 0;
    for (const MemoryModule &m : kMemory) {
        const std::string key = systems + "Memory:" + m.id;
        ok &= run(c, {"ZADD", systems + "Memory:SortedIDs", std::to_string(++score), key});
        ok &= run(c, {"SET", key + ":Name", m.name});
        ok &= run(c, {"SET", key + ":Status:State", "Enabled"});
        ok &= run(c, {"SET", key + ":Manufacturer", m.manufacturer});
        ok &= run(c, {"SET", key + ":SerialNumber", m.serial});
        ok &= run(c, {"SET", key + ":PartNumber", m.part});
    }
    // Devices sit below the chassis, not the system, and get no sorted ID set.
    for (const PcieDevice &d : kPcie) {
        const std::string key = chassis + "PCIeDevices:" + d.id;
        ok &= run(c, {"SET", key + ":Name", d.name});
        ok &= run(c, {"SET", key + ":Status:State", "Enabled"});
        ok &= run(c, {"SET", key + ":Manufacturer", d.manufacturer});
    }
    // A function below a device: its Name key is not a device of its own.
    ok &= run(c, {"SET", chassis + "PCIeDevices:NIC0:PCIeFunctions:0:Name", "Network Function 0"});
    // The names RAID0 and NVMe0 have to match the storage column of kDrives, or drives would hang
    // below a resource without a name.
    ok &= run(c, {"SET", systems + "Storage:RAID0:Name", "RAID Controller"});
    ok &= run(c, {"SET", systems + "Storage:NVMe0:Name", "NVMe Subsystem"});
    for (const Drive &d : kDrives) {
        const std::string key = systems + "Storage:" + d.storage + ":Drives:" + d.id;
        ok &= run(c, {"SET", key + ":Name", d.name});
        ok &= run(c, {"SET", key + ":Status:State", "Enabled"});
        ok &= run(c, {"SET", key + ":SerialNumber", d.serial});
        ok &= run(c, {"SET", key + ":Manufacturer", d.manufacturer});
        ok &= run(c, {"SET", key + ":Model", d.model});
    }
    // The status keys come after the inventory, so a reader that waits for them finds the earlier
    // keys already written.
    ok &= run(c, {"SET", "Redfish:InventoryData:PostStatus:QOR_InitializationComplete", "true"});
    ok &= run(c, {"SET", "Redfish:InventoryData:PostStatus:Status", "Completed"});
    return ok;
}

}  // namespace sim
