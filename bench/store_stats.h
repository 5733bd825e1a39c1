// SPDX-License-Identifier: Apache-2.0
// Benchmark support: what the store itself reports about a stretch of work.
//
// A snapshot reads "INFO everything" on the benchmark's control connection:
// the commands executed (the sum of calls over INFO commandstats, INFO
// itself left out), the reads the server made from client sockets
// (total_reads_processed: one per round trip a client makes, more when a
// pipeline is larger than one read), and the server's CPU time (user plus
// system). The difference of two snapshots is the cost of what happened in
// between, less the one read of the second INFO, which difference() takes off.
#pragma once

#include <hiredis/hiredis.h>

namespace bench {

struct StoreStats {
    double commands = 0;
    double reads = 0;
    double cpu_seconds = 0;
};

StoreStats snapshot(redisContext *control);

// after - before, without the INFO command that took `after`.
StoreStats difference(const StoreStats &before, const StoreStats &after);

}  // namespace bench
