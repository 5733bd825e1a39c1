// SPDX-License-Identifier: Apache-2.0
// The pass status key: what its fields say after passes that published,
// passes whose writes the store refused, a store that went away or stopped
// answering and came back; a key that does not fit; and the command stream,
// which without the key is the one the task has always sent.
#include <atomic>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "fault_fixture.h"

using testsupport::at_line;
using testsupport::logged;
using testsupport::run_task;
using Commands = std::vector<std::string>;
using Hash = std::map<std::string, std::string>;

namespace {

const char *const kStatusKey = "PLATFORM:IpmiRedis:Status";

const char *const kFields[] = {"Pass",
                               "Time",
                               "DurationUs",
                               "SensorsWalked",
                               "Publications",
                               "FailedPublications",
                               "Reconnects",
                               "Resyncs",
                               "ResyncsRestart",
                               "ResyncsEpoch",
                               "ResyncsEviction",
                               "AuditRepublished",
                               "RefusedCommands",
                               "LastResync",
                               "LastRefusal",
                               "LastReconnect",
                               "RunId",
                               "IntervalMs",
                               "Version"};

long field(const Hash &hash, const std::string &name) {
    const auto found = hash.find(name);
    return found == hash.end() ? -1 : std::stol(found->second);
}

}  // namespace

class PassStatus : public testsupport::FaultTest {
  protected:
    // Three temperatures and a discrete sensor, the power on, the LED lit.
    void SetUp() override {
        setenv("IPMI_REDIS_STATUS_KEY", kStatusKey, 1);
        FaultTest::SetUp();
        add_temperatures(3);
        add_discrete_power_and_led(3, 0);
    }
    void TearDown() override {
        FaultTest::TearDown();
        unsetenv("IPMI_REDIS_STATUS_KEY");
    }

    Hash status() { return server().hgetall(kStatusKey); }
    std::string run_id() { return info_field("server", "run_id"); }

    // Runs n passes; after each, keeps the status hash, then runs
    // between(done) on the task thread.
    std::vector<Hash> run_keeping_status(int n, const std::function<void(int)> &between = {}) {
        std::vector<Hash> seen;
        run_task(n, [&](int index, long, long) {
            if (index == 0) return;
            seen.push_back(status());
            if (index < n && between) between(index);
        });
        return seen;
    }

    // Publications of pass 1 (the discrete sensor, power, LED; the
    // temperatures only claim their positions) and pass 2 (the temperatures).
    static constexpr long kFirstPass = 3, kSecondPass = 3;
};

