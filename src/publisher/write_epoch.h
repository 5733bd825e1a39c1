// SPDX-License-Identifier: Apache-2.0
// The write epoch: a token of the publisher's own in the store, rewritten at
// the start of every pass, that tells whether the store still holds what
// this process wrote to it.
//
// "PLATFORM:IpmiRedis:Epoch" holds the token this process wrote last. At the
// start of a pass the task sends one GETSET of the key with the next token,
// in the round trip of INFO, and hands the reply here. A store that still
// holds every write of this process answers with the token written at the
// start of the previous pass. Anything else means the data may be gone or
// rolled back since that write: the key is missing after FLUSHALL or
// FLUSHDB (also one sent in the middle of a pass), after a restart empty or
// the deletion of the key by another client; it holds an older token after
// SWAPDB, DEBUG RELOAD of an older save, a restart from an older save or a
// replica resynchronised from a primary holding an older copy.
//
// The token is "<process>-<count>": the process part (its pid and the time
// it first wrote, in microseconds) keeps it apart from every token an
// earlier run of the library left, the count from every older one of this
// process.
//
// A refused GETSET (an error reply: OOM, MISCONF, READONLY, LOADING) changed
// nothing, so the token in the store is still the one before. A GETSET that
// got no reply may or may not have run: the next pass accepts only the token
// before it, as one that never ran leaves it; finding the unanswered one
// means the GETSET ran but what it read is unknown, and everything is
// published again.
#pragma once

#include <hiredis/hiredis.h>

#include "publisher/keys.h"

namespace ipmi_redis::publisher {

inline constexpr const char *kEpochKey = keys::kEpoch;

// The token the next GETSET of the pass writes. The same text until
// epoch_replied() is called.
const char *next_epoch();

// What the GETSET's reply says about the store.
enum class EpochVerdict {
    kIntact,     // the token this process wrote last, or nothing known yet
    kDiverged,   // missing or another token: data may be lost or rolled back
    kUnchanged,  // the GETSET was refused: nothing learned, nothing changed
};

// Takes the GETSET's reply (null when none came back) and moves to the next
// token.
EpochVerdict epoch_replied(const redisReply *reply);

}  // namespace ipmi_redis::publisher
