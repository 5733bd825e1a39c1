// SPDX-License-Identifier: Apache-2.0
// What another user can plant in /tmp, what a store that refuses writes or
// goes away does, against the report and its digest: each row names the
// fault it would show.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "inventory_fixture.h"
#include "ipmi_redis.h"
#include "sim_host.h"
#include "store_relay.h"
#include "store_test.h"

using inventory_fixture::captured;
using inventory_fixture::Digest;
using inventory_fixture::hex;
using inventory_fixture::md5_of_text;
using inventory_fixture::read_file;
using inventory_fixture::untouched;
using testsupport::StoreTest;

namespace {

constexpr uid_t kNobody = 65534;
constexpr const char *kChecksumKey = "Redfish:InventoryData:PostStatus:Checksum";
constexpr const char *kPlatformInfoKey = "Redfish:InventoryData:PostStatus:PlatformInfo";

struct FileState {
    std::string bytes;
    mode_t mode;
    uid_t owner;
    nlink_t links;
    bool operator==(const FileState &o) const {
        return bytes == o.bytes && mode == o.mode && owner == o.owner && links == o.links;
    }
};

FileState state_of(const std::string &path) {
    struct stat info {};
    lstat(path.c_str(), &info);
    return {read_file(path), info.st_mode, info.st_uid, info.st_nlink};
}

}  // namespace

class HostileFiles : public StoreTest {
  protected:
    std::string report_path() { return root().file("/tmp/QOR_platform_integrity.json"); }
    std::string digest_path() { return root().file("/tmp/QOR_platform_integrity_md5"); }

    void leave_previous_run() {
        server().command({"HSET", kChecksumKey, "Current", "previous"});
        server().set(kPlatformInfoKey, "previous report");
    }
    void expect_previous_run_kept() {
        EXPECT_EQ(server().hget(kChecksumKey, "Current"), "previous");
        EXPECT_EQ(server().get(kPlatformInfoKey), "previous report");
    }
};

// A hard link planted at a path, to a file only root may read (O_NOFOLLOW
// does not see it, and truncating at the open emptied the file), or a file
// that another user created there and can rewrite at will, or a report of
// root's own that others may write (and so rewrite under the digest): none
// is opened as the library's own. The report refused gives
// 3, the digest file refused is reported and the run goes on, as for any file that cannot be
// opened; a second line says why. The planted file keeps its bytes, mode,
// owner and links.
TEST_F(HostileFiles, HardLinkOrForeignFileAtTheReportOrDigestPathIsRefusedAndLeftAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant a file of another user";
    enum class Plant { kHardLink, kForeignFile, kWritableByOthers };
    struct Case {
        const char *fault;
        bool at_report;  // else at the digest path
        Plant plant;
        const char *reason;
    };
    const Case cases[] = {
        {"hard link at the report path to a root-only file", true, Plant::kHardLink,
         "has other hard links"},
        {"report file created by another user", true, Plant::kForeignFile, "owned by another user"},
        {"hard link at the digest path to a root-only file", false, Plant::kHardLink,
         "has other hard links"},
        {"digest file created by another user", false, Plant::kForeignFile,
         "owned by another user"},
        {"report file of ours that every user may rewrite", true, Plant::kWritableByOthers,
         "writable by other users"},
    };
    inventory_fixture::write(server());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        server().command({"DEL", kChecksumKey, kPlatformInfoKey});
        std::remove(report_path().c_str());
        std::remove(digest_path().c_str());
        const std::string path = c.at_report ? report_path() : digest_path();
        const std::string secret = root().file("/var/secret");
        std::remove(secret.c_str());
        if (c.plant == Plant::kHardLink) {
            std::ofstream(secret) << "root only\n";
            ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
            ASSERT_EQ(link(secret.c_str(), path.c_str()), 0);
        } else if (c.plant == Plant::kForeignFile) {
            std::ofstream(path) << R"({"FORGED":true})";
            ASSERT_EQ(chmod(path.c_str(), 0666), 0);
            ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
        } else {
            // Root's own file, left open to others' writes (as a host with
            // umask 0 creates one): anyone may rewrite it under the digest.
            std::ofstream(path) << R"({"FORGED":true})";
            ASSERT_EQ(chmod(path.c_str(), 0666), 0);
        }
        const FileState planted = state_of(path);
        const std::string refused = "[Platform Integrity] " + path + " refused: " + c.reason + "\n";

        Digest digest = untouched();
        const auto run =
            captured([&] { return QOR_PDK_CalcCurrentPlatformMD5Hash(digest.data()); });
        if (c.at_report) {
            const std::string expected =
                "[Platform Integrity] opening file(" + path + ") fail.\n" + refused;
            EXPECT_EQ(run.result, INVENTORY_FILE_OPEN);
            EXPECT_EQ(run.out, expected);
            EXPECT_EQ(digest, untouched());
            EXPECT_FALSE(server().exists(kPlatformInfoKey));
            const auto direct = captured([] { return QOR_PDK_parsePlatformInfoToFile(); });
            EXPECT_EQ(direct.result, INVENTORY_FILE_OPEN);
            EXPECT_EQ(direct.out, expected);
        } else {
            EXPECT_EQ(run.result, INVENTORY_OK);
            EXPECT_EQ(run.out,
                      "[Platform Integrity][ipmi_redis:242] Failed to open file for writing: " +
                          path + "\n" + refused);
            EXPECT_EQ(server().hget(kChecksumKey, "Current"), hex(digest));
            EXPECT_EQ(server().get(kPlatformInfoKey), inventory_fixture::kReport);
        }
        EXPECT_TRUE(state_of(path) == planted);
        if (c.plant == Plant::kHardLink) {
            EXPECT_EQ(read_file(secret), "root only\n");
        }
    }
}