TEST_F(PassStatus, CountsPassesAndPublicationsAndKeepsWhatTheRefusingStoreMissed) {
    const std::vector<Hash> seen = run_keeping_status(5, [&](int done) {
        if (done == 2) {
            // Pass 3 publishes five changes (two temperatures, the discrete
            // sensor, power, LED) into a store that refuses every write.
            change_everything();
            refuse_writes(true);
        }
        if (done == 3) refuse_writes(false);
    });
    ASSERT_EQ(seen.size(), 5u);

    const Hash &first = seen[0];
    for (const char *name : kFields) EXPECT_EQ(first.count(name), 1u) << name;
    EXPECT_EQ(first.size(), std::size(kFields));
    EXPECT_TRUE(
        std::regex_match(first.at("Time"), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << first.at("Time");
    EXPECT_GT(field(first, "DurationUs"), 0);
    EXPECT_EQ(first.at("RunId"), run_id());
    EXPECT_EQ(first.at("Version"), std::to_string(IPMI_REDIS_VERSION_MAJOR) + "." +
                                       std::to_string(IPMI_REDIS_VERSION_MINOR) + "." +
                                       std::to_string(IPMI_REDIS_VERSION_PATCH));
    EXPECT_EQ(field(first, "IntervalMs"), 10);

    struct Expected {
        long pass, publications, failed;
    };
    // Pass 3's status write was refused with the rest: the hash still says
    // pass 2. Pass 4 tells of the five failures and publishes them again.
    const Expected expected[] = {{1, kFirstPass, 0},
                                 {2, kFirstPass + kSecondPass, 0},
                                 {2, kFirstPass + kSecondPass, 0},
                                 {4, kFirstPass + kSecondPass + 5 + 5, 5},
                                 {5, kFirstPass + kSecondPass + 5 + 5, 5}};
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE("after pass " + std::to_string(i + 1));
        EXPECT_EQ(field(seen[i], "Pass"), expected[i].pass);
        EXPECT_EQ(field(seen[i], "SensorsWalked"), 4);
        EXPECT_EQ(field(seen[i], "Publications"), expected[i].publications);
        EXPECT_EQ(field(seen[i], "FailedPublications"), expected[i].failed);
        EXPECT_EQ(field(seen[i], "Reconnects"), 0);
        EXPECT_EQ(field(seen[i], "Resyncs"), 0);
    }
    EXPECT_LE(seen[1].at("Time"), seen[3].at("Time"));

    // One line for the failing pass, with the count and the store's words.
    const std::vector<std::string> lines = logged(130, at_line(1962));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("5 publications failed in 1 pass"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("OOM command not allowed"), std::string::npos) << lines[0];
}

// A store that went away, or stopped answering, for pass 3: pass 4 counts
// a reconnect. Each case runs in a process of its own, as the counters are
// the process's.
struct LostStore {
    const char *name;
    void (*before_pass_3)(PassStatus &);
    void (*before_pass_4)(PassStatus &);
    long resyncs, failed;
    const char *failure;  // in the failure line; null when nothing failed
};

class PassStatusLostStore : public PassStatus, public ::testing::WithParamInterface<LostStore> {
  public:
    void stop_server() {
        testsupport::on_main_thread([&] { server().stop(); });
    }
    void start_server() {
        testsupport::on_main_thread([&] {
            server().start();
            server().set("Redfish:SensorPollingInterval", "10");
        });
    }
    void pause_in_next_pass() {
        // The first temperature changes, and the store stops serving during
        // its classification: its publication gets no reply.
        set_reading(0, 70);
        armed_ = true;
        sim::set_get_sdr_observer([this](uint16_t, int) {
            if (armed_.exchange(false)) pause_clients(600);
        });
    }
    void wait_for_pause_end() {
        // This client's PING is held as long as the pause lasts.
        testsupport::Client client = server().connect();
        testsupport::ReplyPtr pong(static_cast<redisReply *>(redisCommand(client.get(), "PING")));
    }

  private:
    std::atomic<bool> armed_{false};
};

void PrintTo(const LostStore &store, std::ostream *out) {
    *out << store.name;
}

const LostStore kLostStores[] = {
    {"StoppedThenStartedEmpty",
     [](PassStatus &t) { static_cast<PassStatusLostStore &>(t).stop_server(); },
     [](PassStatus &t) { static_cast<PassStatusLostStore &>(t).start_server(); }, 1, 0, nullptr},
    {"PausedLongerThanTheCommandTimeout",
     [](PassStatus &t) { static_cast<PassStatusLostStore &>(t).pause_in_next_pass(); },
     [](PassStatus &t) { static_cast<PassStatusLostStore &>(t).wait_for_pause_end(); }, 0, 1,
     "Store reply timed out"},
};

TEST_P(PassStatusLostStore, CountsTheReconnect) {
    const LostStore &c = GetParam();
    run_task(5, [&](int index, long, long) {
        if (index == 2) c.before_pass_3(*this);
        if (index == 3) c.before_pass_4(*this);
    });
    const Hash last = status();
    EXPECT_EQ(field(last, "Pass"), 5);
    EXPECT_EQ(field(last, "Reconnects"), 1);
    EXPECT_EQ(field(last, "Resyncs"), c.resyncs);
    EXPECT_EQ(field(last, "FailedPublications"), c.failed);
    EXPECT_EQ(last.at("RunId"), run_id());
    const std::vector<std::string> lines = logged(130, at_line(1962));
    if (c.failure == nullptr) {
        EXPECT_TRUE(lines.empty());
    } else {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.failure), std::string::npos) << lines[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Store, PassStatusLostStore, ::testing::ValuesIn(kLostStores),
                         [](const ::testing::TestParamInfo<LostStore> &info) {
                             return std::string(info.param.name);
                         });

// An outage over passes 3 to 6 (a store that hangs, one that is down, one
// that refuses every write), lifted before pass 7 or never, pipelined and
// with IPMI_REDIS_PIPELINE=0. Pass 3 changes five things (two
// temperatures, the discrete sensor, power and LED); each failing pass
// tries each of them once more. Each case runs in a process of its own, as
// the counters and the log's limits are the process's.
enum class Outage { kFrozen, kStopped, kRefusing };

struct OutageCase {
    const char *name;
    Outage outage;
    bool pipelined;
    bool lifted;  // before pass 7; otherwise the task ends inside the outage
    long failed;  // publications failed over the outage
    // -1: not asked. Commands a hung store took before it froze may still
    // be applied when it thaws (a pipelined pass sends its epoch write with
    // its first read), which its healing may rightly take for a resync.
    long reconnects, resyncs;
    const char *first_error;  // in the first failure line; null when nothing failed
    // The end of the recovery line, a regular expression; null when none is due.
    const char *recovery;
};

void PrintTo(const OutageCase &c, std::ostream *out) {
    *out << c.name;
}

const OutageCase kOutages[] = {
    {"Frozen", Outage::kFrozen, true, true, 20, 1, -1, "Store reply timed out after 200 ms",
     "20 publications failed in 4 passes, 4 passes without a usable store connection"},
    {"FrozenUnpipelined", Outage::kFrozen, false, true, 20, 1, -1,
     "Store reply timed out after 200 ms",
     "20 publications failed in 4 passes, 4 passes without a usable store connection"},
    {"Stopped", Outage::kStopped, true, true, 0, 1, 1, nullptr,
     "0 publications failed in 0 passes, 4 passes without a usable store connection"},
    // The store also refuses the writes every pass makes (the write epoch,
    // the PWM limits, the statistics): counted in the lines and the status.
    {"Refusing", Outage::kRefusing, true, true, 20, 0, 0, "OOM command not allowed",
     "20 publications failed in 4 passes, the store refused [0-9]+ commands, 0 passes without a "
     "usable store connection"},
    {"RefusingUnpipelined", Outage::kRefusing, false, true, 20, 0, 0, "OOM command not allowed",
     "20 publications failed in 4 passes, the store refused [0-9]+ commands, 0 passes without a "
     "usable store connection"},
    {"RefusingToTheEnd", Outage::kRefusing, true, false, 35, 0, 0, "OOM command not allowed",
     nullptr},
};

class PassStatusOutage : public PassStatus, public ::testing::WithParamInterface<OutageCase> {
  protected:
    void SetUp() override {
        if (!GetParam().pipelined) setenv("IPMI_REDIS_PIPELINE", "0", 1);
        PassStatus::SetUp();
    }
    void TearDown() override {
        PassStatus::TearDown();
        unsetenv("IPMI_REDIS_PIPELINE");
    }
    void begin(Outage outage) {
        switch (outage) {
            case Outage::kFrozen:
                server().freeze(true);
                break;
            case Outage::kStopped:
                testsupport::on_main_thread([&] { server().stop(); });
                break;
            case Outage::kRefusing:
                refuse_writes(true);
                break;
        }
    }
    void end(Outage outage) {
        switch (outage) {
            case Outage::kFrozen:
                server().freeze(false);
                break;
            case Outage::kStopped:
                testsupport::on_main_thread([&] {
                    server().start();
                    server().set("Redfish:SensorPollingInterval", "10");
                });
                break;
            case Outage::kRefusing:
                refuse_writes(false);
                break;
        }
    }
};

// The publications that the failure lines report, added up.
long reported_failures() {
    long total = 0;
    const std::regex count(R"(\](\d+) publications? failed in \d+ pass)");
    for (const std::string &line : logged(130, at_line(1962))) {
        std::smatch m;
        if (std::regex_search(line, m, count)) total += std::stol(m[1]);
    }
    return total;
}

TEST_P(PassStatusOutage, CountsOneReconnectAndEachFailedPublicationOnceAndLogsTheEnd) {
    const OutageCase &c = GetParam();
    constexpr int kPasses = 9;
    run_task(kPasses, [&](int index, long, long) {
        if (index == 2) {
            change_everything();
            begin(c.outage);
        }
        if (index == 6 && c.lifted) end(c.outage);
    });
    if (!c.lifted) end(c.outage);

    const std::vector<std::string> recovery = logged(130, at_line(1964));
    if (c.lifted) {
        const Hash last = status();
        EXPECT_EQ(field(last, "Pass"), kPasses);
        EXPECT_EQ(field(last, "FailedPublications"), c.failed);
        EXPECT_EQ(field(last, "Reconnects"), c.reconnects);
        if (c.resyncs >= 0) {
            EXPECT_EQ(field(last, "Resyncs"), c.resyncs);
        }
        ASSERT_EQ(recovery.size(), 1u);
        EXPECT_EQ(recovery[0].rfind(at_line(1964) + "Publications succeed again after ", 0), 0u);
        EXPECT_TRUE(std::regex_search(recovery[0], std::regex(std::string(c.recovery) + "$")))
            << recovery[0];
        const bool refusing = c.outage == Outage::kRefusing;
        EXPECT_EQ(field(last, "RefusedCommands") > 0, refusing);
        EXPECT_EQ(last.at("LastRefusal").empty(), !refusing);
        EXPECT_EQ(last.at("LastReconnect").empty(), c.reconnects == 0);
    } else {
        EXPECT_TRUE(recovery.empty());
    }
    // Once the store is back, or the task has ended, the failure lines add
    // up to every failed publication.
    EXPECT_EQ(reported_failures(), c.failed);
    const std::vector<std::string> failures = logged(130, at_line(1962));
    if (c.first_error == nullptr) {
        EXPECT_TRUE(failures.empty());
    } else {
        ASSERT_FALSE(failures.empty());
        const std::string refused =
            c.outage == Outage::kRefusing ? ", the store refused [0-9]+ commands" : "";
        EXPECT_TRUE(std::regex_search(failures[0], std::regex("5 publications failed in 1 pass" +
                                                              refused + "; first error: ")))
            << failures[0];
        EXPECT_NE(failures[0].find(c.first_error), std::string::npos) << failures[0];
    }

    // Each kind of line comes once, however many passes the outage lasts.
    const bool down = c.outage == Outage::kStopped;
    EXPECT_EQ(logged(130, at_line(1944)).size(), down ? 1u : 0u);
    const bool unanswered = c.outage == Outage::kFrozen;
    for (int line : {1780, 1789, 1798}) {
        EXPECT_EQ(logged(130, at_line(line)).size(), unanswered ? 1u : 0u) << line;
    }
    const std::vector<std::string> statistics = logged(130, at_line(1965));
    ASSERT_EQ(statistics.size(), unanswered ? 1u : 0u);
    if (unanswered) {
        EXPECT_EQ(statistics[0], at_line(1965) +
                                     "Power statistics not written in 1 pass; first "
                                     "error: Store reply timed out after 200 ms");
    }
    // A restart is an error an operator filtering on errors sees.
    EXPECT_EQ(logged(130, "Store restarted").size(), down ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Store, PassStatusOutage, ::testing::ValuesIn(kOutages),
                         [](const ::testing::TestParamInfo<OutageCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(PassStatus, StoreEmptiedWithoutARestartCountsAResync) {
    run_task(4, [&](int index, long, long) {
        if (index != 2) return;
        server().flushall();
        server().set("Redfish:SensorPollingInterval", "10");
    });
    const Hash last = status();
    EXPECT_EQ(field(last, "Pass"), 4);
    EXPECT_EQ(field(last, "Resyncs"), 1);
    EXPECT_EQ(field(last, "ResyncsEpoch"), 1);
    EXPECT_EQ(field(last, "ResyncsRestart"), 0);
    EXPECT_EQ(field(last, "ResyncsEviction"), 0);
    EXPECT_EQ(field(last, "Reconnects"), 0);
    EXPECT_EQ(field(last, "FailedPublications"), 0);
}

// Each sign of a lost or rolled-back store counts one resync under its own
// cause and logs one line, whatever the pass finds besides.
struct Divergence {
    const char *name;
    std::function<void(testsupport::RedisServer &)> between;  // after pass 2, on the task thread
    const char *cause;                                        // the counter that grows
    int line;
};

class PassStatusDivergence : public PassStatus, public ::testing::WithParamInterface<Divergence> {};

const Divergence kDivergences[] = {
    {"EpochDeleted",
     [](testsupport::RedisServer &t) {
         t.command({"DEL", "PLATFORM:IpmiRedis:Epoch"});
     },
     "ResyncsEpoch", 1948},
    {"EpochRolledBack",
     [](testsupport::RedisServer &t) { t.set("PLATFORM:IpmiRedis:Epoch", "1-1-1"); },
     "ResyncsEpoch", 1948},
    // Only a key of another client's, with a time to live, may go: the
    // store's count grows all the same.
    {"Eviction",
     [](testsupport::RedisServer &t) {
         t.command({"CONFIG", "SET", "maxmemory-policy", "volatile-ttl"});
         t.command({"SET", "other:filler", std::string(200000, 'x'), "EX", "3600"});
         t.command({"CONFIG", "SET", "maxmemory", "1"});
         t.command({"SET", "other:probe", "1"});
         t.command({"CONFIG", "SET", "maxmemory", "0"});
         t.command({"DEL", "other:probe"});
     },
     "ResyncsEviction", 1949},
    {"Restart",
     [](testsupport::RedisServer &t) {
         testsupport::on_main_thread([&] {
             t.stop();
             t.start();
         });
         t.set("Redfish:SensorPollingInterval", "10");
     },
     "ResyncsRestart", 1947},
};

TEST_P(PassStatusDivergence, CountsOneResyncByItsCauseAndLogsIt) {
    const Divergence &d = GetParam();
    run_task(4, [&](int index, long, long) {
        if (index == 2) d.between(server());
    });
    const Hash last = status();
    EXPECT_EQ(field(last, "Pass"), 4);
    EXPECT_EQ(field(last, "Resyncs"), 1);
    for (const char *cause : {"ResyncsRestart", "ResyncsEpoch", "ResyncsEviction"}) {
        EXPECT_EQ(field(last, cause), std::string(cause) == d.cause ? 1 : 0) << cause;
    }
    EXPECT_EQ(field(last, "AuditRepublished"), 0);
    EXPECT_EQ(logged(130, at_line(d.line)).size(), 1u);
    EXPECT_EQ(logged(130, "publishing every sensor again").size(), 1u);
    // Everything is back: the temperatures and the discrete sensor.
    EXPECT_EQ(server().get(temperature_key(1)), "41.000000");
    EXPECT_TRUE(server().exists("Redfish:Chassis:Self:Sensors:30:Key"));
}

INSTANTIATE_TEST_SUITE_P(Sign, PassStatusDivergence, ::testing::ValuesIn(kDivergences),
                         [](const ::testing::TestParamInfo<Divergence> &info) {
                             return std::string(info.param.name);
                         });

// The key is held in a key buffer like every other: 99 characters fit, 100
// are refused once, with a line, and the passes go on without a status.
class PassStatusKeyLength : public testsupport::FaultTest,
                            public ::testing::WithParamInterface<std::size_t> {
  protected:
    void SetUp() override {
        key_ = "PLATFORM:" + std::string(GetParam() - 9, 'k');
        setenv("IPMI_REDIS_STATUS_KEY", key_.c_str(), 1);
        FaultTest::SetUp();
        add_temperatures(1);
    }
    void TearDown() override {
        FaultTest::TearDown();
        unsetenv("IPMI_REDIS_STATUS_KEY");
    }
    std::string key_;
};

TEST_P(PassStatusKeyLength, FitsTheKeyBufferOrIsRefused) {
    const bool fits = key_.size() <= 99;
    run_task(3);
    EXPECT_EQ(server().keys("PLATFORM:k*"),
              fits ? std::vector<std::string>{key_} : std::vector<std::string>{});
    if (fits) {
        EXPECT_EQ(server().hget(key_, "Pass"), "3");
    }
    EXPECT_EQ(logged(130, at_line(1963)).size(), fits ? 0u : 1u);
    // The sensor is published either way.
    EXPECT_EQ(server().get(temperature_key(1)), "41.000000");
}

INSTANTIATE_TEST_SUITE_P(Key, PassStatusKeyLength, ::testing::Values(99u, 100u, 300u));

// The whole command stream of three passes over a temperature, a discrete
// sensor, the power and the LED: without the key (or with it empty) exactly
// the stream the task sends; with it, the same stream with one HSET of the key
// before the closing epoch token of every pass.
class PassStatusStream : public testsupport::FaultTest,
                         public ::testing::WithParamInterface<const char *> {
  protected:
    void SetUp() override {
        if (GetParam() != nullptr) setenv("IPMI_REDIS_STATUS_KEY", GetParam(), 1);
        FaultTest::SetUp();
        add_temperatures(1);
        add_discrete_power_and_led(1, 0);
    }
    void TearDown() override {
        FaultTest::TearDown();
        unsetenv("IPMI_REDIS_STATUS_KEY");
    }
};

Commands operator+(Commands head, const Commands &tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

const Commands kStartup = {"GET Redfish:SensorPollingInterval", "GET ENV:ChassisSelf",
                           "GET ENV:SystemSelf"};
const Commands kLists = {"SMEMBERS Redfish:Oem:Olk:CupsService:Sensors",
                         "SMEMBERS Redfish:NodeManager_Power:Sensors",
                         "SMEMBERS Redfish:NodeManager_Temp:Sensors"};
// The store's identity and evictions, and the write epoch (its token shown
// as <token>, a new one each pass); from the second pass on the rolling
// audit's checks of what the pass before noted: the power and LED keys of
// the first pass, the first temperature's keys of the second.
const Commands kIdentity = {"INFO server stats", "GETSET PLATFORM:IpmiRedis:Epoch <token>"};
const Commands kPassStart = kIdentity + kLists;
const Commands kSecondPassStart =
    kIdentity +
    Commands{
        "EXISTS Redfish:Chassis:Self:PowerState Redfish:Systems:Self:PowerState "
        "Redfish:Systems:Self:Status:State",
        "EXISTS Redfish:Chassis:Self:IndicatorLED Redfish:Systems:Self:IndicatorLED"} +
    kLists;
const Commands kThirdPassStart =
    kIdentity +
    Commands{
        "EXISTS Redfish:Chassis:Self:Sensors:1:Key "
        "Redfish:Chassis:Self:Thermal:Temperatures:1_0:Status "
        "Redfish:Chassis:Self:Thermal:Temperatures:1_0:ReadingCelsius"} +
    kLists;
// Every per-sensor call begins with the two PWM limits.
const Commands kCall = {"SET PLATFORM:PRJ_MAX_FAN_PWM_OUTPUTS 2",
                        "SET PLATFORM:MAX_PWM_OUTPUTS 16"};
// A pass ends with the statistics, then the status (when its key is set)
// and the write epoch's closing token, the pass's last round trip.
const Commands kStatistics = {
    "HSET Redfish:Chassis:Self:Power:PowerControl:0:PowerMetrics MinConsumedWatts 0",
    "HSET Redfish:Chassis:Self:Power:PowerControl:0:PowerMetrics MaxConsumedWatts 0",
    "HSET Redfish:Chassis:Self:Power:PowerControl:0:PowerMetrics AverageConsumedWatts 0"};
const std::string &kPassEnd = kStatistics.back();
const std::string kClosing = "GETSET PLATFORM:IpmiRedis:Epoch <token>";

// What the task sent over those three passes before it could write a
// status: the power, the LED and the discrete sensor in the first, the
// temperature in the second, nothing new in the third.
const Commands kStreamWithoutStatus =
    kStartup + kPassStart + kCall +
    Commands{"SET Redfish:Chassis:Self:PowerState On", "SET Redfish:Systems:Self:PowerState On",
             "SET Redfish:Systems:Self:Status:State Enabled",
             "SET Redfish:Chassis:Self:IndicatorLED Lit",
             "SET Redfish:Systems:Self:IndicatorLED Lit"} +
    kCall +
    Commands{
        "HMSET Redfish:Chassis:Self:Sensors:30:Key Id 30 Name Intrusion Reading "
        "32768.000000 Status:State Enabled",
        "GET Redfish:TelemetryService:MetricDefinitions:DelayTimer"} +
    kStatistics + Commands{kClosing} + kSecondPassStart + kCall +
    Commands{"SET Redfish:Chassis:Self:Thermal:Temperatures:1_0:ReadingCelsius 41.000000",
             "HSET Redfish:Chassis:Self:Sensors:1:Key Reading 41.000000",
             "HSET Redfish:Chassis:Self:Thermal:Temperatures:1_0:Status State Enabled",
             "HSET Redfish:Chassis:Self:Sensors:1:Key Status:State Enabled",
             "HSET Redfish:Chassis:Self:Thermal:Temperatures:1_0:Status Health OK",
             "HSET Redfish:Chassis:Self:Sensors:1:Key Status:Health OK"} +
    kCall + kStatistics + Commands{kClosing} + kThirdPassStart + kCall + kCall + kStatistics +
    Commands{kClosing};

TEST_P(PassStatusStream, AddsOnlyTheStatusWrite) {
    testsupport::Monitor monitor(server());
    run_task(3);
    const std::vector<testsupport::SeenCommand> seen = monitor.stop();

    const bool with_status = GetParam() != nullptr && *GetParam() != '\0';
    Commands expected;
    for (const std::string &command : kStreamWithoutStatus) {
        expected.push_back(command);
        if (with_status && command == kPassEnd)
            expected.push_back("HSET " + std::string(kStatusKey));
    }
    // The status write shows as its key; its fields are checked here.
    Commands got;
    std::set<std::string> tokens;
    int pass = 0;
    for (const testsupport::SeenCommand &command : seen) {
        if (command.argv[0] == "GETSET" && command.argv.size() == 3) {
            tokens.insert(command.argv[2]);
            got.push_back("GETSET " + command.argv[1] + " <token>");
            continue;
        }
        if (command.argv.size() < 2 || command.argv[1] != kStatusKey) {
            got.push_back(command.joined());
            continue;
        }
        got.push_back(command.argv[0] + " " + command.argv[1]);
        ++pass;
        SCOPED_TRACE("pass " + std::to_string(pass));
        ASSERT_EQ(command.argv.size(), 2 + 2 * std::size(kFields));
        for (std::size_t i = 0; i < std::size(kFields); ++i) {
            EXPECT_EQ(command.argv[2 + 2 * i], kFields[i]);
        }
        EXPECT_EQ(command.argv[3], std::to_string(pass));
    }
    EXPECT_EQ(got, expected);
    // An opening and a closing token per pass, each new.
    EXPECT_EQ(tokens.size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(Key, PassStatusStream, ::testing::Values(nullptr, "", kStatusKey));
