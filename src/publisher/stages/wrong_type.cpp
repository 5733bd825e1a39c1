// SPDX-License-Identifier: Apache-2.0
// Deleting a key of the publisher's that holds another type (see
// wrong_type.h).
#include "publisher/stages/wrong_type.h"

#include <cstdio>

#include "host/log.h"
#include "ipmi_redis.h"
#include "publisher/keys.h"
#include "publisher/rate_limit.h"
#include "publisher/stages/memory.h"
#include "store/command.h"

namespace ipmi_redis::publisher {

// Callers run this before they write the sensor's state, so each delete is sent ahead of the
// writes that create the key anew.
void delete_wrong_typed(redisContext *context, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        // Callers pass null for a number key another sensor owns or a Status key that does not
        // fit; skipping it leaves the other keys to be deleted.
        if (key == nullptr || key[0] == '\0') continue;
        store::send(context, keys::kDelete, key);
        // One recurrence record serves all keys and calls, so it limits log lines only: the delete
        // above is sent whether or not a line is due.
        const Recurrence::Due due = stages_memory().wrong_type.lines.pass(monotonic_ms(), 1);
        if (logs(due)) {
            char again[48];
            again_text(again, due, "keys");
            IPMI_REDIS_LOG_ERROR(log::msg::kKeyOfAnotherType,
                                 "%s held another type (WRONGTYPE): deleted and "
                                 "published again%s",
                                 key, again);
        }
    }
}

}  // namespace ipmi_redis::publisher