// Under maxmemory 1 the store refuses every write with an out-of-memory
// error, and a checksum key of another type refuses the HSET alone: the
// digest returned 0 over a stored checksum that kept its old value. A
// write the store did not take fails the run with the store's result (2),
// says which key and why, and the other write is still sent.
TEST_F(HostileFiles, RefusedDigestWritesFailTheRunWithTheStoreResult) {
    struct Case {
        const char *fault;
        std::function<void(testsupport::RedisServer &)> arrange;
        std::vector<std::string> refused_keys;
        std::string checksum_after;       // field Current afterwards
        std::string platform_info_after;  // "" for the report written
    };
    const std::vector<Case> cases = {
        {"store out of memory refuses both writes",
         [](auto &s) { s.refuse_writes(true); },
         {kChecksumKey, kPlatformInfoKey},
         "previous",
         "previous report"},
        {"checksum key of another type refuses the HSET",
         [](auto &s) { s.set(kChecksumKey, "a text"); },
         {kChecksumKey},
         "",
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        server().refuse_writes(false);
        server().flushall();
        inventory_fixture::write(server());
        leave_previous_run();
        c.arrange(server());
        Digest digest = untouched();
        const auto run =
            captured([&] { return QOR_PDK_CalcCurrentPlatformMD5Hash(digest.data()); });
        server().refuse_writes(false);
        EXPECT_EQ(run.result, INVENTORY_NO_STORE);
        for (const std::string &key : c.refused_keys) {
            EXPECT_NE(run.out.find("[Platform Integrity] Redis DB write of " + key + " failed:"),
                      std::string::npos)
                << run.out;
        }
        EXPECT_EQ(hex(digest), md5_of_text(root().path(), inventory_fixture::kReport));
        if (!c.checksum_after.empty()) {
            EXPECT_EQ(server().hget(kChecksumKey, "Current"), c.checksum_after);
        }
        EXPECT_EQ(server().get(kPlatformInfoKey), c.platform_info_after.empty()
                                                      ? inventory_fixture::kReport
                                                      : c.platform_info_after);
    }
}

// The store behind a relay that acts when the library sends a chosen read:
// the world changes at that very point of a report run.
class RelayedStore : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::reset();
        root_ = std::make_unique<testsupport::TestRoot>();
        const std::string store_socket = root_->file("/run/redis/store.sock");
        server_ = std::make_unique<testsupport::RedisServer>(*root_, std::vector<std::string>{},
                                                             store_socket);
        relay_ = std::make_unique<testsupport::StoreRelay>(root_->socket(), store_socket);
    }
    void TearDown() override {
        relay_.reset();
        server_.reset();
        root_.reset();
    }
    std::unique_ptr<testsupport::TestRoot> root_;
    std::unique_ptr<testsupport::RedisServer> server_;
    std::unique_ptr<testsupport::StoreRelay> relay_;
};

