// A store that answers with something other than a value, one that is
// still loading its dump, one whose replies trickle in a byte at a time, and
// a root too long for the store socket: what the library reads is never
// taken on trust.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fault_fixture.h"
#include "ipmi_redis.h"
#include "sim_host.h"
#include "store_relay.h"

using testsupport::at_line;
using testsupport::kShortTimeoutMs;
using testsupport::logged;
using testsupport::run_task;

namespace {

constexpr long kAttemptWait = 10000000;
const std::string kDelayKey = "Redfish:TelemetryService:MetricDefinitions:DelayTimer";

std::vector<std::pair<long, long>> recorded_sleeps() {
    std::vector<std::pair<long, long>> out;
    for (const sim::Sleep &sleep : sim::sleeps()) out.emplace_back(sleep.sec, sleep.usec);
    return out;
}

// Every key the store holds whose name carries a reply's error text.
std::vector<std::string> keys_named_by_errors(testsupport::RedisServer &server) {
    std::vector<std::string> found;
    for (const char *pattern : {"*WRONGTYPE*", "*LOADING*", "*ERR*"}) {
        for (const std::string &key : server.keys(pattern)) found.push_back(key);
    }
    return found;
}

// The power-off call of the task on context c, holding sensor_mutex as the
// task does, while a host thread asks for the mutex: how long the host
// waited for it.
std::chrono::steady_clock::duration host_wait_for_sensor_mutex(redisContext *c) {
    pthread_mutex_t &mutex = g_BMCInfo[0].sensor_mutex;
    std::atomic<bool> locked{false};
    std::thread task([&] {
        pthread_mutex_lock(&mutex);
        locked = true;
        GetredisConnecton(c, nullptr, 0, nullptr, nullptr, nullptr);
        pthread_mutex_unlock(&mutex);
    });
    while (!locked) std::this_thread::yield();
    const auto asked = std::chrono::steady_clock::now();
    pthread_mutex_lock(&mutex);
    const auto waited = std::chrono::steady_clock::now() - asked;
    pthread_mutex_unlock(&mutex);
    task.join();
    return waited;
}

// The store's run_id, as INFO gives it.
std::string run_id_of(testsupport::RedisServer &store) {
    testsupport::ReplyPtr info = store.command({"INFO", "server"});
    const std::string text(info->str, info->len);
    const std::size_t at = text.find("run_id:") + 7;
    return text.substr(at, text.find("\r\n", at) - at);
}

}  // namespace

class HostileStore : public testsupport::FaultTest {
  protected:
    void SetUp() override {
        FaultTest::SetUp();
        delay_values_set = 0;
    }
};

// The identifier of one row, at both keys, and what must follow from it:
// "Self" in every key, nothing under the keys the stored text would have
// given, and one line per identifier that names it, escaped.
std::function<void(testsupport::RedisServer &)> plant_identifiers(const std::string &text) {
    return [text](testsupport::RedisServer &s) {
        s.set("ENV:ChassisSelf", text);
        s.set("ENV:SystemSelf", text);
    };
}
std::function<void(testsupport::RedisServer &)> identifiers_refused(const std::string &prefix,
                                                                    const std::string &shown) {
    return [prefix, shown](testsupport::RedisServer &s) {
        EXPECT_TRUE(s.keys("Redfish:Chassis:" + prefix + "*").empty());
        EXPECT_TRUE(s.keys("Redfish:Systems:" + prefix + "*").empty());
        EXPECT_EQ(s.get("Redfish:Chassis:Self:Thermal:Temperatures:1_0:ReadingCelsius"),
                  "41.000000");
        for (const char *key : {"ENV:ChassisSelf", "ENV:SystemSelf"}) {
            EXPECT_EQ(logged(130, at_line(1921) + key + " \"" + shown +
                                      "\" cannot be part of a key (empty, or holding a NUL byte "
                                      "or a ':'): using \"Self\"")
                          .size(),
                      1u)
                << key;
        }
    };
}

