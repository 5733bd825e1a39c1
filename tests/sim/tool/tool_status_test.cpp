// SPDX-License-Identifier: Apache-2.0
// ipmi-redis-sim status: the pass status the library wrote while the tool
// ran the bundled platform, shown as text and JSON; the age of the last
// pass judged against three intervals; a status that is stale, missing,
// or holds bytes that are not text.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "store_test.h"
#include "tool_runner.h"
#include "views/pass_status_report.h"

namespace {

// The run and the sensor counts expected below depend on this platform. Its 38 sensors show up
// again as SensorsWalked.
const std::string kPlatform = std::string(IPMI_REDIS_SIM_PLATFORMS) + "/dual-socket-2u";
// The tests that pass neither --key nor IPMI_REDIS_STATUS_KEY still expect the tool to look at
// this key, so it has to stay equal to the tool's default.
const std::string kKey = "PLATFORM:IpmiRedis:Status";

// A time in the library's form, "2026-01-31T12:34:56.789Z".
std::string utc_text(std::chrono::system_clock::time_point at) {
    // The whole seconds and the milliseconds come from the same instant, so the two halves of the
    // text agree. gmtime_r keeps the result in UTC whatever the time zone of the machine.
    const time_t seconds = std::chrono::system_clock::to_time_t(at);
    tm parts{};
    gmtime_r(&seconds, &parts);
    // The date and time take 19 characters and a terminating null, 20 bytes in all. strftime would
    // leave the buffer unspecified if they did not fit.
    char whole[24];
    std::strftime(whole, sizeof whole, "%Y-%m-%dT%H:%M:%S", &parts);
    // Counted from the epoch, so ms % 1000 is the fraction within the second: 1500 ms gives second
    // 1 and ".500". That holds for times from 1970 on; an earlier one would give a negative
    // remainder.
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    char text[40];
    std::snprintf(text, sizeof text, "%s.%03lldZ", whole, ms % 1000);
    return text;
}

// Fixture that puts a status into the test's store, or lets the library write one, and then runs
// the tool's status command on it. The programs it starts inherit the environment of the test
// process, which is how a test chooses the key for them.
class ToolStatus : public testsupport::StoreTest {
  protected:
    // Runs after a failed ASSERT or a skip as well, so a variable set by one test cannot redirect
    // the tool in the next.
    void TearDown() override {
        unsetenv("IPMI_REDIS_STATUS_KEY");
        StoreTest::TearDown();
    }
    // Runs status against this test's root and returns its output and exit code. The extra
    // arguments go after the common ones; with none the tool prints text.
    tooltest::Result status(std::vector<std::string> extra = {}) {
        // A fresh status is read again after the next pass; these statuses
        // have none, so the second read comes after a short wait.
        std::vector<std::string> args = {"status", "--root", root().path(), "--wait-ms", "300"};
        args.insert(args.end(), extra.begin(), extra.end());
        return tooltest::run(args);
    }
    // A status as the library writes it, its last pass ended ago_ms before now.
    void write_status(const std::string &key, long long interval_ms, long long ago_ms) {
        // The time is taken from the clock of this machine, the one the tool compares it with. A
        // larger ago_ms makes an older pass.
        const std::string time_text =
            utc_text(std::chrono::system_clock::now() - std::chrono::milliseconds(ago_ms));
        // DurationUs 800 is less than a millisecond and counts as 0 in the limit, so the status
        // turns stale after exactly three times interval_ms.
        server().command({"HSET", key, "Pass", "12", "Time", time_text, "DurationUs", "800",
                          "IntervalMs", std::to_string(interval_ms), "RunId", "0123abc", "Version",
                          "1.0.0"});
    }
};

}  // namespace

