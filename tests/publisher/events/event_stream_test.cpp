// SPDX-License-Identifier: Apache-2.0
// The event stream under faults: events raised while the store refuses
// writes, a reply lost after an XADD reached the store, a store restarted
// empty, a queue that overflows, a stream whose last ID is ahead of the
// clock, and the trim bound. Each with pipelining on and off. What counts
// is the stream as the store holds it afterwards: every event once, in
// order, and nothing made up.
#include <stdlib.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fault_fixture.h"
#include "sdr_builder.h"
#include "store_relay.h"

using testsupport::RedisServer;
using testsupport::ReplyPtr;
using testsupport::run_task;
using testsupport::TestRoot;

namespace {

const char *const kEventsKey = "PLATFORM:IpmiRedis:Events";
const char *const kStatusKey = "PLATFORM:IpmiRedis:Status";

struct StreamEntry {
    std::string id;
    std::map<std::string, std::string> fields;

    // MessageId, State and origin: enough to tell the events of these tests apart.
    std::string summary() const {
        return fields.at("MessageId") + " " + fields.at("State") + " " +
               fields.at("OriginOfCondition");
    }
};

enum class Pipelining { kOn, kOff };

std::string pipelining_name(const testing::TestParamInfo<Pipelining> &info) {
    return info.param == Pipelining::kOn ? "Pipelined" : "OneByOne";
}

// A discrete sensor numbered 30 reporting all 15 states, so that one
// change of its state word raises up to 15 events.
constexpr uint16_t kAllStates = 0x7FFF;

}  // namespace

class EventStream : public testing::TestWithParam<Pipelining> {
  protected:
    void SetUp() override {
        setenv("IPMI_REDIS_EVENTS_KEY", kEventsKey, 1);
        setenv("IPMI_REDIS_STATUS_KEY", kStatusKey, 1);
        setenv("IPMI_REDIS_STORE_TIMEOUT_MS", std::to_string(testsupport::kShortTimeoutMs).c_str(),
               1);
        if (GetParam() == Pipelining::kOff) setenv("IPMI_REDIS_PIPELINE", "0", 1);
    }
    void TearDown() override {
        relay_.reset();
        sim::reset();
        server_.reset();
        root_.reset();
        for (const char *name :
             {"IPMI_REDIS_EVENTS_KEY", "IPMI_REDIS_STATUS_KEY", "IPMI_REDIS_STORE_TIMEOUT_MS",
              "IPMI_REDIS_PIPELINE", "IPMI_REDIS_EVENTS_MAXLEN"}) {
            unsetenv(name);
        }
    }

    // The store, behind a relay that can lose replies when relayed; three
    // threshold temperatures (table indexes 0-2), the discrete sensor at
    // index 3 with no state asserted, the power on and the LED lit.
    void start(bool relayed = false, std::vector<std::string> server_args = {}) {
        sim::reset();
        root_ = std::make_unique<TestRoot>();
        const std::string store_socket = root_->file("/run/redis/store.sock");
        server_ = std::make_unique<RedisServer>(*root_, server_args,
                                                relayed ? store_socket : std::string());
        if (relayed) {
            relay_ = std::make_unique<testsupport::StoreRelay>(root_->socket(), store_socket);
        }
        server().set("Redfish:SensorPollingInterval", "10");
        BMCInfo_T &info = g_BMCInfo[0];
        info.instance_tag = 1;
        info.sensor_monitoring = 1;
        for (int i = 0; i < 3; ++i) {
            sim::SdrFields f;
            f.record_id = static_cast<uint16_t>(0x200 + i);
            f.sensor_number = static_cast<uint8_t>(i + 1);
            f.id = "Temp " + std::to_string(i + 1);
            SensorRecord record = sim::add_full_sensor(f);
            record.raw_reading = static_cast<uint16_t>(40 + i);
            sim::place_sensor(0, static_cast<uint16_t>(i), record);
        }
        sim::SdrFields f;
        f.record_id = 0x300;
        f.sensor_number = 30;
        f.sensor_type = 5;  // physical security
        f.event_reading_type = 0x6F;
        f.id = "Intrusion";
        SensorRecord discrete = sim::add_compact_sensor(f);
        discrete.state_mask = kAllStates;
        sim::place_sensor(0, 3, discrete);
        sim::set_power_state(1);
        info.identify_force_on = 1;
    }

    RedisServer &server() { return *server_; }
    testsupport::StoreRelay &relay() { return *relay_; }

