// SPDX-License-Identifier: Apache-2.0
// The event queue and its writer (see event_stream.h).
#include "publisher/events/event_stream.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string_view>

#include "host/log.h"
#include "host/log_text.h"
#include "host/setting_number.h"
#include "ipmi_redis.h"
#include "publisher/events/event_sources.h"
#include "publisher/events/event_text.h"
#include "publisher/events/fixed_text.h"
#include "publisher/events/memory.h"
#include "publisher/fields.h"
#include "publisher/utc_text.h"
#include "store/batch.h"
#include "store/command.h"
#include "store/connection.h"
#include "store/key.h"
#include "store/pipeline.h"
#include "store/reply.h"
#include "store/word_layout.h"

namespace ipmi_redis::publisher::events {

namespace {

// Keeps events in a fixed ring in memory().event_stream and writes them to a Redis stream with
// XADD. raise stamps an event with a time and an ID and queues it, or counts it as dropped when
// the ring has no room; flush sends the queue as a batch and removes the entries the store
// confirmed, while the others wait for a later flush. IDs must rise from the front of the queue to
// its tail, since Redis refuses an ID not above the stream's newest. When the store lost data,
// note_store_lost puts a notice at the front and numbers the queue anew.
bool operator<(const StreamId &a, const StreamId &b) {
    return a.ms < b.ms || (a.ms == b.ms && a.seq < b.seq);
}

StreamMemory &stream() {
    return events_memory().event_stream;
}

void read_setting() {
    stream().setting = StreamSetting::kOff;
    const char *name = std::getenv("IPMI_REDIS_EVENTS_KEY");
    if (name == nullptr || name[0] == '\0') return;
    if (!store::format_key(stream().key, sizeof stream().key, "%s", name)) {
        IPMI_REDIS_LOG_ERROR(log::msg::kEventsKeyTooLong,
                             "IPMI_REDIS_EVENTS_KEY has %zu characters, more than a key "
                             "holds (%zu): no events are written",
                             std::strlen(name), store::kKeySize - 1);
        return;
    }
    long max_len = kDefaultMaxLen;
    if (const char *text = std::getenv("IPMI_REDIS_EVENTS_MAXLEN"); text != nullptr && *text) {
        long long value = 0;
        if (host::setting_number(text, 1000000000LL, value) && value > 0) {
            max_len = static_cast<long>(value);
        } else {
            log::EscapedText shown;
            IPMI_REDIS_LOG_ERROR(log::msg::kEventsMaxLenInvalid,
                                 "IPMI_REDIS_EVENTS_MAXLEN \"%s\" is not a count from 1 "
                                 "to 1000000000: the stream keeps about %ld entries",
                                 log::escaped(text, shown), kDefaultMaxLen);
        }
    }
    std::snprintf(stream().max_len, sizeof stream().max_len, "%ld", max_len);
    stream().key_size = std::strlen(stream().key);
    stream().max_len_size = std::strlen(stream().max_len);
    stream().setting = StreamSetting::kOn;
}

StreamEntry &at(std::size_t i) {
    return stream().queue[i];
}

static_assert(sizeof StreamMemory::texts <= UINT16_MAX, "texts are placed by 16-bit offsets");

// The entry's texts, in the order of EntryText; each ends with a NUL.
void texts_of(const StreamEntry &entry, std::string_view (&out)[kEntryTexts]) {
    const char *at_text = stream().texts + entry.texts;
    for (std::string_view &text : out) {
        const auto size = static_cast<unsigned char>(*at_text);
        text = std::string_view(at_text + 1, size);
        at_text += 1 + size + 1;
    }
}

const char *time_of(const StreamEntry &entry) {
    // The time is the first text.
    return stream().texts + entry.texts + 1;
}

// The counts of the entries by their flight.
std::size_t *flight_count(Flight flight) {
    switch (flight) {
        case Flight::kIdle:
            return nullptr;
        case Flight::kPending:
            return &stream().flights_pending;
        case Flight::kWritten:
            return &stream().flights_written;
        case Flight::kRefused:
        case Flight::kError:
        case Flight::kNoReply:
            return &stream().flights_failed;
    }
    return nullptr;
}

void set_flight(StreamEntry &entry, Flight flight) {
    if (std::size_t *count = flight_count(entry.flight)) --*count;
    entry.flight = flight;
    if (std::size_t *count = flight_count(flight)) ++*count;
}

// Entries held whose XADD is not in flight: the queue proper.
std::size_t waiting() {
    return stream().size - stream().flights_pending - stream().flights_written;
}

// Whether this many more entries of the longest find places.
bool can_hold(std::size_t entries) {
    return stream().size + entries <= kHeldEntries &&
           stream().text_bytes + entries * kMaxEntryBytes <= sizeof stream().texts;
}

// Room kept while XADDs are in flight, for what one call raises: a discrete
// sensor's 15 states and its availability, the power and identify entries.
constexpr std::size_t kCallEntries = 20;

// The next ID: the wall clock's milliseconds, or the last ID's with the
// next sequence number while the clock stands still or is behind.
StreamId next_id(const timespec &now) {
    const uint64_t ms = now.tv_sec > 0 ? static_cast<uint64_t>(now.tv_sec) * 1000u +
                                             static_cast<uint64_t>(now.tv_nsec / 1000000)
                                       : 0;
    StreamId id{ms, 0};
    if (!(stream().last_id < id)) id = {stream().last_id.ms, stream().last_id.seq + 1};
    if (id.ms == 0 && id.seq == 0) id.seq = 1;  // 0-0 is not a stream ID
    stream().last_id = id;
    return id;
}

// The entry's Time: now, or the newest entry's when the clock went back.
void stamp(char (&time)[kUtcTextSize], const timespec &now) {
    const int64_t ms = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    timespec at = now;
    if (ms < stream().last_time_ms) {
        const int64_t last = stream().last_time_ms;
        at.tv_sec = static_cast<time_t>(last / 1000);
        at.tv_nsec = static_cast<long>(last % 1000) * 1000000L;
    } else {
        stream().last_time_ms = ms;
    }
    format_utc(time, at, stream().utc_second);
}

// MessageArgs of an entry, from the message's argument kinds: every
// argument a string, as the Event schema types MessageArgs.
void build_args(const EventFields &f, char (&out)[kArgsSize]) {
    const Message &message = message_of(f.change);
    JsonArray args(out, sizeof out);
    switch (message.args) {
        case Args::kNone:
            break;
        case Args::kResource:
            args.add_string(f.origin);
            break;
        case Args::kResourceState:
            args.add_string(f.origin);
            if (f.change == Change::kStateAsserted || f.change == Change::kStateDeasserted) {
                char state[sizeof f.detail + 16];
                FixedText(state).text(f.detail).text(
                    f.change == Change::kStateAsserted ? " asserted" : " deasserted");
                args.add_string(state);
            } else {
                args.add_string(f.state);
            }
            break;
        case Args::kName:
            args.add_string(f.name);
            break;
        case Args::kNameReadingUnitThreshold:
        case Args::kNameReadingUnit:
            args.add_string(f.name);
            args.add_string(f.reading);
            args.add_string(f.unit);
            if (message.args == Args::kNameReadingUnitThreshold) args.add_string(f.threshold);
            break;
    }
    args.close();
}

std::size_t bounded_length(const char *text, std::size_t size) {
    const void *end = std::memchr(text, '\0', size - 1);
    return end != nullptr ? static_cast<std::size_t>(static_cast<const char *>(end) - text)
                          : size - 1;
}

// Holds a new entry at the tail: its ID and Time now, its texts packed
// after the others'. False when no place is left.
bool push(const EventFields &f) {
    StreamMemory &s = stream();
    char time[kUtcTextSize] = {};
    char args[kArgsSize];
    char number[12] = {};
    if (f.sensor_number >= 0) FixedText(number).number(static_cast<uint64_t>(f.sensor_number));
    const char *const texts[kEntryTexts] = {time,      args,   f.origin, number,     f.name,
                                            f.reading, f.unit, f.state,  f.previous, f.detail};
    const std::size_t sizes[kEntryTexts] = {
        sizeof time,      sizeof args,   sizeof f.origin, sizeof number,     sizeof f.name,
        sizeof f.reading, sizeof f.unit, sizeof f.state,  sizeof f.previous, sizeof f.detail};
    if (!can_hold(1)) return false;
    build_args(f, args);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    StreamEntry &entry = at(s.size++);
    entry = StreamEntry{};
    entry.id = next_id(now);
    stamp(time, now);
    entry.change = f.change;
    entry.texts = static_cast<uint16_t>(s.text_bytes);
    char *const begin = s.texts + s.text_bytes;
    char *out = begin;
    for (std::size_t i = 0; i < kEntryTexts; ++i) {
        const std::size_t length = bounded_length(texts[i], sizes[i]);
        *out++ = static_cast<char>(length);
        std::memcpy(out, texts[i], length);
        out += length;
        *out++ = '\0';
    }
    entry.bytes = static_cast<uint16_t>(out - begin);
    s.text_bytes += entry.bytes;
    return true;
}

void library_fields(EventFields &fields, Change change, const char *state) {
    fields.change = change;
    FixedText(fields.origin).text("/redfish/v1/Chassis/").segment(env_chassis_name).whole_or_none();
    std::snprintf(fields.name, sizeof fields.name, "%s", "ipmi_redis");
    std::snprintf(fields.state, sizeof fields.state, "%s", state);
}

// An event that finds the queue full is counted in the newest overflow
// entry still open for counting, made at the tail when there is none.
void overflow() {
    ++stream().dropped;
    events_memory().event_sources.catch_up_due = true;
    for (std::size_t i = stream().size; i-- > 0;) {
        StreamEntry &entry = at(i);
        if (entry.sent) break;
        if (entry.change == Change::kEventsDropped) {
            ++entry.count;
            return;
        }
    }
    // The last place is the republish entry's.
    if (waiting() + 1 >= kQueueEntries) return;  // counted in the status only
    EventFields fields;
    library_fields(fields, Change::kEventsDropped, "EventsDropped");
    // Its Reading is its count, as it stands when it is sent.
    if (push(fields)) at(stream().size - 1).count = 1;
}

void ensure_started() {
    if (stream().started) return;
    stream().started = true;
    EventFields fields;
    library_fields(fields, Change::kPublisherStarted, "Started");
    std::snprintf(fields.reading, sizeof fields.reading, "%d.%d.%d", IPMI_REDIS_VERSION_MAJOR,
                  IPMI_REDIS_VERSION_MINOR, IPMI_REDIS_VERSION_PATCH);
    raise(fields);
}

// "<ms>-<seq>", written from the end: two numbers of at most 20 digits
// each fit.
std::string_view format_id(char (&text)[48], const StreamId &id) {
    char *out = text + sizeof text - 1;
    *out = '\0';
    uint64_t seq = id.seq;
    do {
        *--out = static_cast<char>('0' + seq % 10);
        seq /= 10;
    } while (seq > 0);
    *--out = '-';
    uint64_t ms = id.ms;
    do {
        *--out = static_cast<char>('0' + ms % 10);
        ms /= 10;
    } while (ms > 0);
    return std::string_view(out, static_cast<std::size_t>(text + sizeof text - 1 - out));
}

// The one place an entry becomes an XADD: send(format, words...) sends it,
// into a batch or into the pipeline. Its fields are those of fields.h, in
// their order.
constexpr char kXadd[] =
    "XADD %s MAXLEN ~ %s %s Time %s MessageId %s MessageArgs %s Severity %s "
    "OriginOfCondition %s SensorNumber %s Name %s Reading %s Unit %s State %s PreviousState %s "
    "Detail %s";
static_assert(fields::fields_follow(kXadd, 6, fields::kEventFields));
// Its words laid out once, for the pass's pipeline.
constexpr store::WordLayout kXaddLayout(kXadd);
static_assert(kXaddLayout.usable() && kXaddLayout.values() == 15);

// Every word a NUL-terminated text.
template <typename Send>
auto send_xadd(const StreamEntry &entry, Send &&send) {
    const Message &message = message_of(entry.change);
    std::string_view t[kEntryTexts];
    texts_of(entry, t);
    char id_text[48];
    const std::string_view id = format_id(id_text, entry.id);
    char count[24];
    std::string_view reading = t[kReadingText];
    if (entry.change == Change::kEventsDropped) {
        FixedText(count).number(entry.count);
        reading = count;
    }
    const StreamMemory &s = stream();
    return send(std::string_view(s.key, s.key_size), std::string_view(s.max_len, s.max_len_size),
                id, t[kTimeText], std::string_view(message.message_id), t[kArgsText],
                std::string_view(message.severity), t[kOriginText], t[kNumberText], t[kNameText],
                reading, t[kUnitText], t[kStateText], t[kPreviousText], t[kDetailText]);
}

void add_xadd(store::QueryBatch &batch, const StreamEntry &entry) {
    send_xadd(entry, [&](const auto &...words) { batch.add(kXadd, words.data()...); });
}

// Redis has no separate code for this error, so it is recognised by its wording. Other errors
// count as failed writes.
bool id_refused(const redisReply *reply) {
    return store::is_kind(reply, store::Kind::kError) &&
           store::error_text(reply).find("equal or smaller") != std::string_view::npos;
}

// Splits "1700000000000-3" into ms 1700000000000 and seq 3. The text is copied because strtoull
// needs a terminator, and overwriting the dash makes two strings of it. Text without a dash, such
// as an empty reply, gives false; id may be partly filled when the second half is bad.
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

// The value of one field of an XRANGE entry ([id, [field, value, ...]]).
std::string_view entry_field(const redisReply *entry, std::string_view name) {
    const redisReply *pairs = store::element(entry, 1);
    for (std::size_t i = 0; i + 1 < store::elements(pairs); i += 2) {
        if (store::text(store::element(pairs, i)) == name)
            return store::text(store::element(pairs, i + 1));
    }
    return {};
}

// Whether an XRANGE reply for one ID holds an entry with this Time and
// message: the content decides, not only the ID.
bool holds(const redisReply *range, const char *time, Change change) {
    const redisReply *entry = store::element(range, 0);
    return entry != nullptr && entry_field(entry, fields::event::kTime) == time &&
           entry_field(entry, fields::event::kMessageId) == message_of(change).message_id;
}

// Whether an XRANGE reply for an entry's ID holds that very entry: every
// field as its XADD sends it. After the clock went back, the ID may hold an
// entry of an earlier run from the same millisecond, of the same message,
// about another resource; only the whole content tells it from this one.
bool holds_entry(const redisReply *range, const StreamEntry &entry) {
    const redisReply *found = store::element(range, 0);
    if (found == nullptr) return false;
    const redisReply *pairs = store::element(found, 1);
    return send_xadd(entry, [&](const auto &, const auto &, const auto &, const auto &...values) {
        const std::string_view sent[] = {values...};
        static_assert(std::size(sent) == std::size(fields::kEventFields));
        if (store::elements(pairs) != 2 * std::size(sent)) return false;
        for (std::size_t i = 0; i < std::size(sent); ++i) {
            if (store::text(store::element(pairs, 2 * i)) != fields::kEventFields[i] ||
                store::text(store::element(pairs, 2 * i + 1)) != sent[i])
                return false;
        }
        return true;
    });
}

// Gives the queued entries new IDs, in order, after the stream's last.
void renumber_queue() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    for (std::size_t i = 0; i < stream().size; ++i) {
        StreamEntry &entry = at(i);
        entry.id = next_id(now);
        entry.sent = false;
    }
}

// Drops the entries marked done (sent && count == UINT64_MAX), keeping order.
constexpr uint64_t kDone = UINT64_MAX;
void compact() {
    StreamMemory &s = stream();
    std::size_t kept = 0;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < s.size; ++i) {
        StreamEntry &entry = at(i);
        if (entry.count == kDone) continue;
        // In order, so the texts only move towards the front.
        if (entry.texts != bytes) std::memmove(s.texts + bytes, s.texts + entry.texts, entry.bytes);
        entry.texts = static_cast<uint16_t>(bytes);
        bytes += entry.bytes;
        if (kept != i) at(kept) = entry;
        ++kept;
    }
    s.size = kept;
    s.text_bytes = bytes;
    s.send_from = 0;
    s.reply_from = 0;
}

