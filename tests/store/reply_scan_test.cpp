// SPDX-License-Identifier: Apache-2.0
// The scan of a reply's declarations must find the end of every reply the
// store can send exactly where the client finds it, however its bytes are
// split, and refuse a declaration just past each limit while taking one at
// the limit.
#include "store/reply_scan.h"

#include <gtest/gtest.h>
#include <hiredis/hiredis.h>

#include <string>

using ipmi_redis::store::detail::kMaxReplyBytes;
using ipmi_redis::store::detail::kMaxReplyElements;
using ipmi_redis::store::detail::kMaxReplyNesting;
using ipmi_redis::store::detail::ReplyScan;
using Verdict = ReplyScan::Verdict;

namespace {

// True when the client's own reader makes a whole reply of these bytes.
bool client_has_reply(const std::string &bytes) {
    redisReader *reader = redisReaderCreate();
    void *reply = nullptr;
    const bool fed = redisReaderFeed(reader, bytes.data(), bytes.size()) == REDIS_OK;
    const bool parsed = fed && redisReaderGetReply(reader, &reply) == REDIS_OK;
    const bool whole = parsed && reply != nullptr;
    if (reply != nullptr) freeReplyObject(reply);
    redisReaderFree(reader);
    return whole;
}

std::string repeated(const std::string &piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

TEST(ReplyScan, FindsTheEndOfEachReplyWhereTheClientDoesAtEverySplit) {
    const std::string replies[] = {
        "+OK\r\n",
        "-ERR unknown command 'x'\r\n",
        ":12345\r\n",
        "$-1\r\n",
        "*-1\r\n",
        "*0\r\n",
        "$0\r\n\r\n",
        "$5\r\na\r\nbc\r\n",  // a line end inside a string is no line end
        "$3\r\n\r\r\r\r\n",
        "*3\r\n$3\r\nfoo\r\n:1\r\n$-1\r\n",
        "*2\r\n*2\r\n$1\r\na\r\n*0\r\n+x\r\n",                  // EXEC-like: nested and empty
        "*2\r\n$1\r\n0\r\n*2\r\n$4\r\nkey1\r\n$4\r\nkey2\r\n",  // a SCAN page
        repeated("*1\r\n", kMaxReplyNesting) + ":1\r\n",
    };
    const std::string next = "+NEXT\r\n";
    for (const std::string &reply : replies) {
        SCOPED_TRACE(reply);
        // One scan fed ever longer prefixes, as bytes arrive.
        ReplyScan scan;
        for (std::size_t size = 0; size <= reply.size(); ++size) {
            const Verdict verdict = scan.scan(reply.data(), size);
            ASSERT_NE(verdict, Verdict::kRefused) << size << ": " << scan.refusal();
            const bool whole = verdict == Verdict::kComplete;
            ASSERT_EQ(whole, size == reply.size()) << size;
            ASSERT_EQ(whole, client_has_reply(reply.substr(0, size))) << size;
        }
        // The next reply's bytes already there change nothing.
        const std::string both = reply + next;
        for (std::size_t size = 0; size <= both.size(); ++size) {
            ReplyScan fresh;
            EXPECT_EQ(fresh.scan(both.data(), size) == Verdict::kComplete, size >= reply.size())
                << size;
        }
    }
}

TEST(ReplyScan, RefusesADeclarationJustPastEachLimit) {
    const std::string max_elements = std::to_string(kMaxReplyElements);
    const std::string over_elements = std::to_string(kMaxReplyElements + 1);
    // The largest string the byte limit leaves room for, after its length
    // line ("$", eight digits, line end) and with its own line end.
    const long long string_room = kMaxReplyBytes - 11 - 2;
    struct Row {
        std::string reply;
        bool refused;
    };
    const Row rows[] = {
        {"*" + max_elements + "\r\n", false},
        {"*" + over_elements + "\r\n", true},
        {"*2147483647\r\n:1\r\n", true},
        {"*2\r\n*" + std::to_string(kMaxReplyElements - 2) + "\r\n", false},
        {"*2\r\n*" + std::to_string(kMaxReplyElements - 1) + "\r\n", true},
        {"%" + std::to_string(kMaxReplyElements / 2 + 1) + "\r\n", true},  // a map counts pairs
        {repeated("*1\r\n", kMaxReplyNesting), false},
        {repeated("*1\r\n", kMaxReplyNesting + 1), true},
        {"$" + std::to_string(string_room) + "\r\nab", false},
        {"$" + std::to_string(string_room + 1) + "\r\nab", true},
        {"$2147483647\r\nab", true},
        {"$-2\r\n", true},
        {"*12x\r\n", true},  // the older client would read 12 and build it
        {"$" + std::string(30, '1'), true},
        {"+" + std::string(1000, 's'), false},  // a long status is the deadline's
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reply.substr(0, 40));
        ReplyScan scan;
        const Verdict verdict = scan.scan(row.reply.data(), row.reply.size());
        EXPECT_EQ(verdict == Verdict::kRefused, row.refused) << scan.refusal();
        if (row.refused) {
            EXPECT_EQ(std::string(scan.refusal()).rfind("Protocol error", 0), 0u) << scan.refusal();
        }
    }
}
