// SPDX-License-Identifier: Apache-2.0
// Benchmark support: an inventory in the store as the Redfish service keeps
// it: processors and memory modules in their sorted sets, PCIe devices, and
// drives spread over storage resources, each with the properties the report
// reads (and a deeper sub-resource Name key now and then, which the report
// skips).
#pragma once

#include <hiredis/hiredis.h>

namespace bench {

void seed_inventory(redisContext *control, int processors, int memory, int pcie, int drives);

}  // namespace bench
