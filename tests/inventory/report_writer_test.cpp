// SPDX-License-Identifier: Apache-2.0
// The inventory report: exact bytes, section rules, failures and the partial
// file each leaves, limits of the gathered tables.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "inventory.h"
#include "inventory_fixture.h"
#include "ipmi_redis.h"
#include "store_test.h"

using inventory_fixture::read_file;
using testsupport::StoreTest;

namespace {

// Runs the writer inside the test process and hands back its return value together with what it
// printed. The write error test goes through in_child instead, because it changes settings of the
// whole process.
inventory_fixture::Outcome run_writer() {
    return inventory_fixture::captured([] { return QOR_PDK_parsePlatformInfoToFile(); });
}

}  // namespace

class ReportWriter : public StoreTest {
  protected:
    // Reads the file afresh at each call, so it shows what the latest run left. Tests that search
    // the text several times keep one copy.
    std::string report() { return read_file(root().file("/tmp/QOR_platform_integrity.json")); }
};

// A successful run prints nothing, so the empty output is checked as strictly as the bytes of the
// file.
TEST_F(ReportWriter, FixtureInventoryGivesTheDocumentByteForByte) {
    inventory_fixture::write(server());
    const inventory_fixture::Outcome run = run_writer();
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(report(), inventory_fixture::kReport);
}

// Nothing is seeded here. Missing processor and memory lists therefore count as empty, unlike
// lists of the wrong type, which fail their section.
TEST_F(ReportWriter, EmptyInventoryGivesFourEmptyArrays) {
    EXPECT_EQ(run_writer().result, 0);
    EXPECT_EQ(report(), inventory_fixture::kEmptyReport);
}

// The first two keys start with a collection's prefix and end in ":Name", but further segments lie
// between, so they must not be taken for a PCIe device or a storage unit. The third names a real
// unit: the Storage array lists drives, so a unit without any adds no entry.
TEST_F(ReportWriter, OnlyNameKeysOfDeeperResourcesGiveEmptyArrays) {
    server().set("Redfish:Chassis:Self:PCIeDevices:dev1:PCIeFunctions:fn0:Name", "f");
    server().set("Redfish:Systems:Self:Storage:S1:Volumes:v0:Name", "v");
    server().set("Redfish:Systems:Self:Storage:S2:Name", "storage without drives");
    EXPECT_EQ(run_writer().result, 0);
    EXPECT_EQ(report(), inventory_fixture::kEmptyReport);
}

TEST_F(ReportWriter, ValuesAreEscapedAsJsonRequiresAndOtherwiseUnchanged) {
    const std::string cpu = "Redfish:Systems:Self:Processors:";
    // Processors are found through this sorted set, whose members are whole key prefixes and not
    // bare identifiers. PCIe devices and drives have no such list in these tests and are found by
    // their Name keys.
    server().command({"ZADD", cpu + "SortedIDs", "1", cpu + "CPU0"});
    server().set(cpu + "CPU0:Name", std::string("q\"b\\n\nt\tr\rb\bf\f\x01\x1f") + "\x7f\xc3\xa9/");
    // A value that is present but empty is written as "". The manufacturer and the identification
    // number are not set at all and come out as "NA", so the two cases must stay distinct.
    server().set(cpu + "CPU0:Status:State", "");
    EXPECT_EQ(run_writer().result, 0);
    EXPECT_EQ(report(),
              std::string(R"({"CPU":[{"Name":"q\"b\\n\nt\tr\rb\bf\f\u0001\u001f)") +
                  "\x7f\xc3\xa9/" +
                  R"(","State":"","Manufacturer":"NA","ProtectedIdentificationNumber":"NA"}],)"
                  R"("Memory":[],"PCIE":[],"Storage":[]})");
}