// End to end: the library writes the status during a real run, and the tool then reads it in both
// forms. The variable stays set for the status calls too, so writer and reader use the same key.
TEST_F(ToolStatus, ShowsWhatTheLibraryWroteOverTheBundledPlatform) {
    if (!tooltest::library_has("RedisDBTask")) GTEST_SKIP() << "no publisher task";
    setenv("IPMI_REDIS_STATUS_KEY", kKey.c_str(), 1);
    const tooltest::Result ran =
        tooltest::run({"run", "--platform", kPlatform, "--root", root().path(), "--passes", "3",
                       "--interval-ms", "20", "--log-level", "error"});
    // Without a finished run there is no status to read, so the test ends here instead of failing
    // on each field.
    ASSERT_EQ(ran.exit_code, 0) << ran.err;

    const tooltest::Result json = status({"--json"});
    const auto doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["key"], kKey);
    const auto &fields = doc["status"];
    EXPECT_EQ(fields["Pass"], 3);
    // The whole platform: the run test sees 12 sensors published in pass 1 and 26 in pass 2, 38
    // together.
    EXPECT_EQ(fields["SensorsWalked"], 38);
    EXPECT_GT(fields["Publications"].get<long long>(), 26);  // pass 2 alone published 26 sensors
    EXPECT_EQ(fields["FailedPublications"], 0);
    EXPECT_EQ(fields["Reconnects"], 0);
    EXPECT_EQ(fields["Resyncs"], 0);
    EXPECT_EQ(fields["IntervalMs"], 20);
    EXPECT_EQ(fields["Version"], "1.0.0");
    EXPECT_EQ(fields["RunId"].get<std::string>().size(), 40u);
    EXPECT_GE(doc["age_ms"].get<long long>(), 0);
    // The duration is cut to whole milliseconds before it is multiplied. A pass of 1999 us counts
    // as 1 ms, so the limit would be 3 * (20 + 1) = 63 ms.
    EXPECT_EQ(doc["stale_after_ms"], 3 * (20 + fields["DurationUs"].get<long long>() / 1000));
    // With a 20 ms interval the limit is so short that starting the tool may already use it up.
    // Both outcomes are accepted, as long as the exit code agrees with the stale field.
    EXPECT_EQ(json.exit_code, doc["stale"].get<bool>() ? 1 : 0);

    const tooltest::Result text = status();
    // Field names are padded to 20 columns after an indent of two, so the spaces are part of what
    // is checked. The match ends at the Time label because its value differs from run to run.
    EXPECT_NE(text.out.find("Pass status (" + kKey + ")\n  Pass                3\n  Time  "),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find(" ago\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  SensorsWalked       38\n"), std::string::npos) << text.out;
}

// Checks the limit together with the choice of key: the default, the environment, and --key, which
// wins over the environment. In the last case the environment names a key that holds nothing, so
// the tool finds the status only if it follows --key.
TEST_F(ToolStatus, WarnsWhenTheLastPassIsOlderThanThreeIntervals) {
    struct Case {
        const char *what;
        const char *env_key;            // IPMI_REDIS_STATUS_KEY for the tool, if any
        std::vector<std::string> args;  // --key, if any
        std::string key;                // where the status is
        long long interval_ms, ago_ms;
        const char *warning;  // null: none
    };
    // The passes take 800 us, so an hour's interval is stale after three
    // hours and a second's after 3000 ms.
    const Case cases[] = {
        {"a pass a second ago, hourly", nullptr, {}, kKey, 3600 * 1000, 1000, nullptr},
        {"a pass an hour ago, every second",
         nullptr,
         {},
         kKey,
         1000,
         3600 * 1000,
         "warning: the last pass ended 60 min ago, more than three intervals (3.0 s): "},
        {"the key from the environment",
         "Env:Status",
         {},
         "Env:Status",
         1000,
         7200 * 1000,
         "warning: the last pass ended 2.0 h ago"},
        {"the key given",
         "Env:Status",
         {"--key", "Other:Status"},
         "Other:Status",
         1000,
         3600 * 1000,
         "warning: the last pass ended 60 min ago"},
    };
    // The ages are an hour or two, far over the 3000 ms limit, so the time the tool needs to start
    // cannot change a verdict. They also cover both units of the message: 3600000 ms reads "60
    // min" and 7200000 ms reads "2.0 h".
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the status of the case before, which could otherwise be found under a key this
        // case leaves empty.
        server().flushall();
        if (c.env_key != nullptr) setenv("IPMI_REDIS_STATUS_KEY", c.env_key, 1);
        write_status(c.key, c.interval_ms, c.ago_ms);
        const tooltest::Result text = status(c.args);
        // Cleared as soon as the tool has run, so a case without env_key gets the default key
        // whatever its place in the table.
        unsetenv("IPMI_REDIS_STATUS_KEY");
        EXPECT_EQ(text.exit_code, c.warning != nullptr ? 1 : 0) << text.err;
        EXPECT_NE(text.out.find("Pass status (" + c.key + ")"), std::string::npos) << text.out;
        if (c.warning == nullptr) {
            EXPECT_EQ(text.out.find("warning"), std::string::npos) << text.out;
        } else {
            EXPECT_NE(text.out.find(c.warning), std::string::npos) << text.out;
        }
    }
}

