// SPDX-License-Identifier: Apache-2.0
// The event stream: the message of every move between a threshold
// sensor's bands, and of its health without readable thresholds; then
// under faults: events raised while the store refuses writes, a reply lost
// after an XADD reached the store (and a restart from a save holding it), a
// store restarted empty, a queue that overflows, a stream key of another
// type, a stream whose last ID is ahead of the clock, and the trim bound.
// Each with pipelining on and off. What counts is the stream as the store
// holds it afterwards: every event once, in order, IDs and Times never going
// back, its last word on each resource what the store holds, and every
// entry a Redfish Event the standard accepts.
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fault_fixture.h"
#include "redfish_check.h"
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

enum class InFlightFault { kNone, kRepliesLost, kWritesRefused };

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
            f.id = i == 0 ? temp1_name_ : "Temp " + std::to_string(i + 1);
            // Temp 1 has all six thresholds readable; Temp 2 none; Temp 3
            // only the upper caution and non-recoverable ones.
            const uint8_t thresholds[6] = {15, 10, 5, 70, 80, 90};
            std::copy(std::begin(thresholds), std::end(thresholds), f.thresholds);
            f.readable_thresholds = i == 0 ? 0x3F : i == 1 ? 0x00 : 0x28;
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

    // IDs strictly increase and Times never go back, across every entry.
    void expect_in_order(const std::vector<StreamEntry> &written) {
        for (std::size_t i = 1; i < written.size(); ++i) {
            const auto number = [](const std::string &id) {
                const std::size_t dash = id.find('-');
                return std::make_pair(std::stoull(id.substr(0, dash)),
                                      std::stoull(id.substr(dash + 1)));
            };
            EXPECT_LT(number(written[i - 1].id), number(written[i].id)) << i;
            EXPECT_LE(written[i - 1].fields.at("Time"), written[i].fields.at("Time")) << i;
        }
    }

    // Every entry as a Redfish Event, checked against DMTF's schema and
    // registries; the test is skipped, saying so, without them.
    void expect_standard(const std::vector<StreamEntry> &written) {
        SKIP_WITHOUT_DMTF();
        std::vector<testsupport::CheckedEntry> checked;
        for (const StreamEntry &e : written) checked.push_back({e.id, e.fields});
        EXPECT_EQ(testsupport::dmtf_faults(checked, root_->file("/tmp/entries.jsonl")), "");
    }

    // The newest entry of each resource, by its origin.
    static std::map<std::string, StreamEntry> last_words(const std::vector<StreamEntry> &written) {
        std::map<std::string, StreamEntry> out;
        for (const StreamEntry &e : written) out[e.fields.at("OriginOfCondition")] = e;
        return out;
    }

    // Nine discrete sensors asserting all their states in one pass: 135
    // events, more than the queue holds, in flight in the pass's pipeline
    // at once. Whatever the store does meanwhile, each state is in the
    // stream once.
    void many_in_flight(InFlightFault fault) {
        start(true);
        constexpr int kMore = 8;
        for (int i = 0; i < kMore; ++i) {
            sim::SdrFields f;
            f.record_id = static_cast<uint16_t>(0x301 + i);
            f.sensor_number = static_cast<uint8_t>(31 + i);
            f.sensor_type = 5;
            f.event_reading_type = 0x6F;
            f.id = "Door " + std::to_string(i + 1);
            SensorRecord discrete = sim::add_compact_sensor(f);
            discrete.state_mask = kAllStates;
            sim::place_sensor(0, static_cast<uint16_t>(4 + i), discrete);
        }
        run_passes(6, [&](int done) {
            if (done == 2) {
                for (int i = 3; i < 4 + kMore; ++i) set_sensor(i, kAllStates);
                if (fault == InFlightFault::kRepliesLost)
                    relay().on_sent("Sensors/33", [this] { relay().drop_replies(true); });
                if (fault == InFlightFault::kWritesRefused) server().refuse_writes(true);
            }
            if (done == 3) {
                relay().drop_replies(false);
                if (fault == InFlightFault::kWritesRefused) server().refuse_writes(false);
            }
        });
        const std::vector<StreamEntry> written = entries();
        std::map<std::string, int> seen;  // sensor and state name: entries
        for (const StreamEntry &e : written) {
            if (e.fields.at("SensorNumber").empty()) continue;
            EXPECT_EQ(e.fields.at("State"), "Asserted") << e.id;
            ++seen[e.fields.at("SensorNumber") + " " + e.fields.at("Detail")];
        }
        EXPECT_EQ(seen.size(), (1u + kMore) * 15u);
        for (const auto &[state, count] : seen) EXPECT_EQ(count, 1) << state;
        // In the pipeline the entries whose writes failed keep their
        // places: none is dropped.
        if (GetParam() == Pipelining::kOn || fault == InFlightFault::kNone) {
            EXPECT_EQ(status_field("EventsDropped"), "0");
        }
        EXPECT_EQ(status_field("EventsQueued"), "0");
        expect_in_order(written);
    }

    // The SDR name of Temp 1, for start().
    std::string temp1_name_ = "Temp 1";

  private:
    std::unique_ptr<TestRoot> root_;
    std::unique_ptr<RedisServer> server_;
    std::unique_ptr<testsupport::StoreRelay> relay_;
};

