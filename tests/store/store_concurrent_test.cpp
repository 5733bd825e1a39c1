// SPDX-License-Identifier: Apache-2.0
// The store layer on several host threads at once. The host calls the
// accessors and the inventory functions from threads of its own while the
// publisher task runs, each with a connection of its own: nothing in
// connecting, sending or the SIGPIPE guard may be shared between them.
// This also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "store/command.h"
#include "store/connection.h"
#include "store_test.h"

namespace store = ipmi_redis::store;

class StoreConcurrent : public testsupport::StoreTest {};

TEST_F(StoreConcurrent, ThreadsWithConnectionsOfTheirOwnDoNotMixTheirCommands) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    testsupport::Monitor monitor(server());
    std::vector<std::thread> threads;
    std::vector<int> mismatches(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &mismatches] {
            store::Connection connection = store::connect();
            if (!store::usable(connection.get())) {
                mismatches[t] = -1;
                return;
            }
            const std::string key = "Concurrent:" + std::to_string(t);
            for (int round = 0; round < kRounds; ++round) {
                const std::string value = std::to_string(t * 1000 + round);
                store::send(connection.get(), "SET %s %s", key.c_str(), value.c_str());
                store::Reply reply = store::query(connection.get(), "GET %s", key.c_str());
                if (!reply || reply->type != REDIS_REPLY_STRING || value != reply->str) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    const std::vector<std::string> seen = testsupport::joined_commands(monitor.stop());

    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(mismatches[t], 0);
        EXPECT_EQ(server().get("Concurrent:" + std::to_string(t)),
                  std::to_string(t * 1000 + kRounds - 1));
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kRounds * 2));
}
