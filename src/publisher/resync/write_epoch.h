// SPDX-License-Identifier: Apache-2.0
// The write epoch: a token of the publisher's own in the store, written at
// the start and at the end of every pass, that tells whether the store still
// holds what this process wrote to it.
//
// "PLATFORM:IpmiRedis:Epoch" holds the token this process wrote last. A pass
// opens with one GETSET of the key with a new token, in the round trip of
// INFO, and closes with one GETSET of another new token, its last round trip.
// A store that still holds every write of this process answers the opening
// GETSET with the closing token of the previous pass, and the closing one
// with the opening token of the same pass. Anything else means the data may
// be gone or rolled back since that write: the key is missing after FLUSHALL
// or FLUSHDB (also one sent in the middle of a pass), after a restart empty,
// an eviction or the deletion of the key by another client; it holds an
// older token after SWAPDB, DEBUG RELOAD of an older save, a restart from an
// older save or a replica resynchronised from a primary holding an older
// copy. Because the pass's last write is a token of its own, a copy of the
// store taken inside a pass holds the pass's opening token, and reads as
// rolled back when it is loaded after the pass; a flush or reload inside the
// pass is found by the closing GETSET and told by the next pass. What it
// cannot see: another client that writes the expected token back after a
// rollback, or a copy taken after a pass's opening and loaded without a
// restart before its closing; the run_id, the eviction counter and the
// rolling audit are all that is left then.
//
// The token is "<process>-<count>": the process part (its pid and the time
// it first wrote, in microseconds) keeps it apart from every token an
// earlier run of the library left, the count from every older one of this
// process.
//
// A refused write of a token (an error reply: OOM, MISCONF, READONLY,
// LOADING) changed nothing. A write that got no reply may or may not have
// run, and may run late: a store that was paused serves the commands of the
// connections that gave up on it when it resumes, in any order. So the
// tokens of every unanswered write stay acceptable, besides the last one
// answered, until a later write is answered and the store can no longer
// apply the older ones after it (it serves what they left in their sockets
// before it answers a later command). A key of another type (another client made
// it a hash) tells that the store is not what this process left: it counts
// as a loss, and the closing write finds it too and puts a token back with
// SET, which writes over any type.
#pragma once

#include <hiredis/hiredis.h>

#include "publisher/keys.h"

namespace ipmi_redis::publisher {

inline constexpr const char *kEpochKey = keys::kEpoch;

// The token the pass's opening GETSET writes. The same text until
// epoch_replied() is called.
const char *next_epoch();

// What the GETSET's reply says about the store.
enum class EpochVerdict {
    kIntact,     // a token this process may have left, or nothing known yet
    kMissing,    // no key: flushed, emptied, evicted or deleted
    kOther,      // another token: rolled back, swapped, or rewritten by another client
    kWrongType,  // a key of another type: rewritten at the end of the pass
    kUnchanged,  // the GETSET was refused or got no reply: nothing learned
};

inline bool lost(EpochVerdict verdict) {
    return verdict == EpochVerdict::kMissing || verdict == EpochVerdict::kOther ||
           verdict == EpochVerdict::kWrongType;
}

// Takes the GETSET's reply (null when none came back).
EpochVerdict epoch_replied(const redisReply *reply);

// The pass's last round trip: GETSET of a new token, after every reply of
// the pass has been read. What it finds is told by the next pass's
// epoch_replied().
void close_epoch(redisContext *context);

}  // namespace ipmi_redis::publisher
