// SPDX-License-Identifier: Apache-2.0
// Reading the save state out of INFO persistence texts.
#include <gtest/gtest.h>

#include <string>

#include "persistence/save_state.h"

using ipmi_redis::persistence::parse_save_state;

// Runs parse_save_state over literal INFO texts and checks the return value together with both
// output integers. The outputs matter on failure too, because a failed parse may already have
// stored one of them.
TEST(SaveStateParse, TextsOfTheInfoSection) {
    struct Case {
        const char *name;
        std::string text;
        bool ok;
        int changes;
        int in_progress;
    };
    // When both names are present but the changes value has no number, in_progress is still
    // stored: 1 next to an untouched -9. When the changes line is absent, neither is stored. A bad
    // first occurrence is not rescued by a good later one.
    const Case cases[] = {
        {"both", "# Persistence\r\nrdb_changes_since_last_save:12\r\nrdb_bgsave_in_progress:1\r\n",
         true, 12, 1},
        {"blank after the colon",
         "rdb_bgsave_in_progress: 0\r\nrdb_changes_since_last_save:\t3\r\n", true, 3, 0},
        {"negative", "rdb_bgsave_in_progress:-1\r\nrdb_changes_since_last_save:-5\r\n", true, -5,
         -1},
        {"beyond 32 bits is clamped",
         "rdb_bgsave_in_progress:0\r\nrdb_changes_since_last_save:99999999999\r\n", true,
         2147483647, 0},
        {"in progress without colon", "rdb_bgsave_in_progress\r\nrdb_changes_since_last_save:3\r\n",
         false, -9, -9},
        {"in progress without number",
         "rdb_bgsave_in_progress:x\r\nrdb_changes_since_last_save:3\r\n", false, -9, -9},
        {"changes without number keeps in progress",
         "rdb_bgsave_in_progress:1\r\nrdb_changes_since_last_save:\r\n", false, -9, 1},
        {"changes missing", "rdb_bgsave_in_progress:1\r\n", false, -9, -9},
        {"in progress missing", "rdb_changes_since_last_save:3\r\n", false, -9, -9},
        {"empty", "", false, -9, -9},
        {"first occurrence counts",
         "rdb_bgsave_in_progress:x\r\nrdb_bgsave_in_progress:1\r\nrdb_changes_since_last_save:"
         "3\r\n",
         false, -9, -9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case to -9, which no text contains, so an output still at -9 was not
        // written.
        int changes = -9, in_progress = -9;
        EXPECT_EQ(parse_save_state(c.text, changes, in_progress), c.ok);
        EXPECT_EQ(changes, c.changes);
        EXPECT_EQ(in_progress, c.in_progress);
    }
}
