// SPDX-License-Identifier: Apache-2.0
// Status and integer replies taken without building reply objects.
//
// Most replies of a publisher pass are "+OK" and ":1" to writes whose callers
// only need to know that a reply came and that it was no error. Building each
// as a client reply object (two allocations) and freeing it again was about
// a third of a steady pass. take_simple() looks at the start of the reader's
// buffer instead: a complete status or integer line that every client
// version would accept as such is consumed there and counts as a reply;
// anything else (an error, a bulk, an array, a line that is long, malformed
// or not complete yet) is left to the client's reader, whose own checks and
// bounds then apply to it unchanged.
#pragma once

#include <hiredis/hiredis.h>

#include <cstddef>

namespace ipmi_redis::store::detail {

enum class Simple {
    kTaken,     // a status or integer reply was consumed
    kMore,      // nothing there yet, or the start of a short line: read more
    kToClient,  // the client's reader must handle what is there
};

Simple take_simple(redisReader *reader);

// take_simple() that also takes a short bulk string (up to 64 bytes, such
// as a stream entry's ID): for a caller that only needs to know that a
// reply came and was no error.
Simple take_plain(redisReader *reader);

// Takes up to `most` simple replies in a row from what the reader holds;
// how many in `taken`. The outcome is that of the reply after them
// (kTaken when `most` were taken).
Simple take_simple_run(redisReader *reader, std::size_t most, std::size_t &taken);

}  // namespace ipmi_redis::store::detail