    static void set_sensor(int index, uint16_t raw, uint8_t severity = 0) {
        pthread_mutex_lock(&g_BMCInfo[0].sensor_mutex);
        SensorRecord &record = g_BMCInfo[0].sensor_table_1[index];
        record.raw_reading = raw;
        record.severity = severity;
        pthread_mutex_unlock(&g_BMCInfo[0].sensor_mutex);
    }

    // Runs n passes; between(done) runs on the task thread after each.
    static void run_passes(int n, const std::function<void(int)> &between) {
        run_task(n, [&](int index, long, long) {
            if (index > 0 && index < n) between(index);
        });
    }

    std::vector<StreamEntry> entries() {
        std::vector<StreamEntry> out;
        const ReplyPtr reply = server().command({"XRANGE", kEventsKey, "-", "+"});
        if (!reply || reply->type != REDIS_REPLY_ARRAY) return out;
        for (std::size_t i = 0; i < reply->elements; ++i) {
            const redisReply *entry = reply->element[i];
            StreamEntry e;
            e.id.assign(entry->element[0]->str, entry->element[0]->len);
            const redisReply *fields = entry->element[1];
            for (std::size_t f = 0; f + 1 < fields->elements; f += 2) {
                e.fields[fields->element[f]->str] = fields->element[f + 1]->str;
            }
            out.push_back(e);
        }
        return out;
    }

    std::vector<std::string> summaries() {
        std::vector<std::string> out;
        for (const StreamEntry &e : entries()) out.push_back(e.summary());
        return out;
    }

    std::string status_field(const char *field) { return server().hget(kStatusKey, field); }

  private:
    std::unique_ptr<TestRoot> root_;
    std::unique_ptr<RedisServer> server_;
    std::unique_ptr<testsupport::StoreRelay> relay_;
};

INSTANTIATE_TEST_SUITE_P(Pipelining, EventStream,
                         testing::Values(Pipelining::kOn, Pipelining::kOff), pipelining_name);

namespace {

const std::string kStarted = "ResourceEvent.1.3.ResourceChanged Started /redfish/v1/Chassis/Self";
const std::string kTemp1Warning =
    "SensorEvent.1.0.ReadingWarning Warning /redfish/v1/Chassis/Self/Sensors/1";

// Pass 1 publishes the discrete sensor (no state asserted: no event), the
// power and LED states where they start; pass 2 the temperatures, all OK.
// So two quiet passes leave the started entry only.
constexpr int kQuietPasses = 2;

}  // namespace

TEST_P(EventStream, EventsRaisedWhileWritesAreRefusedFollowOnceEachInOrder) {
    start();
    run_passes(6, [&](int done) {
        if (done == kQuietPasses) {
            server().refuse_writes(true);
            set_sensor(0, 70, 1);   // warning
            set_sensor(3, 0x0001);  // intrusion
            sim::set_power_state(0);
            g_BMCInfo[0].identify_force_on = 0;
            g_BMCInfo[0].identify_interval = 15;
        }
        if (done == 3) set_sensor(1, 90, 4);  // critical, still refused
        if (done == 4) server().refuse_writes(false);
    });
    const std::vector<std::string> expected = {
        kStarted,
        // Pass 3, first call: stage 1, then the sensor; the discrete sensor last.
        "ResourceEvent.1.3.ResourcePoweredOff Off /redfish/v1/Chassis/Self",
        "ResourceEvent.1.3.ResourcePoweredOff Off /redfish/v1/Systems/Self",
        "ResourceEvent.1.3.ResourceChanged Blinking /redfish/v1/Chassis/Self",
        kTemp1Warning,
        "ResourceEvent.1.3.ResourceChanged Asserted /redfish/v1/Chassis/Self/Sensors/30",
        // Pass 4.
        "SensorEvent.1.0.ReadingCritical Critical /redfish/v1/Chassis/Self/Sensors/2",
    };
    EXPECT_EQ(summaries(), expected);
    const std::vector<StreamEntry> written = entries();
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_EQ(written[5].fields.at("Detail"), "General Chassis Intrusion");
    EXPECT_EQ(written[4].fields.at("MessageArgs"), R"(["Temp_1",70,"Cel"])");
    EXPECT_EQ(written[4].fields.at("PreviousState"), "OK");
    EXPECT_EQ(status_field("Events"), std::to_string(expected.size()));
    EXPECT_EQ(status_field("EventsDropped"), "0");
}