void done(StreamEntry &entry) {
    WrittenMark &mark = stream().last_written;
    mark.set = true;
    mark.id = entry.id;
    FixedText(mark.time).text(time_of(entry));
    mark.change = entry.change;
    entry.count = kDone;
    ++stream().written;
}

// The IDs the store refused: done when the stream holds the entry, else the
// stream is ahead of this process's IDs (or the ID is another entry's).
void check_refused(redisContext *context, std::size_t count, const bool *refused) {
    store::QueryBatch checks(context);
    std::size_t positions[kHeldEntries];
    std::size_t checked = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!refused[i]) continue;
        char text[48];
        const char *id = format_id(text, at(i).id).data();
        checks.add("XRANGE %s %s %s", stream().key, id, id);
        positions[checked++] = i;
    }
    bool behind = false;
    for (std::size_t i = 0; i < checked; ++i) {
        const store::Reply reply = checks.take(i);
        StreamEntry &entry = at(positions[i]);
        if (holds_entry(reply.get(), entry)) {
            done(entry);
        } else if (store::is_kind(reply.get(), store::Kind::kArray)) {
            behind = true;
        }
    }
    if (!behind) return;
    const store::Reply top = store::query(context, "XREVRANGE %s + - COUNT 1", stream().key);
    StreamId last{};
    const redisReply *newest = store::element(top.get(), 0);
    if (parse_id(store::text(store::element(newest, 0)), last) && stream().last_id < last) {
        stream().last_id = last;
    }
    compact();
    renumber_queue();
}

