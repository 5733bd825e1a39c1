// SPDX-License-Identifier: Apache-2.0
// Benchmark support: inventory keys (see inventory_data.h).
#include "inventory_data.h"

#include <stdexcept>
#include <string>

namespace bench {

namespace {

// Fills the store with a synthetic inventory over the caller's connection. Commands are queued in
// the hiredis output buffer and counted, and flush() then collects one reply for each, so a
// seeding run does not wait for the server on every key. The connection must have no replies
// outstanding at the start, since replies are matched to commands by count alone.
class Writer {
  public:
    explicit Writer(redisContext *c) : c_(c) {}
    ~Writer() noexcept(false) { flush(); }
    void set(const std::string &key, const std::string &value) {
        // hiredis splits the format at its spaces before it fills in the values, so a value such
        // as CPU 0 stays one argument.
        redisAppendCommand(c_, "SET %s %s", key.c_str(), value.c_str());
        ++pending_;
    }
    void zadd(const std::string &key, int score, const std::string &member) {
        redisAppendCommand(c_, "ZADD %s %d %s", key.c_str(), score, member.c_str());
        ++pending_;
    }
    void flush() {
        // Replies left unread would be taken as the answers to later commands on this connection,
        // so the loop reads as many as were queued.
        for (; pending_ > 0; --pending_) {
            void *reply = nullptr;
            if (redisGetReply(c_, &reply) != REDIS_OK) throw std::runtime_error("seeding failed");
            freeReplyObject(reply);
        }
    }

  private:
    redisContext *c_;
    int pending_ = 0;
};

}  // namespace

void seed_inventory(redisContext *control, int processors, int memory, int pcie, int drives) {
    Writer w(control);
    for (int i = 0; i < processors; ++i) {
        const std::string id = "Redfish:Systems:Self:Processors:CPU" + std::to_string(i);
        w.zadd("Redfish:Systems:Self:Processors:SortedIDs", i, id);
        w.set(id + ":Name", "CPU " + std::to_string(i));
        w.set(id + ":Status:State", "Enabled");
        w.set(id + ":Manufacturer", "Maker");
        w.set(id + ":ProcessorId:ProtectedIdentificationNumber",
              "PPIN-" + std::to_string(1000 + i));
    }
    for (int i = 0; i < memory; ++i) {
        const std::string id = "Redfish:Systems:Self:Memory:DIMM" + std::to_string(i);
        w.zadd("Redfish:Systems:Self:Memory:SortedIDs", i, id);
        w.set(id + ":Name", "DIMM " + std::to_string(i));
        w.set(id + ":Status:State", "Enabled");
        w.set(id + ":Manufacturer", "Maker");
        w.set(id + ":SerialNumber", "S" + std::to_string(50000 + i));
        w.set(id + ":PartNumber", "M393A4K40");
    }
    for (int i = 0; i < pcie; ++i) {
        const std::string id = "Redfish:Chassis:Self:PCIeDevices:Dev" + std::to_string(i);
        // Names run against the key numbers: with 64 devices Dev0 is PCIe Device 64 and Dev63 is
        // PCIe Device 1.
        w.set(id + ":Name", "PCIe Device " + std::to_string(pcie - i));
        w.set(id + ":Status:State", "Enabled");
        w.set(id + ":Manufacturer", "Maker");
        if (i % 8 == 0) w.set(id + ":PCIeFunctions:0:Name", "Function 0");
    }
    constexpr int kDrivesPerStorage = 16;
    // Disk numbers run on across storages: Disk15 is the last under RAID0 and Disk16 the first
    // under RAID1, so 64 drives fill RAID0 to RAID3.
    for (int i = 0; i < drives; ++i) {
        const std::string storage =
            "Redfish:Systems:Self:Storage:RAID" + std::to_string(i / kDrivesPerStorage);
        if (i % kDrivesPerStorage == 0) w.set(storage + ":Name", "Storage");
        const std::string id = storage + ":Drives:Disk" + std::to_string(i);
        w.set(id + ":Name", "Drive " + std::to_string(drives - i));
        w.set(id + ":Status:State", "Enabled");
        w.set(id + ":SerialNumber", "WD-" + std::to_string(70000 + i));
        w.set(id + ":Manufacturer", "Maker");
        w.set(id + ":Model", "SSD 3.84TB");
    }
    w.flush();
}

}  // namespace bench
