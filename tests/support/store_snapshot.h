// SPDX-License-Identifier: Apache-2.0
// Test support: the whole contents of a store as one comparable value.
//
// Every key maps to a text that holds its type and its value, hash fields
// and set members sorted, so two stores compare equal exactly when they
// hold the same keys with the same values (the write epoch's token aside).
// Snapshots also travel through
// a file descriptor, for a run made in another process.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "redis_server.h"

namespace testsupport {

using StoreContents = std::map<std::string, std::string>;

// The publisher's write-epoch key; its value is a token of the process that
// wrote it, so a snapshot holds only that there is one.
inline constexpr const char *kEpochKey = "PLATFORM:IpmiRedis:Epoch";

StoreContents snapshot(RedisServer &server);

// What differs between two snapshots, one line per key (at most `limit`);
// empty when they are equal.
std::string differences(const StoreContents &expected, const StoreContents &actual,
                        std::size_t limit = 12);

// Writes the snapshots to fd / reads them from fd until its end. Reading
// throws on a truncated stream.
void write_snapshots(int fd, const std::vector<StoreContents> &snapshots);
std::vector<StoreContents> read_snapshots(int fd);

}  // namespace testsupport