// A refusal other than of an ID: logged at most once a minute, with what
// the store said and how much waits.
void log_refusal(const redisReply *reply) {
    if (!stream().refused_lines.allow(monotonic_ms())) return;
    const std::string_view error = store::error_text(reply);
    char said[96];
    std::size_t n = 0;
    for (char c : error.empty() ? std::string_view("no reply") : error) {
        if (n + 1 >= sizeof said) break;
        said[n++] = (c < 0x20 || c == 0x7F) ? '?' : c;
    }
    said[n] = '\0';
    IPMI_REDIS_LOG_ERROR(log::msg::kEventsNotWritten,
                         "Events not written to %s: %s; %zu queued, %" PRIu64 " dropped",
                         stream().key, said, stream().size, stream().dropped);
}

// Writes queued entries [0, limit). True when one of them got an error
// reply (other than a refused ID) or none.
bool write_entries(redisContext *context, std::size_t limit) {
    store::QueryBatch batch(context);
    for (std::size_t i = 0; i < limit; ++i) {
        add_xadd(batch, at(i));
        at(i).sent = true;
    }
    bool refused[kHeldEntries] = {};
    bool any_refused = false;
    bool failed = false;
    for (std::size_t i = 0; i < limit; ++i) {
        const store::Reply reply = batch.take(i);
        if (store::is_kind(reply.get(), store::Kind::kString)) {
            done(at(i));
        } else if (id_refused(reply.get())) {
            refused[i] = any_refused = true;
        } else {
            // An error reply: not written, so the entry may still change.
            if (store::is_kind(reply.get(), store::Kind::kError)) at(i).sent = false;
            if (!failed) log_refusal(reply.get());
            failed = true;
        }
    }
    if (any_refused) check_refused(context, limit, refused);
    compact();
    return failed;
}