TEST_P(EventStream, AnXaddWhoseReplyWasLostIsNotWrittenTwice) {
    start(true);
    testsupport::Monitor monitor(server());
    run_passes(5, [&](int done) {
        if (done == kQuietPasses) {
            set_sensor(0, 70, 1);
            // The XADD reaches the store; its reply and the rest of the pass's are lost.
            relay().on_sent("XADD", [this] { relay().drop_replies(true); });
        }
        if (done == 3) relay().drop_replies(false);
    });
    // The store saw the event's XADD twice, with one ID.
    std::vector<std::string> ids;
    for (const testsupport::SeenCommand &command : monitor.stop()) {
        if (command.argv[0] == "XADD" &&
            command.joined().find("ReadingWarning") != std::string::npos)
            ids.push_back(command.argv[5]);
    }
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(summaries(), (std::vector<std::string>{kStarted, kTemp1Warning}));
    EXPECT_EQ(status_field("Events"), "2");
}

TEST_P(EventStream, ARestartStartsTheStreamWithTheRepublishEventAndNothingMadeUp) {
    start();
    run_passes(6, [&](int done) {
        if (done == kQuietPasses) set_sensor(0, 70, 1);
        if (done == 3) {
            testsupport::on_main_thread([&] {
                server().stop();
                server().start();
                server().set("Redfish:SensorPollingInterval", "10");
            });
        }
        // Pass 4 finds the store restarted and publishes everything again,
        // with no change to announce; pass 5 brings one.
        if (done == 4) set_sensor(0, 45, 0);
    });
    const std::vector<StreamEntry> written = entries();
    EXPECT_EQ(summaries(),
              (std::vector<std::string>{
                  "ResourceEvent.1.3.ResourceChanged Republished /redfish/v1/Chassis/Self",
                  "SensorEvent.1.0.SensorReadingNormalRange OK /redfish/v1/Chassis/Self/Sensors/1",
              }));
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written[0].fields.at("PreviousState"), "StoreRestarted");
}

TEST_P(EventStream, AnOverflowingQueueIsAnnouncedByOneEventCountingTheDropped) {
    start();
    constexpr int kRefusedPasses = 6;
    int raised = 0;
    run_passes(kQuietPasses + kRefusedPasses + 2, [&](int done) {
        if (done == kQuietPasses) server().refuse_writes(true);
        if (done >= kQuietPasses && done < kQuietPasses + kRefusedPasses) {
            // Every state flips: 15 events a pass.
            set_sensor(3, (done - kQuietPasses) % 2 == 0 ? kAllStates : 0);
            raised += 15;
        }
        if (done == kQuietPasses + kRefusedPasses) server().refuse_writes(false);
    });
    const std::vector<StreamEntry> written = entries();
    int overflow_entries = 0;
    std::string dropped_text;
    for (const StreamEntry &e : written) {
        if (e.fields.at("State") == "EventsDropped") {
            ++overflow_entries;
            dropped_text = e.fields.at("Reading");
        }
    }
    EXPECT_EQ(overflow_entries, 1);
    // The queue keeps 63 events and the place of the overflow entry.
    const int kept = 63;
    EXPECT_EQ(dropped_text, std::to_string(raised - kept));
    EXPECT_EQ(status_field("EventsDropped"), std::to_string(raised - kept));
    ASSERT_EQ(written.size(), static_cast<std::size_t>(1 + kept + 1));
    EXPECT_EQ(written.back().fields.at("State"), "EventsDropped");
    // The kept ones are the oldest, in the order raised: states 0..14
    // asserted, then deasserted, and so on.
    for (int i = 0; i < kept; ++i) {
        const StreamEntry &e = written[static_cast<std::size_t>(1 + i)];
        EXPECT_EQ(e.fields.at("State"), (i / 15) % 2 == 0 ? "Asserted" : "Deasserted") << i;
    }
}

TEST_P(EventStream, ARestartWithAFullQueueStartsWithTheRepublishEventAndOneOverflowEntry) {
    start();
    constexpr int kRefusedPasses = 6;
    int raised = 0;
    run_passes(kQuietPasses + kRefusedPasses + 2, [&](int done) {
        if (done == kQuietPasses) server().refuse_writes(true);
        if (done >= kQuietPasses && done < kQuietPasses + kRefusedPasses) {
            set_sensor(3, (done - kQuietPasses) % 2 == 0 ? kAllStates : 0);
            raised += 15;
        }
        if (done == kQuietPasses + kRefusedPasses) {
            testsupport::on_main_thread([&] {
                server().stop();
                server().start();
                server().set("Redfish:SensorPollingInterval", "10");
            });
        }
    });
    const std::vector<StreamEntry> written = entries();
    ASSERT_EQ(written.size(), 64u);
    EXPECT_EQ(written.front().fields.at("State"), "Republished");
    EXPECT_EQ(written.back().fields.at("State"), "EventsDropped");
    int overflow_entries = 0;
    for (const StreamEntry &e : written)
        overflow_entries += e.fields.at("State") == "EventsDropped";
    EXPECT_EQ(overflow_entries, 1);
    // The republish entry took the place of the newest queued event.
    const int kept = 62;
    EXPECT_EQ(written.back().fields.at("Reading"), std::to_string(raised - kept));
    EXPECT_EQ(status_field("EventsDropped"), std::to_string(raised - kept));
}