// These identifiers mean something else when read as a Redis glob pattern: "a*" and "a?" would
// both match "ab", and "a\b" would match "ab" too, since a backslash there only quotes the next
// character. Put into a key pattern without escaping, they would pull in the drives of other
// units.
TEST_F(ReportWriter, StorageIdentifierWithPatternCharactersMatchesOnlyItsOwnDrives) {
    const std::string storage = "Redfish:Systems:Self:Storage:";
    for (const std::string id : {"a*", "ab", "a?", "[a]", "a\\b"}) {
        server().set(storage + id + ":Name", id);
        server().set(storage + id + ":Drives:d:Name", "drive of " + id);
    }
    ASSERT_EQ(run_writer().result, 0);
    const std::string text = report();
    // The same identifiers as they appear in the report. Only the last differs: its single
    // backslash is doubled by the JSON escaping, which takes four in the C++ literal.
    for (const std::string id : {"a*", "ab", "a?", "[a]", "a\\\\b"}) {
        SCOPED_TRACE(id);
        const std::string name = "\"Name\":\"drive of " + id + "\"";
        const std::size_t first = text.find(name);
        ASSERT_NE(first, std::string::npos);
        // A second hit would mean that another unit's pattern had matched this drive as well.
        EXPECT_EQ(text.find(name, first + 1), std::string::npos);
    }
    // The drive's own values are read with the identifier as it is.
    EXPECT_NE(text.find(R"({"Name":"drive of a*","State":"NA")"), std::string::npos);
}

// Expected lengths are one less than the field: a 600-byte device name keeps 511, a 300-byte
// manufacturer 255 and a 1500-byte serial number 1023. The processor name of 2000 bytes comes out
// whole, so it must not pass through a field of that kind.
TEST_F(ReportWriter, GatheredValuesAreCutToTheirFieldProcessorValuesAreNot) {
    const std::string cpu = "Redfish:Systems:Self:Processors:";
    server().command({"ZADD", cpu + "SortedIDs", "1", cpu + "CPU0"});
    server().set(cpu + "CPU0:Name", std::string(2000, 'c'));
    server().set("Redfish:Chassis:Self:PCIeDevices:p:Name", std::string(600, 'n'));
    server().set("Redfish:Chassis:Self:PCIeDevices:p:Manufacturer", std::string(300, 'm'));
    server().set("Redfish:Systems:Self:Storage:s:Name", "s");
    server().set("Redfish:Systems:Self:Storage:s:Drives:d:Name", "d");
    server().set("Redfish:Systems:Self:Storage:s:Drives:d:SerialNumber", std::string(1500, 's'));
    ASSERT_EQ(run_writer().result, 0);
    const std::string text = report();
    // The searches include the quotes on both sides of the value, so one byte more or less would
    // not match.
    EXPECT_NE(text.find("\"Name\":\"" + std::string(2000, 'c') + "\""), std::string::npos);
    EXPECT_NE(text.find(R"("PCIE":[{"Name":")" + std::string(511, 'n') +
                        R"(","State":"NA","Manufacturer":")" + std::string(255, 'm') + "\"}]"),
              std::string::npos);
    EXPECT_NE(text.find("\"SerialNumber\":\"" + std::string(1023, 's') + "\""), std::string::npos);
}

