// SPDX-License-Identifier: Apache-2.0
// A scenario's fixture inventory: read into the fixtures' sim::Inventory,
// faults named by their path; written by the tool before the scenario's
// store keys, its sorted sets replaced whole, a property left out not
// written.
#include <gtest/gtest.h>

#include <fstream>

#include "input/scenario.h"
#include "store_test.h"
#include "tool_runner.h"

namespace {

// Parses one inventory document and checks it in two places: in the structure the parser returns,
// and in a live store after the tool has written it. A table of faulty documents checks the
// messages in between. The document lists CPU1 before CPU0, leaves out some properties and sets
// the name of NIC0 a second time under "store", so that order, omission and precedence all show in
// the results.
const char *const kInventory = R"({"inventory": {
  "processors": [{"id": "CPU1", "name": "CPU 1", "manufacturer": "Maker"},
                 {"id": "CPU0", "name": "CPU 0", "state": "Enabled",
                  "protected_identification_number": "PPIN-1"}],
  "memory": [{"id": "DIMM_A", "serial_number": "S1", "part_number": "P1"}],
  "pcie_devices": [{"id": "NIC0", "name": "NIC", "function": {"id": "0", "name": "Function 0"}},
                   {"id": "GPU0", "state": "Absent"}],
  "storage": [{"id": "RAID0", "name": "RAID", "drives": [{"id": "Disk0", "model": "M"}]},
              {"id": "NVMe0"}],
  "complete": true},
 "store": {"Redfish:Chassis:Self:PCIeDevices:NIC0:Name": "NIC from the store"}})";

}  // namespace

TEST(ScenarioInventory, IsReadIntoTheFixturesInventory) {
    const simtool::Scenario s = simtool::parse_scenario(kInventory);
    // Stops the test here when no inventory was read, since the next line dereferences it.
    ASSERT_TRUE(s.inventory);
    const sim::Inventory &inv = *s.inventory;
    ASSERT_EQ(inv.processors.size(), 2u);
    // CPU1 stays first although CPU0 sorts before it by name, so the parser does not reorder
    // entries.
    EXPECT_EQ(inv.processors[0].id, "CPU1");
    EXPECT_EQ(inv.processors[0].score, 0) << "scored in the order listed";
    EXPECT_EQ(inv.processors[1].score, 1);
    // A property left out is an empty optional rather than an empty string; the writer can then
    // tell it has nothing to write.
    EXPECT_FALSE(inv.processors[0].state);
    EXPECT_EQ(inv.processors[1].pin, "PPIN-1");
    ASSERT_EQ(inv.memory.size(), 1u);
    EXPECT_EQ(inv.memory[0].part, "P1");
    ASSERT_EQ(inv.pcie.size(), 2u);
    EXPECT_EQ(inv.pcie[0].function_id, "0");
    EXPECT_EQ(inv.pcie[0].function_name, "Function 0");
    // GPU0 has no "function" object, so the function's name stays unset.
    EXPECT_FALSE(inv.pcie[1].function_name);
    ASSERT_EQ(inv.storage.size(), 2u);
    EXPECT_FALSE(inv.storage[1].name);
    // Drives are nested under their storage in the document but kept in one flat list here, each
    // naming the storage it belongs to. NVMe0 has none and adds nothing.
    ASSERT_EQ(inv.drives.size(), 1u);
    EXPECT_EQ(inv.drives[0].storage, "RAID0");
    EXPECT_EQ(inv.drives[0].model, "M");
    EXPECT_TRUE(inv.complete);
    // No "inventory" member gives no inventory at all, which differs from one with empty lists.
    EXPECT_FALSE(simtool::parse_scenario("{}").inventory);
}

