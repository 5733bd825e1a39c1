// SPDX-License-Identifier: Apache-2.0
// A scenario's fixture inventory: what the Redfish service keeps of the
// machine's processors, memory modules, PCIe devices and storage, read into
// the fixtures' sim::Inventory so the tool writes it with the one inventory
// builder (sim/fixtures/inventory.h). A property left out is not written.
// Processors and memory modules are scored in the order the file lists them.
#pragma once

#include "input/scenario_node.h"
#include "inventory.h"

namespace simtool {

// The inventory at node; throws ScenarioError at the first fault.
sim::Inventory inventory_of(const Node &node);

}  // namespace simtool
