// SPDX-License-Identifier: Apache-2.0
// Colon-separated segments, and the sensor-name lists built from the
// members of their store sets.
#include "publisher/pass/name_lists.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "publisher/pass/task.h"
#include "publisher/segments.h"
#include "publisher/stages/stages.h"
#include "sim_logs.h"
#include "store_test.h"

using ipmi_redis::publisher::colon_segment;
using ipmi_redis::publisher::TaskState;
using testsupport::at_line;
using testsupport::logged;

// Positions count from 1, and a run of colons separates only once: in "::A:B:C:D:Fifth::" the
// leading pair yields nothing and Fifth is segment 5, while the trailing colon of "A:B:C:D:" adds
// no fifth segment.
TEST(ColonSegment, CountsSegmentsTheWayStrtokDoes) {
    struct Case {
        const char *text;
        int position;
        const char *expected;  // null: no such segment
    } cases[] = {
        {"A:B:C:D:E:F", 5, "E"},
        {"A::B:C:D:E", 5, "E"},
        {"::A:B:C:D:Fifth::", 5, "Fifth"},
        {"A:B:C:D", 5, nullptr},
        {"A:B:C:D:", 5, nullptr},
        {"Redfish:AccountService:Accounts:12:UserName", 4, "12"},
        {"", 1, nullptr},
        {":::", 1, nullptr},
        {"single", 1, "single"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " #" + std::to_string(c.position));
        const auto segment = colon_segment(c.text, c.position);
        if (c.expected == nullptr) {
            EXPECT_FALSE(segment.has_value());
        } else {
            // Must be an ASSERT: the next line dereferences the optional, which is undefined when
            // it is empty.
            ASSERT_TRUE(segment.has_value());
            EXPECT_EQ(*segment, c.expected);
        }
    }
}

// Calls the list builder directly on a connection of its own, without running the task. The state
// outlives a single build(), so a test can call it twice and see what the second call does with
// lists already built.
class NameLists : public testsupport::StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        client_ = server().connect();
    }
    void TearDown() override {
        // The task keeps its names for ever; a test frees what it made.
        for (char *name : state_.cups.names) std::free(name);
        // Empty slots hold null, which free ignores, so no loop checks for it.
        for (char *name : state_.nm_power.names) std::free(name);
        for (char *name : state_.nm_temp.names) std::free(name);
        StoreTest::TearDown();
    }

    void build() { ipmi_redis::publisher::build_name_lists(client_.get(), state_); }

    // The names of the filled slots, "-" for an empty one, up to the last filled.
    template <typename List>
    static std::vector<std::string> names(const List &list) {
        // Gaps between names stay visible as "-" so that slot positions can be compared; the empty
        // tail is cut so that the result does not depend on the list's capacity. Slots P0, null,
        // P2, null give P0, -, P2.
        std::vector<std::string> out;
        for (const char *name : list.names) out.push_back(name != nullptr ? name : "-");
        while (!out.empty() && out.back() == "-") out.pop_back();
        return out;
    }

    TaskState state_{};
    testsupport::Client client_;
};

TEST_F(NameLists, NameIsTheFifthSegmentAndAFailedMemberLeavesItsSlotEmpty) {
    // A set of one member answers in a known order.
    server().sadd("Redfish:NodeManager_Temp:Sensors", "A::B:C:D:Inlet_Temp:extra");
    // Only four segments, so this member has no name to give.
    server().sadd("Redfish:Oem:Olk:CupsService:Sensors", "A:B:C:D");
    build();
    EXPECT_EQ(names(state_.nm_temp), (std::vector<std::string>{"Inlet_Temp"}));
    EXPECT_TRUE(state_.nm_temp.built);
    EXPECT_EQ(names(state_.cups), std::vector<std::string>{});
    EXPECT_TRUE(state_.cups.built);  // members without a name still build the list
    // The one line comes from the four-segment member; the named member and the empty power set
    // log nothing.
    EXPECT_EQ(logged(130, ""),
              (std::vector<std::string>{at_line(1974) + "!!-- Failed while doing calloc --!!"}));
    EXPECT_FALSE(state_.nm_power.built);  // empty set: asked again next time
}

TEST_F(NameLists, MemberKFillsSlotKInReplyOrder) {
    const std::vector<std::string> members = {"a:b:c:d:P0", "a:b:c:d", "a:b:c:d:P2", "x",
                                              "a:b:c:d:P4"};
    for (const std::string &member : members)
        server().sadd("Redfish:NodeManager_Power:Sensors", member);
    // A set has no promised order, so the expectation follows the store's own reply, not the order
    // of the insertions.
    const std::vector<std::string> order = server().smembers("Redfish:NodeManager_Power:Sensors");
    // Three of the five members have a fifth segment, so trimming the tail below stops before the
    // vector runs empty.
    std::vector<std::string> expected;
    for (const std::string &member : order) {
        const auto name = colon_segment(member, 5);
        expected.push_back(name ? std::string(*name) : "-");
    }
    while (expected.back() == "-") expected.pop_back();
    build();
    EXPECT_EQ(names(state_.nm_power), expected);
    // One line for each member without a fifth segment: "a:b:c:d" and "x".
    EXPECT_EQ(logged(130, at_line(2009)).size(), 2u);
}

TEST_F(NameLists, MembersBeyondTheSlotsAreIgnored) {
    for (int i = 0; i < 5; ++i) {
        server().sadd("Redfish:NodeManager_Temp:Sensors", "a:b:c:d:T" + std::to_string(i));
    }
    for (int i = 0; i < 45; ++i) {
        server().sadd("Redfish:NodeManager_Power:Sensors", "a:b:c:d:P" + std::to_string(i));
    }
    build();
    // Only the sizes are checked, since which members get a slot depends on the reply order.
    EXPECT_EQ(names(state_.nm_temp).size(), 2u);
    EXPECT_EQ(names(state_.nm_power).size(), 40u);
    EXPECT_TRUE(logged(130, "").empty());
}

TEST_F(NameLists, ABuiltListIsNeverAskedForAgain) {
    server().sadd("Redfish:Oem:Olk:CupsService:Sensors", "a:b:c:d:First");
    build();
    // With a different member now in the set, a second read would show up as "Second".
    server().command({"DEL", "Redfish:Oem:Olk:CupsService:Sensors"});
    server().sadd("Redfish:Oem:Olk:CupsService:Sensors", "a:b:c:d:Second");
    // Started after the set was changed, so it records only the commands of the second build.
    testsupport::Monitor monitor(server());
    build();
    const auto seen = testsupport::joined_commands(monitor.stop());
    EXPECT_EQ(seen, (std::vector<std::string>{"SMEMBERS Redfish:NodeManager_Power:Sensors",
                                              "SMEMBERS Redfish:NodeManager_Temp:Sensors"}));
    EXPECT_EQ(names(state_.cups), (std::vector<std::string>{"First"}));
}

TEST_F(NameLists, NoReplyCountsAsNoMembers) {
    server().sadd("Redfish:Oem:Olk:CupsService:Sensors", "a:b:c:d:First");
    // The client connected in SetUp, so its connection is lost before the first request.
    server().stop();
    build();
    // Left unbuilt although the set had a member, so a later call would ask again.
    EXPECT_FALSE(state_.cups.built);
    EXPECT_FALSE(state_.nm_power.built);
    EXPECT_FALSE(state_.nm_temp.built);
}
