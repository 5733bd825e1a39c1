// SPDX-License-Identifier: Apache-2.0
// BGSAVE against a real redis-server that really saves into the test's
// directory. Every pause goes through the simulated host's select_sleep:
// the handler makes pauses instant and, at chosen pauses, changes the world
// (waits for a save to end, rewrites or removes the checksum file, stops the
// server), so each wait ends where the test says.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ipmi_redis.h"
#include "sim_host.h"
#include "store_test.h"

using testsupport::Monitor;
using testsupport::StoreTest;

namespace {

constexpr long kPause = 100000;

bool file_exists(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

void write_file(const std::string &path, const std::string &text) {
    std::FILE *file = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), file);
    std::fclose(file);
}

// n pauses of 100 ms, then optionally the closing pause of 1 s.
std::vector<std::pair<long, long>> pauses(int n, bool closing = true) {
    std::vector<std::pair<long, long>> out(n, {0, kPause});
    if (closing) out.push_back({1, 0});
    return out;
}

}  // namespace

class Bgsave : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Instant pauses; actions[i] runs at pause number i (from 1).
        sim::set_sleep_handler([this](long, long) {
            const int number = ++pause_count_;
            const auto action = actions_.find(number);
            if (action != actions_.end()) action->second();
        });
    }
    void TearDown() override {
        sim::set_sleep_handler(nullptr);
        // Ends a save child that a test left running.
        if (server().running()) server().flushall();
        StoreTest::TearDown();
    }

    void at_pause(int number, std::function<void()> action) {
        actions_[number] = std::move(action);
    }

    std::map<std::string, std::string> persistence() {
        std::map<std::string, std::string> fields;
        testsupport::ReplyPtr reply = server().command({"INFO", "persistence"});
        std::string text = reply && reply->str != nullptr ? reply->str : "";
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find("\r\n", start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) fields[line.substr(0, colon)] = line.substr(colon + 1);
            start = end + 2;
        }
        return fields;
    }
    bool saving() { return persistence()["rdb_bgsave_in_progress"] == "1"; }
    // Bounded wait for the running save to end.
    void wait_for_save_end() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (saving() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(saving());
    }
    // A save that takes about keys * delay_us microseconds.
    void make_saves_slow(int keys, int delay_us) {
        for (int i = 0; i < keys; ++i) server().set("slow:" + std::to_string(i), "v");
        server().command({"CONFIG", "SET", "rdb-key-save-delay", std::to_string(delay_us)});
    }

    std::vector<std::pair<long, long>> seen_pauses() {
        std::vector<std::pair<long, long>> out;
        for (const sim::Sleep &sleep : sim::sleeps()) out.push_back({sleep.sec, sleep.usec});
        return out;
    }
    std::string checksum_path() { return root().file("/conf/RedisdbChecksum"); }
    std::string marker_path() { return root().file("/var/_rediscoldreset"); }
    std::string dump_path() { return root().file("/var/lib/redis/dump.rdb"); }

    // Polls of the library, told from the test's own INFO by their
    // spelling (the test writes its commands in upper case).
    static long polls(const std::vector<testsupport::SeenCommand> &seen) {
        const auto commands = testsupport::joined_commands(seen);
        return std::count(commands.begin(), commands.end(), "info persistence");
    }
    // MONITOR does not show administrative commands such as bgsave; the
    // server's command statistics count them.
    long bgsave_calls() {
        testsupport::ReplyPtr reply = server().command({"INFO", "commandstats"});
        const std::string text = reply && reply->str != nullptr ? reply->str : "";
        const std::size_t at = text.find("cmdstat_bgsave:calls=");
        return at == std::string::npos ? 0 : std::stol(text.substr(at + 21));
    }
    // Runs BGSAVE; returns the number of its polls and of the saves it started.
    std::pair<long, long> run_bgsave() {
        const long saves_before = bgsave_calls();
        Monitor monitor(server());
        BGSAVE();
        const long seen_polls = polls(monitor.stop());
        return {seen_polls, server().running() ? bgsave_calls() - saves_before : -1};
    }

  private:
    int pause_count_ = 0;
    std::map<int, std::function<void()>> actions_;
};

TEST_F(Bgsave, NoChangesMeansOnePollAndNothingElse) {
    write_file(checksum_path(), "abc 1");
    EXPECT_EQ(run_bgsave(), std::make_pair(1L, 0L));
    EXPECT_TRUE(seen_pauses().empty());
    EXPECT_TRUE(sim::touched_files().empty());
    EXPECT_FALSE(file_exists(marker_path()));
    EXPECT_FALSE(file_exists(dump_path()));
}

TEST_F(Bgsave, ChangesStartASaveThatReallyReachesTheDumpFile) {
    server().set("key", "value");
    write_file(checksum_path(), "old-sum second-word");
    at_pause(1, [&] {
        wait_for_save_end();
        write_file(checksum_path(), "new-sum second-word");
    });
    EXPECT_EQ(run_bgsave(), std::make_pair(2L, 1L));
    // One pause of the save wait, no checksum wait (it changed), then 1 s.
    EXPECT_EQ(seen_pauses(), pauses(1));
    EXPECT_EQ(sim::touched_files(), std::vector<std::string>{marker_path()});
    EXPECT_TRUE(file_exists(marker_path()));
    EXPECT_TRUE(file_exists(dump_path()));
    EXPECT_EQ(persistence()["rdb_changes_since_last_save"], "0");
}

