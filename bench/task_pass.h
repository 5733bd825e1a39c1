// SPDX-License-Identifier: Apache-2.0
// Benchmark support: passes of the publisher task itself.
//
// The publisher rows of the table drive the per-sensor call directly; what a
// pass of the task costs beyond that (its connection, the store identity
// check, the name-list reads, the waits for replies) shows only when the
// task runs. run_task_passes() starts RedisDBTask on a thread of its own
// over the fleet already placed on the simulated host, lets it make `warm`
// passes with every reading changed, then `passes` measured ones (steady or
// all changed), and ends the thread at the next sleep.
//
// A wait is a read from a socket after the client wrote to it: the client
// sent something and now needs its answer (more reads for one long reply
// are one wait). Connections are the sockets the task connected. The bytes
// the task writes on its store connection are captured, pass by pass, with
// where it waited, for the floor client (floor.h). Under
// callgrind only the measured passes are collected (the sleeps between
// them, with the bench's own changes of the readings, are not); with
// collect false nothing of the task is.
#pragma once

#include <vector>

#include "floor.h"
#include "population.h"
#include "redis_server.h"

namespace bench {

struct TaskPassCounts {
    double waits = 0;        // per pass
    double connections = 0;  // per pass
    double commands = 0;     // per pass, as the store counted them
    double wall_us = 0;      // median wall time of a measured pass
    // The stream of each measured pass, as the task wrote it (floor.h).
    std::vector<PassStream> streams;
};

TaskPassCounts run_task_passes(testsupport::RedisServer &server, sim::Population &fleet, int warm,
                               int passes, bool changed, bool collect = true);

}  // namespace bench