// Takes the replies of the XADDs sent in the pass's pipeline, when the
// pipeline reads them: each says what became of its entry, which the next
// flush takes in (settle_flights). The entry is found by the XADD's tag, as
// entries written meanwhile leave the queue.
class FlightWatcher final : public store::detail::ReplyWatcher {
  public:
    void replied(uint64_t tag, redisReply *reply) noexcept override {
        const store::Reply owned(reply);
        StreamEntry *entry = pending(tag);
        if (entry == nullptr) return;
        if (store::is_kind(reply, store::Kind::kString)) {
            set_flight(*entry, Flight::kWritten);
        } else if (id_refused(reply)) {
            set_flight(*entry, Flight::kRefused);
        } else {
            set_flight(*entry, store::is_kind(reply, store::Kind::kError) ? Flight::kError
                                                                          : Flight::kNoReply);
            log_refusal(reply);
        }
    }
    // The new entry's ID, read in place: written.
    bool takes_plain() const noexcept override { return true; }
    void replied_plain(uint64_t tag) noexcept override {
        if (StreamEntry *entry = pending(tag)) set_flight(*entry, Flight::kWritten);
    }

  private:
    // Replies come in the order of their XADDs: the entry is found from
    // where the last one was.
    static StreamEntry *pending(uint64_t tag) {
        StreamMemory &s = stream();
        for (const std::size_t from : {s.reply_from, std::size_t{0}}) {
            for (std::size_t i = from; i < s.size; ++i) {
                StreamEntry &entry = at(i);
                if (entry.flight != Flight::kPending || entry.tag != tag) continue;
                s.reply_from = i + 1;
                return &entry;
            }
        }
        return nullptr;
    }
};

