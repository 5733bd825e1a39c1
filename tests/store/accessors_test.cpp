// SPDX-License-Identifier: Apache-2.0
// The four accessors other host modules call, against a real store: what
// reaches the store, what they give back, how they fail, and that callers'
// '%' characters never act as client conversions.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ipmi_redis.h"
#include "sim_host.h"
#include "store_test.h"

using testsupport::Monitor;
using testsupport::StoreTest;

namespace {

// Calls each accessor directly and checks three sides of it: the return value, the keys or
// commands that reach the store, and the lines logged through the simulated host. Failures are
// produced in two ways, by stopping the server so that no connection opens, and by putting a peer
// on its socket that accepts and hangs up. The last test runs the accessors from several threads
// while another client is blocked in the store. The text here is the trace line that
// CheckUserExistInRedfish logs on each call, even when the store is down.
constexpr const char *kTrace = "\t !Fetching Account with UserName from RedisDB=----- \n";

// Copies the matching lines in logged order. Lines stay until sim::clear_logs(), so a test that
// counts errors clears them before the call it examines.
std::vector<sim::LogLine> logs_at(int level) {
    std::vector<sim::LogLine> out;
    for (const sim::LogLine &line : sim::logs()) {
        if (line.level == level) out.push_back(line);
    }
    return out;
}

// A peer on the store socket that accepts and at once hangs up, so every
// command on a connection that opened fine gets no reply at all.
class HangUpPeer {
  public:
    // The store must be stopped first, as this takes over its socket path. The thread starts last,
    // when the socket is already listening.
    explicit HangUpPeer(const std::string &path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the array holds; the zeroed struct supplies the
        // terminator.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // bind fails if a file already exists at the path, so one left by the server is removed.
        unlink(path.c_str());
        if (bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            listen(fd_, 8) != 0) {
            // A non-fatal failure, since googletest's fatal assertions cannot be used in a
            // constructor.
            ADD_FAILURE() << "cannot listen on " << path;
        }
        acceptor_ = std::thread([this] {
            for (;;) {
                const int client = accept(fd_, nullptr, nullptr);
                if (client < 0) return;
                close(client);
            }
        });
    }
    ~HangUpPeer() {
        // Shutting the socket down wakes the blocked accept, which then fails and ends the thread.
        // Closing waits until after the join, so the thread never uses a descriptor that has been
        // closed or reused.
        shutdown(fd_, SHUT_RDWR);
        acceptor_.join();
        close(fd_);
    }

  private:
    int fd_ = -1;
    std::thread acceptor_;
};

}  // namespace

class Accessors : public StoreTest {};

// ---- SetredisConnectonipmi ---------------------------------------------------

TEST_F(Accessors, SetSendsIntegerForIntTypeAndTextOtherwise) {
    struct Case {
        const char *format, *value, *type, *key, *stored;
    };
    // The type selects the conversion, and its case matters: "int" goes with %d, while "INT"
    // counts as text and needs %s. As an integer, "  -17abc" is stored as -17 and "abc" as 0; as
    // text, " 42 x " keeps its blanks. The value "two words" in mid-key stays inside one argument,
    // giving the key "acc:two words:Model".
    for (const Case c :
         {Case{"SET acc:int %d", "42", "int", "acc:int", "42"},
          Case{"SET acc:parsed %d", "  -17abc", "int", "acc:parsed", "-17"},
          Case{"SET acc:nodigits %d", "abc", "int", "acc:nodigits", "0"},
          Case{"SET acc:caps %s", "42", "INT", "acc:caps", "42"},
          Case{"SET acc:text %s", " 42 x ", "string", "acc:text", " 42 x "},
          Case{"SET acc:%s:Model Foo", "two words", "string", "acc:two words:Model", "Foo"},
          Case{"  SET   acc:blanks   %s  ", "v", "", "acc:blanks", "v"}}) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(SetredisConnectonipmi(c.format, c.value, c.type), 0);
        EXPECT_EQ(server().get(c.key), c.stored);
    }
}

TEST_F(Accessors, SetKeepsPercentInValuesAndTurnsDoublePercentIntoOne) {
    // The value is inserted as data, so its percent signs arrive unchanged. Just the format is
    // interpreted, where %% stands for one percent sign.
    EXPECT_EQ(SetredisConnectonipmi("SET acc:value %s", "%s%n%d", "string"), 0);
    EXPECT_EQ(server().get("acc:value"), "%s%n%d");
    EXPECT_EQ(SetredisConnectonipmi("SET acc:100%% %d", "5", "int"), 0);
    EXPECT_EQ(server().get("acc:100%"), "5");
}

