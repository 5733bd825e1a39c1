// SPDX-License-Identifier: Apache-2.0
// What the publisher says about each thing that can happen to its store:
// the log line and the pass status counter of each sign of loss, no loss
// for a store that was only paused, the whole state back after each, and
// no more than one line a minute for a sign that comes back pass after pass.
#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fault_fixture.h"

using testsupport::at_line;
using testsupport::logged;
using testsupport::RedisServer;
using testsupport::run_task;
using Hash = std::map<std::string, std::string>;

namespace {

const char *const kStatusKey = "PLATFORM:IpmiRedis:Status";
const char *const kEpochKey = "PLATFORM:IpmiRedis:Epoch";
const char *const kSupplies = "Redfish:Chassis:Self:PowerSubsystem:PowerSupplies";
const char *const kPowerMetrics = "Redfish:Chassis:Self:Power:PowerControl:0:PowerMetrics";
const char *const kCounters[] = {"ResyncsRestart", "ResyncsEpoch", "ResyncsEviction",
                                 "AuditRepublished"};

long field(const Hash &hash, const std::string &name) {
    const auto found = hash.find(name);
    return found == hash.end() ? -1 : std::stol(found->second);
}

// Every key evicted at once: the store is squeezed below what it holds
// under allkeys-random, for one write, and let go.
void evict_everything(RedisServer &server) {
    server.command({"CONFIG", "SET", "maxmemory-policy", "allkeys-random"});
    server.command({"CONFIG", "SET", "maxmemory", "1"});
    server.command({"SET", "other:probe", "1"});
    server.command({"CONFIG", "SET", "maxmemory", "0"});
    server.command({"DEL", "other:probe"});
}

// Another client makes the key a string.
void retype(RedisServer &server, const char *key) {
    server.command({"DEL", key});
    server.set(key, "not of its type");
}

}  // namespace

class StoreSignals : public testsupport::FaultTest {
  protected:
    void SetUp() override {
        setenv("IPMI_REDIS_STATUS_KEY", kStatusKey, 1);
        FaultTest::SetUp();
        add_temperatures(3);
        add_discrete_power_and_led(3, 0);
        // Two supplies: the collection lists both.
        add_supply(4, 80);
        add_supply(5, 81);
        g_BMCInfo[0].dcmi_min_power = 120;
        g_BMCInfo[0].dcmi_max_power = 610;
        g_BMCInfo[0].dcmi_avg_power = 340;
    }
    // A supply status sensor at the table index; the k-th of a pass gets
    // the details of supply k from the host.
    static void add_supply(uint16_t index, uint8_t number) {
        const sim::SdrFields f = sim::supply_status_sdr(number);
        SensorRecord supply = sim::add_compact_sensor(f);
        supply.raw_reading = 0x0001;
        supply.state_mask = 0x00FF;
        sim::place_sensor(0, index, supply);
        sim::set_sensor_name(number, 0, f.id);
        sim::set_psu_info(static_cast<uint8_t>(number - 80), sim::psu_info(sim::typical_psu()));
    }
    void TearDown() override {
        sim::set_get_sdr_observer({});
        FaultTest::TearDown();
        unsetenv("IPMI_REDIS_STATUS_KEY");
        unsetenv("IPMI_REDIS_AUDIT_MS");
    }
    Hash status() { return server().hgetall(kStatusKey); }
    std::string type_of(const std::string &key) {
        testsupport::ReplyPtr reply = server().command({"TYPE", key});
        return reply && reply->str != nullptr ? reply->str : "";
    }

    void expect_everything_published() {
        EXPECT_EQ(server().get(temperature_key(1)), "41.000000");
        EXPECT_EQ(server().get(temperature_key(3)), "43.000000");
        EXPECT_EQ(server().hget("Redfish:Chassis:Self:Sensors:2:Key", "Status:Health"), "OK");
        EXPECT_TRUE(server().exists("Redfish:Chassis:Self:Sensors:30:Key"));
        EXPECT_EQ(server().get("Redfish:Chassis:Self:PowerState"), "On");
        EXPECT_EQ(server().get("Redfish:Chassis:Self:IndicatorLED"), "Lit");
        std::vector<std::string> supplies = server().smembers(kSupplies);
        std::sort(supplies.begin(), supplies.end());
        EXPECT_EQ(supplies, (std::vector<std::string>{std::string(kSupplies) + ":80",
                                                      std::string(kSupplies) + ":81"}));
        EXPECT_EQ(server().get(std::string(kSupplies) + ":80:SerialNumber"), "SN123");
        EXPECT_EQ(server().hgetall(kPowerMetrics), (Hash{{"MinConsumedWatts", "120"},
                                                         {"MaxConsumedWatts", "610"},
                                                         {"AverageConsumedWatts", "340"}}));
    }
};