INSTANTIATE_TEST_SUITE_P(Pipelining, EventStream,
                         testing::Values(Pipelining::kOn, Pipelining::kOff), pipelining_name);

namespace {

const std::string kStarted = "ResourceEvent.1.3.ResourceChanged Started /redfish/v1/Chassis/Self";
const std::string kTemp1Caution =
    "SensorEvent.1.0.ReadingAboveUpperCautionThreshold Warning /redfish/v1/Chassis/Self/Sensors/1";

// Pass 1 publishes the discrete sensor (no state asserted: no event), the
// power and LED states where they start; pass 2 the temperatures, all OK.
// So two quiet passes leave the started entry only.
constexpr int kQuietPasses = 2;

struct Move {
    int index;  // the sensor's table index: 0 Temp 1, 1 Temp 2, 2 Temp 3
    uint16_t raw;
    uint8_t severity;
    const char *message;    // the MessageId's last part
    const char *threshold;  // the threshold argument; null: none
    const char *state;
    const char *detail;
};

// Temp 1 (LNR 5, LC 10, LNC 15, UNC 70, UC 80, UNR 90) through every band
// and back, both sides, and with the host's health disagreeing; Temp 2
// without readable thresholds; Temp 3 with only UNC and UNR.
const Move kMoves[] = {
    {0, 75, 2, "ReadingAboveUpperCautionThreshold", "70", "Warning", "UpperCaution"},
    {0, 85, 4, "ReadingAboveUpperCriticalThreshold", "80", "Critical", "UpperCritical"},
    {0, 95, 6, "ReadingAboveUpperFatalThreshold", "90", "Critical", "UpperFatal"},
    {0, 85, 4, "ReadingBelowUpperFatalThreshold", "90", "Critical", "UpperCritical"},
    {0, 75, 2, "ReadingBelowUpperCriticalThreshold", "80", "Warning", "UpperCaution"},
    {0, 95, 6, "ReadingAboveUpperFatalThreshold", "90", "Critical", "UpperFatal"},
    {0, 76, 2, "ReadingBelowUpperCriticalThreshold", "80", "Warning", "UpperCaution"},
    {0, 50, 0, "SensorReadingNormalRange", nullptr, "OK", "Normal"},
    {0, 3, 5, "ReadingBelowLowerFatalThreshold", "5", "Critical", "LowerFatal"},
    {0, 8, 3, "ReadingAboveLowerFatalThreshold", "5", "Critical", "LowerCritical"},
    {0, 12, 1, "ReadingAboveLowerCriticalThreshold", "10", "Warning", "LowerCaution"},
    {0, 86, 4, "ReadingAboveUpperCriticalThreshold", "80", "Critical", "UpperCritical"},
    // The host's severity parity would say lower; the reading says upper.
    {0, 87, 3, "", nullptr, "", ""},
    {0, 87, 2, "ResourceStatusChangedWarning", nullptr, "Warning",
     "UpperCritical, host health Warning"},
    {0, 51, 1, "SensorReadingNormalRange", nullptr, "Warning", "Normal, host health Warning"},
    {0, 51, 0, "ResourceStatusChangedOK", nullptr, "OK", "Normal"},
    {1, 70, 1, "ReadingWarning", nullptr, "Warning", ""},
    {1, 90, 3, "ReadingCritical", nullptr, "Critical", ""},
    {1, 71, 2, "ReadingNoLongerCritical", nullptr, "Warning", ""},
    {1, 41, 0, "SensorReadingNormalRange", nullptr, "OK", ""},
    {2, 95, 6, "ReadingAboveUpperFatalThreshold", "90", "Critical", "UpperFatal"},
    {2, 85, 4, "ReadingBelowUpperFatalThreshold", "90", "Critical",
     "UpperCaution, host health Critical"},
    {2, 42, 0, "SensorReadingNormalRange", nullptr, "OK", "Normal"},
};

}  // namespace

