// SPDX-License-Identifier: Apache-2.0
// The inventory digest: MD5 of the report as written, digest file and store
// keys, results and messages of each failure, the mutex and the report file
// lock under concurrent callers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "inventory_fixture.h"
#include "ipmi_redis.h"
#include "sim_host.h"
#include "socket_stub.h"
#include "store_test.h"

using inventory_fixture::captured;
using inventory_fixture::Digest;
using inventory_fixture::hex;
using inventory_fixture::md5_of_text;
using inventory_fixture::md5sum;
using inventory_fixture::read_file;
using inventory_fixture::untouched;
using testsupport::StoreTest;

namespace {

bool mutex_free() {
    if (pthread_mutex_trylock(&CalcPlatformMD5HashMutex) != 0) return false;
    pthread_mutex_unlock(&CalcPlatformMD5HashMutex);
    return true;
}

// Binds over path, in a mount namespace of the calling process's own, a
// regular file of the process's user on a file system that is full, so the
// file opens as the library's own and every write to it fails with ENOSPC.
// (A device such as /dev/full is no longer opened at all.) Propagation is
// made private first, so nothing of it reaches the rest of the machine.
// scratch is a directory for the small file system. False where no mount
// namespace can be had (no privilege and no user namespaces).
bool bind_full_file_over(const std::string &path, const std::string &scratch) {
    if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (mkdir(scratch.c_str(), 0700) != 0 ||
        mount("tmpfs", scratch.c_str(), "tmpfs", 0, "size=64k") != 0) {
        return false;
    }
    const std::string full = scratch + "/full";
    const int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return false;
    const std::string filler = scratch + "/filler";
    const int filling = open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    char block[4096] = {};
    while (filling >= 0 && write(filling, block, sizeof block) > 0) {
    }
    close(filling);
    close(fd);
    return mount(full.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

constexpr const char *kChecksumKey = "Redfish:InventoryData:PostStatus:Checksum";
constexpr const char *kPlatformInfoKey = "Redfish:InventoryData:PostStatus:PlatformInfo";

}  // namespace

class InventoryDigest : public StoreTest {
  protected:
    std::string report_path() { return root().file("/tmp/QOR_platform_integrity.json"); }
    std::string digest_path() { return root().file("/tmp/QOR_platform_integrity_md5"); }

    // What a previous run left, to see what a failing run keeps.
    void leave_previous_run() {
        server().command({"HSET", kChecksumKey, "Current", "previous"});
        server().set(kPlatformInfoKey, "previous report");
        std::FILE *file = std::fopen(digest_path().c_str(), "w");
        std::fputs("previous digest", file);
        std::fclose(file);
    }
    void expect_previous_run_kept() {
        EXPECT_EQ(server().hget(kChecksumKey, "Current"), "previous");
        EXPECT_EQ(server().get(kPlatformInfoKey), "previous report");
        EXPECT_EQ(read_file(digest_path()), "previous digest");
    }
};

TEST_F(InventoryDigest, DigestIsTheMd5OfTheReportAndReachesFileAndStore) {
    inventory_fixture::write(server());
    Digest digest = untouched();
    const auto run = captured([&] { return QOR_PDK_CalcCurrentPlatformMD5Hash(digest.data()); });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.out, "");

    const std::string expected = md5sum(report_path());
    ASSERT_EQ(expected.size(), 32u);
    EXPECT_EQ(read_file(report_path()), inventory_fixture::kReport);
    EXPECT_EQ(hex(digest), expected);
    EXPECT_EQ(read_file(digest_path()), expected);  // 32 bytes, no line end
    EXPECT_EQ(server().hget(kChecksumKey, "Current"), expected);
    EXPECT_EQ(server().get(kPlatformInfoKey), inventory_fixture::kReport);
    // This report's digest has bytes with the high bit set; each still
    // printed as exactly two lower-case digits.
    EXPECT_TRUE(
        std::any_of(digest.begin(), digest.end(), [](unsigned char b) { return b >= 0x80; }));
    EXPECT_TRUE(mutex_free());
}

// A value that is not UTF-8 (a maker's name in Latin-1) is escaped in the
// report; when every such byte became one replacement character, a change
// from one Latin-1 letter to another left report and digest as they were.
TEST_F(InventoryDigest, AChangeOfABytePastAsciiChangesTheDigest) {
    std::vector<std::string> digests;
    for (const char *serial : {"SN-M\xfcller", "SN-M\xe4ller", "SN-M\xc3\xbcller"}) {
        server().flushall();
        server().set("Redfish:Chassis:Self:PCIeDevices:p:Name", "p");
        server().set("Redfish:Chassis:Self:PCIeDevices:p:Manufacturer", serial);
        Digest digest = untouched();
        ASSERT_EQ(QOR_PDK_CalcCurrentPlatformMD5Hash(digest.data()), 0) << serial;
        EXPECT_EQ(hex(digest), md5sum(report_path()));
        digests.push_back(hex(digest));
    }
    EXPECT_NE(digests[0], digests[1]);
    EXPECT_NE(digests[0], digests[2]);  // 0xFC alone is not the UTF-8 of u-umlaut
    EXPECT_NE(read_file(report_path()).find("SN-M\xc3\xbcller"), std::string::npos);
}

TEST_F(InventoryDigest, ReportRunFailurePassesUpAndKeepsThePreviousRun) {
    inventory_fixture::write(server());
    leave_previous_run();
    server().set("Redfish:Chassis:Self:PCIeDevices:" + std::string(512, 'x') + ":Name", "n");
    Digest digest = untouched();
    const auto run = captured([&] { return QOR_PDK_CalcCurrentPlatformMD5Hash(digest.data()); });
    EXPECT_EQ(run.result, 11);
    EXPECT_EQ(run.out, "Buffer overflow error.[Platform Integrity] Get PCIE info Failed.\n");
    EXPECT_EQ(digest, untouched());
    expect_previous_run_kept();
    EXPECT_TRUE(mutex_free());
}

TEST_F(InventoryDigest, StoreDownInTheReportRunGivesTwo) {
    Digest digest = untouched();
    server().stop();
    const auto run = captured([&] { return QOR_PDK_CalcCurrentPlatformMD5Hash(digest.data()); });
    EXPECT_EQ(run.result, 2);
    EXPECT_EQ(run.out, "[Platform Integrity] Redis DB Connect Failed:No such file or directory\n");
    EXPECT_EQ(digest, untouched());
    EXPECT_TRUE(mutex_free());
}

// The report run's connection goes through a relay that lets exactly one
// connection through and then removes the store socket path; the server
// itself runs on, renamed. So the digest's own connection, the second of the
// run, is refused, whatever the timing.
TEST_F(InventoryDigest, DigestConnectionRefusedGivesTwoWithTheDigestInTheBuffer) {
    inventory_fixture::write(server());
    leave_previous_run();
    const std::string socket = root().socket();
    const std::string moved = root().file("/run/redis/real.sock");
    ASSERT_EQ(std::rename(socket.c_str(), moved.c_str()), 0);
    Digest digest = untouched();
    inventory_fixture::Outcome run;
    {
        testsupport::OneConnectionRelay relay(socket, moved);
        run = captured([&] { return QOR_PDK_CalcCurrentPlatformMD5Hash(digest.data()); });
        EXPECT_EQ(relay.accepted(), 1);
    }
    ASSERT_EQ(std::rename(moved.c_str(), socket.c_str()), 0);
    EXPECT_EQ(run.result, 2);
    EXPECT_EQ(run.out, "[Platform Integrity] Redis DB Connect Failed:No such file or directory\n");
    EXPECT_EQ(read_file(report_path()), inventory_fixture::kReport);
    EXPECT_EQ(hex(digest), md5sum(report_path()));
    expect_previous_run_kept();
    EXPECT_TRUE(mutex_free());
}

TEST_F(InventoryDigest, DigestFileThatCannotBeCreatedIsReportedAndTheRunSucceeds) {
    inventory_fixture::write(server());
    ASSERT_EQ(mkdir(digest_path().c_str(), 0755), 0);
    Digest digest = untouched();
    const auto run = captured([&] { return QOR_PDK_CalcCurrentPlatformMD5Hash(digest.data()); });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.out, "[Platform Integrity][ipmi_redis:242] Failed to open file for writing: " +
                           digest_path() + "\n");
    EXPECT_EQ(server().hget(kChecksumKey, "Current"), md5sum(report_path()));
    EXPECT_EQ(server().get(kPlatformInfoKey), inventory_fixture::kReport);
}

