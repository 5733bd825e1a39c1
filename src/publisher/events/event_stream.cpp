// SPDX-License-Identifier: Apache-2.0
// The event queue and its writer (see event_stream.h).
#include "publisher/events/event_stream.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "host/log.h"
#include "host/log_text.h"
#include "host/setting_number.h"
#include "ipmi_redis.h"
#include "publisher/events/event_text.h"
#include "publisher/publisher_state.h"
#include "publisher/utc_text.h"
#include "store/batch.h"
#include "store/command.h"
#include "store/connection.h"
#include "store/key.h"
#include "store/reply.h"

namespace ipmi_redis::publisher::events {

namespace {

bool operator<(const StreamId &a, const StreamId &b) {
    return a.ms < b.ms || (a.ms == b.ms && a.seq < b.seq);
}

void read_setting() {
    memory().event_stream.setting = StreamSetting::kOff;
    const char *name = std::getenv("IPMI_REDIS_EVENTS_KEY");
    if (name == nullptr || name[0] == '\0') return;
    if (!store::format_key(memory().event_stream.key, sizeof memory().event_stream.key, "%s",
                           name)) {
        IDBG_LINUXAPP_DbgOut(log::kError,
                             "[%s:%d]IPMI_REDIS_EVENTS_KEY has %zu characters, more than a key "
                             "holds (%zu): no events are written",
                             log::kModule, log::msg::kEventsKeyTooLong, std::strlen(name),
                             store::kKeySize - 1);
        return;
    }
    long max_len = kDefaultMaxLen;
    if (const char *text = std::getenv("IPMI_REDIS_EVENTS_MAXLEN"); text != nullptr && *text) {
        long long value = 0;
        if (host::setting_number(text, 1000000000LL, value) && value > 0) {
            max_len = static_cast<long>(value);
        } else {
            log::EscapedText shown;
            IDBG_LINUXAPP_DbgOut(log::kError,
                                 "[%s:%d]IPMI_REDIS_EVENTS_MAXLEN \"%s\" is not a count from 1 "
                                 "to 1000000000: the stream keeps about %ld entries",
                                 log::kModule, log::msg::kEventsMaxLenInvalid,
                                 log::escaped(text, shown), kDefaultMaxLen);
        }
    }
    std::snprintf(memory().event_stream.max_len, sizeof memory().event_stream.max_len, "%ld",
                  max_len);
    memory().event_stream.setting = StreamSetting::kOn;
}

StreamEntry &at(std::size_t i) {
    return memory().event_stream.queue[(memory().event_stream.head + i) % kQueueEntries];
}

// The next ID: the wall clock's milliseconds, or the last ID's with the
// next sequence number while the clock stands still or is behind.
StreamId next_id(const timespec &now) {
    const uint64_t ms = now.tv_sec > 0 ? static_cast<uint64_t>(now.tv_sec) * 1000u +
                                             static_cast<uint64_t>(now.tv_nsec / 1000000)
                                       : 0;
    StreamId id{ms, 0};
    if (!(memory().event_stream.last_id < id))
        id = {memory().event_stream.last_id.ms, memory().event_stream.last_id.seq + 1};
    if (id.ms == 0 && id.seq == 0) id.seq = 1;  // 0-0 is not a stream ID
    memory().event_stream.last_id = id;
    return id;
}

void fill_entry(StreamEntry &entry, const EventFields &fields) {
    entry = StreamEntry{};
    entry.fields = fields;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    entry.id = next_id(now);
    format_utc(entry.time, now);
}

// MessageArgs of an entry, from the message's argument kinds.
void build_args(StreamEntry &entry) {
    const Message &message = message_of(entry.fields.change);
    const EventFields &f = entry.fields;
    JsonArray args(entry.args, sizeof entry.args);
    switch (message.args) {
        case Args::kNone:
            break;
        case Args::kResource:
            args.add_string(f.origin);
            break;
        case Args::kResourceHealth:
            args.add_string(f.origin);
            args.add_string(f.state);
            break;
        case Args::kNameReadingUnitThreshold:
        case Args::kNameReadingUnit:
            args.add_string(f.name);
            args.add_number(f.reading);
            args.add_string(f.unit);
            if (message.args == Args::kNameReadingUnitThreshold) args.add_number(f.threshold);
            break;
    }
    args.close();
}

void push(const EventFields &fields) {
    StreamEntry &entry = at(memory().event_stream.size++);
    fill_entry(entry, fields);
    build_args(entry);
}

void set_count(StreamEntry &entry, uint64_t count) {
    entry.count = count;
    std::snprintf(entry.fields.reading, sizeof entry.fields.reading, "%" PRIu64, count);
}

// An event that finds the queue full is counted in the overflow entry at
// its tail, made when the tail is not one still open for counting.
void overflow() {
    ++memory().event_stream.dropped;
    if (memory().event_stream.size > 0) {
        StreamEntry &tail = at(memory().event_stream.size - 1);
        if (tail.fields.change == Change::kEventsDropped && !tail.sent) {
            set_count(tail, tail.count + 1);
            return;
        }
    }
    if (memory().event_stream.size >= kQueueEntries) return;  // cannot happen: one place is kept
    EventFields fields;
    fields.change = Change::kEventsDropped;
    std::snprintf(fields.origin, sizeof fields.origin, "/redfish/v1/Chassis/%s", env_chassis_name);
    std::snprintf(fields.name, sizeof fields.name, "%s", "ipmi_redis");
    std::snprintf(fields.state, sizeof fields.state, "%s", "EventsDropped");
    push(fields);
    set_count(at(memory().event_stream.size - 1), 1);
}

void library_event(Change change, const char *state, const char *reading, const char *previous) {
    EventFields fields;
    fields.change = change;
    std::snprintf(fields.origin, sizeof fields.origin, "/redfish/v1/Chassis/%s", env_chassis_name);
    std::snprintf(fields.name, sizeof fields.name, "%s", "ipmi_redis");
    std::snprintf(fields.state, sizeof fields.state, "%s", state);
    std::snprintf(fields.reading, sizeof fields.reading, "%s", reading);
    std::snprintf(fields.previous, sizeof fields.previous, "%s", previous);
    raise(fields);
}

void ensure_started() {
    if (memory().event_stream.started) return;
    memory().event_stream.started = true;
    char version[24];
    std::snprintf(version, sizeof version, "%d.%d.%d", IPMI_REDIS_VERSION_MAJOR,
                  IPMI_REDIS_VERSION_MINOR, IPMI_REDIS_VERSION_PATCH);
    library_event(Change::kPublisherStarted, "Started", version, "");
}

void add_xadd(store::QueryBatch &batch, const StreamEntry &entry) {
    const EventFields &f = entry.fields;
    const Message &message = message_of(f.change);
    char id[48];
    std::snprintf(id, sizeof id, "%" PRIu64 "-%" PRIu64, entry.id.ms, entry.id.seq);
    char number[12] = {};
    if (f.sensor_number >= 0) std::snprintf(number, sizeof number, "%d", f.sensor_number);
    batch.add(
        "XADD %s MAXLEN ~ %s %s Time %s MessageId %s MessageArgs %s Severity %s "
        "OriginOfCondition %s SensorNumber %s Name %s Reading %s Unit %s State %s PreviousState %s "
        "Detail %s",
        memory().event_stream.key, memory().event_stream.max_len, id, entry.time,
        message.message_id, entry.args, message.severity, f.origin, number, f.name, f.reading,
        f.unit, f.state, f.previous, f.detail != nullptr ? f.detail : "");
}

bool id_refused(const redisReply *reply) {
    return store::is_kind(reply, store::Kind::kError) &&
           store::error_text(reply).find("equal or smaller") != std::string_view::npos;
}

bool parse_id(std::string_view text, StreamId &id) {
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) return false;
    char buffer[48] = {};
    if (text.size() >= sizeof buffer) return false;
    std::memcpy(buffer, text.data(), text.size());
    buffer[dash] = '\0';
    char *end = nullptr;
    id.ms = std::strtoull(buffer, &end, 10);
    if (*end != '\0') return false;
    id.seq = std::strtoull(buffer + dash + 1, &end, 10);
    return *end == '\0';
}

// Gives the queued entries new IDs, in order, after the stream's last.
void renumber_queue() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    for (std::size_t i = 0; i < memory().event_stream.size; ++i) {
        StreamEntry &entry = at(i);
        entry.id = next_id(now);
        entry.sent = false;
    }
}