TEST_P(EventStream, EachMoveBetweenBandsHasItsRegistryMessage) {
    start();
    const int moves = static_cast<int>(std::size(kMoves));
    run_passes(kQuietPasses + moves + 1, [&](int done) {
        const int move = done - kQuietPasses;
        if (move >= 0 && move < moves)
            set_sensor(kMoves[move].index, kMoves[move].raw, kMoves[move].severity);
    });
    std::vector<StreamEntry> written = entries();
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written[0].summary(), kStarted);
    std::size_t at = 1;
    for (const Move &move : kMoves) {
        if (move.message[0] == '\0') continue;  // no entry
        SCOPED_TRACE(std::string(move.message) + " " + move.detail);
        ASSERT_LT(at, written.size());
        const StreamEntry &e = written[at++];
        const bool resource = std::string(move.message).rfind("Resource", 0) == 0;
        EXPECT_EQ(e.fields.at("MessageId"),
                  std::string(resource ? "ResourceEvent.1.3." : "SensorEvent.1.0.") + move.message);
        EXPECT_EQ(e.fields.at("OriginOfCondition"),
                  "/redfish/v1/Chassis/Self/Sensors/" + std::to_string(move.index + 1));
        EXPECT_EQ(e.fields.at("Name"), "Temp " + std::to_string(move.index + 1));
        EXPECT_EQ(e.fields.at("State"), move.state);
        EXPECT_EQ(e.fields.at("Detail"), move.detail);
        EXPECT_EQ(e.fields.at("Reading"), std::to_string(move.raw));
        const std::string args = e.fields.at("MessageArgs");
        if (resource) {
            EXPECT_EQ(args, "[\"/redfish/v1/Chassis/Self/Sensors/" +
                                std::to_string(move.index + 1) + "\",\"" + move.state + "\"]");
        } else {
            std::string want = "[\"Temp " + std::to_string(move.index + 1) + "\",\"" +
                               std::to_string(move.raw) + "\",\"Cel\"";
            if (move.threshold != nullptr) want += std::string(",\"") + move.threshold + "\"";
            EXPECT_EQ(args, want + "]");
        }
    }
    EXPECT_EQ(at, written.size());
    expect_in_order(written);
    expect_standard(written);
}

