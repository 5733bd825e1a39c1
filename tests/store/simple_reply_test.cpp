// SPDX-License-Identifier: Apache-2.0
// Status and integer replies read in place: only lines every client version
// reads as such are taken, the rest is left to the client's reader, and a
// pipeline reads the same replies from a peer however its bytes arrive.
#include "store/simple_reply.h"

#include <gtest/gtest.h>
#include <hiredis/hiredis.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "store/batch.h"
#include "store/pipeline.h"

namespace store = ipmi_redis::store;
using store::detail::Simple;
using store::detail::take_simple;

namespace {

struct ReaderFree {
    void operator()(redisReader *reader) const { redisReaderFree(reader); }
};
using Reader = std::unique_ptr<redisReader, ReaderFree>;

Reader fed(const std::string &bytes) {
    Reader reader(redisReaderCreate());
    if (!bytes.empty()) redisReaderFeed(reader.get(), bytes.data(), bytes.size());
    return reader;
}

struct Row {
    const char *bytes;
    Simple first;
};

TEST(SimpleReply, TakesOnlyCompleteLinesEveryClientReadsAlike) {
    const std::string long_status = "+" + std::string(70, 'a') + "\r\n";
    const std::string long_partial = "+" + std::string(70, 'a');
    const Row rows[] = {
        {"+OK\r\n", Simple::kTaken},
        {"+\r\n", Simple::kTaken},
        {":0\r\n", Simple::kTaken},
        {":1\r\n", Simple::kTaken},
        {":-42\r\n", Simple::kTaken},
        {":999999999999999999\r\n", Simple::kTaken},
        {"", Simple::kMore},
        {"+", Simple::kMore},
        {"+OK", Simple::kMore},
        {"+OK\r", Simple::kMore},
        {":12", Simple::kMore},
        // Left to the client: other kinds, and lines it may read otherwise.
        {"-ERR wrong\r\n", Simple::kToClient},
        {"$2\r\nOK\r\n", Simple::kToClient},
        {"*1\r\n:1\r\n", Simple::kToClient},
        {"OK\r\n", Simple::kToClient},
        {"+O\rK\r\n", Simple::kToClient},
        {"+O\nK\r\n", Simple::kToClient},
        {":01\r\n", Simple::kToClient},
        {":-0\r\n", Simple::kToClient},
        {":-\r\n", Simple::kToClient},
        {":\r\n", Simple::kToClient},
        {":1x\r\n", Simple::kToClient},
        {":9999999999999999999\r\n", Simple::kToClient},
        {long_status.c_str(), Simple::kToClient},
        {long_partial.c_str(), Simple::kToClient},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.bytes);
        const Reader reader = fed(row.bytes);
        EXPECT_EQ(take_simple(reader.get()), row.first);
    }
}

TEST(SimpleReply, PlainAlsoTakesCompleteShortStrings) {
    const std::string longest = "$64\r\n" + std::string(64, 'a') + "\r\n";
    const std::string too_long = "$65\r\n" + std::string(65, 'a') + "\r\n";
    const Row rows[] = {
        {"$15\r\n1700000000000-0\r\n", Simple::kTaken},
        {"$0\r\n\r\n", Simple::kTaken},
        {longest.c_str(), Simple::kTaken},
        {"+OK\r\n", Simple::kTaken},
        {":1\r\n", Simple::kTaken},
        {"$", Simple::kMore},
        {"$15", Simple::kMore},
        {"$15\r\n1700", Simple::kMore},
        {"$3\r\n1-0\r", Simple::kMore},
        {too_long.c_str(), Simple::kToClient},
        {"$-1\r\n", Simple::kToClient},
        {"$03\r\n1-0\r\n", Simple::kToClient},
        {"$1000\r\n", Simple::kToClient},
        {"$3\n1-0\r\n", Simple::kToClient},
        {"$3\r\n1-00\r\n", Simple::kToClient},
        {"$\r\n", Simple::kToClient},
        {"-ERR no\r\n", Simple::kToClient},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.bytes);
        const Reader reader = fed(row.bytes);
        EXPECT_EQ(store::detail::take_plain(reader.get()), row.first);
        if (row.first == Simple::kTaken) {
            EXPECT_EQ(reader->len, 0u);
        }
    }
}

TEST(SimpleReply, ConsumesOneReplyAtATimeAndLeavesTheRestToTheClient) {
    const Reader reader = fed("+OK\r\n:3\r\n$3\r\nabc\r\n+OK\r\n");
    EXPECT_EQ(take_simple(reader.get()), Simple::kTaken);
    EXPECT_EQ(take_simple(reader.get()), Simple::kTaken);
    EXPECT_EQ(take_simple(reader.get()), Simple::kToClient);
    void *reply = nullptr;
    ASSERT_EQ(redisReaderGetReply(reader.get(), &reply), REDIS_OK);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(std::string(static_cast<redisReply *>(reply)->str), "abc");
    freeReplyObject(reply);
    EXPECT_EQ(take_simple(reader.get()), Simple::kTaken);
    // All consumed: the buffer is empty again, not kept growing.
    EXPECT_EQ(reader->len, 0u);
    EXPECT_EQ(take_simple(reader.get()), Simple::kMore);
}

TEST(SimpleReply, AReplyTheClientHasBegunStaysWithIt) {
    const Reader reader = fed("*2\r\n:1\r\n");
    void *reply = nullptr;
    ASSERT_EQ(redisReaderGetReply(reader.get(), &reply), REDIS_OK);
    EXPECT_EQ(reply, nullptr);  // the array's second element is still to come
    redisReaderFeed(reader.get(), ":2\r\n", 4);
    EXPECT_EQ(take_simple(reader.get()), Simple::kToClient);
    ASSERT_EQ(redisReaderGetReply(reader.get(), &reply), REDIS_OK);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(static_cast<redisReply *>(reply)->elements, 2u);
    freeReplyObject(reply);
}

// A peer on a socket pair answers a pipelined batch with the given bytes,
// `piece` bytes at a time; the batch tells which commands got a reply.
std::vector<bool> replied_over_socket(const std::string &answer, std::size_t piece) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return {};
    redisContext *context = redisConnectFd(fds[0]);
    std::thread peer([&] {
        for (std::size_t at = 0; at < answer.size(); at += piece) {
            const std::size_t n = std::min(piece, answer.size() - at);
            if (write(fds[1], answer.data() + at, n) != static_cast<ssize_t>(n)) break;
            if (piece < answer.size()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        shutdown(fds[1], SHUT_WR);
    });
    std::vector<bool> replied;
    {
        const store::PassScope pass(context);
        store::Batch batch(context);
        for (int i = 0; i < 6; ++i) batch.send("SET k%d v", i);
        for (std::size_t i = 0; i < batch.size(); ++i) replied.push_back(batch.replied(i));
    }
    peer.join();
    redisFree(context);
    close(fds[1]);
    return replied;
}

TEST(SimpleReply, APipelineReadsTheSameRepliesHoweverTheyArrive) {
    // Five replies of every kind, then the peer closes: the sixth got none.
    const std::string answer = "+OK\r\n:12\r\n-ERR refused\r\n$1\r\nv\r\n+QUEUED\r\n";
    const std::vector<bool> expected = {true, true, true, true, true, false};
    for (const std::size_t piece : {answer.size(), std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(replied_over_socket(answer, piece), expected);
    }
    // A malformed line ends the connection there, as the client's reader decides.
    EXPECT_EQ(replied_over_socket("+OK\r\n:1x\r\n+OK\r\n", 1),
              std::vector<bool>({true, false, false, false, false, false}));
}

}  // namespace