FlightWatcher g_flight_watcher;

// Takes in what the replies of pipelined XADDs said, as write_entries does
// with a batch's. Written entries leave the queue at once; a refusal or a
// failure is taken in once no reply is still to come (the pipeline is read
// first), so that no entry is renumbered while its XADD may still be
// answered. True when none is still waiting. Entries in flight leave the
// queue's places to new ones; the pipeline is read before they would take
// the room a call's events need, so that none of those is dropped.
bool settle_flights(redisContext *context) {
    const StreamMemory &s = stream();
    if (s.flights_pending > 0 && (s.flights_failed > 0 || !can_hold(kCallEntries)))
        store::drain(context);
    if (s.flights_pending > 0) {
        if (s.flights_written == 0) return false;
        for (std::size_t i = 0; i < s.size; ++i) {
            StreamEntry &entry = at(i);
            if (entry.flight != Flight::kWritten) continue;
            done(entry);
            set_flight(entry, Flight::kIdle);
        }
        compact();
        return false;
    }
    if (s.flights_written == 0 && s.flights_failed == 0) return true;
    bool refused[kHeldEntries] = {};
    bool any_refused = false;
    bool failed = false;
    const std::size_t count = stream().size;
    for (std::size_t i = 0; i < count; ++i) {
        StreamEntry &entry = at(i);
        switch (entry.flight) {
            case Flight::kIdle:
            case Flight::kPending:
                break;
            case Flight::kWritten:
                done(entry);
                break;
            case Flight::kRefused:
                refused[i] = any_refused = true;
                break;
            case Flight::kError:
                // Not written, so the entry may still change.
                entry.sent = false;
                failed = true;
                break;
            case Flight::kNoReply:
                failed = true;
                break;
        }
        set_flight(entry, Flight::kIdle);
    }
    if (any_refused) check_refused(context, count, refused);
    compact();
    if (failed) stream().failing = true;
    return true;
}

