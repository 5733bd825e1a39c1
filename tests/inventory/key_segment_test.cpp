// SPDX-License-Identifier: Apache-2.0
// Splitting inventory keys, and the order of gathered entries.
#include "inventory/key_segment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "inventory/digest_text.h"
#include "inventory/entry_order.h"
#include "inventory/glob_escape.h"

using namespace ipmi_redis::inventory;

// Checks four text helpers of the inventory on plain buffers, with no store behind them: splitting
// a colon-separated key, sorting a gathered table by name, escaping glob characters and printing a
// digest as hex. The splitter copies out the segment at a zero-based position, and its result says
// what follows: 0 for exactly Name, 1 for something else or nothing, -1 for an overflow. The
// sorter fills an index array, through which the entries are then read.
TEST(KeySegment, SegmentAndWhetherTheNextIsName) {
    struct Case {
        const char *name;
        std::string key;
        int position;
        int result;
        std::string segment;
        std::string printed;
    };
    // A segment may have 511 characters and a terminating null; 512 is the first length refused.
    const std::string x511(511, 'x'), x512(512, 'x');
    std::string deep = "a";
    // One "a" and 24 times ":s" make exactly 25 segments, positions 0 to 24, so whatever a case
    // appends is the 26th.
    for (int i = 1; i < 25; ++i) deep += ":s";
    const Case cases[] = {
        {"own Name", "Redfish:Chassis:Self:PCIeDevices:dev1:Name", 4, 0, "dev1", ""},
        {"deeper Name", "Redfish:Chassis:Self:PCIeDevices:dev1:Functions:f:Name", 4, 1, "dev1", ""},
        {"Name is case-sensitive", "Redfish:Chassis:Self:PCIeDevices:dev1:name", 4, 1, "dev1", ""},
        {"runs of colons are one", "::Redfish:::Chassis:Self::PCIeDevices:dev1::Name", 4, 0, "dev1",
         ""},
        {"no next segment", "Redfish:Chassis:Self:PCIeDevices:dev1", 4, 1, "dev1", ""},
        {"no such segment", "Redfish:Chassis", 4, 1, "", ""},
        {"511 characters fit", "R:C:S:P:" + x511 + ":Name", 4, 0, x511, ""},
        {"512 characters overflow", "R:C:S:P:" + x512 + ":Name", 4, -1, "",
         "Buffer overflow error."},
        {"overflow in another segment", "R:" + x512 + ":S:P:d:Name", 4, -1, "",
         "Buffer overflow error."},
        {"segments after the 25th are ignored", deep + ":" + x512, 3, 1, "s", ""},
        {"Name as 26th segment does not count", deep + ":Name", 24, 1, "s", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char destination[kIdentifierSize];
        // Gives the case without a fifth segment a known empty text to compare with, whether or
        // not the call writes to the buffer.
        std::strcpy(destination, "");
        testing::internal::CaptureStdout();
        const int result = extract_key_segment(destination, c.key.c_str(), c.position);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(result, c.result);
        if (result >= 0) {
            EXPECT_EQ(std::string(destination), c.segment);
        }
    }
}

TEST(KeySegment, ConcurrentSplittingKeepsNoSharedState) {
    auto split = [](const std::string &id, bool &ok) {
        const std::string key = "Redfish:Chassis:Self:PCIeDevices:" + id + ":Name";
        char destination[kIdentifierSize];
        for (int i = 0; i < 20000 && ok; ++i) {
            ok = extract_key_segment(destination, key.c_str(), 4) == 0 && id == destination;
        }
    };
    bool first_ok = true, second_ok = true;
    // The ids differ in length and text, so a tokenizer with one shared position, like strtok,
    // would mix up the two keys. Each thread writes its own flag, which is read after the joins.
    std::thread first(split, "first-device", std::ref(first_ok));
    std::thread second(split, "second", std::ref(second_ok));
    first.join();
    second.join();
    EXPECT_TRUE(first_ok);
    EXPECT_TRUE(second_ok);
}

TEST(EntryOrder, ByNameAsUnsignedBytesPrefixFirstEqualNamesInGatheredOrder) {
    auto table = make_table<PcieTable>();
    ASSERT_TRUE(table);
    const char *names[] = {"b", "a", "C", "ab", "\xc3\xa9", "z", "a"};
    for (const char *name : names) {
        pcie_entry &entry = table->entries[table->count];
        std::strcpy(entry.name, name);
        // Tags the entry with its gathered position, so the two entries named "a" can be told
        // apart as 1 and 6.
        entry.state[0] = static_cast<char>('0' + table->count);
        ++table->count;
    }
    uint16_t order[kTableEntries];
    sort_entries(*table, order);
    std::vector<std::string> sorted;
    for (std::size_t i = 0; i < table->count; ++i) {
        sorted.push_back(std::string(table->entries[order[i]].name) + "/" +
                         table->entries[order[i]].state);
    }
    // C is 0x43 and sorts before a, 0x61. The byte 0xc3 comes after z because bytes compare as
    // unsigned; as a signed char it would be negative and come first.
    EXPECT_EQ(sorted,
              (std::vector<std::string>{"C/2", "a/1", "a/6", "ab/3", "b/0", "z/5", "\xc3\xa9/4"}));
    EXPECT_LT(compare_inventory_entries(table->entries[1], table->entries[3]), 0);
    EXPECT_GT(compare_inventory_entries(table->entries[4], table->entries[5]), 0);
}

TEST(GlobEscape, PatternCharactersAreEscapedOthersKept) {
    char pattern[kEscapedIdentifierSize];
    escape_glob("a*b?c[d]e\\f:g", pattern);
    EXPECT_STREQ(pattern, "a\\*b\\?c\\[d\\]e\\\\f:g");
    const std::string stars(511, '*');
    escape_glob(stars.c_str(), pattern);
    // An identifier of 511 stars doubles to 1022 characters, the worst case the pattern buffer
    // must hold along with its terminator.
    EXPECT_EQ(std::string(pattern), std::string(1022, '*').replace(0, 1022, [] {
        std::string s;
        for (int i = 0; i < 511; ++i) s += "\\*";
        return s;
    }()));
}

TEST(DigestText, TwoLowerCaseDigitsPerByte) {
    const unsigned char digest[kDigestBytes] = {0x00, 0x0f, 0x80, 0xff, 0x7f, 0xa5, 0x10, 0x01,
                                                0xde, 0xad, 0xbe, 0xef, 0x90, 0x09, 0xc3, 0x3c};
    char text[kDigestTextSize];
    format_digest_text(digest, text);
    // A byte below 0x10 keeps its leading zero, so 16 bytes give exactly 32 digits.
    EXPECT_STREQ(text, "000f80ff7fa51001deadbeef9009c33c");
}