TEST_P(EventStream, EventsRaisedWhileWritesAreRefusedFollowOnceEachInOrder) {
    start();
    run_passes(6, [&](int done) {
        if (done == kQuietPasses) {
            server().refuse_writes(true);
            set_sensor(0, 75, 2);   // warning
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
        "ResourceEvent.1.3.ResourceStateChanged Blinking /redfish/v1/Chassis/Self",
        kTemp1Caution,
        "ResourceEvent.1.3.ResourceStateChanged Asserted /redfish/v1/Chassis/Self/Sensors/30",
        // Pass 4: Temp 2 has no readable threshold.
        "SensorEvent.1.0.ReadingCritical Critical /redfish/v1/Chassis/Self/Sensors/2",
    };
    EXPECT_EQ(summaries(), expected);
    const std::vector<StreamEntry> written = entries();
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_EQ(written[5].fields.at("Detail"), "General Chassis Intrusion");
    EXPECT_EQ(written[5].fields.at("MessageArgs"),
              R"(["/redfish/v1/Chassis/Self/Sensors/30","General Chassis Intrusion asserted"])");
    EXPECT_EQ(written[4].fields.at("MessageArgs"), R"(["Temp 1","75","Cel","70"])");
    EXPECT_EQ(written[4].fields.at("PreviousState"), "OK");
    EXPECT_EQ(status_field("Events"), std::to_string(expected.size()));
    EXPECT_EQ(status_field("EventsDropped"), "0");
    EXPECT_EQ(status_field("EventsQueued"), "0");
    expect_in_order(written);
}

TEST_P(EventStream, AnXaddWhoseReplyWasLostIsNotWrittenTwice) {
    start(true);
    testsupport::Monitor monitor(server());
    run_passes(5, [&](int done) {
        if (done == kQuietPasses) {
            set_sensor(0, 75, 2);
            // The XADD reaches the store; its reply and the rest of the pass's are lost.
            relay().on_sent("XADD", [this] { relay().drop_replies(true); });
        }
        if (done == 3) relay().drop_replies(false);
    });
    // The store saw the event's XADD twice, with one ID.
    std::vector<std::string> ids;
    for (const testsupport::SeenCommand &command : monitor.stop()) {
        if (command.argv[0] == "XADD" &&
            command.joined().find("ReadingAboveUpperCaution") != std::string::npos)
            ids.push_back(command.argv[5]);
    }
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(summaries(), (std::vector<std::string>{kStarted, kTemp1Caution}));
    EXPECT_EQ(status_field("Events"), "2");
}

TEST_P(EventStream, AnXaddWhoseReplyWasLostThenARestartFromASaveHoldingItIsNotWrittenTwice) {
    start(true);
    run_passes(6, [&](int done) {
        if (done == kQuietPasses) {
            set_sensor(0, 75, 2);
            relay().on_sent("XADD", [this] { relay().drop_replies(true); });
        }
        if (done == 3) {
            // The entry reached the store and its save; the store restarts from it.
            testsupport::on_main_thread([&] {
                relay().drop_replies(false);
                server().command({"SAVE"});
                server().stop();
                server().start();
            });
        }
    });
    const std::vector<StreamEntry> written = entries();
    EXPECT_EQ(summaries(),
              (std::vector<std::string>{
                  kStarted, kTemp1Caution,
                  "ResourceEvent.1.3.ResourceChanged Republished /redfish/v1/Chassis/Self"}));
    expect_in_order(written);
}

TEST_P(EventStream, ARestartThatLostTheStreamStatesAgainWhatItSpokeOf) {
    start();
    run_passes(6, [&](int done) {
        if (done == kQuietPasses) set_sensor(0, 75, 2);
        if (done == 3) {
            testsupport::on_main_thread([&] {
                server().stop();
                server().start();
                server().set("Redfish:SensorPollingInterval", "10");
            });
        }
        // Pass 4 finds the store restarted empty and publishes everything
        // again; the stream no longer holds what it said of Temp 1, which is
        // said again. Pass 5 brings a change.
        if (done == 4) set_sensor(0, 45, 0);
    });
    const std::vector<StreamEntry> written = entries();
    EXPECT_EQ(summaries(),
              (std::vector<std::string>{
                  "ResourceEvent.1.3.ResourceChanged Republished /redfish/v1/Chassis/Self",
                  kTemp1Caution,
                  "SensorEvent.1.0.SensorReadingNormalRange OK /redfish/v1/Chassis/Self/Sensors/1",
              }));
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0].fields.at("PreviousState"), "StoreRestarted");
    EXPECT_EQ(written[1].fields.at("PreviousState"), "") << "stated again, not a change";
    EXPECT_EQ(written[2].fields.at("PreviousState"), "Warning");
    expect_in_order(written);
    expect_standard(written);
}