// Errors are no values: a key of another type answers "-WRONGTYPE ...",
// which is never an identifier, an interval or a stored timer. Nor is a
// value that cannot stand in a key as one segment.
TEST_F(HostileStore, ValuesOfAnotherTypeAreNoValues) {
    struct Row {
        const char *fault;
        std::function<void(testsupport::RedisServer &)> plant;
        int exit_at_sleep;
        const char *chassis;
        const char *systems;
        std::function<void(testsupport::RedisServer &)> check;
    };
    const Row rows[] = {
        {"a set at ENV:SystemSelf was taken as the system identifier",
         [](testsupport::RedisServer &s) {
             s.set("ENV:ChassisSelf", "Board");
             s.sadd("ENV:SystemSelf", "Host");
         },
         2,
         "Board",
         "Self",
         {}},
        {"a hash at ENV:ChassisSelf was taken as the chassis identifier",
         [](testsupport::RedisServer &s) {
             s.command({"HSET", "ENV:ChassisSelf", "name", "Board"});
         },
         2,
         "Self",
         "Self",
         {}},
        {"a hash at the delay-timer key counted as a stored timer",
         [](testsupport::RedisServer &s) {
             s.command({"HSET", kDelayKey, "value", "7"});
             PowerOnDelay = 30;
             SysResetDelay = 20;
         },
         2, "Self", "Self", [](testsupport::RedisServer &s) { EXPECT_EQ(s.get(kDelayKey), "20"); }},
        {"a list at the polling interval was taken as an answer",
         [](testsupport::RedisServer &s) {
             s.command({"DEL", "Redfish:SensorPollingInterval"});
             s.command({"RPUSH", "Redfish:SensorPollingInterval", "5000"});
         },
         18, "Self", "Self",
         [](testsupport::RedisServer &) {
             const auto sleeps = recorded_sleeps();
             ASSERT_EQ(sleeps.size(), 19u);
             EXPECT_EQ(sleeps[0], (std::pair<long, long>{0, kAttemptWait}));
             EXPECT_EQ(sleeps[18], (std::pair<long, long>{0, 1000000}));
         }},
        {"an identifier holding a NUL byte was cut there, into another chassis's name",
         plant_identifiers(std::string("ab\0cd\n", 6)), 3, "Self", "Self",
         identifiers_refused("ab", "ab\\x00cd\\n")},
        {"an empty identifier gave keys such as Redfish:Chassis::PowerState", plant_identifiers(""),
         3, "Self", "Self", identifiers_refused(":", "")},
        {"a ':' in an identifier split it into another chassis and a resource",
         plant_identifiers("ab:cd"), 3, "Self", "Self", identifiers_refused("ab", "ab:cd")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.fault);
        server().flushall();
        server().set("Redfish:SensorPollingInterval", "10");
        sim::reset();
        g_BMCInfo[0].instance_tag = 1;
        delay_values_set = 0;
        PowerOnDelay = SysResetDelay = 0;
        add_temperatures(2);
        g_BMCInfo[0].identify_force_on = 1;  // the identifiers' own keys are written too
        row.plant(server());
        run_task(row.exit_at_sleep);
        EXPECT_STREQ(env_chassis_name, row.chassis);
        EXPECT_STREQ(env_systems_name, row.systems);
        EXPECT_TRUE(keys_named_by_errors(server()).empty());
        if (row.check) row.check(server());
    }
}

