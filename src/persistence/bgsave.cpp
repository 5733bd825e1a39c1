// SPDX-License-Identifier: Apache-2.0
// BGSAVE: gets unsaved changes of the store into its dump file, bounded.
//
// When the store reports changes since its last save, a background save is
// started (unless one runs already), the call waits a bounded time for it
// and then for the checksum file to change, and finally touches the cold
// reset marker. Every pause goes through the host's select_sleep; the pauses
// of one call add up to at most 9.2 seconds. Nothing is logged: the host
// sees only what reached the store and the marker file.
#include <cstring>

#include "host/boundary.h"
#include "host/paths.h"
#include "ipmi_redis.h"
#include "store/command.h"
#include "store/connection.h"

namespace ipmi_redis::persistence {

namespace {

constexpr int kStatePolls = 12;        // polls of the save state at the start
constexpr int kWaitSuccessLimit = 30;  // working polls while the save runs
constexpr int kWaitErrorLimit = 10;    // failed polls beyond this end the wait
constexpr int kChecksumRereads = 30;
constexpr std::size_t kChecksumSize = 100;

void pause() {
    select_sleep(0, 100000);
}

void save_and_wait() {
    const store::Connection connection = store::connect();
    redisContext *store = connection.get();
    if (store == nullptr) return;

    int changes_since_save = 0;
    int save_in_progress = 0;
    bool polled = false;
    for (int poll = 0; poll < kStatePolls && !polled; ++poll) {
        if (poll > 0) pause();
        polled = getRDBChangeSinceLastBgsave(store, &changes_since_save, &save_in_progress) == 0;
    }
    if (!polled || changes_since_save == 0) return;

    char old_checksum[kChecksumSize] = {};
    char new_checksum[kChecksumSize] = {};
    const bool old_read = readChecksum(old_checksum) == 1;

    if (save_in_progress == 0) store::send(store, "bgsave");

    // After a failed poll the test below uses the values of the last poll
    // that set them.
    int errors = 0;
    int successes = 0;
    do {
        pause();
        if (getRDBChangeSinceLastBgsave(store, &changes_since_save, &save_in_progress) == 0) {
            ++successes;
        } else if (errors > kWaitErrorLimit) {
            break;
        } else {
            ++errors;
        }
    } while (save_in_progress != 0 && successes < kWaitSuccessLimit);

    const bool new_read = readChecksum(new_checksum) == 1;
    if (old_read && new_read) {
        for (int reread = 0; reread < kChecksumRereads &&
                             std::strncmp(old_checksum, new_checksum, kChecksumSize) == 0;
             ++reread) {
            pause();
            if (readChecksum(new_checksum) != 1) break;
        }
    }

    const paths::Path marker = paths::resolve(paths::kColdResetMarker);
    touch(marker.c_str());
    select_sleep(1, 0);
}

}  // namespace

}  // namespace ipmi_redis::persistence

extern "C" void BGSAVE(void) {
    ipmi_redis::guarded_void(ipmi_redis::persistence::save_and_wait);
}