// In text form a missing status leaves standard output empty and puts the message on standard
// error, so a script reading the output never takes the message for a status.
TEST_F(ToolStatus, MissingStatusIsAnErrorAndOddBytesStayValidJson) {
    const tooltest::Result missing = status();
    EXPECT_EQ(missing.exit_code, 4);
    EXPECT_TRUE(missing.out.empty());
    EXPECT_NE(missing.err.find("no pass status at " + kKey), std::string::npos) << missing.err;

    // RunId and Extra hold bytes that are not valid UTF-8, and IntervalMs is left out on purpose.
    server().command({"HSET", kKey, "Pass", "7", "Time", "yesterday", "RunId", "\xff\xfe\x01",
                      "Extra", "caf\xe9"});
    const tooltest::Result json = status({"--json"});
    // A Time it cannot read is no judgement: malformed, not fresh.
    EXPECT_EQ(json.exit_code, 5) << json.err;
    // The parse is a check in itself: the JSON library throws on invalid UTF-8, so the test fails
    // here if the tool passes the bytes through unchanged.
    const auto doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["verdict"], "malformed");
    // The store holds the text "7", yet the document gives a number, while a Time that cannot be
    // read is still shown as it was stored.
    EXPECT_EQ(doc["status"]["Pass"], 7);
    EXPECT_EQ(doc["status"]["Time"], "yesterday");
    // Without a readable Time there is no age, and without IntervalMs no limit. These are null and
    // not 0 or false, which a reader could take for a fresh status.
    EXPECT_TRUE(doc["age_ms"].is_null());
    EXPECT_TRUE(doc["stale_after_ms"].is_null());
    EXPECT_TRUE(doc["stale"].is_null());
    EXPECT_TRUE(doc["status"]["RunId"].is_string());
    EXPECT_TRUE(doc["status"]["Extra"].is_string());
    const tooltest::Result text = status();
    EXPECT_NE(text.out.find("  Time                yesterday (not a time this tool reads)\n"),
              std::string::npos)
        << text.out;
}