// A store still loading its dump answers every read "-LOADING ...": the
// start-up waits for it within its attempts, and when it never finishes the
// defaults apply; its error text is never a name.
TEST_F(HostileStore, LoadingStoreIsWaitedForThenDefaultsApply) {
    // A dump that takes minutes to load with a delay per key, answering
    // between keys.
    server().set("Redfish:SensorPollingInterval", "250");
    server().set("ENV:ChassisSelf", "Board");
    server().set("ENV:SystemSelf", "Host");
    server().command({"EVAL",
                      "for i = 1, 10000 do redis.call('SET', 'pad:' .. i, string.rep('x', 1024)) "
                      "end",
                      "0"});
    server().command({"SAVE"});
    server().stop();
    const std::vector<std::string> loading_args = {
        "--key-load-delay", "20000", "--loading-process-events-interval-bytes", "1024"};
    struct Row {
        const char *fault;
        int loaded_after_attempts;  // 0: never
        int exit_at_sleep;
        std::vector<std::pair<long, long>> sleeps;
        const char *chassis;
        const char *systems;
        bool fallback_logged;
    };
    const std::vector<std::pair<long, long>> all_attempts_failed = [] {
        std::vector<std::pair<long, long>> out(18, {0, kAttemptWait});
        out.emplace_back(0, 1000000);
        return out;
    }();
    const Row rows[] = {
        {"the LOADING error was taken as the interval and the identifiers",
         2,
         2,
         {{0, kAttemptWait}, {0, kAttemptWait}, {0, 250000}},
         "Board",
         "Host",
         false},
        {"a store loading through every attempt named the chassis LOADING", 0, 18,
         all_attempts_failed, "Self", "Self", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.fault);
        sim::reset();
        auto store =
            std::make_unique<testsupport::RedisServer>(root(), loading_args, std::string(), true);
        {
            const testsupport::ReplyPtr first = store->command({"GET", "ENV:ChassisSelf"});
            ASSERT_TRUE(first && first->type == REDIS_REPLY_ERROR);
            ASSERT_EQ(std::strncmp(first->str, "LOADING", 7), 0) << first->str;
        }
        run_task(row.exit_at_sleep, [&](int index, long, long) {
            if (index + 1 != row.loaded_after_attempts) return;
            testsupport::on_main_thread([&] {
                store.reset();
                store = std::make_unique<testsupport::RedisServer>(root());
            });
        });
        EXPECT_EQ(recorded_sleeps(), row.sleeps);
        EXPECT_STREQ(env_chassis_name, row.chassis);
        EXPECT_STREQ(env_systems_name, row.systems);
        EXPECT_EQ(logged(130, at_line(1915)).size(), row.fallback_logged ? 1u : 0u);
        store.reset();
        testsupport::RedisServer loaded(root());
        EXPECT_EQ(loaded.get("ENV:ChassisSelf"), "Board");
        EXPECT_TRUE(keys_named_by_errors(loaded).empty());
    }
}

// A store whose run_id holds a NUL byte (a relay rewrites the one byte in
// every INFO reply): the run_id compared as a C string was cut at the NUL,
// never equal to the one kept, and every pass after the first read as a
// restart and published everything again. Compared as the bytes it holds,
// it is the same store at every pass.
TEST_F(HostileStore, RunIdWithANulByteIsTheSameStoreAtEveryPass) {
    testsupport::RedisServer behind(root(), {}, root().file("/run/redis/behind.sock"));
    behind.set("Redfish:SensorPollingInterval", "10");
    const std::string run_id = run_id_of(behind);
    ASSERT_EQ(run_id.size(), 40u);
    server().stop();
    testsupport::StoreRelay relay(root().socket(), behind.socket());
    std::string with_nul = run_id;
    with_nul[20] = '\0';
    relay.rewrite_replies("run_id:" + run_id, "run_id:" + with_nul);
    add_temperatures(2);

    run_task(6);
    EXPECT_TRUE(logged(130, at_line(1947)).empty());
    EXPECT_EQ(behind.get("Redfish:Chassis:Self:Thermal:Temperatures:1_0:ReadingCelsius"),
              "41.000000");
}

// A run_id that changes to one holding a NUL byte and an escape sequence:
// the restart line showed it cut at the NUL, and would have sent the
// escape sequence to whatever terminal shows the log. Every byte is shown,
// escaped.
TEST_F(HostileStore, RestartLineShowsTheWholeRunIdEscaped) {
    testsupport::RedisServer behind(root(), {}, root().file("/run/redis/behind.sock"));
    behind.set("Redfish:SensorPollingInterval", "10");
    const std::string run_id = run_id_of(behind);
    ASSERT_EQ(run_id.size(), 40u);
    server().stop();
    testsupport::StoreRelay relay(root().socket(), behind.socket());
    std::string hostile = run_id;
    hostile.replace(10, 5, std::string("\0\x1b[2J", 5));
    add_temperatures(1);

    run_task(4, [&](int index, long, long) {
        if (index == 1) relay.rewrite_replies("run_id:" + run_id, "run_id:" + hostile);
    });
    const std::vector<std::string> lines = logged(130, at_line(1947));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], at_line(1947) + "Store restarted (run_id " + run_id.substr(0, 10) +
                            "\\x00\\x1B[2J" + run_id.substr(15) +
                            "): publishing every sensor again");
}

