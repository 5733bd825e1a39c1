// SPDX-License-Identifier: Apache-2.0
// The two inventory status queries: results and messages by stored value
// and reply kind.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "inventory_fixture.h"
#include "ipmi_redis.h"
#include "socket_stub.h"
#include "store_test.h"

using inventory_fixture::captured;
using testsupport::RedisServer;
using testsupport::StoreTest;

namespace {

// Checks the two status queries, which turn the reply for a stored key into a result code and
// sometimes a printed message. Tables of cases go through run_cases, which empties the store,
// arranges one value, runs the query and compares both. The other tests stop the server, close the
// connection before a reply, or put another command under the name GET, so that failures and odd
// replies are covered too.
constexpr const char *kInitKey = "Redfish:InventoryData:PostStatus:QOR_InitializationComplete";
constexpr const char *kStatusKey = "Redfish:InventoryData:PostStatus:Status";

struct Case {
    const char *name;
    std::function<void(RedisServer &)> arrange;  // null: key missing
    int result;
    std::string out;
};

// Returns a closure to run later, so the value is copied into it; the key is kept as a pointer and
// must outlive it, as the constants above do.
std::function<void(RedisServer &)> holds(const char *key, std::string value) {
    return [key, value](RedisServer &s) { s.set(key, value); };
}

// A value of another type makes GET answer with an error reply; the list below does the same.
std::function<void(RedisServer &)> holds_hash(const char *key) {
    return [key](RedisServer &s) { s.command({"HSET", key, "f", "v"}); };
}

std::function<void(RedisServer &)> holds_list(const char *key) {
    return [key](RedisServer &s) { s.command({"RPUSH", key, "v"}); };
}

}  // namespace

class StatusQueries : public StoreTest {
  protected:
    void run_cases(const std::vector<Case> &cases, int (*query)()) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            server().flushall();
            // A null arrange leaves the freshly emptied store as it is, which gives the
            // missing-key case.
            if (c.arrange) c.arrange(server());
            const auto run = captured(query);
            EXPECT_EQ(run.result, c.result);
            EXPECT_EQ(run.out, c.out);
        }
    }
};

TEST_F(StatusQueries, InitializationStatusAcceptsTrueInAnyCaseOnly) {
    // Whatever is not true in some letter case gives 14 without a message, even when the key is
    // missing or of another type.
    run_cases(
        {
            {"true", holds(kInitKey, "true"), 0, ""},
            {"TRUE", holds(kInitKey, "TRUE"), 0, ""},
            {"True", holds(kInitKey, "True"), 0, ""},
            {"true and a blank", holds(kInitKey, "true "), 14, ""},
            {"1", holds(kInitKey, "1"), 14, ""},
            {"yes", holds(kInitKey, "yes"), 14, ""},
            {"empty", holds(kInitKey, ""), 14, ""},
            {"missing", nullptr, 14, ""},
            {"hash", holds_hash(kInitKey), 14, ""},
        },
        QOR_PDK_CheckInventoryInitializationStatus);
}

TEST_F(StatusQueries, DataStatusTellsCompletedFailedMissingAndErrors) {
    // Here case matters: Completed gives 0 and Failed 8, but completed and failed count as other
    // values and give 7. Completed with 54 more characters is 63 long and must not pass for
    // Completed by its first nine. The numbers printed in brackets are hiredis reply types, 4 for
    // nil and 6 for an error.
    run_cases(
        {
            {"Completed", holds(kStatusKey, "Completed"), 0, ""},
            {"completed", holds(kStatusKey, "completed"), 7, ""},
            {"Failed", holds(kStatusKey, "Failed"), 8,
             "[Platform Integrity] Redis InventoryData failed(Failed).\n"},
            {"failed", holds(kStatusKey, "failed"), 7, ""},
            {"empty", holds(kStatusKey, ""), 7, ""},
            {"Completed and more, 100 characters",
             holds(kStatusKey, "Completed" + std::string(91, 'x')), 7, ""},
            {"Completed then 54 more, cut at 63",
             holds(kStatusKey, "Completed" + std::string(54, 'x')), 7, ""},
            {"missing", nullptr, 5, "[Platform Integrity] Redis InventoryData Status NIL.(4)\n"},
            {"list", holds_list(kStatusKey), 6,
             "[Platform Integrity] Redis InventoryData Status error.(6)\n"},
        },
        QOR_PDK_CheckInventoryDataStatus);
}

TEST_F(StatusQueries, StoreDownGivesTwoWithTheConnectionMessage) {
    server().stop();
    const std::string message =
        "[Platform Integrity] Redis DB Connect Failed:No such file or directory\n";
    for (int (*query)() :
         {QOR_PDK_CheckInventoryInitializationStatus, QOR_PDK_CheckInventoryDataStatus}) {
        const auto run = captured(query);
        EXPECT_EQ(run.result, 2);
        EXPECT_EQ(run.out, message);
    }
}

// A peer that takes the connection and closes it when the command arrives:
// the query gets no reply at all.
TEST_F(StatusQueries, NoReplyGivesFourteen) {
    server().stop();
    testsupport::ClosingListener listener(root().socket());
    const auto init = captured(QOR_PDK_CheckInventoryInitializationStatus);
    EXPECT_EQ(init.result, 14);
    EXPECT_EQ(init.out, "");
    const auto data = captured(QOR_PDK_CheckInventoryDataStatus);
    EXPECT_EQ(data.result, 14);
    EXPECT_EQ(
        data.out,
        "[Platform Integrity] Redis InventoryData Status no reply:Server closed the connection\n");
}

// Replies of the kinds GET never gives, from a real server whose GET is
// another command under that name.
struct RenamedGet {
    const char *command;
    // The hiredis reply type of the command, which the data status query prints.
    int kind;
};

// GoogleTest finds this by argument-dependent lookup and shows the command name when it prints a
// parameter.
inline void PrintTo(const RenamedGet &renamed, std::ostream *out) {
    *out << renamed.command;
}

class StatusQueriesOtherReplyKinds : public StoreTest,
                                     public ::testing::WithParamInterface<RenamedGet> {
  protected:
    std::vector<std::string> server_args() const override {
        // GET must be moved away first, because Redis refuses to rename a command to a name still
        // in use. The queries' GET then reaches the other command.
        return {"--rename-command", "GET", "ORIGINAL_GET", "--rename-command",
                GetParam().command, "GET"};
    }
};

TEST_P(StatusQueriesOtherReplyKinds, GiveFourteen) {
    const auto data = captured(QOR_PDK_CheckInventoryDataStatus);
    EXPECT_EQ(data.result, 14);
    EXPECT_EQ(data.out, "[Platform Integrity] Redis Unspecified error.(" +
                            std::to_string(GetParam().kind) + ")\n");
    const auto init = captured(QOR_PDK_CheckInventoryInitializationStatus);
    EXPECT_EQ(init.result, 14);
    EXPECT_EQ(init.out, "");
}

// KEYS answers with an array, type 2; INCR with an integer, type 3, since a missing key counts
// from 0; TYPE with a status, type 5. The command name becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P(Kinds, StatusQueriesOtherReplyKinds,
                         ::testing::Values(RenamedGet{"KEYS", 2}, RenamedGet{"INCR", 3},
                                           RenamedGet{"TYPE", 5}),
                         [](const auto &info) { return std::string(info.param.command); });