TEST_F(ToolStatus, EveryReasonItCannotVouchForThePublisherHasItsExitCodeAndJson) {
    // A negative argument gives a time in the future, as the clock-ahead case needs. The times are
    // fixed when the table is built, not when a case runs, so intervals must leave room for the
    // cases before: the fresh one has a limit of 180 s.
    const auto ago = [](long long ms) {
        return utc_text(std::chrono::system_clock::now() - std::chrono::milliseconds(ms));
    };
    // One row per verdict or cause. A null warning means that no warning may appear in either
    // form.
    struct Case {
        const char *what;
        std::vector<std::string> seed;  // a command that sets the key up; none: nothing there
        bool store_down;
        int exit_code;
        const char *verdict, *warning;
    };
    const Case cases[] = {
        {"fresh", {"HSET", kKey, "Time", ago(10), "IntervalMs", "60000"}, false, 0, "ok", nullptr},
        {"stale",
         {"HSET", kKey, "Time", ago(600000), "IntervalMs", "1000"},
         false,
         1,
         "stale",
         "more than three intervals"},
        {"unreachable", {}, true, 3, "unreachable", "cannot read the pass status: cannot reach"},
        {"missing",
         {"SET", "other", "x"},
         false,
         4,
         "missing",
         "no pass status at PLATFORM:IpmiRedis:Status (the library writes it when"},
        {"missing from a store that refuses writes",
         {"CONFIG", "SET", "maxmemory", "1"},
         false,
         4,
         "missing",
         "the store is at its memory limit (used_memory "},
        {"missing from an empty store",
         {},
         false,
         4,
         "missing",
         "no pass status at PLATFORM:IpmiRedis:Status: the store holds no key at all"},
        {"not a hash", {"SET", kKey, "x"}, false, 5, "malformed", "holds a string, not the hash"},
        {"no Time",
         {"HSET", kKey, "IntervalMs", "1000"},
         false,
         5,
         "malformed",
         "the status has no Time"},
        {"Time unreadable",
         {"HSET", kKey, "Time", "2026-13-99", "IntervalMs", "1000"},
         false,
         5,
         "malformed",
         "is not a time this tool reads"},
        {"Time ahead (a clock jump)",
         {"HSET", kKey, "Time", ago(-3600 * 1000), "IntervalMs", "1000"},
         false,
         6,
         "clock-ahead",
         "60 min ahead of this machine's clock"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Lifts the one-byte limit an earlier case may have left; 0 means no limit. Without this,
        // the store would refuse the seeds of the later cases and they would all look missing.
        server().command({"CONFIG", "SET", "maxmemory", "0"});
        server().flushall();
        if (!c.seed.empty()) server().command(c.seed);
        // Stopped only after the seeding, which needs the store, and kept down for both runs of
        // the tool. It is started again before the checks, so the next case finds it up.
        if (c.store_down) server().stop();
        const tooltest::Result text = status();
        const tooltest::Result json = status({"--json"});
        if (c.store_down) server().start();
        EXPECT_EQ(text.exit_code, c.exit_code) << text.err;
        EXPECT_EQ(json.exit_code, c.exit_code) << json.err;
        const auto doc = nlohmann::json::parse(json.out);
        EXPECT_EQ(doc["key"], kKey);
        EXPECT_EQ(doc["verdict"], c.verdict);
        // Judged only where there is a Time to judge.
        EXPECT_EQ(doc["stale"].is_null(), c.exit_code >= 3 && c.exit_code <= 5) << json.out;
        EXPECT_EQ(doc["exit_code"], c.exit_code);
        if (c.warning == nullptr) {
            EXPECT_TRUE(doc["warning"].is_null()) << json.out;
            // Both streams are searched because the place of the warning depends on the verdict: a
            // stale one is on standard output, a missing one on standard error.
            EXPECT_EQ((text.out + text.err).find("warning"), std::string::npos) << text.out;
        } else {
            EXPECT_NE(doc["warning"].get<std::string>().find(c.warning), std::string::npos)
                << json.out;
            EXPECT_NE((text.out + text.err).find(c.warning), std::string::npos)
                << text.out << text.err;
        }
    }
}

TEST_F(ToolStatus, StoreBytesReachTheTerminalEscaped) {
    // Escape sequences that would clear a terminal or set its title, one in a value and one in a
    // field name, since both are printed. The long interval keeps the status fresh, so the exit
    // code is 0.
    server().command({"HSET", kKey, "Time", utc_text(std::chrono::system_clock::now()),
                      "IntervalMs", "60000", "Version", "1.0\x1b[2J\xff", "\x1b]0;x\x07", "v"});
    const tooltest::Result text = status();
    EXPECT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find('\xff'), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  Version             1.0\\x1B[2J\\xFF\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\\x1B]0;x\\x07"), std::string::npos) << text.out;
    const auto doc = nlohmann::json::parse(status({"--json"}).out);
    // JSON can carry the escape byte as an escaped character, so parsing gives it back unchanged.
    // The byte 0xFF has no place in UTF-8 and arrives as the four characters \xFF.
    EXPECT_EQ(doc["status"]["Version"], "1.0\x1b[2J\\xFF");
}

// Calls the judgement directly with a fixed now, without store or process, so the limit can be
// tested to the millisecond.
TEST(PassStatusJudgement, StaleAfterThreeIntervalsWithTheirPasses) {
    using simtool::judge_pass_status;
    // 50 years of 365 days are 18250 days. The 12 leap days from 1972 to 2016 are not counted, so
    // the date falls 12 days before 2020-01-01, which the check of minus(0) confirms.
    const auto now = std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50));
    struct Case {
        std::map<std::string, std::string> fields;
        // Empty when the status has no IntervalMs. That differs from a limit of 0, which an
        // interval of 0 gives and which makes a pass 1 ms old stale.
        std::optional<long long> stale_after_ms;
        bool stale;
    };
    const auto minus = [&](long long ms) { return utc_text(now - std::chrono::milliseconds(ms)); };
    EXPECT_EQ(minus(0), "2019-12-20T00:00:00.000Z");
    // The limit itself still counts as fresh: 3000 ms passes and 3001 does not. A duration of 1999
    // us adds 1 ms to the interval, so 3 * 1001 = 3003 and the same age is fresh again. A missing
    // limit, an unreadable Time and a Time in the future all leave stale false.
    const Case cases[] = {
        {{{"Time", minus(3000)}, {"IntervalMs", "1000"}}, 3000, false},
        {{{"Time", minus(3001)}, {"IntervalMs", "1000"}}, 3000, true},
        {{{"Time", minus(3001)}, {"IntervalMs", "1000"}, {"DurationUs", "1999"}}, 3003, false},
        {{{"Time", minus(1)}, {"IntervalMs", "0"}}, 0, true},
        {{{"Time", minus(99999)}}, std::nullopt, false},
        {{{"Time", "not a time"}, {"IntervalMs", "10"}}, 30, false},
        {{{"Time", minus(-5000)}, {"IntervalMs", "1000"}}, 3000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fields.at("Time"));
        const simtool::PassStatusReport report = judge_pass_status("K", c.fields, now);
        EXPECT_EQ(report.stale_after_ms, c.stale_after_ms);
        EXPECT_EQ(report.stale, c.stale);
    }
}

