// SPDX-License-Identifier: Apache-2.0
// Reading a scenario's fixture inventory (see scenario_inventory.h).
#include "input/scenario_inventory.h"

#include <map>
#include <string>

namespace simtool {
namespace {

// An absent member gives nullopt and a given empty string gives "", so the two stay distinct. A
// member that is present but not a string, null included, fails in text().
sim::Property property(const Node &node, const char *name) {
    if (!node.has(name)) return std::nullopt;
    return node[name].text();
}

// An entry's id: given, not empty, and not given before in its list.
std::string id_of(const Node &node, std::map<std::string, std::string> &seen) {
    // Indexing a missing member yields a null Node that still has its path, so the message points
    // at the "id" that should be there.
    if (!node.has("id")) node["id"].fail("missing (its member name below the collection)");
    const Node id = node["id"];
    std::string text = id.text();
    if (text.empty()) id.fail("expected a non-empty string");
    // emplace leaves an existing entry alone, so on a repeat `it` refers to the earlier id and its
    // path. With the same id in elements 0 and 2, the fault is raised at element 2 and names
    // element 0.
    const auto [it, first] = seen.emplace(text, id.path());
    if (!first) id.fail("\"" + text + "\" is already given at " + it->second);
    return text;
}

// The map of seen ids lives for one list, so a processor and a memory module may share an id.
void read_processors(const Node &list, sim::Inventory &inventory) {
    std::map<std::string, std::string> seen;
    for (const Node &node : list.elements()) {
        node.expect_object(
            {"id", "name", "state", "manufacturer", "protected_identification_number"});
        // The second field is the position in the list, taken as the size before the push: the
        // third processor gets 2. Braced initializers run left to right, so a bad id is reported
        // ahead of a bad name.
        sim::InventoryProcessor p{id_of(node, seen),
                                  static_cast<int>(inventory.processors.size()),
                                  property(node, "name"),
                                  property(node, "state"),
                                  property(node, "manufacturer"),
                                  property(node, "protected_identification_number")};
        inventory.processors.push_back(std::move(p));
    }
}

// Works as read_processors does, with positions counted from 0 again for memory modules.
void read_memory(const Node &list, sim::Inventory &inventory) {
    std::map<std::string, std::string> seen;
    for (const Node &node : list.elements()) {
        node.expect_object({"id", "name", "state", "manufacturer", "serial_number", "part_number"});
        sim::InventoryMemory m{id_of(node, seen),
                               static_cast<int>(inventory.memory.size()),
                               property(node, "name"),
                               property(node, "state"),
                               property(node, "manufacturer"),
                               property(node, "serial_number"),
                               property(node, "part_number")};
        inventory.memory.push_back(std::move(m));
    }
}

void read_pcie_devices(const Node &list, sim::Inventory &inventory) {
    std::map<std::string, std::string> seen;
    for (const Node &node : list.elements()) {
        node.expect_object({"id", "name", "state", "manufacturer", "function"});
        // The function fields are not set here; they keep their defaults unless the device has a
        // "function" member.
        sim::InventoryPcie d{id_of(node, seen), property(node, "name"), property(node, "state"),
                             property(node, "manufacturer")};
        if (node.has("function")) {
            // A function below the device: its Name key is no device of its own.
            const Node function = node["function"];
            function.expect_object({"id", "name"});
            // A fresh map for a single id: it satisfies id_of, which still checks that the id is
            // given and not empty, but cannot report a clash, so a function may repeat its
            // device's id.
            std::map<std::string, std::string> one;
            d.function_id = id_of(function, one);
            // Unlike the device's own name, which is optional, a function must have one.
            if (!function.has("name")) function["name"].fail("missing");
            d.function_name = function["name"].text();
        }
        inventory.pcie.push_back(std::move(d));
    }
}

void read_storage(const Node &list, sim::Inventory &inventory) {
    std::map<std::string, std::string> seen;
    for (const Node &node : list.elements()) {
        node.expect_object({"id", "name", "drives"});
        const std::string storage = id_of(node, seen);
        // Recorded before the drives are looked at, so a storage entry without drives is kept too.
        inventory.storage.push_back({storage, property(node, "name")});
        if (!node.has("drives")) continue;
        // Drive ids need to be unique only within their storage. All drives go into one flat list,
        // where the storage id in the first field tells apart two drives that are both called "1".
        std::map<std::string, std::string> drives;
        // elements() returns its vector by value, and its nodes refer to the JSON document rather
        // than to the temporary Node, so the loop stays valid once that temporary is gone.
        for (const Node &drive : node["drives"].elements()) {
            drive.expect_object({"id", "name", "state", "serial_number", "manufacturer", "model"});
            inventory.drives.push_back({storage, id_of(drive, drives), property(drive, "name"),
                                        property(drive, "state"), property(drive, "serial_number"),
                                        property(drive, "manufacturer"), property(drive, "model")});
        }
    }
}

}  // namespace

// Each member is optional, and an absent one leaves the default in place. Sections are read in
// this fixed order, so with several faults the one in "processors" is reported before the one in
// "memory", however the file orders them.
sim::Inventory inventory_of(const Node &node) {
    node.expect_object({"processors", "memory", "pcie_devices", "storage", "complete"});
    sim::Inventory inventory;
    if (node.has("processors")) read_processors(node["processors"], inventory);
    if (node.has("memory")) read_memory(node["memory"], inventory);
    if (node.has("pcie_devices")) read_pcie_devices(node["pcie_devices"], inventory);
    if (node.has("storage")) read_storage(node["storage"], inventory);
    if (node.has("complete")) inventory.complete = node["complete"].boolean();
    return inventory;
}

}  // namespace simtool