TEST_P(EventStream, AfterAnOverflowTheStreamsLastWordIsWhatTheStoreHolds) {
    start();
    constexpr int kRefusedPasses = 5;
    run_passes(kQuietPasses + kRefusedPasses + 2, [&](int done) {
        if (done == kQuietPasses) server().refuse_writes(true);
        if (done >= kQuietPasses && done < kQuietPasses + kRefusedPasses) {
            // Every state flips: 15 events a pass, ending asserted; Temp 2
            // toggles Warning and Critical, ending Warning. The queue keeps
            // Temp 2 Critical last, and some states deasserted.
            const bool odd = (done - kQuietPasses) % 2 == 1;
            set_sensor(1, odd ? 90 : 70, odd ? 3 : 1);
            set_sensor(3, odd ? 0 : kAllStates);
        }
        if (done == kQuietPasses + kRefusedPasses) server().refuse_writes(false);
    });
    const std::vector<StreamEntry> written = entries();
    int overflow_entries = 0;
    std::size_t overflow_at = 0;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i].fields.at("State") != "EventsDropped") continue;
        ++overflow_entries;
        overflow_at = i;
    }
    ASSERT_EQ(overflow_entries, 1);
    const StreamEntry &overflow = written[overflow_at];
    EXPECT_EQ(overflow.fields.at("MessageId"), "Base.1.22.EventBufferExceeded");
    EXPECT_EQ(overflow.fields.at("MessageArgs"), "[]");
    // The queue keeps 62 events, a place for the overflow entry and one for
    // a republish entry.
    const int kept = 62;
    EXPECT_EQ(overflow_at, static_cast<std::size_t>(1 + kept));
    EXPECT_EQ(overflow.fields.at("Reading"), status_field("EventsDropped"));
    EXPECT_GT(std::stoi(overflow.fields.at("Reading")), 0);
    // Then each resource whose events were dropped, as it now is.
    const auto last = last_words(written);
    const StreamEntry &temp2 = last.at("/redfish/v1/Chassis/Self/Sensors/2");
    EXPECT_GT(temp2.id, overflow.id);
    EXPECT_EQ(temp2.fields.at("State"), "Warning");
    EXPECT_EQ(temp2.fields.at("PreviousState"), "Critical");
    EXPECT_EQ(temp2.fields.at("State"),
              server().hget("Redfish:Chassis:Self:Sensors:2:Key", "Status:Health"));
    std::map<std::string, std::string> states;  // by state name, as the stream leaves them
    for (const StreamEntry &e : written) {
        if (e.fields.at("SensorNumber") == "30")
            states[e.fields.at("Detail")] = e.fields.at("State");
    }
    ASSERT_EQ(states.size(), 15u);
    for (const auto &[name, state] : states) EXPECT_EQ(state, "Asserted") << name;
    EXPECT_EQ(status_field("EventsQueued"), "0");
    expect_in_order(written);
    expect_standard(written);
}

TEST_P(EventStream, ARestartWithAFullQueueEndsWithTheRepublishEntryAndWhatItMissed) {
    start();
    constexpr int kRefusedPasses = 6;
    run_passes(kQuietPasses + kRefusedPasses + 2, [&](int done) {
        if (done == kQuietPasses) server().refuse_writes(true);
        if (done >= kQuietPasses && done < kQuietPasses + kRefusedPasses)
            set_sensor(3, (done - kQuietPasses) % 2 == 0 ? kAllStates : 0);
        if (done == kQuietPasses + kRefusedPasses) {
            testsupport::on_main_thread([&] {
                server().stop();
                server().start();
                server().set("Redfish:SensorPollingInterval", "10");
            });
        }
    });
    const std::vector<StreamEntry> written = entries();
    // The queued events (older) first, the overflow entry, the republish
    // entry; then the two states the kept events left asserted, deasserted.
    ASSERT_EQ(written.size(), 62u + 1 + 1 + 2);
    EXPECT_EQ(written[62].fields.at("State"), "EventsDropped");
    EXPECT_EQ(written[63].fields.at("State"), "Republished");
    EXPECT_EQ(written[64].fields.at("State"), "Deasserted");
    EXPECT_EQ(written[65].fields.at("State"), "Deasserted");
    expect_in_order(written);
}