TEST_F(Bgsave, SaveAlreadyRunningIsWaitedForNotStartedAgain) {
    make_saves_slow(40, 25000);  // about one second
    server().command({"BGSAVE"});
    ASSERT_TRUE(saving());
    at_pause(1, [&] { EXPECT_TRUE(saving()); });
    at_pause(2, [&] { wait_for_save_end(); });
    EXPECT_EQ(run_bgsave(), std::make_pair(3L, 0L));
    EXPECT_EQ(seen_pauses(), pauses(2));  // no checksum file: no checksum wait
    EXPECT_EQ(sim::touched_files(), std::vector<std::string>{marker_path()});
    EXPECT_TRUE(file_exists(dump_path()));
}

TEST_F(Bgsave, SaveStillRunningAfter30PollsGoesOnToTheMarker) {
    make_saves_slow(200, 25000);  // about five seconds, ended in TearDown
    EXPECT_EQ(run_bgsave(), std::make_pair(31L, 1L));
    EXPECT_EQ(seen_pauses(), pauses(30));
    EXPECT_EQ(sim::touched_files(), std::vector<std::string>{marker_path()});
    EXPECT_TRUE(saving());
}

TEST_F(Bgsave, UnchangedChecksumIsReReadThirtyTimes) {
    server().set("key", "value");
    write_file(checksum_path(), "same-sum");
    at_pause(1, [&] { wait_for_save_end(); });
    run_bgsave();
    // 0.1 s save wait + 3 s checksum wait + 1 s: 4.1 s of pauses in all.
    EXPECT_EQ(seen_pauses(), pauses(1 + 30));
    EXPECT_EQ(sim::touched_files(), std::vector<std::string>{marker_path()});
}

TEST_F(Bgsave, ChecksumFileRemovedDuringTheWaitEndsIt) {
    server().set("key", "value");
    write_file(checksum_path(), "same-sum x");
    at_pause(1, [&] { wait_for_save_end(); });
    at_pause(4, [&] { std::remove(checksum_path().c_str()); });  // third checksum pause
    run_bgsave();
    EXPECT_EQ(seen_pauses(), pauses(1 + 3));
    EXPECT_EQ(sim::touched_files(), std::vector<std::string>{marker_path()});
}

// A FIFO at the checksum path, with a writer that never writes or with none,
// is a checksum file that cannot be read: the save is still waited for,
// there is no checksum wait and the marker is touched. A plain open would
// hang the call for ever on the FIFO without a writer.
TEST_F(Bgsave, FifoAtTheChecksumPathDoesNotHoldTheCall) {
    // Pause 1 of each call is its save wait, pause 2 its closing second.
    int first_pause = 1;
    std::size_t touched = 0;
    for (const bool writer : {false, true}) {
        SCOPED_TRACE(writer ? "a writer holds the FIFO" : "no writer");
        std::remove(checksum_path().c_str());
        ASSERT_EQ(mkfifo(checksum_path().c_str(), 0644), 0);
        // Opening for reading and writing never waits, and makes a writer.
        const int held = writer ? open(checksum_path().c_str(), O_RDWR) : -1;
        server().set("key", writer ? "2" : "1");
        at_pause(first_pause, [&] { wait_for_save_end(); });
        EXPECT_EQ(run_bgsave().second, 1);
        // No checksum wait: the one save pause, then the closing second.
        EXPECT_EQ(seen_pauses().size(), static_cast<std::size_t>(first_pause + 1));
        EXPECT_EQ(sim::touched_files().size(), ++touched);
        EXPECT_EQ(sim::touched_files().back(), marker_path());
        if (held >= 0) close(held);
        first_pause += 2;
    }
}

TEST_F(Bgsave, StoreUnreachableMeansTwelvePollsAndNoMarker) {
    server().stop();
    BGSAVE();
    EXPECT_EQ(seen_pauses(), pauses(11, false));
    EXPECT_TRUE(sim::touched_files().empty());
}

// The server goes away while its save runs: the wait counts the failed
// polls, leaves at the twelfth and still touches the marker.
TEST_F(Bgsave, TwelveFailedPollsEndTheSaveWait) {
    make_saves_slow(40, 25000);
    server().command({"BGSAVE"});
    write_file(checksum_path(), "sum");
    at_pause(1, [&] {
        server().flushall();  // ends the save child before the server goes
        server().stop();
    });
    BGSAVE();
    EXPECT_EQ(seen_pauses(), pauses(12 + 30));  // checksum unchanged: 30 re-reads
    EXPECT_EQ(sim::touched_files(), std::vector<std::string>{marker_path()});
}

TEST_F(Bgsave, ConcurrentCallsEachFinishAndTouchTheMarker) {
    // Two callers share the handler: pauses here are short real sleeps.
    sim::set_sleep_handler([](long, long usec) {
        if (usec > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    server().set("key", "value");
    std::thread first([] { BGSAVE(); });
    std::thread second([] { BGSAVE(); });
    first.join();
    second.join();
    const long saves = bgsave_calls();
    EXPECT_GE(saves, 1);
    EXPECT_LE(saves, 2);
    EXPECT_EQ(sim::touched_files(), (std::vector<std::string>{marker_path(), marker_path()}));
    EXPECT_TRUE(file_exists(dump_path()));
}