// A reply sent a byte at a time keeps every read short: the store timeout
// bounds the whole command, so the task holds sensor_mutex for about one
// timeout and the host waits no longer than that for it.
TEST_F(HostileStore, TricklingReplyCannotHoldTheSensorMutex) {
    const std::string relay_path = root().file("/run/redis/relay.sock");
    testsupport::StoreRelay relay(relay_path, server().socket());
    const std::string accounts = "Redfish:AccountService:Accounts:";
    server().set(accounts + "7:UserName", "HostAutoOS_inband");
    server().set(accounts + "7:RoleId", "HostInterfaceAdministrator");
    std::snprintf(env_chassis_name, sizeof env_chassis_name, "Self");
    std::snprintf(env_systems_name, sizeof env_systems_name, "Self");

    // The power goes on, then off: the off call has the account clean-up's
    // lookups to wait for, as the host's own (blocking) connection would.
    sim::set_power_state(1);
    {
        testsupport::Client direct = server().connect();
        GetredisConnecton(direct.get(), nullptr, 0, nullptr, nullptr, nullptr);
    }
    sim::set_power_state(0);
    testsupport::Client trickled(redisConnectUnix(relay_path.c_str()));
    ASSERT_TRUE(trickled && trickled->err == 0);
    relay.trickle_replies(std::chrono::milliseconds(100));

    const auto waited = host_wait_for_sensor_mutex(trickled.get());

    // Generous: one timeout for the stalled reply, then every later command
    // fails at once on the failed connection. Replies trickled to the end
    // would take the host tens of seconds.
    EXPECT_LT(waited, std::chrono::milliseconds(10 * kShortTimeoutMs));
    EXPECT_NE(trickled->err, 0);
    EXPECT_NE(std::strstr(trickled->errstr, "timed out"), nullptr) << trickled->errstr;
}

// 100000 accounts written by another client: the account clean-up at
// power-off reads them in pipelined slices of bounded size, one slice per
// call, so the host waits for sensor_mutex a slice at a time instead of for
// a round trip per account; the calls that follow finish the clean-up with
// the result one run would have. The store is reached through the relay,
// as a store across a busier path would be: each round trip costs more.
TEST_F(HostileStore, ManyAccountsCannotHoldTheSensorMutex) {
    // The listing of 100000 keys alone takes longer than the fixture's short
    // timeout under the sanitizers, and longer still under the emulator on a
    // machine busy with the rest of the suite.
    constexpr int kTimeoutMs = IPMI_REDIS_UNDER_EMULATOR ? 10000 : 2000;
    setenv("IPMI_REDIS_STORE_TIMEOUT_MS", std::to_string(kTimeoutMs).c_str(), 1);
    constexpr int kAccounts = 100000;
    const std::string accounts = "Redfish:AccountService:Accounts:";
    server().command({"EVAL", R"(
        for i = 1, tonumber(ARGV[1]) do
            local prefix = 'Redfish:AccountService:Accounts:'
            redis.call('SET', prefix .. i .. ':UserName', 'user' .. i)
            redis.call('SET', prefix .. i .. ':RoleId', i % 1000 == 0 and 'Administrator' or 'Operator')
            redis.call('SET', prefix .. 'user' .. i .. ':MemberId', i)
        end)",
                      "0", std::to_string(kAccounts)});
    const std::string host = std::to_string(kAccounts + 1);
    server().set(accounts + host + ":UserName", "HostAutoOS_inband");
    server().set(accounts + host + ":RoleId", "HostInterfaceAdministrator");
    server().set(accounts + "HostAutoOS_inband:MemberId", host);
    std::snprintf(env_chassis_name, sizeof env_chassis_name, "Self");
    std::snprintf(env_systems_name, sizeof env_systems_name, "Self");

    const std::string relay_path = root().file("/run/redis/relay.sock");
    testsupport::StoreRelay relay(relay_path, server().socket());
    testsupport::Client direct(redisConnectUnix(relay_path.c_str()));
    ASSERT_TRUE(direct && direct->err == 0);
    sim::set_power_state(1);
    GetredisConnecton(direct.get(), nullptr, 0, nullptr, nullptr, nullptr);
    sim::set_power_state(0);
    std::chrono::steady_clock::duration longest{};
    int calls = 0;
    // The deletions go in one transaction: the user name goes with the rest.
    for (; calls < 2000 && !server().get(accounts + host + ":UserName").empty(); ++calls)
        longest = std::max(longest, host_wait_for_sensor_mutex(direct.get()));

    // Generous: the longest command of a call may take one timeout; a round
    // trip per account took many seconds.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(),
              2 * kTimeoutMs);
    EXPECT_GT(calls, 1);
    EXPECT_TRUE(server().keys(accounts + host + ":*").empty());
    EXPECT_TRUE(server().keys(accounts + "HostAutoOS_inband:*").empty());
    EXPECT_EQ(server().get("Redfish:DeleteHIAccountsCache"), "true");
    EXPECT_EQ(server().keys(accounts + "*:UserName").size(), static_cast<std::size_t>(kAccounts));
    EXPECT_EQ(server().keys(accounts + "*:MemberId").size(), static_cast<std::size_t>(kAccounts));
}