// A gathered value cut byte by byte to its field could end inside a UTF-8
// character (a 254-byte value and an "é" in a 255-character field), and the
// report was no longer valid UTF-8, so no longer valid JSON. The cut moves
// back to the start of that character; a value that fits stays whole.
TEST_F(ReportWriter, ValuesCutToTheirFieldEndAtACharacterBoundary) {
    const std::string e_acute = "\xc3\xa9", euro = "\xe2\x82\xac", grin = "\xf0\x9f\x98\x80";
    struct Case {
        const char *what;
        std::string value;
        std::string written;
    };
    // The field takes 255 bytes. Each of the overlong character cases totals 256 (254+2, 253+3,
    // 252+4), so a plain cut would drop just the last byte of the character and leave a broken
    // sequence. The 253+2 case fills the field exactly and must lose nothing.
    const Case cases[] = {
        {"254 bytes and a 2-byte character in 255", std::string(254, 'm') + e_acute,
         std::string(254, 'm')},
        {"253 bytes and a 2-byte character: fits", std::string(253, 'm') + e_acute,
         std::string(253, 'm') + e_acute},
        {"253 bytes and a 3-byte character in 255", std::string(253, 'm') + euro,
         std::string(253, 'm')},
        {"252 bytes and a 4-byte character in 255", std::string(252, 'm') + grin,
         std::string(252, 'm')},
        // ... and each written as the escape of its Latin-1 character, so
        // the report stays UTF-8.
        {"bytes that are not UTF-8 are cut where they stand", std::string(300, '\x80'),
         [] {
             std::string replaced;
             // 0x80 is a continuation byte, so in 300 of them there is no character start to move
             // back to, and the cut stays at 255. The cut counts stored bytes, not escaped ones:
             // the text written here is 255 times 6, or 1530 characters.
             for (int i = 0; i < 255; ++i) replaced += "\\u0080";
             return replaced;
         }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server().flushall();
        server().set("Redfish:Chassis:Self:PCIeDevices:p:Name", "p");
        server().set("Redfish:Chassis:Self:PCIeDevices:p:Manufacturer", c.value);
        ASSERT_EQ(run_writer().result, 0);
        // The closing quote, brace and bracket tie the match to the end of the value, so leftover
        // bytes of a cut character would make it fail.
        EXPECT_NE(report().find(R"("Manufacturer":")" + c.written + "\"}]"), std::string::npos);
    }
    // A drive's 1024-byte field the same way.
    server().flushall();
    server().set("Redfish:Systems:Self:Storage:s:Name", "s");
    server().set("Redfish:Systems:Self:Storage:s:Drives:d:Name", "d");
    // 1021 bytes and the 3-byte euro sign make 1024, one more than the 1023 that fit, so the whole
    // sign goes and 1021 bytes remain.
    server().set("Redfish:Systems:Self:Storage:s:Drives:d:Model", std::string(1021, 'x') + euro);
    ASSERT_EQ(run_writer().result, 0);
    EXPECT_NE(report().find(R"("Model":")" + std::string(1021, 'x') + "\"}]"), std::string::npos);
}

// More devices or drives than a table holds: 300 PCIe device keys another
// client wrote kept 256 entries, dropped real devices ("PCIE table full,
// entries dropped") and the report, and its digest, counted as complete
// (0). A full table fails its section with the section's result; exactly
// 256 still fit.
TEST_F(ReportWriter, MoreDevicesOrDrivesThanTheTableHoldsFailTheSection) {
    struct Case {
        const char *fault;
        int pcie;
        int drives;
        int result;
        std::string out;
    };
    // The third case has two PCIe devices, so that section passes and the failure can only come
    // from the drives. The results 11 and 12 tell which section failed.
    const Case cases[] = {
        {"256 of each fit", 256, 256, 0, ""},
        {"a PCIe flood hid real devices behind a success", 300, 0, 11,
         "[Platform Integrity] PCIE table full: more than 256 devices.\n"
         "[Platform Integrity] Get PCIE info Failed.\n"},
        {"more drives than the table kept the first 256 as a success", 2, 258, 12,
         "[Platform Integrity] Storage table full: more than 256 drives.\n"
         "[Platform Integrity] Get Storage info Failed.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        server().flushall();
        for (int i = 0; i < c.pcie; ++i) {
            char id[12];
            std::snprintf(id, sizeof id, "%03d", i);
            server().set(std::string("Redfish:Chassis:Self:PCIeDevices:") + id + ":Name", id);
        }
        for (int i = 0; i < c.drives; ++i) {
            char id[12];
            std::snprintf(id, sizeof id, "%03d", i);
            // Drives alternate between two units, so 258 drives are 129 in each. Neither unit is
            // over 256 by itself: the limit is on the drives of all units together.
            const std::string storage = i % 2 ? "odd" : "even";
            server().set("Redfish:Systems:Self:Storage:" + storage + ":Drives:" + id + ":Name", id);
        }
        server().set("Redfish:Systems:Self:Storage:odd:Name", "odd");
        server().set("Redfish:Systems:Self:Storage:even:Name", "even");
        const inventory_fixture::Outcome run = run_writer();
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.out, c.out);
        if (c.result != 0) {
            // Neither is the digest of that inventory stored.
            unsigned char digest[16] = {};
            // The digest call returns the writer's own failure result. The store was flushed at
            // the start of the case, so a digest key found below could only come from this call.
            EXPECT_EQ(QOR_PDK_CalcCurrentPlatformMD5Hash(digest), c.result);
            EXPECT_FALSE(server().exists("Redfish:InventoryData:PostStatus:PlatformInfo"));
            continue;
        }
        const std::string text = report();
        const std::size_t storage_at = text.find("\"Storage\":[");
        // Counts the entries that open in the range from "from" up to "to". With npos as the end,
        // the loop stops when find itself returns npos. A section that is missing altogether also
        // gives npos as its start and counts as 0.
        auto count = [&](std::size_t from, std::size_t to) {
            int n = 0;
            for (std::size_t at = text.find("{\"Name\"", from); at < to;
                 at = text.find("{\"Name\"", at + 1))
                ++n;
            return n;
        };
        // PCIE is written before Storage, so the start of the Storage array bounds the PCIe
        // entries.
        EXPECT_EQ(count(text.find("\"PCIE\":["), storage_at), 256);
        EXPECT_EQ(count(storage_at, std::string::npos), 256);
        EXPECT_EQ(text.back(), '}');
    }
}

