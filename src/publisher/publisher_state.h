// SPDX-License-Identifier: Apache-2.0
// The publisher's process-wide memory that is not exported: what each stage
// last published or learned, kept for the next call or pass. One struct, so
// that what the publisher remembers can be read in one place, and a test
// fixture can put all of it back to its load-time state with one reset().
//
// Like the exported tables (state.cpp), all of it is zero at load and is
// written only by the one publisher task. Each group names the file that
// owns it; no other file touches a group. Left outside: the per-thread
// caches (the key prefixes in power_identify.cpp, the unanswered power
// writes in power_metrics.cpp, the store layer's pipelines and tally),
// which belong to the thread that calls, not to the process.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "ipmi_redis.h"
#include "ipmi_redis_host.h"
#include "publisher/audit.h"
#include "publisher/events/event_stream.h"
#include "publisher/events/threshold_bands.h"
#include "publisher/failure_log.h"
#include "publisher/rate_limit.h"
#include "publisher/sdr_view.h"
#include "publisher/utc_text.h"
#include "store/key.h"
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

// republish.cpp: whether an entry of a change table was ever published.
// Discrete entries are reachable by 8-bit sensor numbers only.
struct RepublishMemory {
    std::bitset<IPMI_REDIS_OLD_DATA_ENTRIES> threshold_published;
    std::bitset<256> discrete_published;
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

// store_identity.cpp: the store this process last saw. run_id is 40 hex
// characters from a real store, but is compared as the bytes it holds
// (run_id_size of them), so that one holding a NUL byte is still the same
// run_id at the next pass.
inline constexpr std::size_t kRunIdSize = 41;
struct StoreIdentityMemory {
    char run_id[kRunIdSize];
    std::size_t run_id_size;
    bool evictions_known;
    uint64_t evicted_keys;
    bool separate_sections;  // the store takes one INFO section per command
    // The lines of the three signs: restart, data lost, eviction.
    Recurrence restart_lines;
    Recurrence lost_lines;
    Recurrence eviction_lines;
};

// write_epoch.cpp: "<pid>-<microseconds>-<count>" with 64-bit numbers fits
// easily in a token. Tokens of this process differ only in their count.
inline constexpr std::size_t kTokenSize = 64;
struct WriteEpochMemory {
    uint64_t process_us;    // 0 until the first token is made
    uint64_t count;         // of the last token made
    char prefix[40];        // "<pid>-<microseconds>-", the process part
    char text[kTokenSize];  // the last token made
    bool opening_made;      // text is the pass's opening token, not yet sent
    // A reply to a write of a token has been read: from then on a token the
    // store should not hold is a loss.
    bool known;
    // The counts of the tokens the store may hold if it still holds every
    // write of this process: from `lowest` to `highest`. Every write after
    // the last answered one went unanswered (or was refused, which is
    // harmless to accept), so the counts form one range.
    uint64_t lowest;
    uint64_t highest;
    // The first write that got no reply since the last answered one; 0 for
    // none. It and every later one may still be applied after the next
    // answered write, and stay acceptable until the one after.
    uint64_t first_unanswered;
    // What the opening write of this pass found, and a loss the closing
    // write found (the store lost data inside the pass), for the next pass
    // to tell; 0 (kIntact) when none.
    uint8_t opening_verdict;
    uint8_t closing_verdict;
};

// pass_status.cpp: the counters of the pass status and its key.
enum class StatusKeyState : uint8_t { kUnread, kNone, kSet };
struct PassStatusMemory {
    uint64_t passes;
    uint64_t publications;
    uint64_t failed_publications;
    uint64_t reconnects;
    uint64_t resyncs;
    uint64_t resyncs_by[3];  // by ResyncCause
    uint64_t audit_republished;
    uint64_t refused_commands;
    // When the last resync, refusal and reconnect were noted (CLOCK_REALTIME);
    // zero while there was none.
    timespec last_resync;
    timespec last_refusal;
    timespec last_reconnect;
    uint32_t sensors_walked;  // this pass
    // The last pass ended without a usable connection, and no pass has
    // kept one to its end since.
    bool connection_lost;
    StatusKeyState key_state;
    store::KeyBuffer key;
};

// account_cleanup.cpp: what the store holds of the clean-up; one value, so
// that a transaction that did not commit puts both back at once.
struct CleanupState {
    bool due;       // a clean-up did not get through: run it again
    bool flag_set;  // a transaction with the flag committed (as far as known)
};
// The keys of the last transaction, kept while it may not have committed:
// it is sent again as it was, since a retry that searched anew would not
// find an account whose keys were lost meanwhile, and would skip the flag.
struct CleanupTransaction {
    bool held;
    std::string member_key;  // empty: no member-id key to delete
    std::vector<std::string> keys;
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

// audit.cpp: the rolling check of what the store holds.
struct AuditCheck {
    std::string keys[audit::kMaxKeys];
    int count;
    void *target;
    std::size_t size;
    audit::SameState same;
    audit::StillWritten still_written;  // null: always
    unsigned char unknown[8];
};
struct AuditMemory {
    bool read;             // the bound has been read from the environment
    int64_t bound_ms;      // 0: off
    int units;             // units numbered so far in this pass
    int last_units;        // units of the last pass
    int begin;             // first unit of this pass's slice
    int size;              // units in this pass's slice
    bool pass_unit_taken;  // the power unit of this pass was numbered
    timespec last_start;
    std::vector<AuditCheck> noted;  // by this pass, checked at the next one
    std::vector<AuditCheck> due;    // noted by the last pass, checked at this one
    Recurrence lines;
};

// events/event_sources.cpp: each source's state as last published and as
// the stream was last told it, and what an entry about it needs.
struct AnnouncedState {
    bool known;      // set since load
    bool available;  // the reading was available
    uint8_t band;    // events::Band of a threshold sensor's reading
    uint8_t level;   // host health: 0 OK, 1 Warning, 2 Critical
    uint16_t word;   // discrete state bits, supply status, power, LED code
};
inline constexpr std::size_t kEventNameSize = 24;
struct AnnouncedSource {
    AnnouncedState published;  // what the stage last published
    AnnouncedState streamed;   // what the newest entry queued for it said
    bool in_stream;            // an entry of it was queued since load
    bool stale;                // streamed may differ from published: bring it up to date
    bool restate;              // the stream may have lost its entries: state it again
    char name[kEventNameSize];
};
struct AnnouncedThreshold {
    AnnouncedSource source;
    bool named;                                   // its resource goes by its name
    char key_name[sizeof "Name_" + kSdrNameMax];  // as classify.h gives it
    const char *unit;                             // static text
    float reading;
    events::ThresholdSet thresholds;
};
struct AnnouncedDiscrete {
    AnnouncedSource source;
    uint8_t event_reading_type;
    uint8_t sensor_type;
};
struct EventSourcesMemory {
    AnnouncedThreshold threshold_sensors[256];
    AnnouncedDiscrete discrete_sensors[256];
    AnnouncedSource supplies[256];
    AnnouncedSource power;
    AnnouncedSource identify;
    bool catch_up_due;  // some source is stale
};

namespace events {

// events/event_stream.cpp: the queue of entries not yet in the stream, and
// what the stream is known to hold.
struct StreamId {
    uint64_t ms;
    uint64_t seq;
};
// An entry whose XADD went out in the pass's pipeline: waiting for its
// reply, or what the reply said, until the writer takes it in.
enum class Flight : uint8_t { kIdle, kPending, kWritten, kRefused, kError, kNoReply };
struct StreamEntry {
    EventFields fields;
    StreamId id;
    char time[kUtcTextSize];
    char args[224];  // MessageArgs, a JSON array
    bool sent;       // an XADD of this ID went out and its fate is not known
    Flight flight;   // kIdle unless its XADD went out pipelined
    uint32_t tag;    // which pipelined XADD of this entry the reply answers
    uint64_t count;  // an overflow entry: events it stands for
};
// The newest entry the store confirmed: after a restart or a loss, whether
// the stream still holds it tells whether entries were lost with the store.
struct WrittenMark {
    bool set;
    StreamId id;
    char time[kUtcTextSize];
    Change change;
};
enum class StreamSetting : uint8_t { kUnread, kOff, kOn };
struct StreamMemory {
    StreamSetting setting;
    store::KeyBuffer key;
    char max_len[24];
    bool started;          // the started entry was raised
    bool failing;          // the last write failed; retry at the end of a pass only
    StreamId last_id;      // the greatest ID handed out or seen in the stream
    int64_t last_time_ms;  // the newest entry's Time: Times never go back
    WrittenMark last_written;
    bool verify_due;          // the store was lost: check last_written at the next flush
    RateLimit refused_lines;  // "events not written" lines
    uint64_t written;
    uint64_t dropped;
    std::size_t head;
    std::size_t size;
    uint32_t next_tag;  // of the next pipelined XADD
    StreamEntry queue[kQueueEntries];
};

}  // namespace events

// wrong_type.cpp: the lines about keys of another type deleted.
struct WrongTypeMemory {
    Recurrence lines;
};

struct Memory {
    PowerIdentifyMemory power_identify;
    PowerSupplyMemory power_supply;
    DelayTimerMemory delay_timer;
    RepublishMemory republish;
    ThresholdMemory threshold;
    ClassifyMemory classify;
    StoreIdentityMemory store_identity;
    WriteEpochMemory write_epoch;
    PassStatusMemory pass_status;
    AccountCleanupMemory account_cleanup;
    AuditMemory audit;
    WrongTypeMemory wrong_type;
    EventSourcesMemory event_sources;
    events::StreamMemory event_stream;
    // failure_log.cpp: the task's log of failed publications.
    FailureLog task_failures;
    // task.cpp: the rate of "cannot connect" lines.
    RateLimit connection_error_lines;

    // Everything back to its load-time state. For test fixtures only: the
    // publisher task must not be running.
    void reset();
};

namespace detail {
extern Memory &g_memory;
}  // namespace detail

// The one instance, zero at load and never destroyed (publisher_state.cpp).
inline Memory &memory() {
    return detail::g_memory;
}

}  // namespace ipmi_redis::publisher