TEST_P(EventStream, AStreamKeyOfAnotherTypeIsLoggedOnceAMinuteAndItsQueueShown) {
    start();
    run_passes(12, [&](int done) {
        if (done == kQuietPasses) {
            server().command({"DEL", kEventsKey});
            server().set(kEventsKey, "not a stream");
            set_sensor(0, 75, 2);
        }
        if (done == 9) {
            EXPECT_EQ(status_field("EventsQueued"), "1");
            EXPECT_EQ(status_field("Events"), "1");
            server().command({"DEL", kEventsKey});
        }
    });
    const std::vector<std::string> lines = testsupport::logged(130, testsupport::at_line(1992));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("WRONGTYPE"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("1 queued"), std::string::npos) << lines[0];
    EXPECT_EQ(summaries(), (std::vector<std::string>{kTemp1Caution}));
    EXPECT_EQ(status_field("EventsQueued"), "0");
}

// An SDR name that is not UTF-8 (the ID string's 8-bit Latin-1, a
// character cut short) made MessageArgs a JSON text that strict readers
// refuse, and the event's message lost its arguments. Each byte outside a
// well-formed sequence is the escape of its Latin-1 character there; the
// Name field keeps the bytes as the SDR has them.
TEST_P(EventStream, ANameThatIsNotUtf8LeavesMessageArgsValidJson) {
    temp1_name_ = "T\xb0 \xe2\x82 \xc3\xa9";
    start();
    run_passes(kQuietPasses + 2, [&](int done) {
        if (done == kQuietPasses) set_sensor(0, 75, 2);
    });
    const std::vector<StreamEntry> written = entries();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1].fields.at("Name"), temp1_name_);
    EXPECT_EQ(written[1].fields.at("MessageArgs"),
              "[\"T\\u00b0 \\u00e2\\u0082 \xc3\xa9\",\"75\",\"Cel\",\"70\"]");
}

// The chassis and system identifiers are the store's (ENV:ChassisSelf,
// ENV:SystemSelf) and may hold a '/' or a blank: written as they stand, a
// resource's path named another resource ("/redfish/v1/Chassis/Rack 1/A" is
// chassis "Rack 1" and something under it). In a path they are one segment,
// each byte a Redfish id does not hold as it is written as %XX; the keys
// keep the identifier as it stands.
TEST_P(EventStream, AnIdentifierIsOneSegmentOfTheResourcesPath) {
    start();
    server().set("ENV:ChassisSelf", "Rack 1/A");
    server().set("ENV:SystemSelf", "Host?#1");
    run_passes(kQuietPasses + 3, [&](int done) {
        if (done == kQuietPasses) set_sensor(0, 75, 2);
        if (done == kQuietPasses + 1) sim::set_power_state(0);
    });
    std::vector<std::string> seen;
    for (const StreamEntry &e : entries())
        seen.push_back(e.fields.at("OriginOfCondition") + " " + e.fields.at("MessageArgs"));
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "/redfish/v1/Chassis/Rack%201%2FA []",
                        "/redfish/v1/Chassis/Rack%201%2FA/Sensors/1 "
                        "[\"Temp 1\",\"75\",\"Cel\",\"70\"]",
                        "/redfish/v1/Chassis/Rack%201%2FA [\"/redfish/v1/Chassis/Rack%201%2FA\"]",
                        "/redfish/v1/Systems/Host%3F%231 [\"/redfish/v1/Systems/Host%3F%231\"]",
                    }));
    EXPECT_EQ(server().get("Redfish:Chassis:Rack 1/A:PowerState"), "Off");
    EXPECT_EQ(server().get("Redfish:Systems:Host?#1:PowerState"), "Off");
}