// The gathered tables cannot be locals on such a stack: 256 drives with a 1024-byte serial number
// field take 256 KiB for that one field, which is already the whole stack.
TEST_F(ReportWriter, WritesOnAThreadWithA256KiBStack) {
    inventory_fixture::write(server());
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    // Starts at a value that is not success, so the check below passes only if the thread stored
    // its own result.
    int result = -1;
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void *out) -> void * {
                      *static_cast<int *>(out) = QOR_PDK_parsePlatformInfoToFile();
                      return nullptr;
                  },
                  &result),
              0);
    // The thread writes into the local result through a pointer, so it must have ended before
    // result is read or goes out of scope.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(report(), inventory_fixture::kReport);
}

// Each failure: result, printed text and what the file holds afterwards.
TEST_F(ReportWriter, EachFailureLeavesItsPartialFileResultAndMessage) {
    // An overlong identifier fails its section, whereas an overlong value is only cut to its
    // field.
    const std::string long_id(512, 'x');
    struct Case {
        const char *name;
        std::function<void(testsupport::RedisServer &)> arrange;
        int result;
        std::string out;
        std::string file;
    };
    // What the file holds when the third section fails. Finished sections stay, each with the
    // comma after it, and nothing of the failing section is there, not even its name. A failure in
    // Storage leaves the PCIE section and its comma as well.
    const std::string cpu_and_memory =
        "{" + inventory_fixture::kCpu + "," + inventory_fixture::kMemory + ",";
    // SET replaces a key whatever its type, so SortedIDs turns from a sorted set into a string and
    // reading it as a list of members is an error. The results 9 to 12 follow the order of the
    // sections in the report.
    const std::vector<Case> cases = {
        {"processor list of another type",
         [](auto &s) { s.set("Redfish:Systems:Self:Processors:SortedIDs", "x"); }, 9,
         "[Platform Integrity] Get CPU info Failed.\n", "{"},
        {"memory list of another type",
         [](auto &s) { s.set("Redfish:Systems:Self:Memory:SortedIDs", "x"); }, 10,
         "[Platform Integrity] Get Memory info Failed.\n", "{" + inventory_fixture::kCpu + ","},
        {"PCIe identifier of 512 characters",
         [&](auto &s) { s.set("Redfish:Chassis:Self:PCIeDevices:" + long_id + ":Name", "n"); }, 11,
         "Buffer overflow error.[Platform Integrity] Get PCIE info Failed.\n", cpu_and_memory},
        {"storage identifier of 512 characters",
         [&](auto &s) { s.set("Redfish:Systems:Self:Storage:" + long_id + ":Name", "n"); }, 12,
         "Buffer overflow error.[Platform Integrity] Get Storage info Failed.\n",
         cpu_and_memory + inventory_fixture::kPcie + ","},
        {"drive identifier of 512 characters",
         [&](auto &s) {
             s.set("Redfish:Systems:Self:Storage:NVMe:Drives:" + long_id + ":Name", "n");
         },
         12, "Buffer overflow error.[Platform Integrity] Get Storage info Failed.\n",
         cpu_and_memory + inventory_fixture::kPcie + ","},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server().flushall();
        // The fixture goes in before the case's own change, since a case may overwrite one of the
        // fixture's keys. The sections ahead of the failing one then have their usual content.
        inventory_fixture::write(server());
        c.arrange(server());
        const inventory_fixture::Outcome run = run_writer();
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(report(), c.file);
    }
}