// Drops the entries marked done (sent && count == UINT64_MAX), keeping order.
constexpr uint64_t kDone = UINT64_MAX;
void compact() {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < memory().event_stream.size; ++i) {
        if (at(i).count == kDone) continue;
        if (kept != i) at(kept) = at(i);
        ++kept;
    }
    memory().event_stream.size = kept;
}

void done(StreamEntry &entry) {
    entry.count = kDone;
    ++memory().event_stream.written;
}

// The IDs the store refused: done when present, else the stream is ahead of
// this process's IDs.
void check_refused(redisContext *context, std::size_t first, std::size_t count,
                   const bool *refused) {
    store::QueryBatch checks(context);
    std::size_t positions[kQueueEntries];
    std::size_t checked = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!refused[i]) continue;
        const StreamEntry &entry = at(first + i);
        char id[48];
        std::snprintf(id, sizeof id, "%" PRIu64 "-%" PRIu64, entry.id.ms, entry.id.seq);
        checks.add("XRANGE %s %s %s", memory().event_stream.key, id, id);
        positions[checked++] = first + i;
    }
    bool behind = false;
    for (std::size_t i = 0; i < checked; ++i) {
        const store::Reply reply = checks.take(i);
        if (store::elements(reply.get()) > 0) {
            done(at(positions[i]));
        } else if (store::is_kind(reply.get(), store::Kind::kArray)) {
            behind = true;
        }
    }
    if (!behind) return;
    const store::Reply top =
        store::query(context, "XREVRANGE %s + - COUNT 1", memory().event_stream.key);
    StreamId last{};
    const redisReply *newest = store::element(top.get(), 0);
    if (parse_id(store::text(store::element(newest, 0)), last) &&
        memory().event_stream.last_id < last) {
        memory().event_stream.last_id = last;
    }
    compact();
    renumber_queue();
}

