// SPDX-License-Identifier: Apache-2.0
// Commands whose replies go to a watcher when the pipeline reads them:
// nothing waits when they are sent, each reply reaches its watcher with its
// token, in order, among the replies of the other commands, and a command
// whose reply never came is answered with none. A watcher that takes plain
// replies gets short strings without a reply object, and everything else as
// before; a command laid out from its words sends the client's bytes.
#include <gtest/gtest.h>
#include <hiredis/hiredis.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "client_wire.h"
#include "store/batch.h"
#include "store/command.h"
#include "store/pipeline.h"
#include "store/word_layout.h"

namespace store = ipmi_redis::store;

namespace {

struct Seen {
    uint64_t token;
    std::string reply;  // "none", or the reply's kind and text
};

class Recorder final : public store::detail::ReplyWatcher {
  public:
    void replied(uint64_t token, redisReply *reply) noexcept override {
        const store::Reply owned(reply);
        std::string text = "none";
        if (reply != nullptr) {
            text = reply->type == REDIS_REPLY_STRING  ? "string "
                   : reply->type == REDIS_REPLY_ERROR ? "error "
                                                      : "other ";
            if (reply->str != nullptr) text += std::string(reply->str, reply->len);
        }
        seen.push_back({token, text});
    }
    std::vector<Seen> seen;
};

class PlainRecorder final : public store::detail::ReplyWatcher {
  public:
    void replied(uint64_t token, redisReply *reply) noexcept override {
        inner.replied(token, reply);
    }
    bool takes_plain() const noexcept override { return true; }
    void replied_plain(uint64_t token) noexcept override { inner.seen.push_back({token, "plain"}); }
    Recorder inner;
};

// A peer on a socket pair holding `answer` for the client to read.
struct Peer {
    explicit Peer(const std::string &answer) {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
        context = redisConnectFd(fds[0]);
        if (write(fds[1], answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()))
            std::abort();
        shutdown(fds[1], SHUT_WR);
    }
    ~Peer() {
        redisFree(context);
        close(fds[1]);
    }
    int fds[2];
    redisContext *context;
};

TEST(WatchedReply, EachReplyReachesItsWatcherWhenThePipelineReadsIt) {
    // SET, watched, SET, watched, watched: the third watched gets no reply.
    Peer peer("+OK\r\n$3\r\n1-0\r\n:1\r\n-ERR equal or smaller\r\n");
    Recorder recorder;
    {
        const store::PassScope pass(peer.context);
        ASSERT_TRUE(store::pipelined(peer.context));
        store::send(peer.context, "SET a %d", 1);
        ASSERT_TRUE(store::send_watched(peer.context, recorder, 7, "XADD s %s f v", "1-0"));
        store::send(peer.context, "SADD b %d", 2);
        ASSERT_TRUE(store::send_watched(peer.context, recorder, 8, "XADD s %s f v", "1-0"));
        ASSERT_TRUE(store::send_watched(peer.context, recorder, 9, "XADD s %s f v", "2-0"));
        // Sent, not waited for.
        EXPECT_TRUE(recorder.seen.empty());
        EXPECT_EQ(store::pending(peer.context), 5);
    }
    ASSERT_EQ(recorder.seen.size(), 3u);
    EXPECT_EQ(recorder.seen[0].token, 7u);
    EXPECT_EQ(recorder.seen[0].reply, "string 1-0");
    EXPECT_EQ(recorder.seen[1].token, 8u);
    EXPECT_EQ(recorder.seen[1].reply, "error ERR equal or smaller");
    EXPECT_EQ(recorder.seen[2].token, 9u);
    EXPECT_EQ(recorder.seen[2].reply, "none");
}

TEST(WatchedReply, AWatcherTakingPlainRepliesGetsShortStringsInPlaceAndTheRestAsBefore) {
    const std::string long_string = "$70\r\n" + std::string(70, 'x') + "\r\n";
    // Short strings, a status and an integer are plain; an error, a long
    // string, a nil and an array are built; the last watched gets none.
    Peer peer("$15\r\n1700000000000-0\r\n+OK\r\n:3\r\n$0\r\n\r\n-ERR equal or smaller\r\n" +
              long_string + "$-1\r\n*1\r\n:1\r\n$2\r\n1-");
    PlainRecorder recorder;
    {
        const store::PassScope pass(peer.context);
        for (uint64_t token = 1; token <= 9; ++token)
            ASSERT_TRUE(store::send_watched(peer.context, recorder, token, "XADD s %s f v", "1-0"));
    }
    const std::vector<std::string> expected = {"plain",
                                               "plain",
                                               "plain",
                                               "plain",
                                               "error ERR equal or smaller",
                                               "string " + std::string(70, 'x'),
                                               "other ",
                                               "other ",
                                               "none"};
    ASSERT_EQ(recorder.inner.seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(recorder.inner.seen[i].token, i + 1);
        EXPECT_EQ(recorder.inner.seen[i].reply, expected[i]) << i;
    }
}

TEST(WatchedReply, ACommandLaidOutFromItsWordsSendsTheClientsBytes) {
    static constexpr char kFormat[] = "  XADD %s MAXLEN ~ %s %s Time   %s Name %s  ";
    constexpr store::WordLayout kLayout(kFormat);
    static_assert(kLayout.usable() && kLayout.values() == 5);
    static_assert(!store::WordLayout("SET k %d").usable());
    static_assert(!store::WordLayout("SET k:%s v").usable());
    static_assert(!store::WordLayout("").usable());
    const std::string long_value(3000, 'v');  // beyond the stack's room
    const std::vector<std::vector<const char *>> rows = {
        {"PLATFORM:IpmiRedis:Events", "1000", "1-1", "2026-01-31T12:34:56.789Z", "Temp 1"},
        {"key with blanks", "", "", "100% \"quoted\"\r\n", ""},
        {"k", "1", "2-0", long_value.c_str(), "x"},
    };
    for (const auto &row : rows) {
        Peer peer("$3\r\n1-0\r\n");
        Recorder recorder;
        std::string bytes;
        {
            const store::PassScope pass(peer.context);
            const std::string_view values[] = {row[0], row[1], row[2], row[3], row[4]};
            ASSERT_TRUE(store::send_watched(peer.context, recorder, 1, kLayout, values, 5));
            EXPECT_FALSE(store::send_watched(peer.context, recorder, 2, kLayout, values, 4));
            bytes.assign(peer.context->obuf, sdslen(peer.context->obuf));
        }
        EXPECT_EQ(bytes, testsupport::client_wire(kFormat, row[0], row[1], row[2], row[3], row[4]));
        ASSERT_EQ(recorder.seen.size(), 1u);
        EXPECT_EQ(recorder.seen[0].reply, "string 1-0");
    }
}

TEST(WatchedReply, ABatchCollectingMeanwhileKeepsItsOwnReplies) {
    Peer peer("$3\r\n1-0\r\n+OK\r\n-ERR no\r\n");
    Recorder recorder;
    bool first = false;
    bool second = false;
    {
        const store::PassScope pass(peer.context);
        ASSERT_TRUE(store::send_watched(peer.context, recorder, 1, "XADD s %s f v", "1-0"));
        store::Batch batch(peer.context);
        batch.send("SET a %d", 1);
        batch.send("SET b %d", 2);
        first = batch.replied(0);
        second = batch.replied(1);
    }
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);  // an error reply is a reply
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0].reply, "string 1-0");
}

TEST(WatchedReply, WithoutAPipelineNothingIsSent) {
    Peer peer("");
    Recorder recorder;
    EXPECT_FALSE(store::pipelined(peer.context));
    EXPECT_FALSE(store::send_watched(peer.context, recorder, 1, "XADD s %s f v", "1-0"));
    setenv("IPMI_REDIS_PIPELINE", "0", 1);
    {
        const store::PassScope pass(peer.context);
        EXPECT_FALSE(store::pipelined(peer.context));
        EXPECT_FALSE(store::send_watched(peer.context, recorder, 1, "XADD s %s f v", "1-0"));
    }
    unsetenv("IPMI_REDIS_PIPELINE");
    EXPECT_EQ(sdslen(peer.context->obuf), 0u);
    EXPECT_TRUE(recorder.seen.empty());
}

}  // namespace