// One thing done to the store after pass 2 (`after`), and at lookups of
// pass 3 (`inside`, the first sensor's) when given; what it must give.
struct Signal {
    const char *name;
    std::function<void(RedisServer &)> after;
    std::function<void(RedisServer &)> inside;
    const char *counter;  // the one counter that grows by one; null: none
    int line;             // 0: no line of loss at all
    const char *text;     // in that line
    int thaw_after = 0;   // a frozen store thaws after this pass
};

class StoreSignalRow : public StoreSignals, public ::testing::WithParamInterface<Signal> {};

const Signal kSignals[] = {
    // Frozen over three passes, whose opening writes of the epoch time out
    // and are applied when it resumes: the data is all there.
    {"Pause", [](RedisServer &s) { s.freeze(true); }, {}, nullptr, 0, "", 5},
    // Longer than any fixed number of writes a client could keep in mind.
    {"LongPause", [](RedisServer &s) { s.freeze(true); }, {}, nullptr, 0, "", 16},
    {"Flush",
     [](RedisServer &s) { s.flushall(); },
     {},
     "ResyncsEpoch",
     1948,
     "Store lost its data (PLATFORM:IpmiRedis:Epoch missing: flushed or deleted)"},
    // The save holds the store of pass 1; DEBUG RELOAD swaps it in.
    {"SwapInAnOlderSave",
     [](RedisServer &s) {
         s.command({"DEBUG", "RELOAD", "NOSAVE"});
     },
     {},
     "ResyncsEpoch",
     1948,
     "Store lost its data (PLATFORM:IpmiRedis:Epoch not the last token written: rolled back"},
    // A copy taken inside pass 3, before its first sensor's change (made
    // by the test before the pass) was written, and swapped in after it.
    {"CopyInsideAPass", [](RedisServer &) {}, [](RedisServer &s) { s.command({"SAVE"}); },
     "ResyncsEpoch", 1948,
     "Store lost its data (PLATFORM:IpmiRedis:Epoch not the last token written: rolled back"},
    {"EpochOfAnotherType",
     [](RedisServer &s) {
         s.command({"DEL", kEpochKey});
         s.command({"HSET", kEpochKey, "f", "v"});
     },
     {},
     "ResyncsEpoch",
     1948,
     "Store lost its data (PLATFORM:IpmiRedis:Epoch of another type: rewritten)"},
    {"EvictionOfEveryKey",
     [](RedisServer &s) { evict_everything(s); },
     {},
     "ResyncsEviction",
     1949,
     "since the last pass (the write epoch among them): publishing"},
    {"Restart",
     [](RedisServer &s) {
         testsupport::on_main_thread([&] {
             s.stop();
             s.start();
         });
         s.set("Redfish:SensorPollingInterval", "10");
     },
     {},
     "ResyncsRestart",
     1947,
     "Store restarted (run_id "},
    // Another client deletes a key the audit checks each pass.
    {"KeyDeleted",
     [](RedisServer &s) {
         s.command({"DEL", "Redfish:Chassis:Self:PowerState"});
     },
     {},
     "AuditRepublished",
     1976,
     "Audit found 1 published units with a key missing"},
    // Another client makes a key of the publisher's another type: every
    // write of it got WRONGTYPE, pass after pass, and it was never
    // published again. The key goes and is written anew.
    // From then on the host has no data for the second supply: it is
    // listed again from what was kept.
    {"SupplyCollectionOfAnotherType",
     [](RedisServer &s) {
         retype(s, kSupplies);
         PsuInfo none{};
         none.psu_status = 0xFFFF;
         sim::set_psu_info(1, none);
     },
     {},
     nullptr,
     1979,
     "]Redfish:Chassis:Self:PowerSubsystem:PowerSupplies held another type (WRONGTYPE): deleted "
     "and published again"},
    {"PowerMetricsOfAnotherType",
     [](RedisServer &s) { retype(s, kPowerMetrics); },
     {},
     nullptr,
     1979,
     "]Redfish:Chassis:Self:Power:PowerControl:0:PowerMetrics held another type (WRONGTYPE): "
     "deleted and published again"},
};