// A report there before is emptied; where there was none, none is left.
TEST_F(ReportWriter, StoreDownEmptiesTheReportOrLeavesNone) {
    server().set("x", "y");
    // Old content makes the emptying visible: without it, an empty report would also fit a writer
    // that had never touched the file.
    std::FILE *old = std::fopen(root().file("/tmp/QOR_platform_integrity.json").c_str(), "w");
    std::fputs("previous", old);
    std::fclose(old);
    server().stop();
    const inventory_fixture::Outcome run = run_writer();
    EXPECT_EQ(run.result, 2);
    EXPECT_EQ(run.out, "[Platform Integrity] Redis DB Connect Failed:No such file or directory\n");
    EXPECT_EQ(report(), "");

    const std::string path = root().file("/tmp/QOR_platform_integrity.json");
    ASSERT_EQ(std::remove(path.c_str()), 0);
    EXPECT_EQ(run_writer().result, 2);
    struct stat st {};
    // An empty file would pass a check on content, so the path itself must be gone. lstat does not
    // follow links, so even a dangling link would be noticed.
    EXPECT_NE(lstat(path.c_str(), &st), 0) << "a report file was left behind";
}

// A directory, or a FIFO planted at the path (which a plain open would wait
// on for ever for a reader), is a report file that cannot be opened.
TEST_F(ReportWriter, ReportFileThatCannotBeOpenedGivesThree) {
    const std::string path = root().file("/tmp/QOR_platform_integrity.json");
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a directory");
        // Clears what the round before left, since mkfifo fails on a path that exists. In the
        // first round there may be nothing to remove, so neither result is checked.
        rmdir(path.c_str());
        std::remove(path.c_str());
        ASSERT_EQ(fifo ? mkfifo(path.c_str(), 0644) : mkdir(path.c_str(), 0755), 0);
        const inventory_fixture::Outcome run = run_writer();
        EXPECT_EQ(run.result, 3);
        EXPECT_EQ(run.out, "[Platform Integrity] opening file(" + path + ") fail.\n");
    }
}

