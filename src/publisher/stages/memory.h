// SPDX-License-Identifier: Apache-2.0
// The memory of the stages, not exported: what each stage last published or
// logged: power and LED state, supply details, the delay timer, the change
// table's full mark, the conversions logged, the keys claimed in the pass,
// the account clean-up, the wrong-type lines. Like the exported tables
// (pass/state.cpp), all of it is zero at load and is written only by the one
// publisher task; each group names the file that owns it, and no other file
// touches a group. The one instance is built at load and never destroyed
// (memory.cpp); reset_memory() (pass/memory.h) puts every room's memory back
// for a test fixture.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ipmi_redis.h"
#include "ipmi_redis_host.h"
#include "publisher/rate_limit.h"
#include "publisher/stages/stages.h"
#include "store/reply.h"

namespace ipmi_redis::publisher {

// power_identify.cpp: the chassis power state and the identify LED.
struct PowerIdentifyMemory {
    uint8_t last_power_state;
    uint8_t last_identify_state;
    // Set when the store may not hold the last published state (its
    // publication failed, or the store lost data): the next call that gets
    // past the prefixes publishes the state whatever it is.
    bool power_unknown;
    bool identify_unknown;
    // The store::scope_serial() of the last publication of each state: an
    // unknown state is published again in the next pass, not at every call
    // of the pass whose write just failed (each attempt would fail the same
    // way and count as one more failed publication).
    uint32_t power_sent_in;
    uint32_t identify_sent_in;
    // Whether a publication of the state was ever sent. A state never
    // published has been off since load, and the store holds nothing of it.
    bool power_published;
    bool identify_published;
};

// power_supply.cpp: what was last written under one supply key. A platform
// has a handful of supply sensors; keys beyond the table are published as
// before but not kept.
struct WrittenSupply {
    bool used;
    bool unknown;  // the store may not hold it
    uint8_t sensor_number;
    char sensor_name[17];
    PsuInfo info;
};
inline constexpr int kKeptSupplies = 16;
struct PowerSupplyMemory {
    WrittenSupply written[kKeptSupplies];
    bool table_full_logged;
};

// delay_timer.cpp: the delay timer this process decided to write.
struct DelayTimerMemory {
    int written_timer;   // 0 while none
    bool timer_unknown;  // the store may not hold written_timer
};

// threshold.cpp: set once a position past the table has been logged in
// this pass; a pass always starts at position 0, which clears it.
struct ThresholdMemory {
    bool table_full_logged;
};

// classify.cpp: the sensors, by number, whose converted reading was logged
// as not a number, and those whose all-digit name was logged as published
// under another (each logged once per sensor for the process).
struct ClassifyMemory {
    std::bitset<256> not_finite_logged;
    std::bitset<256> renamed_logged;
};

// key_claims.cpp: the keys the sensors of this pass claimed, in walk order
// (cleared at the start of each pass of the task), and the sensors, by number,
// logged as left out of each family (once per sensor for the process). The
// type keys are few per number, so they are listed rather than mapped: at most
// one per position of the threshold table, since a sensor past it publishes
// nothing. 1,776 bytes on armhf, 1,536 of them the list.
struct TypeKeyClaim {
    uint8_t type;
    uint8_t number;
    uint8_t qualifier;
};
inline constexpr int kListSlots = kCupsSlots + kNmPowerSlots + kNmTempSlots;
struct KeyClaimsMemory {
    bool active;                     // inside a pass of the task
    std::bitset<256> numbers;        // Sensors:{n}:Key
    std::bitset<256> supplies;       // PowerSupplies:{n}
    std::bitset<kListSlots> names;   // by the first list slot holding the name
    std::bitset<256> typed_numbers;  // numbers with a type key in types
    TypeKeyClaim types[IPMI_REDIS_OLD_DATA_ENTRIES];
    uint16_t type_count;
    std::bitset<256> logged[4];  // by family (key_claims.cpp)
};

// account_cleanup.cpp: what the store holds of the clean-up; one value, so
// that a transaction that did not commit puts both back at once.
struct CleanupState {
    bool due;       // a clean-up did not get through: run it again
    bool flag_set;  // a transaction with the flag committed (as far as known)
};
// The keys of the last transaction, kept while it may not have committed:
// it is sent again as it was, since a retry that searched anew would not
// find an account whose keys were lost meanwhile, and would skip the flag;
// but not once the id holds another user's account.
struct CleanupTransaction {
    bool held;
    std::string member_key;  // empty: no member-id key to delete
    std::vector<std::string> keys;
    std::string id;  // the account's id and user name, as read for the deletion
    std::string user;
};
// A clean-up spread over calls: a store with many accounts has its listings
// read a bounded slice per call, so that no call holds sensor_mutex for
// long. Kept while the power stays off.
inline constexpr std::size_t kRoleTextSize = 30;
struct CleanupProgress {
    enum class Step : uint8_t { kIdle, kFindHostAccount, kCountAdministrators };
    Step step;
    store::Reply listing;  // the listing being read; null until it is taken
    std::size_t next;      // its next key to read
    std::string id;        // the host account's id, once found
    char role[kRoleTextSize];
    int administrators;  // counted so far
};
struct AccountCleanupMemory {
    CleanupState cleanup;
    // The flag may be missing from the store although this process set it.
    bool flag_unknown;
    CleanupTransaction last_transaction;
    CleanupProgress progress;
};

// wrong_type.cpp: the lines about keys of another type deleted.
struct WrongTypeMemory {
    Recurrence lines;
};

struct StagesMemory {
    PowerIdentifyMemory power_identify;
    PowerSupplyMemory power_supply;
    DelayTimerMemory delay_timer;
    ThresholdMemory threshold;
    ClassifyMemory classify;
    KeyClaimsMemory key_claims;
    AccountCleanupMemory account_cleanup;
    WrongTypeMemory wrong_type;
};

namespace detail {
extern StagesMemory &g_stages_memory;
}  // namespace detail

inline StagesMemory &stages_memory() {
    return detail::g_stages_memory;
}

}  // namespace ipmi_redis::publisher