// A digest file that opens but cannot take the bytes: a file of a full file
// system bound over it, in a child so the mount namespace stays the child's.
TEST_F(InventoryDigest, DigestFileWriteErrorIsReportedAndTheRunSucceeds) {
    inventory_fixture::write(server());
    std::ofstream(digest_path()).flush();  // the mount point
    constexpr int kNoNamespace = 77;
    const auto run = inventory_fixture::in_child([this] {
        if (!bind_full_file_over(digest_path(), root().file("/var/full"))) return kNoNamespace;
        Digest digest = untouched();
        return QOR_PDK_CalcCurrentPlatformMD5Hash(digest.data());
    });
    if (run.result == kNoNamespace) GTEST_SKIP() << "no mount namespace to bind a full file in";
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.out, "[Platform Integrity][ipmi_redis:245] Failed to write MD5 to file: " +
                           digest_path() + "\n");
    EXPECT_EQ(server().hget(kChecksumKey, "Current"), md5sum(report_path()));
    EXPECT_EQ(server().get(kPlatformInfoKey), inventory_fixture::kReport);
}

// A symbolic link planted at the report or the digest path is refused like a
// file that cannot be opened: the file it names keeps its bytes, and a link
// to nowhere creates nothing.
TEST_F(InventoryDigest, SymlinkAtReportOrDigestPathIsRefusedAndItsTargetUntouched) {
    struct Case {
        const char *what;
        bool at_report;  // else at the digest path
        bool dangling;
    } cases[] = {
        {"report path, link to a file", true, false},
        {"report path, link to nowhere", true, true},
        {"digest path, link to a file", false, false},
        {"digest path, link to nowhere", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server().flushall();
        inventory_fixture::write(server());
        const std::string link = c.at_report ? report_path() : digest_path();
        const std::string target = root().file("/var/precious");
        std::remove(report_path().c_str());
        std::remove(digest_path().c_str());
        std::remove(target.c_str());
        if (!c.dangling) std::ofstream(target) << "precious\n";
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

        Digest digest = untouched();
        const auto run =
            captured([&] { return QOR_PDK_CalcCurrentPlatformMD5Hash(digest.data()); });
        if (c.at_report) {
            const std::string refused = "[Platform Integrity] opening file(" + link + ") fail.\n";
            EXPECT_EQ(run.result, 3);
            EXPECT_EQ(run.out, refused);
            EXPECT_EQ(digest, untouched());
            EXPECT_FALSE(server().exists(kPlatformInfoKey));
            const auto direct = captured([] { return QOR_PDK_parsePlatformInfoToFile(); });
            EXPECT_EQ(direct.result, 3);
            EXPECT_EQ(direct.out, refused);
        } else {
            EXPECT_EQ(run.result, 0);
            EXPECT_EQ(run.out,
                      "[Platform Integrity][ipmi_redis:242] Failed to open file for writing: " +
                          link + "\n");
            EXPECT_EQ(server().hget(kChecksumKey, "Current"), hex(digest));
        }
        struct stat info {};
        EXPECT_EQ(lstat(link.c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        if (c.dangling) {
            EXPECT_NE(access(target.c_str(), F_OK), 0);
        } else {
            EXPECT_EQ(read_file(target), "precious\n");
        }
        EXPECT_TRUE(mutex_free());
    }
}

// The host may make the mutex an error-checking one; locking it again on the
// thread that holds it then fails instead of hanging.
TEST_F(InventoryDigest, MutexThatCannotBeLockedGivesFourAndIsLeftAlone) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(&CalcPlatformMD5HashMutex, &attr);
    pthread_mutexattr_destroy(&attr);
    ASSERT_EQ(pthread_mutex_lock(&CalcPlatformMD5HashMutex), 0);
    Digest digest = untouched();
    const auto run = captured([&] { return QOR_PDK_CalcCurrentPlatformMD5Hash(digest.data()); });
    EXPECT_EQ(run.result, 4);
    EXPECT_EQ(run.out, "Fail to lock ResetEventMutex!\n");
    const auto logs = sim::logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].level, 130);
    EXPECT_EQ(logs[0].text, "[ipmi_redis:621]Error acquiring mutex in Thread ID " +
                                std::to_string(getpid()) + " Errno:" + std::to_string(EDEADLK) +
                                "\n");
    EXPECT_EQ(digest, untouched());
    // Still held by this thread: the failed run did not unlock it.
    EXPECT_EQ(pthread_mutex_unlock(&CalcPlatformMD5HashMutex), 0);
}

