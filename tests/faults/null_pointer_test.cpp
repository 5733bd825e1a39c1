// SPDX-License-Identifier: Apache-2.0
// Null pointers handed to the exported functions: each is refused with the
// function's own failure result, nothing is written through it and nothing
// reaches the store. Before, QOR_PDK_CalcCurrentPlatformMD5Hash(NULL) and
// RedisDBTask(NULL) crashed the host, and getRDBChangeSinceLastBgsave(c,
// NULL, NULL) wrote through a null pointer.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "file_text.h"
#include "ipmi_redis.h"
#include "sdr_builder.h"
#include "sim_host.h"
#include "sim_logs.h"
#include "store_test.h"

using testsupport::Monitor;
using testsupport::StoreTest;

class NullPointer : public StoreTest {};

TEST_F(NullPointer, EachExportedFunctionRefusesItWithItsFailureResult) {
    {
        std::FILE *file = std::fopen(root().file("/conf/RedisdbChecksum").c_str(), "w");
        std::fputs("d41d8cd9 dump.rdb\n", file);
        std::fclose(file);
    }
    testsupport::Client c = server().connect();
    int changes = 7, in_progress = 7;
    struct Case {
        const char *call;
        std::function<long()> run;
        long result;
    };
    const std::vector<Case> cases = {
        {"QOR_PDK_CalcCurrentPlatformMD5Hash(NULL)",
         [] { return QOR_PDK_CalcCurrentPlatformMD5Hash(nullptr); }, INVENTORY_OTHER},
        {"getRDBChangeSinceLastBgsave(c, NULL, NULL)",
         [&] { return getRDBChangeSinceLastBgsave(c.get(), nullptr, nullptr); }, -1},
        {"getRDBChangeSinceLastBgsave(c, &changes, NULL)",
         [&] { return getRDBChangeSinceLastBgsave(c.get(), &changes, nullptr); }, -1},
        {"getRDBChangeSinceLastBgsave(c, NULL, &in_progress)",
         [&] { return getRDBChangeSinceLastBgsave(c.get(), nullptr, &in_progress); }, -1},
        {"getRDBChangeSinceLastBgsave(NULL, &changes, &in_progress)",
         [&] { return getRDBChangeSinceLastBgsave(nullptr, &changes, &in_progress); }, -1},
        {"readChecksum(NULL)", [] { return readChecksum(nullptr); }, 0},
        {"SetredisConnectonipmi(NULL, value, type)",
         [] { return SetredisConnectonipmi(nullptr, "1", "int"); }, 1},
        {"SetredisConnectonipmi(format, NULL, type)",
         [] { return SetredisConnectonipmi("SET null:k %s", nullptr, "string"); }, 1},
        {"SetredisConnectonipmi(format, value, NULL)",
         [] { return SetredisConnectonipmi("SET null:k %s", "v", nullptr); }, 1},
        {"GetredisConnectonipmi(NULL)", [] { return GetredisConnectonipmi(nullptr); }, 1},
        {"CheckUserExistInRedfish(NULL)", [] { return CheckUserExistInRedfish(nullptr); }, -1},
        {"replaceSpacesWithUnderscores(NULL)",
         [] { return replaceSpacesWithUnderscores(nullptr) == nullptr ? 0L : 1L; }, 0},
    };
    Monitor monitor(server());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(c.run(), c.result);
    }
    // The calls that had a connection sent nothing on it, the ones with a
    // connection of their own did not open one for nothing.
    EXPECT_TRUE(testsupport::joined_commands(monitor.stop()).empty());
    EXPECT_EQ(changes, 7);
    EXPECT_EQ(in_progress, 7);
    EXPECT_NE(access(root().file("/tmp/QOR_platform_integrity.json").c_str(), F_OK), 0);
    EXPECT_EQ(pthread_mutex_trylock(&CalcPlatformMD5HashMutex), 0);
    pthread_mutex_unlock(&CalcPlatformMD5HashMutex);
}

// The publisher's entry points given no connection publish nothing and
// return, with or without a sensor record; the task given no instance logs
// why and ends its thread at once instead of dereferencing it.
TEST_F(NullPointer, PublisherEntryPointsWithoutConnectionOrInstanceReturn) {
    sim::SdrFields fields;
    fields.sensor_type = 1;
    fields.id = "Temp 1";
    SensorRecord record = sim::add_full_sensor(fields);
    record.raw_reading = 40;
    Monitor monitor(server());
    GetredisConnecton(nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    GetredisConnecton(nullptr, &record, 0, nullptr, nullptr, nullptr);
    Power_Metrics(nullptr, 0);
    EXPECT_TRUE(testsupport::joined_commands(monitor.stop()).empty());

    sim::clear_logs();
    EXPECT_EQ(RedisDBTask(nullptr), nullptr);
    EXPECT_EQ(testsupport::logged(130, ""),
              std::vector<std::string>{
                  "[ipmi_redis:1899]!!-- No BMC instance given: the task does not start --!!\n"});
    sim::reset();
}