TEST_P(EventStream, AStreamAheadOfTheClockTakesTheEventsAfterItsLastEntryOnce) {
    start();
    // An entry from far ahead (a clock set back since, say).
    server().command({"XADD", kEventsKey, "99999999999999-0", "MessageId", "Earlier"});
    run_passes(4, [&](int done) {
        if (done == kQuietPasses) set_sensor(0, 70, 1);
    });
    const std::vector<StreamEntry> written = entries();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0].fields.at("MessageId"), "Earlier");
    EXPECT_EQ(written[1].summary(), kStarted);
    EXPECT_EQ(written[2].summary(), kTemp1Warning);
    EXPECT_EQ(status_field("Events"), "2");
}

TEST_P(EventStream, IsTrimmedToItsBound) {
    setenv("IPMI_REDIS_EVENTS_MAXLEN", "5", 1);
    // With one entry per node the store can trim to the bound exactly.
    start(false, {"--stream-node-max-entries", "1"});
    run_passes(5, [&](int done) { set_sensor(3, done % 2 == 1 ? kAllStates : 0); });
    const std::vector<StreamEntry> written = entries();
    ASSERT_EQ(written.size(), 5u);
    // The newest stay: the last pass deasserted every state.
    EXPECT_EQ(written.back().fields.at("Detail"), "state 14");
    EXPECT_EQ(written.back().fields.at("State"), "Deasserted");
}

namespace {

struct Setting {
    const char *name;
    std::string key;
    const char *max_len;  // null: unset
    int logged_line;      // 0: nothing logged
    bool written;
};

const Setting kSettings[] = {
    {"KeyTooLong", std::string(100, 'K'), nullptr, 1990, false},
    {"BoundZero", kEventsKey, "0", 1991, true},
    {"BoundNotANumber", kEventsKey, "12x", 1991, true},
    {"BoundTooLarge", kEventsKey, "1000000001", 1991, true},
    {"BoundGiven", kEventsKey, "7", 0, true},
    // Taken by one setting and refused by another before the settings had
    // one rule: " 7" was a bound here while the audit refused it.
    {"BoundWithALeadingBlank", kEventsKey, " 7", 1991, true},
    {"BoundEndingInALineEnd", kEventsKey, "7\n", 1991, true},
};

class EventSettings : public testsupport::FaultTest, public testing::WithParamInterface<Setting> {
  protected:
    void SetUp() override {
        setenv("IPMI_REDIS_EVENTS_KEY", GetParam().key.c_str(), 1);
        if (GetParam().max_len != nullptr)
            setenv("IPMI_REDIS_EVENTS_MAXLEN", GetParam().max_len, 1);
        FaultTest::SetUp();
        add_temperatures(1);
    }
    void TearDown() override {
        FaultTest::TearDown();
        unsetenv("IPMI_REDIS_EVENTS_KEY");
        unsetenv("IPMI_REDIS_EVENTS_MAXLEN");
    }
};

INSTANTIATE_TEST_SUITE_P(Settings, EventSettings, testing::ValuesIn(kSettings),
                         [](const testing::TestParamInfo<Setting> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace

TEST_P(EventSettings, AreReadOnceAndABadOneIsLoggedOnce) {
    const Setting &setting = GetParam();
    testsupport::Monitor monitor(server());
    run_task(3);
    int xadds = 0;
    std::string max_len;
    for (const testsupport::SeenCommand &command : monitor.stop()) {
        if (command.argv[0] != "XADD") continue;
        ++xadds;
        max_len = command.argv[4];
    }
    EXPECT_EQ(xadds, setting.written ? 1 : 0) << "the started entry";
    if (setting.written) {
        EXPECT_EQ(max_len, setting.logged_line != 0 ? "1000" : setting.max_len);
    }
    const std::vector<std::string> lines = testsupport::logged(
        130,
        setting.logged_line != 0 ? testsupport::at_line(setting.logged_line) : "IPMI_REDIS_EVENTS");
    EXPECT_EQ(lines.size(), setting.logged_line != 0 ? 1u : 0u);
}