TEST_P(StoreSignalRow, GivesItsLineAndCounterAndBringsEverythingBack) {
    const Signal &s = GetParam();
    setenv("IPMI_REDIS_AUDIT_MS", "1", 1);
    // Armed after pass 2: the first SDR lookup of pass 3, before its first
    // sensor is published.
    std::atomic<bool> armed{false};
    if (s.inside) {
        sim::set_get_sdr_observer([&](uint16_t, int) {
            if (armed.exchange(false)) s.inside(server());
        });
    }
    const bool pause = s.thaw_after > 0;
    const int passes = pause ? s.thaw_after + 3 : 8;
    run_task(passes, [&](int index, long, long) {
        if (index == 1 && std::string(s.name) == "SwapInAnOlderSave") server().command({"SAVE"});
        if (index == 2 && s.inside) {
            set_reading(0, 60);
            armed = true;
        }
        if (index == 2) s.after(server());
        if (index == 3 && s.inside) server().command({"DEBUG", "RELOAD", "NOSAVE"});
        if (pause && index == s.thaw_after) server().freeze(false);
    });
    const Hash last = status();
    EXPECT_EQ(field(last, "Pass"), passes);
    for (const char *counter : kCounters) {
        const bool grows = s.counter != nullptr && std::string(counter) == s.counter;
        EXPECT_EQ(field(last, counter), grows ? 1 : 0) << counter;
    }
    EXPECT_EQ(field(last, "Resyncs"), s.counter != nullptr && s.line != 1976 ? 1 : 0);
    for (const int line : {1947, 1948, 1949, 1976, 1979}) {
        const std::vector<std::string> lines = logged(130, at_line(line));
        EXPECT_EQ(lines.size(), line == s.line ? 1u : 0u) << line;
        if (line == s.line && !lines.empty()) {
            EXPECT_NE(lines[0].find(s.text), std::string::npos) << lines[0];
        }
    }
    if (pause) {
        EXPECT_GE(field(last, "Reconnects"), 1);
        EXPECT_EQ(type_of(kEpochKey), "string");
    }
    if (s.inside) {
        EXPECT_EQ(server().get(temperature_key(1)), "60.000000");
        EXPECT_EQ(server().get(temperature_key(3)), "43.000000");
    } else {
        expect_everything_published();
    }
    // The epoch is a token again, whatever the store did to it.
    EXPECT_EQ(type_of(kEpochKey), "string");
}

INSTANTIATE_TEST_SUITE_P(Sign, StoreSignalRow, ::testing::ValuesIn(kSignals),
                         [](const ::testing::TestParamInfo<Signal> &info) {
                             return std::string(info.param.name);
                         });

// A sign that comes back every pass logs its first line and no other
// within the minute; the counter counts every time.
struct Storm {
    const char *name;
    std::function<void(RedisServer &)> between;
    const char *counter;
    int line;
};

class StoreSignalStorm : public StoreSignals, public ::testing::WithParamInterface<Storm> {};

const Storm kStorms[] = {
    {"EvictionEveryPass", [](RedisServer &s) { evict_everything(s); }, "ResyncsEviction", 1949},
    {"EpochRewrittenEveryPass", [](RedisServer &s) { s.set(kEpochKey, "1-1-1"); }, "ResyncsEpoch",
     1948},
};

TEST_P(StoreSignalStorm, LogsOnceWithinTheMinuteAndCountsEveryPass) {
    const Storm &s = GetParam();
    constexpr int kPasses = 20;
    run_task(kPasses, [&](int index, long, long) {
        if (index >= 2 && index < kPasses) s.between(server());
    });
    const Hash last = status();
    EXPECT_EQ(field(last, s.counter), kPasses - 2);
    EXPECT_EQ(logged(130, at_line(s.line)).size(), 1u);
    EXPECT_TRUE(logged(130, at_line(1978)).empty());
}

INSTANTIATE_TEST_SUITE_P(Sign, StoreSignalStorm, ::testing::ValuesIn(kStorms),
                         [](const ::testing::TestParamInfo<Storm> &info) {
                             return std::string(info.param.name);
                         });

