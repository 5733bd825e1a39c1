// SPDX-License-Identifier: Apache-2.0
// reset_memory() puts the publisher's unexported memory, every room's, back
// to its load-time state: a fixture that reuses a process relies on it
// leaving nothing of the last case behind, in any group, the heap-owning
// ones included.
#include <gtest/gtest.h>

#include <cstring>

#include "publisher/events/memory.h"
#include "publisher/pass/memory.h"
#include "publisher/records/memory.h"
#include "publisher/reporting/memory.h"
#include "publisher/resync/memory.h"
#include "publisher/stages/memory.h"

namespace {

namespace publisher = ipmi_redis::publisher;

// Dirties fields in all six memory groups (stages, records, pass, resync, reporting and events),
// calls reset_memory() once, and expects load-time values again. Every value planted must differ
// from the load-time one, or its check would pass even if the reset skipped that field. A field
// added to one of the groups needs both halves here: a planted value before the reset and an
// expectation after it.
TEST(PublisherMemory, ResetLeavesNothingOfWhatWasRemembered) {
    publisher::stages_memory().power_identify.last_power_state = 1;
    publisher::stages_memory().power_identify.identify_unknown = true;
    publisher::stages_memory().power_identify.power_sent_in = 7;
    // An entry inside the table rather than the first, so a reset that clears only the start is
    // caught. The supply at index 7 and the queue slot at index 2 serve the same end.
    publisher::stages_memory().power_supply.written[3].used = true;
    publisher::stages_memory().power_supply.written[3].sensor_number = 0x42;
    publisher::stages_memory().power_supply.table_full_logged = true;
    publisher::stages_memory().delay_timer.written_timer = 30;
    // One bit in each set is enough, because none() later looks at the whole set; 255 is the
    // highest number a byte can hold.
    publisher::records_memory().republish.threshold_published.set(5);
    publisher::records_memory().republish.discrete_published.set(255);
    publisher::stages_memory().threshold.table_full_logged = true;
    std::strcpy(publisher::pass_memory().store_identity.run_id, "abc");
    publisher::pass_memory().store_identity.evicted_keys = 9;
    publisher::resync_memory().write_epoch.count = 4;
    publisher::resync_memory().write_epoch.lowest = 3;
    publisher::reporting_memory().pass_status.passes = 11;
    // The load-time state is kUnread, so kSet is a real change for the reset to undo.
    publisher::reporting_memory().pass_status.key_state = publisher::StatusKeyState::kSet;
    publisher::stages_memory().account_cleanup.cleanup.due = true;
    publisher::stages_memory().account_cleanup.last_transaction.held = true;
    // This string and the vectors filled below may own heap memory, so the reset has to assign or
    // rebuild them; zeroing their bytes would be undefined behaviour and could lose the
    // allocation.
    publisher::stages_memory().account_cleanup.last_transaction.member_key = "a key";
    publisher::stages_memory().account_cleanup.last_transaction.keys.assign(3, "k");
    publisher::records_memory().audit.read = true;
    publisher::records_memory().audit.bound_ms = 500;
    // Default-made entries will do, since only the emptiness of the two lists is checked
    // afterwards.
    publisher::records_memory().audit.noted.resize(2);
    publisher::records_memory().audit.due.resize(1);
    // Sets several members in one go; known and word are the ones read back after the reset.
    publisher::events_memory().event_sources.supplies[7].published = {true, true, 2, 0, 0x40};
    publisher::events_memory().event_sources.power.published.known = true;
    publisher::events_memory().event_sources.catch_up_due = true;
    publisher::events_memory().event_stream.started = true;
    publisher::events_memory().event_stream.size = 3;
    publisher::events_memory().event_stream.queue[2].count = 5;
    // Notes a line at time 1000. The last check asks about that same time, when the limit would
    // still hold the next line back had the reset not cleared it.
    publisher::pass_memory().connection_error_lines.logged(1000);
    (void)publisher::reporting_memory().task_failures.pass_ended(1000, {}, false);

    // One call has to reach every group, since nothing is reset group by group here.
    publisher::reset_memory();

    EXPECT_EQ(publisher::stages_memory().power_identify.last_power_state, 0);
    EXPECT_FALSE(publisher::stages_memory().power_identify.identify_unknown);
    EXPECT_EQ(publisher::stages_memory().power_identify.power_sent_in, 0u);
    EXPECT_FALSE(publisher::stages_memory().power_supply.written[3].used);
    EXPECT_EQ(publisher::stages_memory().power_supply.written[3].sensor_number, 0);
    EXPECT_FALSE(publisher::stages_memory().power_supply.table_full_logged);
    EXPECT_EQ(publisher::stages_memory().delay_timer.written_timer, 0);
    EXPECT_TRUE(publisher::records_memory().republish.threshold_published.none());
    EXPECT_TRUE(publisher::records_memory().republish.discrete_published.none());
    EXPECT_FALSE(publisher::stages_memory().threshold.table_full_logged);
    // Compares only up to the first NUL, so this shows that the id reads as empty, not that each
    // byte of the buffer is zero.
    EXPECT_STREQ(publisher::pass_memory().store_identity.run_id, "");
    EXPECT_EQ(publisher::pass_memory().store_identity.evicted_keys, 0u);
    EXPECT_EQ(publisher::resync_memory().write_epoch.count, 0u);
    EXPECT_EQ(publisher::resync_memory().write_epoch.lowest, 0u);
    EXPECT_EQ(publisher::reporting_memory().pass_status.passes, 0u);
    EXPECT_EQ(publisher::reporting_memory().pass_status.key_state,
              publisher::StatusKeyState::kUnread);
    EXPECT_FALSE(publisher::stages_memory().account_cleanup.cleanup.due);
    EXPECT_FALSE(publisher::stages_memory().account_cleanup.last_transaction.held);
    // Empty means no elements; capacity that the string or vector keeps would not fail these
    // checks.
    EXPECT_TRUE(publisher::stages_memory().account_cleanup.last_transaction.member_key.empty());
    EXPECT_TRUE(publisher::stages_memory().account_cleanup.last_transaction.keys.empty());
    EXPECT_FALSE(publisher::records_memory().audit.read);
    EXPECT_EQ(publisher::records_memory().audit.bound_ms, 0);
    EXPECT_TRUE(publisher::records_memory().audit.noted.empty());
    EXPECT_TRUE(publisher::records_memory().audit.due.empty());
    EXPECT_FALSE(publisher::events_memory().event_sources.supplies[7].published.known);
    EXPECT_EQ(publisher::events_memory().event_sources.supplies[7].published.word, 0);
    EXPECT_FALSE(publisher::events_memory().event_sources.power.published.known);
    EXPECT_FALSE(publisher::events_memory().event_sources.catch_up_due);
    EXPECT_FALSE(publisher::events_memory().event_stream.started);
    // The size and the slot's own count are checked apart, because setting size to 0 alone would
    // leave the old count in slot 2 for whatever uses that slot next.
    EXPECT_EQ(publisher::events_memory().event_stream.size, 0u);
    EXPECT_EQ(publisher::events_memory().event_stream.queue[2].count, 0u);
    // A rate limit at load lets the first line through at once.
    EXPECT_TRUE(publisher::pass_memory().connection_error_lines.due(1000));
}

}  // namespace