// Writes queued entries [0, limit). True when one of them got an error
// reply (other than a refused ID) or none.
bool write_entries(redisContext *context, std::size_t limit) {
    store::QueryBatch batch(context);
    for (std::size_t i = 0; i < limit; ++i) {
        add_xadd(batch, at(i));
        at(i).sent = true;
    }
    bool refused[kQueueEntries] = {};
    bool any_refused = false;
    bool failed = false;
    for (std::size_t i = 0; i < limit; ++i) {
        const store::Reply reply = batch.take(i);
        if (store::is_kind(reply.get(), store::Kind::kString)) {
            done(at(i));
        } else if (id_refused(reply.get())) {
            refused[i] = any_refused = true;
        } else {
            failed = true;
        }
    }
    if (any_refused) check_refused(context, 0, limit, refused);
    compact();
    return failed;
}

}  // namespace

bool enabled() {
    if (memory().event_stream.setting == StreamSetting::kUnread) read_setting();
    return memory().event_stream.setting == StreamSetting::kOn;
}

void raise(const EventFields &fields) {
    if (!enabled()) return;
    ensure_started();
    // One place stays free for the overflow entry.
    if (memory().event_stream.size + 1 >= kQueueEntries) {
        overflow();
        return;
    }
    push(fields);
}

void flush(redisContext *context, Moment moment) {
    if (!enabled()) return;
    ensure_started();
    if (memory().event_stream.size == 0 || !store::usable(context)) return;
    if (memory().event_stream.failing) {
        if (moment != Moment::kPassEnd) return;
        // One entry first: an outage costs one command per pass.
        if (write_entries(context, 1)) return;
        memory().event_stream.failing = false;
        if (memory().event_stream.size == 0) return;
    }
    memory().event_stream.failing = write_entries(context, memory().event_stream.size);
}

void note_store_lost(bool restarted) {
    if (!enabled()) return;
    ensure_started();
    EventFields fields;
    fields.change = Change::kStoreRepublished;
    std::snprintf(fields.origin, sizeof fields.origin, "/redfish/v1/Chassis/%s", env_chassis_name);
    std::snprintf(fields.name, sizeof fields.name, "%s", "ipmi_redis");
    std::snprintf(fields.state, sizeof fields.state, "%s", "Republished");
    std::snprintf(fields.previous, sizeof fields.previous, "%s",
                  restarted ? "StoreRestarted" : "StoreLostData");
    // It goes first; the entries still queued follow it. Like any other
    // event it leaves the overflow entry its place: on a full queue the
    // newest event makes room and is counted as dropped.
    if (memory().event_stream.size + 1 >= kQueueEntries) {
        StreamEntry &tail = at(memory().event_stream.size - 1);
        if (tail.fields.change == Change::kEventsDropped && !tail.sent) {
            const StreamEntry marker = tail;
            at(memory().event_stream.size - 2) = marker;
            --memory().event_stream.size;
            ++memory().event_stream.dropped;
            set_count(at(memory().event_stream.size - 1), marker.count + 1);
        } else {
            --memory().event_stream.size;
            overflow();
        }
    }
    memory().event_stream.head = (memory().event_stream.head + kQueueEntries - 1) % kQueueEntries;
    ++memory().event_stream.size;
    StreamEntry &first = at(0);
    fill_entry(first, fields);
    build_args(first);
    renumber_queue();
}

uint64_t written() {
    return memory().event_stream.written;
}

uint64_t dropped() {
    return memory().event_stream.dropped;
}

std::size_t queue_bytes() {
    return sizeof memory().event_stream.queue;
}

}  // namespace ipmi_redis::publisher::events