// A reply that declares more than the library could ever use is a protocol
// error as soon as its declaration arrives, before the client builds
// anything for it, with either major version of the client; the host's
// wait for sensor_mutex stays within about one store timeout. Here the
// store's answer to the account clean-up's listing is forged.
TEST_F(HostileStore, AbsurdDeclarationsAreProtocolErrors) {
    std::string nested_wide;
    for (int i = 0; i < 3; ++i) nested_wide += "*1000000\r\n";
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "*1\r\n";
    struct Row {
        const char *fault;
        std::string reply;
    };
    const Row rows[] = {
        {"an array declared with 2147483647 elements was allocated and walked for seconds",
         "*2147483647\r\n:1\r\n"},
        {"three nested arrays of a million elements each were allocated for 30 bytes", nested_wide},
        {"100000 nested arrays were built (the newer client takes any depth)", deep},
        {"a string declared 2 GiB long was waited for until the timeout", "$2147483647\r\nab"},
    };
    std::snprintf(env_chassis_name, sizeof env_chassis_name, "Self");
    std::snprintf(env_systems_name, sizeof env_systems_name, "Self");
    const std::string relay_path = root().file("/run/redis/relay.sock");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.fault);
        testsupport::StoreRelay relay(relay_path, server().socket());
        sim::set_power_state(1);
        {
            testsupport::Client direct = server().connect();
            GetredisConnecton(direct.get(), nullptr, 0, nullptr, nullptr, nullptr);
        }
        sim::set_power_state(0);
        relay.reply_instead("Accounts:*:UserName", row.reply);
        testsupport::Client forged(redisConnectUnix(relay_path.c_str()));
        ASSERT_TRUE(forged && forged->err == 0);

        const auto waited = host_wait_for_sensor_mutex(forged.get());
        EXPECT_EQ(forged->err, REDIS_ERR_PROTOCOL) << forged->errstr;
        // The task releases the pass's connection at the end of the pass,
        // with whatever the client built for the reply.
        const auto releasing = std::chrono::steady_clock::now();
        forged.reset();
        const auto released = std::chrono::steady_clock::now() - releasing;
        // Generous: the unbounded case takes seconds.
        using std::chrono::milliseconds;
        EXPECT_LT(std::chrono::duration_cast<milliseconds>(waited).count(), 5 * kShortTimeoutMs);
        EXPECT_LT(std::chrono::duration_cast<milliseconds>(released).count(), 5 * kShortTimeoutMs);
    }
}