// Sends the entries not sent yet into the pass's pipeline, in order, their
// replies read with the others'; stops at an entry whose XADD failed and is
// not taken in yet, so entries go out in their order.
void send_pipelined(redisContext *context) {
    StreamMemory &s = stream();
    for (std::size_t i = s.send_from; i < s.size; ++i) {
        StreamEntry &entry = at(i);
        if (entry.flight == Flight::kPending || entry.flight == Flight::kWritten) continue;
        s.send_from = i;
        if (entry.flight != Flight::kIdle) return;
        entry.sent = true;
        set_flight(entry, Flight::kPending);
        entry.tag = s.next_tag++;
        const bool appended = send_xadd(entry, [&](const auto &...words) {
            const std::string_view values[] = {words...};
            return store::send_watched(context, g_flight_watcher, entry.tag, kXaddLayout, values,
                                       std::size(values));
        });
        if (!appended) {
            // No reply can come: its fate is unknown, as a lost reply's.
            set_flight(entry, Flight::kNoReply);
            return;
        }
    }
    s.send_from = s.size;
}

// All queued entries: after a call pipelined when the context is and
// nothing failed; at the end of a pass with their replies read, so the pass
// ends with every entry's fate known (and counted in its status).
void write_all(redisContext *context, Moment moment) {
    if (stream().size == 0) return;
    if (moment == Moment::kAfterCall && store::pipelined(context) && !stream().failing) {
        send_pipelined(context);
        return;
    }
    stream().failing = write_entries(context, stream().size);
}

