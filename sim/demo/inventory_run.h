// The demo's inventory step: asks the two status queries before and after
// the firmware side has written the inventory, has the library write the
// report and its digest, and shows the report, its sections, the digest and
// where each of them landed (files and store keys).
#pragma once

#include <hiredis/hiredis.h>

namespace demo {

// The library's inventory entry points, resolved at run time.
struct InventoryCalls {
    int (*digest)(unsigned char *);  // QOR_PDK_CalcCurrentPlatformMD5Hash
    int (*initialization_status)();  // QOR_PDK_CheckInventoryInitializationStatus
    int (*data_status)();            // QOR_PDK_CheckInventoryDataStatus
};

// False when the inventory could not be written or the digest run failed.
bool run_inventory(redisContext *c, const InventoryCalls &calls);

}  // namespace demo