// Writes refused for lack of memory over a power-off: the clean-up never
// commits, so its cache flag is not the store's to have lost, and the
// audit neither logs nor counts it; once writes are taken again the
// clean-up commits.
TEST_F(StoreSignals, RefusedCleanUpIsNoAuditFinding) {
    setenv("IPMI_REDIS_AUDIT_MS", "1", 1);
    const std::string account = "Redfish:AccountService:Accounts:7:";
    server().set(account + "UserName", "HostAutoOS_7");
    server().set(account + "RoleId", "HostInterfaceAdministrator");
    server().set("Redfish:AccountService:Accounts:HostAutoOS_7:MemberId", "7");
    run_task(8, [&](int index, long, long) {
        if (index == 2) {
            refuse_writes(true);
            sim::set_power_state(0);
        }
        if (index == 6) refuse_writes(false);
    });
    EXPECT_TRUE(logged(130, at_line(1976)).empty());
    EXPECT_EQ(field(status(), "AuditRepublished"), 0);
    EXPECT_EQ(server().get("Redfish:DeleteHIAccountsCache"), "true");
    EXPECT_TRUE(server().keys(account + "*").empty());
}

// A store out of memory while no reading changes: no publication fails,
// but the writes every pass makes (the write epoch, the PWM limits, the
// statistics) are refused, and that is logged at once, counted and ended.
TEST_F(StoreSignals, RefusedWritesShowWhileReadingsAreSteady) {
    run_task(8, [&](int index, long, long) {
        if (index == 3) refuse_writes(true);
        if (index == 6) refuse_writes(false);
    });
    // At once, then what is unreported when the store takes writes again.
    const std::vector<std::string> refused = logged(130, at_line(1962));
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_NE(refused[0].find("]0 publications failed in 1 pass, the store refused "),
              std::string::npos)
        << refused[0];
    EXPECT_NE(refused[0].find("; first error: OOM command not allowed"), std::string::npos)
        << refused[0];
    const std::vector<std::string> recovered = logged(130, at_line(1964));
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_NE(recovered[0].find("0 publications failed in 3 passes, the store refused "),
              std::string::npos)
        << recovered[0];
    const Hash last = status();
    EXPECT_GE(field(last, "RefusedCommands"), 3 * 3);  // three writes a pass at least
    EXPECT_EQ(field(last, "FailedPublications"), 0);
    EXPECT_FALSE(last.at("LastRefusal").empty());
    EXPECT_TRUE(last.at("LastResync").empty());
    EXPECT_TRUE(last.at("LastReconnect").empty());
}

// Another client replaces a sensor's hash with a string: the sensor's next
// write gets WRONGTYPE, and the pass after deletes the key and publishes the
// sensor whole, once, with one line for each key.
TEST_F(StoreSignals, HashOfAnotherTypeIsDeletedAndPublishedAgain) {
    const std::string threshold = "Redfish:Chassis:Self:Sensors:1:Key";
    const std::string discrete = "Redfish:Chassis:Self:Sensors:30:Key";
    run_task(7, [&](int index, long, long) {
        if (index != 2) return;
        for (const std::string &key : {threshold, discrete}) {
            server().command({"DEL", key});
            server().set(key, "not a hash");
        }
        set_reading(0, 50);
        set_reading(3, 1);
    });
    EXPECT_EQ(type_of(threshold), "hash");
    EXPECT_EQ(server().hget(threshold, "Reading"), "50.000000");
    EXPECT_EQ(server().hget(threshold, "Status:State"), "Enabled");
    EXPECT_EQ(server().hget(threshold, "Status:Health"), "OK");
    EXPECT_EQ(type_of(discrete), "hash");
    EXPECT_EQ(server().hget(discrete, "Name"), "Intrusion");
    EXPECT_EQ(server().hget(discrete, "Reading"), "32769.000000");
    const std::vector<std::string> lines = logged(130, at_line(1979));
    ASSERT_EQ(lines.size(), 1u);  // the second key within the minute is counted, not logged
    EXPECT_NE(lines[0].find("held another type (WRONGTYPE): deleted and published again"),
              std::string::npos)
        << lines[0];
    // Two failed publications, then no more.
    EXPECT_EQ(field(status(), "FailedPublications"), 2);
}
