// SPDX-License-Identifier: Apache-2.0
// Pipelined store commands: what reaches the store, in which order, and when.
#include "store/pipeline.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ipmi_redis.h"
#include "population.h"
#include "store/batch.h"
#include "store/command.h"
#include "store_test.h"

namespace store = ipmi_redis::store;
using testsupport::Monitor;
using testsupport::StoreTest;

namespace {

// Runs the pipelined send, query, batch and scope calls against a live test server and checks
// which commands arrived, in what order and at what moment. A test sends on its own client
// connection and looks at the store through the server helper's separate access, so a command
// still sitting in the client's buffer shows up as a missing key. The pending count tells how many
// replies the client connection still owes. The order is taken from a Monitor, which has to be
// started before the sends it should record. An environment variable switches pipelining off, so
// the fixture clears it around the tests.
class Pipeline : public StoreTest {
  protected:
    void SetUp() override {
        // Cleared before anything connects: a value of 0 inherited from the caller's shell would
        // make sends wait for their replies, and the pending counts expected below would be 0.
        unsetenv("IPMI_REDIS_PIPELINE");
        StoreTest::SetUp();
        std::snprintf(env_chassis_name, sizeof env_chassis_name, "Self");
        std::snprintf(env_systems_name, sizeof env_systems_name, "Self");
    }
    void TearDown() override {
        // Some tests set the variable and do not restore it, so without this the setting would
        // carry over into the next test of the same process.
        unsetenv("IPMI_REDIS_PIPELINE");
        StoreTest::TearDown();
    }

    // The commands MONITOR saw, without the test's own reads.
    static std::vector<std::string> writes(const std::vector<testsupport::SeenCommand> &seen) {
        std::vector<std::string> out;
        for (const std::string &command : testsupport::joined_commands(seen)) {
            // rfind with position 0 is a prefix test. MONITOR reports the commands of every
            // connection, so the helper's exists() and get() checks would otherwise sit among the
            // writes. The blank in the pattern ends the command name, so a GETRANGE, for instance,
            // would be kept.
            if (command.rfind("EXISTS ", 0) != 0 && command.rfind("GET ", 0) != 0)
                out.push_back(command);
        }
        return out;
    }

