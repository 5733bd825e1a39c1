// SPDX-License-Identifier: Apache-2.0
// The event stream read back and shown (see event_log.h).
#include "views/event_log.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>

#include "publisher/fields.h"
#include "views/text_escape.h"

namespace simtool {

namespace event_field = ipmi_redis::publisher::fields::event;

namespace {

// Fetches entries of a Redis stream and turns them into decoded text or JSON. The replies of
// XRANGE and XREAD both pass through entries_of, which copies them into EventEntry maps, so
// nothing returned points into a reply. A text line is put together by who and what_happened,
// which choose their wording from the entry's state, message ID and detail; the JSON form keeps
// the fields and converts two of them. A follower takes a starting ID from newest_event_id and
// hands the last ID it has seen to wait_events.
std::string text_of(const redisReply *reply) {
    return reply != nullptr && reply->str != nullptr ? std::string(reply->str, reply->len) : "";
}

// Entries of an XRANGE reply, or of one stream of an XREAD reply.
std::vector<EventEntry> entries_of(const redisReply *list) {
    std::vector<EventEntry> out;
    if (list == nullptr || list->type != REDIS_REPLY_ARRAY) return out;
    for (std::size_t i = 0; i < list->elements; ++i) {
        const redisReply *entry = list->element[i];
        // An element without both an ID and a field list is passed over, so the entries around it
        // are still returned.
        if (entry->type != REDIS_REPLY_ARRAY || entry->elements < 2) continue;
        EventEntry e;
        e.id = text_of(entry->element[0]);
        const redisReply *pairs = entry->element[1];
        // Names and values alternate in one flat array. The f + 1 test drops a last name that has
        // no value, and a list that is not an array leaves the entry with its ID and no fields.
        for (std::size_t f = 0; pairs->type == REDIS_REPLY_ARRAY && f + 1 < pairs->elements;
             f += 2) {
            // Assignment into the map means that when a name occurs twice in an entry the later
            // value stands.
            e.fields[text_of(pairs->element[f])] = text_of(pairs->element[f + 1]);
        }
        out.push_back(std::move(e));
    }
    return out;
}

// Whether the entry's message is one of the sensor messages (a change of
// health), as the library's message table names them.
bool sensor_message(const std::string &message_id) {
    // rfind with position 0 can match at the start alone, which makes it a prefix test that does
    // not search the rest of the string.
    return message_id.rfind("SensorEvent.", 0) == 0;
}

std::string last_word(const std::string &message_id) {
    const std::size_t dot = message_id.rfind('.');
    return dot == std::string::npos ? message_id : message_id.substr(dot + 1);
}

// "UpperCaution" -> "upper caution".
std::string spaced_lower(const std::string &word) {
    std::string out;
    for (char c : word) {
        if (c >= 'A' && c <= 'Z') {
            if (!out.empty()) out += ' ';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

// "UpperCaution, host health OK": the band, and what the host said when
// it is not the band's health.
std::string band_text(const std::string &detail) {
    const std::string marker = ", host health ";
    const std::size_t at = detail.find(marker);
    if (at == std::string::npos) return spaced_lower(detail);
    return spaced_lower(detail.substr(0, at)) + " (the host says " +
           detail.substr(at + marker.size()) + ")";
}

// Builds a line such as "Critical -> Warning, 90 Cel back below its upper critical threshold 95".
// The direction and the threshold's name come from the message ID, the limit from the fourth
// message argument, and the host's own word from the detail.
std::string threshold_text(const EventEntry &e, const std::string &message,
                           const std::string &change, const std::string &reading) {
    // With exceptions turned off, text that is not JSON gives a discarded value; is_array is then
    // false and the line goes without its limit.
    const nlohmann::json args =
        nlohmann::json::parse(e.field(event_field::kMessageArgs), nullptr, false);
    std::string limit;
    if (args.is_array() && args.size() == 4 && args[3].is_string())
        limit = " " + args[3].get<std::string>();
    const std::string detail = e.field(event_field::kDetail);
    const std::string marker = ", host health ";
    const std::size_t at = detail.find(marker);
    const std::string host =
        at == std::string::npos ? "" : " (the host says " + detail.substr(at + marker.size()) + ")";
    // "ReadingBelowUpperCriticalThreshold" -> "below its upper critical threshold".
    std::string words = message.substr(message.rfind('.') + 1);
    if (words.rfind("Reading", 0) == 0) words = words.substr(7);
    // The length is tested first because size() - 9 is unsigned and would wrap for a shorter word.
    if (words.size() > 9 && words.compare(words.size() - 9, 9, "Threshold") == 0)
        words = words.substr(0, words.size() - 9);
    const bool above = words.rfind("Above", 0) == 0;
    words = spaced_lower(words.substr(5));  // "Above" or "Below"
    // Going below an upper threshold or above a lower one is a return towards the normal range,
    // hence "back".
    const bool back = message.find("BelowUpper") != std::string::npos ||
                      message.find("AboveLower") != std::string::npos;
    return change + ", " + reading + (back ? " back" : "") + (above ? " above" : " below") +
           " its " + words + " threshold" + limit + host;
}

// The first matching test decides, so the order matters: states with a wording of their own come
// before the message tests, and the plain change of state is what remains. For instance an
// "Absent" sensor reads as unavailable even when its message is a SensorEvent one.
std::string what_happened(const EventEntry &e) {
    const std::string message = e.field(event_field::kMessageId);
    const std::string state = e.field(event_field::kState);
    const std::string previous = e.field(event_field::kPreviousState);
    // Without a previous state there is no arrow, just the new state.
    const std::string change = previous.empty() ? state : previous + " -> " + state;
    const std::string reading =
        e.field(event_field::kReading) +
        (e.field(event_field::kUnit).empty() ? "" : " " + e.field(event_field::kUnit));
    if (state == "Absent")
        return "reading unavailable" + (previous.empty() ? "" : " (was " + previous + ")");
    if (state == "Enabled") return "reading back";
    if (sensor_message(message)) {
        if (message.find("Threshold") != std::string::npos)
            return threshold_text(e, message, change, reading);
        std::string text = change + ", " + reading;
        const std::string detail = e.field(event_field::kDetail);
        if (!detail.empty()) text += " (" + band_text(detail) + ")";
        return text;
    }
    // For the publisher's own entries the Reading field carries something other than a
    // measurement: the version here, the number of dropped events further down.
    if (state == "Started") return "publisher started, version " + e.field(event_field::kReading);
    if (state == "Republished")
        return std::string(previous == "StoreRestarted" ? "store restarted" : "store lost data") +
               ": everything published again";
    if (state == "EventsDropped")
        return e.field(event_field::kReading) + " events dropped: the queue was full";
    if (state == "Asserted" || state == "Deasserted")
        return e.field(event_field::kDetail) + (state == "Asserted" ? " asserted" : " deasserted");
    // Has to precede the next test, which matches the same message: a unit shows that Reading is a
    // measurement, told as health, while without one it is told as a status.
    if (message.find("ResourceStatusChanged") != std::string::npos &&
        !e.field(event_field::kUnit).empty())
        return "health " + change + ", " + reading + " (" +
               band_text(e.field(event_field::kDetail)) + ")";
    if (message.find("ResourceStatusChanged") != std::string::npos ||
        (message.find("ResourceChanged") != std::string::npos &&
         !e.field(event_field::kDetail).empty() &&
         e.field(event_field::kDetail).rfind("PS ", 0) == 0))
        return "status " + e.field(event_field::kReading) + " (" + e.field(event_field::kDetail) +
               "), " + change;
    if (message.find("ResourcePowered") != std::string::npos) return "power " + change;
    if (e.field(event_field::kDetail) == "IndicatorLED") return "identify LED " + change;
    return change;
}

// A sensor is named with its number, the publisher by its name, and anything else by the resource
// the entry is about.
std::string who(const EventEntry &e) {
    const std::string name = e.field(event_field::kName);
    const std::string number = e.field(event_field::kSensorNumber);
    if (!number.empty()) return name + " (sensor " + number + ")";
    return name == "ipmi_redis" ? name : e.field(event_field::kOriginOfCondition);
}

// A sensor number as the library writes it: decimal, 0 to 255.
std::optional<unsigned> sensor_number_of(const std::string &text) {
    // Three digits at the most keep stoul from overflowing, and digits alone keep out signs and
    // blanks. "255" passes, "256" fails the range test below, and "007" is read as 7.
    if (text.empty() || text.size() > 3 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned value = static_cast<unsigned>(std::stoul(text));
    if (value > 255) return std::nullopt;
    return value;
}

const char *colour_of(const std::string &severity) {
    if (severity == "Critical") return "\033[1;31m";
    if (severity == "Warning") return "\033[33m";
    return "\033[32m";
}

}  // namespace

std::string EventEntry::field(const std::string &name) const {
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
}

std::string EventEntry::time() const {
    return field(event_field::kTime);
}
std::string EventEntry::severity() const {
    return field(event_field::kSeverity);
}
std::string EventEntry::state() const {
    return field(event_field::kState);
}
std::string EventEntry::message_id() const {
    return field(event_field::kMessageId);
}
std::string EventEntry::message_args() const {
    return field(event_field::kMessageArgs);
}
std::string EventEntry::origin() const {
    return field(event_field::kOriginOfCondition);
}

// An unknown severity ranks with OK, as 0.
int severity_rank(const EventEntry &entry) {
    const std::string severity = entry.severity();
    return severity == "Critical" ? 2 : severity == "Warning" ? 1 : 0;
}

std::optional<std::string> marked_sensor(const EventEntry &entry) {
    static const std::string kBelow = "/Sensors/";
    const std::string origin = entry.field(event_field::kOriginOfCondition);
    // The search runs from the end, so the last "/Sensors/" counts: an origin ending in
    // "/Sensors/12" gives "12".
    const std::size_t below = origin.rfind(kBelow);
    if (below == std::string::npos) return std::nullopt;
    // Absence is let through by its state, since its message need not be a SensorEvent one.
    if (!sensor_message(entry.field(event_field::kMessageId)) && entry.state() != "Absent")
        return std::nullopt;
    return origin.substr(below + kBelow.size());
}

std::vector<EventEntry> read_events_from(StoreClient &store, const std::string &key,
                                         const std::string &start) {
    // Asking for the type first lets a missing key count as an empty stream, while a key of
    // another type gives an error that names what it holds.
    const ReplyPtr type = store.command({"TYPE", key});
    const std::string kind = text_of(type.get());
    if (kind == "none") return {};
    if (kind != "stream") throw std::runtime_error(key + " holds a " + kind + ", not a stream");
    const ReplyPtr reply = store.command({"XRANGE", key, start, "+"});
    return entries_of(reply.get());
}

std::vector<EventEntry> read_events(StoreClient &store, const std::string &key,
                                    const std::optional<std::string> &since) {
    // In XRANGE "(" excludes the ID itself, so the entry already read does not come again; "-" is
    // the lowest possible ID.
    return read_events_from(store, key, since ? "(" + *since : "-");
}

bool is_stream_id(const std::string &text) {
    static const std::regex id(R"(\d{1,20}-\d{1,20})");
    return std::regex_match(text, id);
}

std::vector<EventEntry> wait_events(StoreClient &store, const std::string &key,
                                    const std::string &after, int block_ms) {
    const ReplyPtr reply = store.command(
        {"XREAD", "BLOCK", std::to_string(block_ms), "STREAMS", key, after}, block_ms);
    // XREAD answers with nil when the wait runs out, so a quiet stream gives an empty list, not an
    // error. Otherwise the reply holds one [key, entries] pair for the one stream asked for.
    if (reply == nullptr || reply->type != REDIS_REPLY_ARRAY || reply->elements == 0) return {};
    const redisReply *stream = reply->element[0];
    return stream->type == REDIS_REPLY_ARRAY && stream->elements == 2
               ? entries_of(stream->element[1])
               : std::vector<EventEntry>{};
}

int event_block_ms() {
    const long timeout = store_timeout_ms();
    // Half the timeout, held between 1 and 1000 ms: 500 gives 250 and 5000 gives 1000. The lower
    // bound matters because a timeout of 1 halves to 0, and BLOCK 0 makes Redis wait without
    // limit. A timeout of zero or less gives a full second.
    return timeout <= 0 ? 1000 : static_cast<int>(std::clamp(timeout / 2, 1L, 1000L));
}

std::string newest_event_id(StoreClient &store, const std::string &key) {
    const ReplyPtr reply = store.command({"XREVRANGE", key, "+", "-", "COUNT", "1"});
    if (reply && reply->type == REDIS_REPLY_ARRAY && reply->elements == 1 &&
        reply->element[0]->type == REDIS_REPLY_ARRAY && reply->element[0]->elements > 0 &&
        reply->element[0]->element[0]->type == REDIS_REPLY_STRING)
        return std::string(reply->element[0]->element[0]->str, reply->element[0]->element[0]->len);
    // Redis gives no entry the ID 0-0, so reading after it takes in the stream's first entry.
    return "0-0";
}

std::string format_event_text(const EventEntry &entry, bool colour) {
    std::string severity = entry.severity();
    std::string padded = severity;
    // Pads to the width of "Critical" but does not cut a longer word. It is done before colouring
    // because the escape codes take no room on the screen.
    padded.resize(std::max<std::size_t>(padded.size(), 8), ' ');
    if (colour)
        padded = colour_of(severity) + severity + "\033[0m" + padded.substr(severity.size());
    return printable(entry.time() + "  ") + padded + "  " +
           printable(who(entry) + ": " + what_happened(entry) + "  [" +
                     last_word(entry.field(event_field::kMessageId)) + " " + entry.id + "]") +
           "\n";
}

std::string format_event_json(const EventEntry &entry) {
    nlohmann::ordered_json out;
    out["id"] = entry.id;
    for (const auto &[name, value] : entry.fields) {
        if (name == event_field::kMessageArgs) {
            nlohmann::json args = nlohmann::json::parse(value, nullptr, false);
            // Arguments that do not parse are given as the plain string, so the reader still sees
            // what was stored.
            out[name] = args.is_discarded() ? nlohmann::json(value) : args;
        } else if (name == event_field::kSensorNumber) {
            const std::optional<unsigned> number = sensor_number_of(value);
            out[name] = number ? nlohmann::json(*number) : nlohmann::json();
        } else {
            out[name] = value;
        }
    }
    // An indent of -1 keeps the object on one line, and the replace handler puts U+FFFD for
    // invalid UTF-8, where the default handler would throw.
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string event_entry_fault(const EventEntry &entry) {
    const auto number = entry.fields.find(event_field::kSensorNumber);
    // An entry without a SensorNumber is sound, but one whose SensorNumber is there and empty is
    // reported.
    if (number != entry.fields.end() && !sensor_number_of(number->second))
        return "entry " + printable(entry.id) + ": SensorNumber \"" + printable(number->second) +
               "\" is not a sensor number (0 to 255)";
    return "";
}

}  // namespace simtool