// A file system that refuses the bytes (here the file size limit of a child
// process, as a full disk would) must not give a report that counts as
// written, nor a digest of it. With SIGXFSZ at its default disposition, as
// a host leaves it, the write past the limit ended the host (the child died
// of the signal, leaving a cut report): the library's own writes must fail
// as writes, whatever the host's disposition.
TEST_F(ReportWriter, WriteErrorIsAFailureNotAReport) {
    const std::string path = root().file("/tmp/QOR_platform_integrity.json");
    testsupport::Client c = server().connect();
    ASSERT_TRUE(sim::write_inventory(c.get(), sim::demo_inventory()));
    for (const auto disposition : {SIG_IGN, SIG_DFL}) {
        SCOPED_TRACE(disposition == SIG_IGN ? "SIGXFSZ ignored" : "SIGXFSZ at its default");
        // Wraps a call so that the signal disposition and the limit are set in the child, just
        // before the call. Both hold for a whole process, and an unprivileged process cannot raise
        // a lowered hard limit again, so setting them in the test process would spoil the rounds
        // and tests that follow.
        const auto limited = [disposition](const std::function<int()> &call) {
            return [call, disposition] {
                std::signal(SIGXFSZ, disposition);
                // The first processor entry of the demo inventory is already longer than 64 bytes,
                // so the report is bound to hit the limit.
                const rlimit limit{64, 64};
                setrlimit(RLIMIT_FSIZE, &limit);
                return call();
            };
        };
        const inventory_fixture::Outcome run =
            inventory_fixture::in_child(limited([] { return QOR_PDK_parsePlatformInfoToFile(); }));
        EXPECT_EQ(run.result, 14);
        EXPECT_EQ(run.out, "[Platform Integrity] writing file(" + path + ") fail.\n");

        // The digest buffer lives and dies in the child; only the return value and the printed
        // text come back.
        const inventory_fixture::Outcome digest_run = inventory_fixture::in_child(limited([] {
            unsigned char digest[16] = {};
            return QOR_PDK_CalcCurrentPlatformMD5Hash(digest);
        }));
        EXPECT_EQ(digest_run.result, 14);
        // The store is shared with the child, so a digest it had stored would be seen from here.
        EXPECT_FALSE(server().exists("Redfish:InventoryData:PostStatus:PlatformInfo"));
    }
}

// The whole text is compared, so the order of the entries within each section is fixed along with
// their values.
TEST_F(ReportWriter, DemoInventoryGivesACompleteReport) {
    testsupport::Client c = server().connect();
    ASSERT_TRUE(sim::write_inventory(c.get(), sim::demo_inventory()));
    EXPECT_EQ(run_writer().result, 0);
    EXPECT_EQ(
        report(),
        R"({"CPU":[{"Name":"Processor 0","State":"Enabled","Manufacturer":"Example Silicon","ProtectedIdentificationNumber":"PIN-7F3A-0001"},)"
        R"({"Name":"Processor 1","State":"Enabled","Manufacturer":"Example Silicon","ProtectedIdentificationNumber":"PIN-7F3A-0002"}],)"
        R"("Memory":[{"Name":"DIMM A0","State":"Enabled","Manufacturer":"Sample Memory","SerialNumber":"SM-000001","PartNumber":"SM-32G-4800"},)"
        R"({"Name":"DIMM B0","State":"Enabled","Manufacturer":"Sample Memory","SerialNumber":"SM-000002","PartNumber":"SM-32G-4800"}],)"
        R"("PCIE":[{"Name":"Graphics Accelerator","State":"Enabled","Manufacturer":"Demo Graphics"},)"
        R"({"Name":"Network Adapter","State":"Enabled","Manufacturer":"Demo Networks"},)"
        R"({"Name":"Storage Controller","State":"Enabled","Manufacturer":"Demo Storage"}],)"
        R"("Storage":[{"Name":"Disk 0","State":"Enabled","SerialNumber":"DSK-1000","Manufacturer":"Demo Disks","Model":"DD-960"},)"
        R"({"Name":"Disk 1","State":"Enabled","SerialNumber":"DSK-1001","Manufacturer":"Demo Disks","Model":"DD-960"},)"
        R"({"Name":"NVMe Drive 0","State":"Enabled","SerialNumber":"NVM-2000","Manufacturer":"Demo Flash","Model":"DF-3840"}]})");
    // Both status calls must also accept the inventory that has just given a complete report.
    EXPECT_EQ(QOR_PDK_CheckInventoryInitializationStatus(), 0);
    EXPECT_EQ(QOR_PDK_CheckInventoryDataStatus(), 0);
}
