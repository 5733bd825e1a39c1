// SPDX-License-Identifier: Apache-2.0
// Simulated host: a small platform inventory for demonstrations.
//
// Writes what the Redfish service would keep for a modest machine: two
// processors, two memory modules, three PCIe devices (one with a function
// below it) and drives of two storage resources, below the system and
// chassis "Self", plus the inventory status keys marking it complete.
#pragma once

#include <hiredis/hiredis.h>

namespace sim {

// Writes the inventory through c; false when a command got no reply or an
// error reply. Keys already present are overwritten, others left alone.
bool write_demo_inventory(redisContext *c);

}  // namespace sim