TEST_F(Accessors, SetRefusesEveryOtherFormatWithoutSendingAnything) {
    struct Case {
        const char *format, *type, *expected;
    };
    // Watches over all the calls below, including the two with null arguments, so that the final
    // check proves nothing was sent.
    Monitor monitor(server());
    // Refused are no conversion, two, the wrong one for the type, a lone trailing %, a width as in
    // %5d, and any other conversion such as %n. The message names the conversion that the type
    // calls for.
    for (const Case c : {Case{"SET acc:k v", "string", "%s"}, Case{"SET %s %s", "string", "%s"},
                         Case{"SET acc:k %d", "string", "%s"}, Case{"SET acc:k %s", "int", "%d"},
                         Case{"SET acc:k %s %", "string", "%s"}, Case{"SET acc:k %5d", "int", "%d"},
                         Case{"SET acc:k %n%s", "string", "%s"}, Case{"", "int", "%d"}}) {
        SCOPED_TRACE(c.format);
        sim::clear_logs();
        EXPECT_EQ(SetredisConnectonipmi(c.format, "1", c.type), 1);
        const auto errors = logs_at(130);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].text,
                  std::string("[ipmi_redis:611]!!-- Command format refused: exactly one ") +
                      c.expected + " expected --!!");
    }
    EXPECT_EQ(SetredisConnectonipmi(nullptr, "1", "int"), 1);
    // Drops whatever the null format logged, so that the single error counted below belongs to the
    // missing value.
    sim::clear_logs();
    EXPECT_EQ(SetredisConnectonipmi("SET acc:k %s", nullptr, "string"), 1);
    const auto errors = logs_at(130);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "[ipmi_redis:612]!!-- Command value missing --!!");
    EXPECT_TRUE(monitor.stop().empty());
}

TEST_F(Accessors, SetCountsACommandTheStoreRejectsAsSent) {
    // Success means that the command was sent. An unknown command and a SET without a value both
    // draw an error reply, yet the result is 0.
    EXPECT_EQ(SetredisConnectonipmi("NOSUCHCOMMAND %s", "x", "string"), 0);
    EXPECT_EQ(SetredisConnectonipmi("SET %s", "only-a-key", "string"), 0);
}

// ---- GetredisConnectonipmi ---------------------------------------------------

TEST_F(Accessors, GetReadsTheReplyTextAsDecimal) {
    server().set("acc:mixed", "17abc");
    server().set("acc:one", "1");
    server().set("acc:negative", "  -12");
    server().set("acc:word", "abc");
    // A hash under this key makes GET answer with an error. Its text does not begin with a number
    // and so reads as 0.
    server().command({"HSET", "acc:hash", "f", "v"});
    struct Case {
        const char *command;
        int result;
    };
    for (const Case c :
         {Case{"GET acc:mixed", 17}, Case{"GET acc:missing", 0}, Case{"GET acc:one", 1},
          Case{"GET acc:negative", -12}, Case{"GET acc:word", 0}, Case{"   GET    acc:mixed  ", 17},
          Case{"GET acc:hash", 0} /* error text */,
          Case{"INCR acc:counter", 0} /* integer reply: no text */}) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(GetredisConnectonipmi(c.command), c.result);
    }
}

TEST_F(Accessors, GetTakesPercentLiterally) {
    server().set("%s%n", "42");
    server().set("acc:%d%%", "7");
    // The command is not a format here: both characters of %% reach the store, unlike in
    // SetredisConnectonipmi, where they become one.
    EXPECT_EQ(GetredisConnectonipmi("GET %s%n"), 42);
    EXPECT_EQ(GetredisConnectonipmi("GET acc:%d%%"), 7);
}

TEST_F(Accessors, GetWithoutWordsSendsNothingAndGivesZero) {
    Monitor monitor(server());
    EXPECT_EQ(GetredisConnectonipmi(""), 0);
    EXPECT_EQ(GetredisConnectonipmi("    "), 0);
    // No text at all is refused with the result of a failed call.
    EXPECT_EQ(GetredisConnectonipmi(nullptr), 1);
    EXPECT_TRUE(monitor.stop().empty());
}

// ---- CheckUserExistInRedfish -------------------------------------------------

TEST_F(Accessors, CheckTellsExistingMissingAndErrorReplies) {
    server().set("Redfish:AccountService:Accounts:admin:MemberId", "1");
    server().set("Redfish:AccountService:Accounts:with blank %s:MemberId", "2");
    // GET on a hash is an error reply, which has to give -1 and not be mistaken for a missing
    // user, 0.
    server().command({"HSET", "Redfish:AccountService:Accounts:hashed:MemberId", "f", "v"});
    struct Case {
        const char *user;
        int result;
    };
    // The user name with a blank and %s must end up in the key as one literal argument to be
    // found.
    for (const Case c :
         {Case{"admin", 1}, Case{"nobody", 0}, Case{"with blank %s", 1}, Case{"hashed", -1}}) {
        SCOPED_TRACE(c.user);
        // Cleared for each user, so that exactly one trace line per call is required, whatever the
        // outcome.
        sim::clear_logs();
        EXPECT_EQ(CheckUserExistInRedfish(c.user), c.result);
        const auto lines = sim::logs();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 134);
        EXPECT_FALSE(lines[0].runtime);
        EXPECT_EQ(lines[0].text, kTrace);
    }
}