// An identifier whose escapes do not all fit the origin's 160 bytes was
// cut, and the path left named another resource: the chassis whose id is
// the first part of this one's. Such an entry names no resource.
TEST_P(EventStream, AnOriginThatDoesNotFitNamesNoResource) {
    start();
    const std::string chassis(48, '/');  // 20 + 48 * 3 bytes of path
    server().set("ENV:ChassisSelf", chassis);
    run_passes(kQuietPasses + 2, [&](int done) {
        if (done == kQuietPasses) sim::set_power_state(0);
    });
    std::vector<std::string> origins;
    for (const StreamEntry &e : entries()) origins.push_back(e.fields.at("OriginOfCondition"));
    EXPECT_EQ(origins, (std::vector<std::string>{"", "", "/redfish/v1/Systems/Self"}));
    EXPECT_EQ(server().get("Redfish:Chassis:" + chassis + ":PowerState"), "Off");
}

// After the clock went back (a BMC without a clock that keeps time, a step
// of the time service), the stream holds entries of an earlier run at the
// IDs this run picks. An XADD refused for its ID counted as written when
// the entry there had the same Time and MessageId, though it spoke of
// another resource: this run's entry was lost. Only the entry itself, every
// field, is this one.
TEST_P(EventStream, AnEntryOfAnEarlierRunAtTheSameIdIsNotThisOne) {
    setenv("IPMI_REDIS_EVENTS_MAXLEN", "1000000", 1);
    start();
    // Entries of an earlier run at each millisecond of the next seconds,
    // each with the Time the clock gave it: the started message, of another
    // chassis.
    constexpr int kWindowMs = 20000;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long first = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    testsupport::Client client = server().connect();
    for (long long ms = first; ms < first + kWindowMs; ++ms) {
        const time_t seconds = static_cast<time_t>(ms / 1000);
        tm parts{};
        gmtime_r(&seconds, &parts);
        char whole[32];
        std::strftime(whole, sizeof whole, "%Y-%m-%dT%H:%M:%S", &parts);
        char time_text[40];
        std::snprintf(time_text, sizeof time_text, "%s.%03dZ", whole, static_cast<int>(ms % 1000));
        const std::string id = std::to_string(ms) + "-0";
        redisAppendCommand(client.get(), "XADD %s %s Time %s MessageId %s OriginOfCondition %s",
                           kEventsKey, id.c_str(), time_text, "ResourceEvent.1.3.ResourceChanged",
                           "/redfish/v1/Chassis/Other");
    }
    for (int i = 0; i < kWindowMs; ++i) {
        void *reply = nullptr;
        ASSERT_EQ(redisGetReply(client.get(), &reply), REDIS_OK);
        freeReplyObject(reply);
    }
    run_passes(kQuietPasses + 1, [](int) {});
    const std::vector<StreamEntry> written = entries();
    ASSERT_EQ(written.size(), static_cast<std::size_t>(kWindowMs + 1));
    EXPECT_EQ(written.back().summary(), kStarted);
    EXPECT_EQ(status_field("Events"), "1");
}

TEST_P(EventStream, AStreamAheadOfTheClockTakesTheEventsAfterItsLastEntryOnce) {
    start();
    // An entry from far ahead (a clock set back since, say).
    server().command({"XADD", kEventsKey, "99999999999999-0", "MessageId", "Earlier"});
    run_passes(4, [&](int done) {
        if (done == kQuietPasses) set_sensor(0, 75, 2);
    });
    const std::vector<StreamEntry> written = entries();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0].fields.at("MessageId"), "Earlier");
    EXPECT_EQ(written[1].summary(), kStarted);
    EXPECT_EQ(written[2].summary(), kTemp1Caution);
    EXPECT_EQ(status_field("Events"), "2");
}

TEST_P(EventStream, MoreEventsInFlightThanTheQueueHoldsAreAllWritten) {
    many_in_flight(InFlightFault::kNone);
}

TEST_P(EventStream, MoreEventsInFlightThanTheQueueHoldsWhoseRepliesWereLostAreNotWrittenTwice) {
    many_in_flight(InFlightFault::kRepliesLost);
}

TEST_P(EventStream, MoreEventsInFlightThanTheQueueHoldsWhoseWritesWereRefusedAreNotLost) {
    many_in_flight(InFlightFault::kWritesRefused);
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
