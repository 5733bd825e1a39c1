// SPDX-License-Identifier: Apache-2.0
// The two inventory status queries of the host.
//
// Each reads one key that other components write (the library never writes
// either) on a connection of its own, and answers with a small result. They
// take no lock, so they may run while a digest run holds its mutex.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "host/boundary.h"
#include "inventory/keys.h"
#include "ipmi_redis.h"
#include "store/command.h"
#include "store/connection.h"
#include "store/reply.h"

namespace ipmi_redis::inventory {

namespace {

// The data status is compared as a copy of at most this many bytes less one.
constexpr std::size_t kStatusCopySize = 64;

int initialization_status() {
    const store::Connection connection = store::connect();
    if (!store::usable(connection.get())) {
        std::printf("[Platform Integrity] Redis DB Connect Failed:%s\n",
                    store::error_text(connection.get()));
        return INVENTORY_NO_STORE;
    }
    const store::Reply reply =
        store::query(connection.get(), "GET %s", keys::kInitializationComplete);
    const bool complete = store::is_kind(reply.get(), store::Kind::kString) &&
                          reply->str != nullptr && strcasecmp(reply->str, "true") == 0;
    return complete ? INVENTORY_OK : INVENTORY_OTHER;
}

int data_status() {
    const store::Connection connection = store::connect();
    if (!store::usable(connection.get())) {
        std::printf("[Platform Integrity] Redis DB Connect Failed:%s\n",
                    store::error_text(connection.get()));
        return INVENTORY_NO_STORE;
    }
    store::Reply reply = store::query(connection.get(), "GET %s", keys::kPostStatus);
    if (!reply) {
        std::printf("[Platform Integrity] Redis InventoryData Status no reply:%s\n",
                    store::error_text(connection.get()));
        return INVENTORY_OTHER;
    }
    switch (static_cast<store::Kind>(reply->type)) {
        case store::Kind::kNil:
            std::printf("[Platform Integrity] Redis InventoryData Status NIL.(%d)\n", reply->type);
            return INVENTORY_STATUS_MISSING;
        case store::Kind::kError:
            std::printf("[Platform Integrity] Redis InventoryData Status error.(%d)\n",
                        reply->type);
            return INVENTORY_STATUS_ERROR;
        case store::Kind::kString:
            break;
        default:
            std::printf("[Platform Integrity] Redis Unspecified error.(%d)\n", reply->type);
            return INVENTORY_OTHER;
    }
    char status[kStatusCopySize] = {};
    if (reply->str != nullptr) std::strncpy(status, reply->str, sizeof status - 1);
    reply.reset();
    if (std::strcmp(status, "Completed") == 0) return INVENTORY_OK;
    if (std::strcmp(status, "Failed") == 0) {
        std::printf("[Platform Integrity] Redis InventoryData failed(%s).\n", status);
        return INVENTORY_STATUS_FAILED;
    }
    return INVENTORY_STATUS_OTHER;
}

}  // namespace

}  // namespace ipmi_redis::inventory

extern "C" int QOR_PDK_CheckInventoryInitializationStatus(void) {
    return ipmi_redis::guarded(static_cast<int>(INVENTORY_OTHER),
                               ipmi_redis::inventory::initialization_status);
}

extern "C" int QOR_PDK_CheckInventoryDataStatus(void) {
    return ipmi_redis::guarded(static_cast<int>(INVENTORY_OTHER),
                               ipmi_redis::inventory::data_status);
}