// After a restart or a loss: whether the stream still holds the newest
// entry written before. False when the store did not answer.
bool verify_stream(redisContext *context) {
    const WrittenMark &mark = stream().last_written;
    char text[48];
    const char *id = format_id(text, mark.id).data();
    const store::Reply reply = store::query(context, "XRANGE %s %s %s", stream().key, id, id);
    if (reply.get() == nullptr) return false;
    stream().verify_due = false;
    if (!holds(reply.get(), mark.time, mark.change)) restate_all();
    return true;
}

// Writes the queue as the header says.
void write_queue(redisContext *context, Moment moment) {
    if (stream().size == 0) return;
    if (stream().failing) {
        if (moment != Moment::kPassEnd) return;
        // One entry first: an outage costs one command per pass.
        if (write_entries(context, 1)) return;
        stream().failing = false;
        if (stream().size == 0) return;
    }
    write_all(context, moment);
}

}  // namespace

bool enabled() {
    if (stream().setting == StreamSetting::kUnread) read_setting();
    return stream().setting == StreamSetting::kOn;
}

bool raise(const EventFields &fields) {
    if (!enabled()) return false;
    ensure_started();
    // Two places stay free: for the overflow entry and the republish entry.
    if (waiting() + 2 >= kQueueEntries || !push(fields)) {
        overflow();
        return false;
    }
    return true;
}

void flush(redisContext *context, Moment moment) {
    if (!enabled()) return;
    ensure_started();
    if (!store::usable(context)) return;
    // The end of a pass reads the replies still to come, in one round trip
    // for all the pass's calls.
    if (moment == Moment::kPassEnd && stream().flights_pending > 0) store::drain(context);
    if (!settle_flights(context)) {
        // Replies still to come: only what is new goes out after them.
        if (!stream().failing && store::pipelined(context)) send_pipelined(context);
        return;
    }
    if (stream().verify_due && (!stream().failing || moment == Moment::kPassEnd)) {
        if (!verify_stream(context)) return;
    }
    write_queue(context, moment);
    // Sources whose events were dropped, or whose entries the store lost,
    // are announced again once the queue has room, after what was queued.
    if (stream().failing || !events_memory().event_sources.catch_up_due) return;
    catch_up();
    write_all(context, moment);
}

void note_store_lost(bool restarted) {
    if (!enabled()) return;
    ensure_started();
    // The entries still queued happened before: the republish entry follows them.
    if (stream().size > 0) {
        const StreamEntry &tail = at(stream().size - 1);
        if (tail.change == Change::kStoreRepublished && !tail.sent) return;
    }
    EventFields fields;
    library_fields(fields, Change::kStoreRepublished, "Republished");
    std::snprintf(fields.previous, sizeof fields.previous, "%s",
                  restarted ? "StoreRestarted" : "StoreLostData");
    if (waiting() >= kQueueEntries || !push(fields)) overflow();
    if (stream().last_written.set) stream().verify_due = true;
}

uint64_t written() {
    return stream().written;
}

uint64_t dropped() {
    return stream().dropped;
}

std::size_t queued() {
    return waiting();
}

bool has_room(std::size_t entries) {
    return waiting() + 2 + entries <= kQueueEntries && can_hold(entries);
}

std::size_t queue_bytes() {
    return sizeof stream().queue + sizeof stream().texts;
}

}  // namespace ipmi_redis::publisher::events
