// SPDX-License-Identifier: Apache-2.0
// reset() puts the publisher's unexported memory back to its load-time
// state: a fixture that reuses a process relies on it leaving nothing of
// the last case behind, in any group, the heap-owning ones included.
#include "publisher/publisher_state.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using ipmi_redis::publisher::Memory;
using ipmi_redis::publisher::memory;

TEST(PublisherMemory, ResetLeavesNothingOfWhatWasRemembered) {
    Memory &m = memory();
    m.power_identify.last_power_state = 1;
    m.power_identify.identify_unknown = true;
    m.power_identify.power_sent_in = 7;
    m.power_supply.written[3].used = true;
    m.power_supply.written[3].sensor_number = 0x42;
    m.power_supply.table_full_logged = true;
    m.delay_timer.written_timer = 30;
    m.republish.threshold_published.set(5);
    m.republish.discrete_published.set(255);
    m.threshold.table_full_logged = true;
    std::strcpy(m.store_identity.run_id, "abc");
    m.store_identity.evicted_keys = 9;
    m.write_epoch.count = 4;
    m.write_epoch.lowest = 3;
    m.pass_status.passes = 11;
    m.pass_status.key_state = ipmi_redis::publisher::StatusKeyState::kSet;
    m.account_cleanup.cleanup.due = true;
    m.account_cleanup.last_transaction.held = true;
    m.account_cleanup.last_transaction.member_key = "a key";
    m.account_cleanup.last_transaction.keys.assign(3, "k");
    m.audit.read = true;
    m.audit.bound_ms = 500;
    m.audit.noted.resize(2);
    m.audit.due.resize(1);
    m.event_sources.supplies[7].published = {true, true, 2, 0, 0x40};
    m.event_sources.power.published.known = true;
    m.event_sources.catch_up_due = true;
    m.event_stream.started = true;
    m.event_stream.size = 3;
    m.event_stream.queue[2].count = 5;
    m.connection_error_lines.logged(1000);
    (void)m.task_failures.pass_ended(1000, {}, false);

    m.reset();

    EXPECT_EQ(m.power_identify.last_power_state, 0);
    EXPECT_FALSE(m.power_identify.identify_unknown);
    EXPECT_EQ(m.power_identify.power_sent_in, 0u);
    EXPECT_FALSE(m.power_supply.written[3].used);
    EXPECT_EQ(m.power_supply.written[3].sensor_number, 0);
    EXPECT_FALSE(m.power_supply.table_full_logged);
    EXPECT_EQ(m.delay_timer.written_timer, 0);
    EXPECT_TRUE(m.republish.threshold_published.none());
    EXPECT_TRUE(m.republish.discrete_published.none());
    EXPECT_FALSE(m.threshold.table_full_logged);
    EXPECT_STREQ(m.store_identity.run_id, "");
    EXPECT_EQ(m.store_identity.evicted_keys, 0u);
    EXPECT_EQ(m.write_epoch.count, 0u);
    EXPECT_EQ(m.write_epoch.lowest, 0u);
    EXPECT_EQ(m.pass_status.passes, 0u);
    EXPECT_EQ(m.pass_status.key_state, ipmi_redis::publisher::StatusKeyState::kUnread);
    EXPECT_FALSE(m.account_cleanup.cleanup.due);
    EXPECT_FALSE(m.account_cleanup.last_transaction.held);
    EXPECT_TRUE(m.account_cleanup.last_transaction.member_key.empty());
    EXPECT_TRUE(m.account_cleanup.last_transaction.keys.empty());
    EXPECT_FALSE(m.audit.read);
    EXPECT_EQ(m.audit.bound_ms, 0);
    EXPECT_TRUE(m.audit.noted.empty());
    EXPECT_TRUE(m.audit.due.empty());
    EXPECT_FALSE(m.event_sources.supplies[7].published.known);
    EXPECT_EQ(m.event_sources.supplies[7].published.word, 0);
    EXPECT_FALSE(m.event_sources.power.published.known);
    EXPECT_FALSE(m.event_sources.catch_up_due);
    EXPECT_FALSE(m.event_stream.started);
    EXPECT_EQ(m.event_stream.size, 0u);
    EXPECT_EQ(m.event_stream.queue[2].count, 0u);
    // A rate limit at load lets the first line through at once.
    EXPECT_TRUE(m.connection_error_lines.due(1000));
}

}  // namespace