// A library that keeps the times of its last troubles is judged at one
// read: one within the minute before the last pass is degraded.
TEST(PassStatusJudgement, TroubleInTheLastMinuteIsDegraded) {
    const auto now = std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50));
    const auto minus = [&](long long ms) { return utc_text(now - std::chrono::milliseconds(ms)); };
    struct Case {
        const char *what;
        std::map<std::string, std::string> last;
        bool degraded;
        const char *warning;
    };
    // Troubles are measured back from the last pass, which ended 100 ms before now: 10100 - 100 =
    // 10000 ms reads "10.0 s", and 200 - 100 reads "0.1 s". The one at 120100 ms lies 120 s before
    // the pass, outside the minute. An empty or unreadable time counts as no trouble.
    const Case cases[] = {
        {"none yet", {{"LastResync", ""}, {"LastRefusal", ""}, {"LastReconnect", ""}}, false, ""},
        {"a resync 10 s before",
         {{"LastResync", minus(10100)}, {"LastRefusal", ""}, {"LastReconnect", ""}},
         true,
         "saw a resync 10.0 s before it"},
        {"a refusal and a reconnect",
         {{"LastResync", ""}, {"LastRefusal", minus(30100)}, {"LastReconnect", minus(200)}},
         true,
         "a refused command 30.0 s before, a reconnect 0.1 s before"},
        {"a resync two minutes before",
         {{"LastResync", minus(120100)}, {"LastRefusal", ""}, {"LastReconnect", ""}},
         false,
         ""},
        {"a time that is none", {{"LastResync", "soon"}}, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, because the table is const. Each case gets the same fresh Time and interval, so
        // only the trouble times can change the verdict.
        std::map<std::string, std::string> fields = c.last;
        fields["Time"] = minus(100);
        fields["IntervalMs"] = "1000";
        const simtool::PassStatusReport report = simtool::judge_pass_status("K", fields, now);
        EXPECT_EQ(report.verdict,
                  c.degraded ? simtool::StatusVerdict::kDegraded : simtool::StatusVerdict::kOk);
        EXPECT_NE(report.warning.find(c.warning), std::string::npos) << report.warning;
        // A degraded status needs no second read; an ok one is read again.
        EXPECT_EQ(simtool::comparison_wait_ms(report, 2000) == 0, c.degraded);
    }
}

