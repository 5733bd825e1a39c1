// SPDX-License-Identifier: Apache-2.0
// The tool's store client sends a batch in one round trip: the replies come
// back in order, a missing key or one of another kind reads as nothing, and
// an error reply is told only once every reply of the batch is read, so the
// next command on the connection gets its own reply, not a late one of the
// batch.
#include "store/store_client.h"

#include <gtest/gtest.h>

#include "store_test.h"

namespace {

class StoreClientBatch : public testsupport::StoreTest {};

TEST_F(StoreClientBatch, RepliesComeInOrderAndAnErrorLeavesTheConnectionInStep) {
    server().set("a", "1");
    server().set("b", "2");
    ASSERT_TRUE(server().command({"HSET", "h", "f", "v"}));
    simtool::StoreClient store(root().socket());
    const std::vector<simtool::ReplyPtr> replies =
        store.pipeline({{"GET", "a"}, {"HGETALL", "h"}, {"GET", "none"}, {"GET", "b"}});
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(simtool::string_of(*replies[0]), "1");
    EXPECT_EQ(simtool::hash_of(*replies[1]), (std::map<std::string, std::string>{{"f", "v"}}));
    EXPECT_EQ(simtool::string_of(*replies[2]), std::nullopt);
    EXPECT_EQ(simtool::string_of(*replies[3]), "2");
    EXPECT_TRUE(store.pipeline({}).empty());

    // The refusal names the command that got it; the batch after it was
    // read whole, so the next command reads its own value.
    try {
        store.pipeline({{"GET", "a"}, {"GET", "h"}, {"SET", "c", "3"}, {"GET", "b"}});
        ADD_FAILURE() << "no refusal";
    } catch (const simtool::StoreReplyError &e) {
        EXPECT_NE(std::string(e.what()).find("store refused GET h: WRONGTYPE"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(server().get("c"), "3");
    EXPECT_EQ(store.get("a"), "1");
    EXPECT_EQ(store.get("b"), "2");
}

}  // namespace
