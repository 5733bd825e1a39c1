// SPDX-License-Identifier: Apache-2.0
// readChecksum on the checksum file, and getRDBChangeSinceLastBgsave on a
// real server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "ipmi_redis.h"
#include "store_test.h"

using testsupport::StoreTest;

// Checks what two calls return and what they leave in the caller's variables. The checksum tests
// plant a file or some other object at one path under the test's own root, then call readChecksum
// with a prefilled buffer. The save state tests use a live connection and prefilled integers. In
// both, a prefilled value that survives shows that a failed call wrote nothing.
class ReadChecksum : public StoreTest {
  protected:
    std::string path() { return root().file("/conf/RedisdbChecksum"); }
};

TEST_F(ReadChecksum, ReadsTheFirstWordAtMost99CharactersWide) {
    struct Case {
        const char *name;
        const char *content;  // null: no file
        int result;
        std::string word;
    };
    // The switch from a to b marks the cut: a b in the result means more than 99 characters were
    // taken. The cases keep only pointers into these strings, so both must outlive the table.
    const std::string long_word = std::string(99, 'a') + std::string(50, 'b');
    const std::string long_then_second = long_word + " second";
    const Case cases[] = {
        {"two words", "d41d8cd9 /var/lib/redis/dump.rdb\n", 1, "d41d8cd9"},
        {"one word", "d41d8cd9", 1, "d41d8cd9"},
        {"leading white space", "\n\t  abc  def", 1, "abc"},
        {"word longer than 99", long_word.c_str(), 1, std::string(99, 'a')},
        {"long word then a second", long_then_second.c_str(), 1, std::string(99, 'a')},
        {"empty file", "", 0, "unchanged"},
        {"only white space", " \n ", 0, "unchanged"},
        {"no file", nullptr, 0, "unchanged"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's file; otherwise the case with null content would still find
        // one.
        std::remove(path().c_str());
        if (c.content != nullptr) {
            std::FILE *file = std::fopen(path().c_str(), "w");
            std::fputs(c.content, file);
            std::fclose(file);
        }
        // Room for exactly 99 characters and the terminator, the longest word the call may store.
        char buffer[100] = "unchanged";
        EXPECT_EQ(readChecksum(buffer), c.result);
        EXPECT_EQ(std::string(buffer), c.word);
    }
}

// Whatever stands at the checksum path is read only when it is a small
// regular file: a FIFO would hold the caller (and BGSAVE's bounded wait)
// for ever, a link may name any file, and a huge file is no checksum file.
// Each is a file that cannot be read: 0, the buffer unchanged, at once.
TEST_F(ReadChecksum, AnythingButASmallRegularFileIsRefusedWithoutWaiting) {
    // A valid checksum file as the link's target: if the link were followed, the call would return
    // 1 with d41d8cd9, so the refusal can only come from the link.
    const std::string real = root().file("/conf/real");
    {
        std::FILE *file = std::fopen(real.c_str(), "w");
        std::fputs("d41d8cd9 dump.rdb\n", file);
        std::fclose(file);
    }
    struct Case {
        const char *fault;
        // mkfifo, symlink, mkdir and fclose all return 0 on success, so one assertion covers each
        // way of planting.
        std::function<int(const std::string &)> plant;  // 0 when planted
        int result;
        std::string word;
    };
    // Returns a planter for a file of exactly size bytes: for 4096, abc and 4093 blanks. The size
    // must be at least 3, or the unsigned subtraction wraps.
    const auto sized = [](std::size_t size) {
        return [size](const std::string &path) {
            std::FILE *file = std::fopen(path.c_str(), "w");
            const std::string text = "abc" + std::string(size - 3, ' ');
            std::fwrite(text.data(), 1, text.size(), file);
            return std::fclose(file);
        };
    };
    // The two sized files differ only in their number of blanks, so length alone decides: 4096
    // bytes are still accepted, 1 MiB is not.
    const Case cases[] = {
        {"FIFO without a writer", [](const std::string &p) { return mkfifo(p.c_str(), 0644); }, 0,
         "unchanged"},
        {"symbolic link to a checksum file",
         [&](const std::string &p) { return symlink(real.c_str(), p.c_str()); }, 0, "unchanged"},
        {"directory", [](const std::string &p) { return mkdir(p.c_str(), 0755); }, 0, "unchanged"},
        {"file of 1 MiB, a word and blanks", sized(1 << 20), 0, "unchanged"},
        {"file of 4096 bytes, a word and blanks", sized(4096), 1, "abc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        // Clears whatever the last case planted, directory included, since mkfifo, symlink and
        // mkdir fail on an existing path. Failures here are ignored because the path may be empty.
        // Removing the link leaves its target in place.
        rmdir(path().c_str());
        std::remove(path().c_str());
        ASSERT_EQ(c.plant(path()), 0);
        char buffer[100] = "unchanged";
        EXPECT_EQ(readChecksum(buffer), c.result);
        EXPECT_EQ(std::string(buffer), c.word);
    }
}

class SaveState : public StoreTest {};

TEST_F(SaveState, ReadsBothValuesFromTheServer) {
    testsupport::Client c = server().connect();
    // Neither -1 is an expected result, so the zeros below must have been written by the call.
    int changes = -1, in_progress = -1;
    EXPECT_EQ(getRDBChangeSinceLastBgsave(c.get(), &changes, &in_progress), 0);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(in_progress, 0);
    // Each SET counts as one change since the last save, so the count goes from 0 to 2.
    server().set("a", "1");
    server().set("b", "2");
    EXPECT_EQ(getRDBChangeSinceLastBgsave(c.get(), &changes, &in_progress), 0);
    EXPECT_EQ(changes, 2);
}

TEST_F(SaveState, BrokenOrMissingConnectionFails) {
    // Connect before stopping the server: the test needs a handle that was good and whose peer has
    // gone.
    testsupport::Client c = server().connect();
    server().stop();
    int changes = 7, in_progress = 7;
    EXPECT_EQ(getRDBChangeSinceLastBgsave(c.get(), &changes, &in_progress), -1);
    EXPECT_EQ(getRDBChangeSinceLastBgsave(nullptr, &changes, &in_progress), -1);
    // Checked once after both calls, so a write by either the broken or the null connection would
    // show.
    EXPECT_EQ(changes, 7);
    EXPECT_EQ(in_progress, 7);
}