// A fresh status is not enough: a resync, a refused publication or a
// reconnect between two reads makes it degraded, naming what rose.
TEST_F(ToolStatus, FreshButTroubledIsDegraded) {
    // The fields in later overwrite those of the first status; fields not named keep their values,
    // Time among them.
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> later;  // fields after the next pass
        int exit_code;
        const char *warning;
    };
    // The first status has Pass 12, FailedPublications 5, Reconnects 0 and Resyncs 2. Resyncs 3 is
    // therefore a rise of 1, and FailedPublications 9 with Pass 14 a rise of 4 over 2 passes.
    const Case cases[] = {
        {"a clean pass", {{"Pass", "13"}}, 0, nullptr},
        {"a resync", {{"Pass", "13"}, {"Resyncs", "3"}}, 7, "Resyncs +1"},
        {"refused publications",
         {{"Pass", "14"}, {"FailedPublications", "9"}},
         7,
         "(2 passes) the store saw FailedPublications +4"},
        {"a reconnect", {{"Pass", "13"}, {"Reconnects", "1"}}, 7, "Reconnects +1"},
        // Counters fall only when the task starts again: no rise.
        {"a task started again", {{"Pass", "1"}, {"Resyncs", "0"}}, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server().flushall();
        // Time is now and the limit 3000 ms, so the status should still be fresh at the second
        // read, and only the counters decide the verdict.
        server().command({"HSET", kKey, "Pass", "12", "Time",
                          utc_text(std::chrono::system_clock::now()), "DurationUs", "800",
                          "IntervalMs", "1000", "FailedPublications", "5", "Reconnects", "0",
                          "Resyncs", "2"});
        // Clears the command counts, so that an HGETALL seen afterwards is the tool's. With a
        // count left from the case before, the thread would write at once and the tool could find
        // the new values at its first read, with nothing to compare.
        server().command({"CONFIG", "RESETSTAT"});
        // Plays the publisher while the tool runs in the main thread. It opens a connection of its
        // own, since a hiredis context must not be shared between threads without locking.
        std::thread pass([&] {
            testsupport::Client client = server().connect();
            // The next pass comes after the tool's first read of the status.
            for (int i = 0; i < 400; ++i) {
                const testsupport::ReplyPtr stats(
                    static_cast<redisReply *>(redisCommand(client.get(), "INFO commandstats")));
                if (stats && std::string(stats->str, stats->len).find("cmdstat_hgetall:") !=
                                 std::string::npos)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            std::vector<std::string> hset = {"HSET", kKey};
            for (const auto &[name, value] : c.later) {
                hset.push_back(name);
                hset.push_back(value);
            }
            // These pointers refer to the strings in hset, which must not change until the command
            // has been sent. The lengths go along, so a value does not depend on a terminating
            // null.
            std::vector<const char *> argv;
            std::vector<size_t> lengths;
            for (const std::string &a : hset) {
                argv.push_back(a.c_str());
                lengths.push_back(a.size());
            }
            const testsupport::ReplyPtr reply(static_cast<redisReply *>(redisCommandArgv(
                client.get(), static_cast<int>(argv.size()), argv.data(), lengths.data())));
        });
        // Run without --wait-ms, unlike status(), so the tool's own wait between its two reads has
        // to be long enough for the thread to write.
        const tooltest::Result json = tooltest::run({"status", "--root", root().path(), "--json"});
        // Joined before anything that can throw, such as the parse below: destroying a thread that
        // is still joinable ends the whole test program.
        pass.join();
        EXPECT_EQ(json.exit_code, c.exit_code) << json.out << json.err;
        const auto doc = nlohmann::json::parse(json.out);
        EXPECT_EQ(doc["verdict"], c.exit_code == 0 ? "ok" : "degraded");
        // Present for the clean cases as well, which shows that the tool made its second read and
        // did not call the status ok after one.
        EXPECT_TRUE(doc["compared_ms"].is_number());
        EXPECT_TRUE(doc["rises"].is_object());
        if (c.warning == nullptr) {
            EXPECT_TRUE(doc["warning"].is_null()) << json.out;
        } else {
            EXPECT_NE(doc["warning"].get<std::string>().find(c.warning), std::string::npos)
                << json.out;
        }
    }
}

// Every path prints one document with a verdict under --json: usage errors
// (told before the store is touched) and a root that cannot be used too.
TEST_F(ToolStatus, JsonHasAVerdictOnEveryPath) {
    // An ordinary file, given below as the root. A root must be a directory, so the tool cannot
    // work with it and reports the store as unreachable.
    const std::string file = root().file("/tmp/a-file");
    std::FILE *f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        const char *verdict, *warning;
    };
    const Case cases[] = {
        {{"status", "--json", "--bogus"}, 2, "usage-error", "unknown option"},
        {{"status", "--json", "--wait-ms", "600001"}, 2, "usage-error", "--wait-ms expects"},
        {{"status", "--json", "--key"}, 2, "usage-error", "--key"},
        {{"status", "--json", "--root", file}, 3, "unreachable", "a-file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Started directly and not through status(), which would add its own --root and --wait-ms
        // to the arguments under test.
        const tooltest::Result r = tooltest::run(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        const auto doc = nlohmann::json::parse(r.out);
        EXPECT_EQ(doc["verdict"], c.verdict);
        EXPECT_EQ(doc["exit_code"], c.exit_code);
        EXPECT_NE(doc["warning"].get<std::string>().find(c.warning), std::string::npos) << r.out;
        // The reason is also on standard error, so someone who discards the JSON still sees why
        // the command failed.
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    }
    // The help names the bound of a hung store.
    const tooltest::Result help = tooltest::run({"status", "--help"});
    EXPECT_NE(help.out.find("IPMI_REDIS_STORE_TIMEOUT_MS"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("7 degraded"), std::string::npos) << help.out;
}

// Against the library: a store that refused writes for a few passes and
// takes them again leaves the passes fresh and the verdict degraded for a
// minute (a key of another type no longer makes a lasting refusal: the
// publisher deletes and rewrites it).
TEST_F(ToolStatus, ARefusingStoreIsDegradedWhileThePassesAreFresh) {
    if (!tooltest::library_has("RedisDBTask")) GTEST_SKIP() << "no publisher task";
    // The publisher gets its environment when it is started, so the variable can be cleared right
    // after. The later status call then finds the same key as its default.
    setenv("IPMI_REDIS_STATUS_KEY", kKey.c_str(), 1);
    // Without --passes it runs until it is signalled. If an ASSERT below ends the test early, the
    // destructor of Tool kills and reaps it.
    tooltest::Tool tool({"run", "--platform", kPlatform, "--root", root().path(), "--interval-ms",
                         "200", "--log-level", "none"});
    unsetenv("IPMI_REDIS_STATUS_KEY");
    ASSERT_TRUE(tool.wait_for_output("pass 3:", std::chrono::seconds(30))) << tool.so_far().out;
    // The pass lines pace the test: writes are refused from after pass 3 until pass 5 is reported,
    // whatever the speed of the machine.
    server().refuse_writes(true);
    ASSERT_TRUE(tool.wait_for_output("pass 5:", std::chrono::seconds(30))) << tool.so_far().out;
    server().refuse_writes(false);
    // Two more passes let the library write its status again, now with the time of the refusal in
    // it.
    ASSERT_TRUE(tool.wait_for_output("pass 7:", std::chrono::seconds(30))) << tool.so_far().out;
    // Read while the publisher still runs. Its limit is at least 3 * 200 = 600 ms, so a status
    // taken after the stop could soon be stale and hide the degraded verdict.
    const tooltest::Result json = status({"--json"});
    tool.signal(SIGTERM);
    EXPECT_EQ(tool.finish(std::chrono::seconds(30)).exit_code, 0);
    EXPECT_EQ(json.exit_code, 7) << json.out << json.err;
    const auto doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["verdict"], "degraded");
    // Both must hold together: the passes are recent, and the refusal a moment ago still counts
    // against them.
    EXPECT_EQ(doc["stale"], false);
    EXPECT_NE(doc["warning"].get<std::string>().find("a refused command"), std::string::npos)
        << json.out;
}