// ---- Store down and broken connections ---------------------------------------

TEST_F(Accessors, StoreDownGivesTheFailureResultsWithOnlyTheTraceLine) {
    server().stop();
    EXPECT_EQ(SetredisConnectonipmi("SET acc:k %s", "v", "string"), 1);
    // Failure is 1 for the two command accessors but -1 for the user check, where 1 means that the
    // user exists.
    EXPECT_EQ(GetredisConnectonipmi("GET acc:k"), 1);
    EXPECT_EQ(CheckUserExistInRedfish("admin"), -1);
    const auto lines = sim::logs();
    ASSERT_EQ(lines.size(), 1u);  // the connection reported an error: no 665 line
    EXPECT_EQ(lines[0].level, 134);
    EXPECT_EQ(lines[0].text, kTrace);
}

TEST_F(Accessors, NoReplyAtAllGivesTheFailureResults) {
    server().stop();
    // Connecting succeeds here, unlike with a stopped store, so the failure appears when the reply
    // is read.
    HangUpPeer peer(root().socket());
    EXPECT_EQ(GetredisConnectonipmi("GET acc:k"), 1);
    EXPECT_EQ(CheckUserExistInRedfish("admin"), -1);
    EXPECT_EQ(SetredisConnectonipmi("SET acc:k %s", "v", "string"), 0);  // reply never looked at
}

// ---- replaceSpacesWithUnderscores --------------------------------------------

TEST(ReplaceSpacesWithUnderscores, ChangesOnlyBlanksInPlace) {
    struct Case {
        const char *in, *out;
    };
    for (const Case c :
         {Case{"CPU 0 Temp", "CPU_0_Temp"}, Case{"NoBlanks", "NoBlanks"},
          Case{" lead  trail ", "_lead__trail_"}, Case{"tab\there", "tab\there"}, Case{"", ""}}) {
        SCOPED_TRACE(c.in);
        // The function edits its argument in place, so each literal is copied into a writable
        // string first.
        std::string text = c.in;
        // The result is null even on success; callers find the changed text in their own buffer.
        EXPECT_EQ(replaceSpacesWithUnderscores(text.data()), nullptr);
        EXPECT_EQ(text, c.out);
    }
    EXPECT_EQ(replaceSpacesWithUnderscores(nullptr), nullptr);
}

// ---- Concurrency -------------------------------------------------------------

TEST_F(Accessors, CallersOnSeveralThreadsEachGetTheirOwnConnection) {
    // One client sits blocked in the store; the accessors must not wait on it.
    testsupport::Client busy = server().connect();
    // Runs on a connection and thread of its own, because BLPOP holds both until an element
    // arrives or 30 seconds pass.
    std::thread blocked([&] {
        testsupport::ReplyPtr(
            static_cast<redisReply *>(redisCommand(busy.get(), "BLPOP acc:busy 30")));
    });
    // Waits until the store reports the blocked client, so that the callers really run alongside
    // it. The deadline keeps a failed block from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        testsupport::ReplyPtr info = server().command({"INFO", "clients"});
        if (info && info->str != nullptr && std::strstr(info->str, "blocked_clients:1") != nullptr)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    server().set("Redfish:AccountService:Accounts:admin:MemberId", "1");

    constexpr int kThreads = 4;
    constexpr int kRounds = 20;
    std::atomic<int> failures{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([t, &failures] {
            // Each thread has its own key, for example "SET acc:thread:0 %d", so a different value
            // read back cannot come from another thread's write.
            const std::string format = "SET acc:thread:" + std::to_string(t) + " %d";
            const std::string get = "GET acc:thread:" + std::to_string(t);
            // Rounds run from 2 to 21. This keeps the values clear of 0 and 1, which
            // GetredisConnectonipmi also gives for a missing key and for a failed call.
            for (int round = 2; round < kRounds + 2; ++round) {
                if (SetredisConnectonipmi(format.c_str(), std::to_string(round).c_str(), "int") !=
                        0 ||
                    GetredisConnectonipmi(get.c_str()) != round ||
                    CheckUserExistInRedfish("admin") != 1 ||
                    CheckUserExistInRedfish("nobody") != 0) {
                    // The threads just count, in an atomic, and the main thread asserts after
                    // joining them. The chain of || stops at the first mismatch, so a round adds
                    // at most one.
                    ++failures;
                }
            }
        });
    }
    for (std::thread &caller : callers) caller.join();
    // Pushed after the callers have finished, so they had to complete while the client was still
    // waiting. It also releases BLPOP, without which the join below would last until the timeout.
    server().command({"LPUSH", "acc:busy", "done"});
    blocked.join();
    EXPECT_EQ(failures.load(), 0);
}