// The store goes away in the middle of a section's reads (the relay closes
// the connection when the library sends the named read): every value the run
// had not read yet became "NA" and the digest of that report was stored with
// result 0. A read without a reply fails its section instead, with the
// section's result, and nothing of the section is written.
TEST_F(RelayedStore, ConnectionClosedDuringTheReadsFailsTheSectionInsteadOfWritingNA) {
    const std::string cpu_and_memory =
        "{" + inventory_fixture::kCpu + "," + inventory_fixture::kMemory + ",";
    struct Case {
        const char *fault;
        const char *read_that_is_cut;
        int result;
        std::string out;
        std::string file;
    };
    const Case cases[] = {
        {"connection closed during the processor reads",
         "Redfish:Systems:Self:Processors:CPU1:Name", INVENTORY_CPU,
         "[Platform Integrity] Get CPU info Failed.\n", "{"},
        {"connection closed during the memory reads", "Memory:DIMM0:SerialNumber", INVENTORY_MEMORY,
         "[Platform Integrity] Get Memory info Failed.\n", "{" + inventory_fixture::kCpu + ","},
        {"connection closed during the PCIe reads", "PCIeDevices:dev2:Status:State", INVENTORY_PCIE,
         "[Platform Integrity] Get PCIE info Failed.\n", cpu_and_memory},
        {"connection closed during the drive reads", "Storage:RAID0:Drives:d1:SerialNumber",
         INVENTORY_STORAGE, "[Platform Integrity] Get Storage info Failed.\n",
         cpu_and_memory + inventory_fixture::kPcie + ","},
    };
    inventory_fixture::write(*server_);
    const std::string report = root_->file("/tmp/QOR_platform_integrity.json");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        relay_->cut_when_sent(c.read_that_is_cut);
        const auto direct = captured([] { return QOR_PDK_parsePlatformInfoToFile(); });
        EXPECT_EQ(direct.result, c.result);
        EXPECT_EQ(direct.out, c.out);
        EXPECT_EQ(read_file(report), c.file);

        server_->command({"HSET", kChecksumKey, "Current", "previous"});
        Digest digest = untouched();
        const auto run =
            captured([&] { return QOR_PDK_CalcCurrentPlatformMD5Hash(digest.data()); });
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(digest, untouched());
        EXPECT_EQ(server_->hget(kChecksumKey, "Current"), "previous");
        EXPECT_FALSE(server_->exists(kPlatformInfoKey));
    }
    relay_->cut_when_sent("");
    EXPECT_EQ(QOR_PDK_parsePlatformInfoToFile(), INVENTORY_OK);
    EXPECT_EQ(read_file(report), inventory_fixture::kReport);
}

// The digest reopened the report by name to hash it, so another user who can
// replace the file (here: a /tmp without the sticky bit) made it hash and
// store a text of theirs with result 0. Here nobody swaps a forged report in
// while the run reads the drives, after the report file was opened and
// before it is read back. The digest is still that of the report the run
// wrote, and that report is what the store gets.
TEST_F(RelayedStore, ReportSwappedByAnotherUserDuringTheRunIsNotWhatTheDigestHashes) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
    inventory_fixture::write(*server_);
    const std::string tmp = root_->file("/tmp");
    ASSERT_EQ(chmod(root_->path().c_str(), 0711), 0);
    ASSERT_EQ(chmod(tmp.c_str(), 0777), 0);  // world-writable, no sticky bit
    const std::string report = root_->file("/tmp/QOR_platform_integrity.json");
    const std::string forged = tmp + "/forged";
    const std::string forged_text = R"({"FORGED":true})";
    bool swapped = false;
    relay_->on_sent("Storage:RAID0:Drives:d1:SerialNumber", [&] {
        const pid_t child = fork();
        if (child == 0) {
            if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(1);
            const int fd = open(forged.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (fd < 0 || write(fd, forged_text.data(), forged_text.size()) < 0) _exit(2);
            close(fd);
            _exit(rename(forged.c_str(), report.c_str()) == 0 ? 0 : 3);
        }
        int status = 0;
        swapped = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                  WEXITSTATUS(status) == 0;
    });
    Digest digest = untouched();
    const auto run = captured([&] { return QOR_PDK_CalcCurrentPlatformMD5Hash(digest.data()); });
    ASSERT_TRUE(swapped);
    EXPECT_EQ(read_file(report), forged_text);  // the path holds nobody's file now
    EXPECT_EQ(run.result, INVENTORY_OK);
    const std::string expected = md5_of_text(root_->path(), inventory_fixture::kReport);
    EXPECT_EQ(hex(digest), expected);
    EXPECT_EQ(server_->hget(kChecksumKey, "Current"), expected);
    EXPECT_EQ(server_->get(kPlatformInfoKey), inventory_fixture::kReport);
    // The next run finds nobody's file at the path and refuses it.
    const auto next = captured([&] { return QOR_PDK_CalcCurrentPlatformMD5Hash(digest.data()); });
    EXPECT_EQ(next.result, INVENTORY_FILE_OPEN);
    EXPECT_EQ(read_file(report), forged_text);
}
