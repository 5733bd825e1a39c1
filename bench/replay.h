// SPDX-License-Identifier: Apache-2.0
// Benchmark support: the reference rows.
//
// A command stream captured with MONITOR while the library did its work is
// replayed on a fresh connection, exactly those commands in that order,
// either one command at a time (one round trip each) or all of them as one
// pipeline. The two bracket what a pass could cost the store and the client.
#pragma once

#include <hiredis/hiredis.h>

#include <string>
#include <vector>

#include "redis_server.h"

namespace bench {

// One captured command, with its argument vector ready for hiredis, so the
// replay spends nothing on building it.
struct Command {
    std::vector<std::string> words;
    mutable std::vector<const char *> argv;  // hiredis takes it non-const
    std::vector<size_t> lengths;
    int count() const { return static_cast<int>(argv.size()); }
};
using Stream = std::vector<Command>;

Stream capture(const std::vector<testsupport::SeenCommand> &seen);

void replay_one_at_a_time(redisContext *c, const Stream &stream);
void replay_as_one_pipeline(redisContext *c, const Stream &stream);

}  // namespace bench