    // Every key of the store with its value, whatever its type.
    std::map<std::string, std::string> contents() {
        std::map<std::string, std::string> out;
        for (const std::string &key : server().keys("*")) {
            // DUMP serialises a string, hash or list alike, so one comparison covers them all. The
            // payload is binary and may hold zero bytes, hence the copy by length. A key that
            // gives no payload is recorded as "?" and still counts as present. Expiry times are
            // not part of a dump.
            testsupport::ReplyPtr dump = server().command({"DUMP", key});
            out[key] = dump && dump->str != nullptr ? std::string(dump->str, dump->len) : "?";
        }
        return out;
    }
};

// The two commands give different results in the other order: SET then APPEND leaves "12", while
// APPEND then SET would leave "1".
TEST_F(Pipeline, SendsInsideAScopeReachTheStoreAtItsEndInOrder) {
    testsupport::Client c = server().connect();
    Monitor monitor(server());
    {
        store::PassScope scope(c.get());
        EXPECT_TRUE(store::send(c.get(), "SET %s %s", "a", "1"));
        EXPECT_TRUE(store::send(c.get(), "APPEND %s %s", "a", "2"));
        EXPECT_EQ(store::pending(c.get()), 2);
        EXPECT_FALSE(server().exists("a"));  // still in the client's buffer
    }
    // The inner block has ended, so the scope's destructor has already written the commands and
    // read both replies; no drain is called here.
    EXPECT_EQ(store::pending(c.get()), 0);
    EXPECT_EQ(server().get("a"), "12");
    EXPECT_EQ(writes(monitor.stop()), (std::vector<std::string>{"SET a 1", "APPEND a 2"}));
}

// The counter shows that nothing is skipped: SET gives 1, INCR 2, and GET must read 2. The next
// INCR gives 3 and the one sent through query_argv returns 4. Replies arrive in command order, so
// a query has to take in the earlier ones before its own, which leaves nothing pending.
TEST_F(Pipeline, AQuerySeesEverySendBeforeIt) {
    testsupport::Client c = server().connect();
    store::PassScope scope(c.get());
    store::send(c.get(), "SET %s %d", "n", 1);
    store::send(c.get(), "INCR %s", "n");
    store::Reply reply = store::query(c.get(), "GET %s", "n");
    EXPECT_EQ(store::text(reply.get()), "2");
    EXPECT_EQ(store::pending(c.get()), 0);
    const char *argv[] = {"INCR", "n"};
    store::send(c.get(), "INCR %s", "n");
    store::Reply counted = store::query_argv(c.get(), 2, argv, nullptr);
    // Asserted rather than expected, because the next line dereferences the reply and would crash
    // on a null one.
    ASSERT_TRUE(store::is_kind(counted.get(), store::Kind::kInteger));
    EXPECT_EQ(counted->integer, 4);
}

TEST_F(Pipeline, SendOutsideAnyScopeWaitsForItsReply) {
    testsupport::Client c = server().connect();
    EXPECT_TRUE(store::send(c.get(), "SET %s %s", "a", "1"));
    // Nothing is drained in between: with no scope open, the value must be in the store by the
    // time send returns.
    EXPECT_EQ(server().get("a"), "1");
}

TEST_F(Pipeline, GetredisConnectonFinishesItsCommandsUnlessAPassScopeIsOpen) {
    testsupport::Client c = server().connect();
    GetredisConnecton(c.get(), nullptr, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(server().get("PLATFORM:MAX_PWM_OUTPUTS"), "16");
    // Removes the keys the first call wrote; otherwise the check inside the scope that the key
    // does not exist yet would fail.
    server().flushall();

    Monitor monitor(server());
    {
        store::PassScope pass(c.get());
        for (int i = 0; i < 3; ++i)
            GetredisConnecton(c.get(), nullptr, 0, nullptr, nullptr, nullptr);
        // One call sends two SET commands, so three calls leave 3 * 2 = 6 replies owed while the
        // scope is open.
        EXPECT_EQ(store::pending(c.get()), 6);
        EXPECT_FALSE(server().exists("PLATFORM:MAX_PWM_OUTPUTS"));
    }
    EXPECT_EQ(server().get("PLATFORM:MAX_PWM_OUTPUTS"), "16");
    const std::vector<std::string> seen = writes(monitor.stop());
    // The loop below reads entries in pairs, i and i + 1, so the size must be certain before it
    // runs.
    ASSERT_EQ(seen.size(), 6u);
    for (std::size_t i = 0; i < seen.size(); i += 2) {
        EXPECT_EQ(seen[i], "SET PLATFORM:PRJ_MAX_FAN_PWM_OUTPUTS 2");
        EXPECT_EQ(seen[i + 1], "SET PLATFORM:MAX_PWM_OUTPUTS 16");
    }
}

TEST_F(Pipeline, SwitchedOffEverySendWaitsForItsReply) {
    // Set before the scope and the batch are created. Both are still used as usual, but a send
    // must then complete by itself: nothing pending, the key readable at once and the batch's
    // reply already in.
    setenv("IPMI_REDIS_PIPELINE", "0", 1);
    testsupport::Client c = server().connect();
    store::PassScope pass(c.get());
    store::send(c.get(), "SET %s %s", "a", "1");
    EXPECT_EQ(store::pending(c.get()), 0);
    EXPECT_EQ(server().get("a"), "1");
    store::Batch batch(c.get());
    batch.send("SET %s %s", "b", "2");
    EXPECT_TRUE(batch.replied(0));
}

TEST_F(Pipeline, ManyPendingCommandsAreDrainedBeforeTheBufferGrowsPastTheLimit) {
    testsupport::Client c = server().connect();
    store::PassScope pass(c.get());
    // The limit is crossed once. The first kMaxPending commands are sent and their replies read
    // together, and the last 10 stay in the buffer. So the list is kMaxPending long until the
    // explicit drain adds the other 10.
    for (int i = 0; i < store::kMaxPending + 10; ++i)
        store::send(c.get(), "RPUSH %s %d", "list", i);
    EXPECT_EQ(store::pending(c.get()), 10);
    testsupport::ReplyPtr length = server().command({"LLEN", "list"});
    ASSERT_TRUE(length);
    EXPECT_EQ(length->integer, store::kMaxPending);
    EXPECT_TRUE(store::drain(c.get()));
    EXPECT_EQ(server().command({"LLEN", "list"})->integer, store::kMaxPending + 10);
}

TEST_F(Pipeline, ALargeOutputBufferIsWrittenOutBeforeTheRepliesAreRead) {
    testsupport::Client c = server().connect();
    store::PassScope pass(c.get());
    // The value alone is kFlushBytes long, so with the key and the protocol around it a single
    // command passes the limit.
    const std::string value(store::kFlushBytes, 'v');
    EXPECT_TRUE(store::send(c.get(), "SET %s %s", "big", value.c_str()));
    // Written out but not answered for: the reply is still owed, so the command goes on counting
    // as pending.
    EXPECT_EQ(store::pending(c.get()), 1);
    // The store takes the command while its reply is still unread.
    for (int i = 0; i < 200 && !server().exists("big"); ++i) usleep(10000);
    EXPECT_EQ(server().get("big"), value);

    server().stop();
    // The large value matters here too: it makes send write at once, so the lost connection shows
    // in send's own result and not just at the drain.
    EXPECT_FALSE(store::send(c.get(), "SET %s %s", "lost", value.c_str()));
    EXPECT_FALSE(store::drain(c.get()));
}

// Six contexts have a scope open at the same time. Only the final contents are checked, not the
// pending counts, so a context may be pipelined or served command by command as long as its SET
// arrives.
TEST_F(Pipeline, ContextsBeyondTheTableStillGetEveryCommand) {
    std::vector<testsupport::Client> clients;
    std::vector<std::unique_ptr<store::PassScope>> scopes;
    for (int i = 0; i < 6; ++i) {
        clients.push_back(server().connect());
        scopes.push_back(std::make_unique<store::PassScope>(clients.back().get()));
        EXPECT_TRUE(store::send(clients.back().get(), "SET k%d %d", i, i));
    }
    // The scopes work on the clients' contexts when they end, so they have to go while the clients
    // still exist.
    scopes.clear();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(server().get("k" + std::to_string(i)), std::to_string(i));
}

TEST_F(Pipeline, BatchTellsPerCommandWhetherItsReplyCame) {
    testsupport::Client c = server().connect();
    server().set("text", "x");
    store::PassScope pass(c.get());
    store::send(c.get(), "SET %s %s", "before", "1");
    {
        store::Batch batch(c.get());
        // Indexes count the batch's own sends from 0. The plain send of "between" takes no index,
        // so Avg is number 2 and the size is 3, although four commands went out since the batch
        // began.
        batch.send("HSET %s %s %d", "h", "Min", 1);
        batch.send("HSET %s %s %d", "text", "Max", 2);  // error reply: still a reply
        store::send(c.get(), "SET %s %s", "between", "1");
        batch.send("HSET %s %s %d", "h", "Avg", 3);
        ASSERT_EQ(batch.size(), 3u);
        EXPECT_TRUE(batch.replied(0));
        // replied() says that a reply came, not that the command worked: HSET on the string key
        // "text" is refused by the store and still counts.
        EXPECT_TRUE(batch.replied(1));
        EXPECT_TRUE(batch.replied(2));
        // An index past the last send answers false instead of reading beyond the batch.
        EXPECT_FALSE(batch.replied(3));
    }
    EXPECT_EQ(server().get("before"), "1");
    EXPECT_EQ(server().get("between"), "1");
    EXPECT_EQ(server().hgetall("h"),
              (std::map<std::string, std::string>{{"Avg", "3"}, {"Min", "1"}}));
}

// No scope is open, so the end of the batch is the only thing that can complete the two commands.
TEST_F(Pipeline, BatchWithoutScopeIsDoneWhenItEnds) {
    testsupport::Client c = server().connect();
    {
        store::Batch batch(c.get());
        batch.send("SET %s %s", "a", "1");
        batch.send("SET %s %s", "b", "2");
    }
    EXPECT_EQ(server().get("a"), "1");
    EXPECT_EQ(server().get("b"), "2");
}

TEST_F(Pipeline, QueryBatchHandsOverEachReplyInOrder) {
    testsupport::Client c = server().connect();
    for (int i = 0; i < 5; ++i) server().set("v" + std::to_string(i), "value " + std::to_string(i));
    server().command({"HSET", "hash", "f", "1"});
    for (const bool in_scope : {true, false}) {
        SCOPED_TRACE(in_scope ? "inside a pass scope" : "on its own");
        std::unique_ptr<store::PassScope> pass;
        if (in_scope) pass = std::make_unique<store::PassScope>(c.get());
        // Sent before the reads are added, so GET v0 must see the new value. The SET of v1 follows
        // its GET, so that read must still return "value 1".
        store::send(c.get(), "SET %s %s", "v0", "changed before");
        store::QueryBatch reads(c.get());
        for (int i = 0; i < 5; ++i) reads.add("GET v%d", i);
        reads.add("GET %s", "missing");
        reads.add("GET %s", "hash");
        store::send(c.get(), "SET %s %s", "v1", "changed after");
        EXPECT_EQ(store::text(reads.take(0).get()), "changed before");
        EXPECT_EQ(store::text(reads.take(1).get()), "value 1");
        // Replies 2 and 3 are never taken; leaving them out must not shift the ones after them.
        EXPECT_EQ(store::text(reads.take(4).get()), "value 4");
        EXPECT_TRUE(store::is_kind(reads.take(5).get(), store::Kind::kNil));
        EXPECT_TRUE(store::is_kind(reads.take(6).get(), store::Kind::kError));
        EXPECT_EQ(reads.take(0), nullptr);  // taken already
        EXPECT_EQ(reads.take(7), nullptr);  // never added
        EXPECT_EQ(server().get("v1"), "changed after");
        // Puts back both changed values for the second round. The check just above has shown that
        // the SET of v1 is already applied, so it cannot arrive later and overwrite this.
        server().set("v0", "value 0");
        server().set("v1", "value 1");
    }
}

TEST_F(Pipeline, QueryBatchLongerThanOnePipeline) {
    testsupport::Client c = server().connect();
    // Two full pipelines and a part of a third, so the replies have to be kept across more than
    // one drain.
    const int count = store::kMaxPending * 2 + 7;
    for (const char *pipelining : {"1", "0"}) {
        SCOPED_TRACE(pipelining);
        setenv("IPMI_REDIS_PIPELINE", pipelining, 1);
        store::PassScope pass(c.get());
        store::QueryBatch counts(c.get());
        // The key is named after the setting, "1" or "0", so both rounds count from zero. INCR
        // numbers its own replies: reply i must be i + 1, and a lost, doubled or swapped one shows
        // at once.
        for (int i = 0; i < count; ++i) counts.add("INCR %s", pipelining);
        for (int i = 0; i < count; ++i) {
            store::Reply reply = counts.take(static_cast<std::size_t>(i));
            ASSERT_TRUE(store::is_kind(reply.get(), store::Kind::kInteger));
            ASSERT_EQ(reply->integer, i + 1);
        }
    }
}

TEST_F(Pipeline, QueryBatchOnABrokenConnectionGivesNoReplies) {
    testsupport::Client c = server().connect();
    server().set("a", "1");
    store::QueryBatch reads(c.get());
    reads.add("GET %s", "a");
    reads.add("GET %s", "a");
    server().stop();
    EXPECT_EQ(reads.take(0), nullptr);
    EXPECT_EQ(reads.take(1), nullptr);
    // Adding after the failure still uses up an index, here 2, and its take returns null as well.
    reads.add("GET %s", "a");
    EXPECT_EQ(reads.take(2), nullptr);
}

TEST_F(Pipeline, OnlyOneBatchCollectsOnAContextTheOtherWaitsPerCommand) {
    testsupport::Client c = server().connect();
    store::PassScope pass(c.get());
    store::QueryBatch reads(c.get());
    reads.add("SET %s %s", "a", "1");
    // The query batch is already collecting on this context, so this one completes its command at
    // once: "b" is readable although the scope is still open.
    store::Batch writes(c.get());
    writes.send("SET %s %s", "b", "2");
    EXPECT_TRUE(writes.replied(0));
    EXPECT_EQ(server().get("b"), "2");
    // The reply to "a" was due on the connection before the one to "b". It must have been kept for
    // the first batch, not dropped or handed to the second.
    const store::Reply ok = reads.take(0);
    ASSERT_TRUE(store::is_kind(ok.get(), store::Kind::kStatus));
    EXPECT_STREQ(ok->str, "OK");
}

// The server goes away with commands still pending: they count as commands
// that got no reply, the process survives the write to the closed socket
// (SIGPIPE keeps its default, fatal disposition here) and later commands on
// the broken context get no reply either.
TEST_F(Pipeline, ABrokenConnectionFailsEveryPendingCommand) {
    testsupport::Client c = server().connect();
    store::PassScope pass(c.get());
    store::send(c.get(), "SET %s %s", "a", "1");
    // Proves that the connection worked and empties the pipeline, so the failures below concern
    // only b, c and d.
    EXPECT_EQ(store::text(store::query(c.get(), "GET %s", "a").get()), "1");
    store::Batch batch(c.get());
    batch.send("SET %s %s", "b", "2");
    store::send(c.get(), "SET %s %s", "c", "3");
    batch.send("SET %s %s", "d", "4");
    server().stop();
    EXPECT_FALSE(store::drain(c.get()));
    EXPECT_FALSE(batch.replied(0));
    EXPECT_FALSE(batch.replied(1));
    {
        store::QueryBatch reads(c.get());  // the Batch still collects: one at a time
        reads.add("GET %s", "a");
        EXPECT_EQ(reads.take(0), nullptr);
    }
    // Commands that failed are no longer owed a reply; if they stayed counted, a later drain would
    // wait for answers that cannot come.
    EXPECT_EQ(store::pending(c.get()), 0);
    EXPECT_FALSE(store::send(c.get(), "SET %s %s", "e", "5"));
    EXPECT_EQ(store::query(c.get(), "GET %s", "a"), nullptr);
    GetredisConnecton(c.get(), nullptr, 0, nullptr, nullptr, nullptr);
}

TEST_F(Pipeline, GetredisConnectonSurvivesAStoreThatClosedTheConnection) {
    testsupport::Client c = server().connect();
    server().stop();
    GetredisConnecton(c.get(), nullptr, 0, nullptr, nullptr, nullptr);
    // The call's result is not looked at here; the error the client library keeps in the context
    // is what shows that the writes failed.
    EXPECT_NE(c->err, 0);
}

// Passes as the task runs them, pipelined and one command at a time: the
// store sees the same commands in the same order and ends with the same
// contents. The power goes on and off between passes, so the account
// clean-up's reads run in the middle of pipelined sends.
TEST_F(Pipeline, PassesLookTheSameToTheStoreWithAndWithoutPipelining) {
    sim::Population fleet(64);
    // What two runs are compared by: the commands in the order the store saw them, reads included,
    // and the dump of every key at the end.
    struct Run {
        std::vector<std::string> commands;
        std::map<std::string, std::string> contents;
    };
    auto run = [&](bool pipelined) {
        if (pipelined) {
            unsetenv("IPMI_REDIS_PIPELINE");
        } else {
            setenv("IPMI_REDIS_PIPELINE", "0", 1);
        }
        server().flushall();
        // Two accounts to tell apart: the clean-up during the passes must remove number 5, the
        // host interface account, and leave the administrator, number 6. They are set before the
        // Monitor starts and so stay out of the recorded commands.
        server().set("Redfish:AccountService:Accounts:5:UserName", "HostAutoOS");
        server().set("Redfish:AccountService:Accounts:5:RoleId", "HostInterfaceAdministrator");
        server().set("Redfish:AccountService:Accounts:HostAutoOS:MemberId", "5");
        server().set("Redfish:AccountService:Accounts:6:UserName", "admin");
        server().set("Redfish:AccountService:Accounts:6:RoleId", "Administrator");
        Run out;
        Monitor monitor(server());
        testsupport::Client c = server().connect();
        // On, off, on, off: the library's power state ends where it began,
        // and four changes bring every reading back to where it started.
        for (int round = 0; round < 4; ++round) {
            sim::set_power_state(round % 2 == 0 ? 1 : 0);
            store::PassScope pass(c.get());
            fleet.walk(c.get());
            Power_Metrics(c.get(), sim::Population::kInstance);
            // A query in the middle of a pass forces out what is pending, and its answer goes into
            // the next send. If the read overtook the pipelined writes, the value stored under
            // "round" could differ between the runs.
            store::Reply value = store::query(c.get(), "GET %s", "PLATFORM:MAX_PWM_OUTPUTS");
            store::send(c.get(), "SET %s %s", "round",
                        std::string(store::text(value.get())).c_str());
            fleet.change_all();
        }
        // The Monitor is stopped before the contents are read, so the KEYS and DUMP commands of
        // that reading are not recorded.
        out.commands = testsupport::joined_commands(monitor.stop());
        out.contents = contents();
        return out;
    };
    const Run pipelined = run(true);
    // The second run starts from the same library state as the first.
    std::memset(threshold_old_data, 0, sizeof threshold_old_data);
    // These variables live as long as the process, so neither flushall nor a new connection resets
    // them; left over from the first run, they could change what the second one sends.
    std::memset(discrete_old_data, 0, sizeof discrete_old_data);
    state_level = init_telemetry_fan = init_telemetry_cups = 0;
    PSUIndex = 0;
    const Run plain = run(false);
    EXPECT_EQ(pipelined.commands, plain.commands);
    EXPECT_EQ(pipelined.contents, plain.contents);
    // Guards against two equal but nearly empty lists: with 64 as the population's size and four
    // rounds, more than 256 commands must have been seen.
    EXPECT_GT(pipelined.commands.size(), 64u * 4);
    EXPECT_FALSE(pipelined.contents.count("Redfish:AccountService:Accounts:5:UserName"));
    EXPECT_TRUE(pipelined.contents.count("Redfish:AccountService:Accounts:6:UserName"));
}

}  // namespace