// A root long enough that the socket path does not fit a socket address
// (with its terminating zero): the client would cut it and connect to
// whatever listens at the cut path, or to a path ending in a stray byte.
// Each row runs in a process of its own: the task's connection error line
// is limited to one a minute for the process.
struct SocketPathRow {
    const char *fault;
    std::size_t length;  // of the socket path
    bool refused;
};

void PrintTo(const SocketPathRow &row, std::ostream *out) {
    *out << row.length;
}

class HostileSocketPath : public HostileStore,
                          public ::testing::WithParamInterface<SocketPathRow> {};

TEST_P(HostileSocketPath, TooLongIsRefusedByName) {
    const std::string socket_tail = "/run/redis/redis.sock";
    const SocketPathRow &row = GetParam();
    SCOPED_TRACE(row.fault);
    if (root().path().size() + socket_tail.size() + 2 > row.length) {
        GTEST_SKIP() << "TMPDIR too long";
    }
    sim::reset();
    const std::size_t room = row.length - socket_tail.size() - root().path().size() - 1;
    const std::string long_root = root().path() + "/" + std::string(room, 'r');
    const std::string socket_path = long_root + socket_tail;
    ASSERT_EQ(socket_path.size(), row.length);
    std::unique_ptr<testsupport::RedisServer> store;
    if (!row.refused) {
        for (const std::string &dir : {long_root, long_root + "/run", long_root + "/run/redis"}) {
            ASSERT_EQ(mkdir(dir.c_str(), 0700), 0) << dir;
        }
        store = std::make_unique<testsupport::RedisServer>(root(), std::vector<std::string>{},
                                                           socket_path);
        store->set("k", "42");
    }
    setenv("IPMI_REDIS_ROOT", long_root.c_str(), 1);
    EXPECT_EQ(GetredisConnectonipmi("GET k"), row.refused ? 1 : 42);
    run_task(19);
    const std::vector<std::string> errors = logged(130, at_line(1944));
    if (row.refused) {
        ASSERT_FALSE(errors.empty());
        EXPECT_NE(errors[0].find("Store socket path of " + std::to_string(row.length) +
                                 " bytes does not fit 106: " + long_root.substr(0, 40)),
                  std::string::npos)
            << errors[0];
    } else {
        EXPECT_TRUE(errors.empty());
    }
    setenv("IPMI_REDIS_ROOT", root().path().c_str(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Length, HostileSocketPath,
    ::testing::Values(
        SocketPathRow{"the longest path that fits was refused", 106, false},
        SocketPathRow{"a path without room for its zero reached a stray byte's socket", 107, true},
        SocketPathRow{"a path one longer was cut to another socket", 108, true},
        SocketPathRow{"a path far too long was cut to another socket", 300, true}),
    [](const ::testing::TestParamInfo<SocketPathRow> &info) {
        return std::to_string(info.param.length);
    });

// A proxy in front of the store (or anything posing as one) may send RESP3
// push messages, which answer no command: the newer client hands them to
// the context's push handler in its own reading. Taken as the command's
// reply, it hid the value, and every later reply on the connection was
// that of the command before. The older client knows no push: the
// connection fails.
TEST_F(HostileStore, APushMessageIsNoCommandsReply) {
    testsupport::RedisServer behind(root(), {}, root().file("/run/redis/behind.sock"));
    server().stop();
    const std::string push = ">2\r\n$10\r\ninvalidate\r\n*1\r\n$1\r\nk\r\n";
    // At once, and a byte at a time: two pushes, then the value.
    for (const int gap_ms : {0, 1}) {
        SCOPED_TRACE(gap_ms);
        testsupport::StoreRelay relay(root().socket(), behind.socket());
        relay.trickle_replies(std::chrono::milliseconds(gap_ms));
        relay.reply_instead("$3\r\nGET\r\n$1\r\nk\r\n", push + push + "$2\r\n42\r\n");
#ifdef REDIS_REPLY_PUSH
        EXPECT_EQ(GetredisConnectonipmi("GET k"), 42);
#else
        EXPECT_EQ(GetredisConnectonipmi("GET k"), 1);
#endif
    }
}