TEST_F(InventoryDigest, ConcurrentDigestsEachGiveTheDigestOfAWholeReport) {
    inventory_fixture::write(server());
    const std::string expected = md5_of_text(root().path(), inventory_fixture::kReport);
    constexpr int kRuns = 10;
    std::vector<int> results[2];
    std::vector<Digest> digests[2];
    std::thread threads[2];
    for (int t = 0; t < 2; ++t) {
        threads[t] = std::thread([&, t] {
            for (int i = 0; i < kRuns; ++i) {
                Digest digest = untouched();
                results[t].push_back(QOR_PDK_CalcCurrentPlatformMD5Hash(digest.data()));
                digests[t].push_back(digest);
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < kRuns; ++i) {
            EXPECT_EQ(results[t][i], 0);
            EXPECT_EQ(hex(digests[t][i]), expected);
        }
    }
    EXPECT_EQ(server().hget(kChecksumKey, "Current"), expected);
    EXPECT_EQ(server().get(kPlatformInfoKey), inventory_fixture::kReport);
    EXPECT_TRUE(mutex_free());
}

// Without the report file lock a direct report run truncating the file
// under the digest's reading back shows as a length mismatch or as the
// digest of a partial report.
TEST_F(InventoryDigest, ConcurrentDigestAndDirectReportRunStayConsistent) {
    inventory_fixture::write(server());
    const std::string expected = md5_of_text(root().path(), inventory_fixture::kReport);
    constexpr int kRuns = 20;
    std::vector<int> digest_results, report_results;
    std::vector<Digest> digests;
    std::thread digester([&] {
        for (int i = 0; i < kRuns; ++i) {
            Digest digest = untouched();
            digest_results.push_back(QOR_PDK_CalcCurrentPlatformMD5Hash(digest.data()));
            digests.push_back(digest);
        }
    });
    std::thread writer([&] {
        for (int i = 0; i < kRuns; ++i) report_results.push_back(QOR_PDK_parsePlatformInfoToFile());
    });
    digester.join();
    writer.join();
    for (int i = 0; i < kRuns; ++i) {
        EXPECT_EQ(digest_results[i], 0);
        EXPECT_EQ(hex(digests[i]), expected);
        EXPECT_EQ(report_results[i], 0);
    }
    EXPECT_EQ(read_file(report_path()), inventory_fixture::kReport);
    EXPECT_EQ(server().get(kPlatformInfoKey), inventory_fixture::kReport);
}