TEST(ScenarioInventory, FaultsNameThePathOfTheFirstFault) {
    struct Case {
        const char *document;
        const char *message;
    } cases[] = {
        {R"({"inventory": []})", "$.inventory: expected an object"},
        {R"({"inventory": {"drives": []}})", "$.inventory.drives: unknown member"},
        {R"({"inventory": {"processors": {}}})", "$.inventory.processors: expected an array"},
        {R"({"inventory": {"processors": [{"name": "CPU0"}]}})",
         "$.inventory.processors[0].id: missing"},
        {R"({"inventory": {"memory": [{"id": ""}]}})",
         "$.inventory.memory[0].id: expected a non-empty string"},
        {R"({"inventory": {"memory": [{"id": "A"}, {"id": "A"}]}})",
         "$.inventory.memory[1].id: \"A\" is already given at $.inventory.memory[0].id"},
        {R"({"inventory": {"processors": [{"id": "CPU0", "score": 3}]}})",
         "$.inventory.processors[0].score: unknown member"},
        {R"({"inventory": {"pcie_devices": [{"id": "D", "name": 5}]}})",
         "$.inventory.pcie_devices[0].name: expected a string"},
        {R"({"inventory": {"pcie_devices": [{"id": "D", "function": {"id": "0"}}]}})",
         "$.inventory.pcie_devices[0].function.name: missing"},
        {R"({"inventory": {"storage": [{"id": "R", "drives": [{"id": "D"}, {"id": "D"}]}]}})",
         "$.inventory.storage[0].drives[1].id: \"D\" is already given at"},
        {R"({"inventory": {"complete": "yes"}})", "$.inventory.complete: expected true or false"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.document);
        try {
            simtool::parse_scenario(c.document);
            ADD_FAILURE() << "accepted";
        } catch (const simtool::ScenarioError &error) {
            // Tests for a prefix: rfind from position 0 can match only at the start. A row may
            // therefore stop early, as the duplicate drive's does before the path of the first
            // one.
            EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
        }
    }
}

class ToolScenarioInventory : public testsupport::StoreTest {
  protected:
    // The base set-up runs first, then the library is asked for a function by name. A skip raised
    // in SetUp keeps the test body from running.
    void SetUp() override {
        StoreTest::SetUp();
        if (!tooltest::library_has("QOR_PDK_CalcCurrentPlatformMD5Hash")) {
            GTEST_SKIP() << "the library has no inventory yet";
        }
    }
};

TEST_F(ToolScenarioInventory, IsWrittenBeforeTheStoreKeysItsSortedSetsReplacedWhole) {
    const std::string scenario = root().path() + "/inventory.json";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // tool reads it.
    std::ofstream(scenario) << kInventory;
    const std::string processors = "Redfish:Systems:Self:Processors:SortedIDs";
    // A member the scenario does not list, with a score of its own. It must be gone from the
    // sorted set afterwards, while the key set on the next line must survive.
    server().command({"ZADD", processors, "7", "Redfish:Systems:Self:Processors:CPU9"});
    server().set("Redfish:Systems:Self:Processors:CPU9:Name", "left alone");

    const tooltest::Result r =
        tooltest::run({"inventory", "--scenario", scenario, "--root", root().path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Members come in order of score, each followed by its score, so two processors make four
    // elements.
    const testsupport::ReplyPtr members =
        server().command({"ZRANGE", processors, "0", "-1", "WITHSCORES"});
    ASSERT_EQ(members->type, REDIS_REPLY_ARRAY);
    std::vector<std::string> got;
    for (std::size_t i = 0; i < members->elements; ++i) got.push_back(members->element[i]->str);
    // The whole list is compared, so a CPU9 left at score 7 would add two elements and fail.
    EXPECT_EQ(got, (std::vector<std::string>{"Redfish:Systems:Self:Processors:CPU1", "0",
                                             "Redfish:Systems:Self:Processors:CPU0", "1"}));
    EXPECT_EQ(server().get("Redfish:Systems:Self:Processors:CPU9:Name"), "left alone");
    EXPECT_EQ(server().get("Redfish:Systems:Self:Processors:CPU1:Manufacturer"), "Maker");
    // The state of CPU1 is left out of the document, so its key must be absent, not present and
    // empty.
    EXPECT_FALSE(server().exists("Redfish:Systems:Self:Processors:CPU1:Status:State"));
    EXPECT_EQ(server().get("Redfish:Chassis:Self:PCIeDevices:NIC0:PCIeFunctions:0:Name"),
              "Function 0");
    // The inventory writes "NIC" to this key and the store section then overwrites it. In the
    // other order "NIC" would remain.
    EXPECT_EQ(server().get("Redfish:Chassis:Self:PCIeDevices:NIC0:Name"), "NIC from the store")
        << "the store keys come after the inventory";
    EXPECT_EQ(server().get("Redfish:Systems:Self:Storage:RAID0:Drives:Disk0:Model"), "M");
    EXPECT_FALSE(server().exists("Redfish:Systems:Self:Storage:NVMe0:Name"));
    EXPECT_EQ(server().get("Redfish:InventoryData:PostStatus:Status"), "Completed");
    EXPECT_NE(r.out.find("data status:           0 Completed"), std::string::npos) << r.out;
}
