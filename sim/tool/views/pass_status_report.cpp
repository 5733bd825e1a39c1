// SPDX-License-Identifier: Apache-2.0
// Reading and judging the publisher's pass status (see pass_status_report.h).
#include "views/pass_status_report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "publisher/fields.h"
#include "views/text_escape.h"

namespace simtool {

namespace pass_field = ipmi_redis::publisher::fields::pass;

namespace {

// The library's fields, in its order; anything else follows, sorted.
constexpr const char *kFieldOrder[] = {
    pass_field::kPass,          pass_field::kTime,         pass_field::kDurationUs,
    pass_field::kSensorsWalked, pass_field::kPublications, pass_field::kFailedPublications,
    pass_field::kReconnects,    pass_field::kResyncs,      pass_field::kRunId,
    pass_field::kIntervalMs,    pass_field::kVersion};

// The counters of the status whose rise between two reads makes a fresh
// status degraded (beside what the store itself counts, INFO stats).
constexpr const char *kDegradingCounters[] = {pass_field::kResyncs, pass_field::kFailedPublications,
                                              pass_field::kRefusedCommands,
                                              pass_field::kReconnects};
// The times of the last resync, refused command and reconnect a library
// keeps in its status (empty while there was none): one within
// kTroubleWindowMs before Time makes a fresh status degraded at one read.
// (A refusal of another kind, WRONGTYPE say, counts in FailedPublications
// only, which the second read compares.)
constexpr const char *kLastTroubleFields[] = {pass_field::kLastResync, pass_field::kLastRefusal,
                                              pass_field::kLastReconnect};

// Reads a field as a count, giving none when it is absent, empty, starts with a minus sign or has
// text after the digits. "12" gives 12, "12ms" and "-3" give none. Callers depend on none being
// distinct from 0: a missing interval switches a check off, while an interval of 0 is still used.
std::optional<long long> whole_number(const std::map<std::string, std::string> &fields,
                                      const char *name) {
    const auto found = fields.find(name);
    if (found == fields.end() || found->second.empty()) return std::nullopt;
    char *end = nullptr;
    const long long value = std::strtoll(found->second.c_str(), &end, 10);
    // strtoll stops at the first character it cannot use, so reaching the terminating NUL shows
    // the whole value was consumed; with no digits at all, end stays at the start and the value is
    // refused here too.
    if (*end != '\0' || found->second[0] == '-') return std::nullopt;
    return value;
}

}  // namespace

// Turns a status time into milliseconds since the Unix epoch, or none when the text has another
// shape. The zone must be a literal Z, and nothing may follow it. Ages and trouble windows here
// are differences between such values, so they need no time zone handling.
std::optional<long long> parse_utc_ms(const std::string &text) {
    tm parts{};
    int millis = 0, consumed = 0;
    // %n does not count towards the 7 conversions. If the Z is missing, sscanf still returns 7 but
    // leaves consumed at 0, so the size comparison is what refuses that text; it also refuses
    // anything trailing. "2026-12-22T18:42:37.123Z" consumes 24 of its 24 characters.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ%n", &parts.tm_year, &parts.tm_mon,
                    &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &millis,
                    &consumed) != 7 ||
        static_cast<std::size_t>(consumed) != text.size()) {
        return std::nullopt;
    }
    // tm counts years from 1900 and months from 0, so 2026-12 becomes 126 and 11.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    // timegm reads the parts as UTC; mktime would apply the host's local zone and shift every age
    // by its offset.
    const time_t seconds = timegm(&parts);
    // -1 is timegm's error value, so the one real second it also denotes, the last before 1970, is
    // refused with it.
    if (seconds == static_cast<time_t>(-1)) return std::nullopt;
    return static_cast<long long>(seconds) * 1000 + millis;
}

namespace {

// Two passes over the map put each field in the result once: first those in kFieldOrder that are
// present, then the rest. The second pass inherits the map's key order, which is what sorts the
// unknown fields. Both the text and the JSON output take their order from here.
std::vector<std::pair<std::string, std::string>> ordered(
    const std::map<std::string, std::string> &fields) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const char *name : kFieldOrder) {
        if (auto found = fields.find(name); found != fields.end()) out.emplace_back(*found);
    }
    for (const auto &entry : fields) {
        bool known = false;
        for (const char *name : kFieldOrder) known = known || entry.first == name;
        if (!known) out.emplace_back(entry);
    }
    return out;
}

// Picks the unit by size: 90000 ms gives "90.0 s", 900000 gives "15 min", 9000000 gives "2.5 h". A
// negative value would always land in the seconds branch, so callers with a time ahead of the
// clock negate it first.
std::string duration_text(long long ms) {
    char text[48];
    const double seconds = static_cast<double>(ms) / 1000.0;
    if (seconds < 600) {
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    } else if (seconds < 2 * 3600) {
        std::snprintf(text, sizeof text, "%.0f min", seconds / 60);
    } else {
        std::snprintf(text, sizeof text, "%.1f h", seconds / 3600);
    }
    return text;
}

// A Time this far ahead of the clock is no longer rounding between the
// library's clock reading and the tool's.
constexpr long long kAheadToleranceMs = 1000;

}  // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new verdict. The return after it serves only a value outside the enumerators, and pairs with the
// "stale" that status_verdict_name falls back to.
int status_exit_code(StatusVerdict verdict) {
    switch (verdict) {
        case StatusVerdict::kOk:
            return 0;
        case StatusVerdict::kStale:
            return 1;
        case StatusVerdict::kUsageError:
            return 2;
        case StatusVerdict::kUnreachable:
            return 3;
        case StatusVerdict::kMissing:
            return 4;
        case StatusVerdict::kMalformed:
            return 5;
        case StatusVerdict::kClockAhead:
            return 6;
        case StatusVerdict::kDegraded:
            return 7;
    }
    return 1;
}

const char *status_verdict_name(StatusVerdict verdict) {
    switch (verdict) {
        case StatusVerdict::kOk:
            return "ok";
        case StatusVerdict::kDegraded:
            return "degraded";
        case StatusVerdict::kStale:
            return "stale";
        case StatusVerdict::kUnreachable:
            return "unreachable";
        case StatusVerdict::kMissing:
            return "missing";
        case StatusVerdict::kMalformed:
            return "malformed";
        case StatusVerdict::kClockAhead:
            return "clock-ahead";
        case StatusVerdict::kUsageError:
            return "usage-error";
    }
    return "stale";
}

// Leaves key and fields empty: the JSON then gives a null key and status, and the text form prints
// the warning line alone.
PassStatusReport usage_error_status(const std::string &what) {
    PassStatusReport report;
    report.verdict = StatusVerdict::kUsageError;
    report.warning = what;
    return report;
}

// How long to wait before the second read that compare_pass_status needs; 0 means there is nothing
// to compare, either because the verdict is already something other than ok or because the
// interval is unknown.
long long comparison_wait_ms(const PassStatusReport &report, long long cap_ms) {
    if (report.verdict != StatusVerdict::kOk) return 0;
    const std::optional<long long> interval = whole_number(report.fields, pass_field::kIntervalMs);
    if (!interval) return 0;
    const long long pass_ms =
        whole_number(report.fields, pass_field::kDurationUs).value_or(0) / 1000;
    // One full period plus 250 ms of slack, so that another pass can end in between. An interval
    // of 1000 ms and a pass of 4400 us give 1000 + 4 + 250 = 1254 ms. A smaller cap_ms wins, and
    // the wait may then be too short to see a new pass.
    return std::min(cap_ms, *interval + pass_ms + 250);
}

// Second half of the judgement: takes the fields of a later read and may turn ok into degraded.
// Other verdicts return untouched, with compared_ms unset, which the JSON shows as null. evicted
// is used as a rise between the reads, not as a total; none leaves evicted_keys out of the rises.
void compare_pass_status(PassStatusReport &report, const std::map<std::string, std::string> &later,
                         long long elapsed_ms, std::optional<long long> evicted) {
    if (report.verdict != StatusVerdict::kOk) return;
    report.compared_ms = elapsed_ms;
    const auto first_pass = whole_number(report.fields, pass_field::kPass);
    const auto later_pass = whole_number(later, pass_field::kPass);
    // Pass 40 followed by 43 gives 3. A missing number, or one that fell because the publisher
    // restarted, gives 0 instead of a negative count.
    report.compared_passes =
        first_pass && later_pass && *later_pass > *first_pass ? *later_pass - *first_pass : 0;
    std::string seen;
    const auto add = [&](const std::string &what, long long rise) {
        // Zero rises are stored as well, so the JSON lists each counter that was looked at; only
        // positive ones enter the warning and so change the verdict.
        report.rises[what] = rise;
        if (rise > 0) seen += (seen.empty() ? "" : ", ") + what + " +" + std::to_string(rise);
    };
    for (const char *name : kDegradingCounters) {
        const auto before = whole_number(report.fields, name);
        const auto after = whole_number(later, name);
        // Counters restart with the task: a fall is a new task, not a rise.
        add(name, before && after && *after > *before ? *after - *before : 0);
    }
    // The clamp covers a store that restarted between the reads, whose count starts again and can
    // make the difference negative.
    if (evicted) add("evicted_keys", std::max(0LL, *evicted));
    if (seen.empty()) return;
    report.verdict = StatusVerdict::kDegraded;
    report.warning = "the passes are fresh, but within " + duration_text(elapsed_ms) + " (" +
                     std::to_string(report.compared_passes) +
                     (report.compared_passes == 1 ? " pass" : " passes") + ") the store saw " +
                     seen + ": see the library's log for what happened";
}

std::optional<long long> evicted_keys(StoreClient &store) {
    return info_number(store.info("stats"), "evicted_keys");
}

// Collects what the store itself can tell about why the status key is absent. The findings are
// independent and joined with "; ", so several can appear together; an empty result lets
// read_pass_status suggest the environment setting instead.
std::string missing_status_context(StoreClient &store) {
    std::string context;
    ReplyPtr size = store.command({"DBSIZE"});
    if (size->type == REDIS_REPLY_INTEGER && size->integer == 0)
        context = "the store holds no key at all (emptied, restarted, or evicting everything)";
    if (const auto evicted = evicted_keys(store); evicted && *evicted > 0)
        context += (context.empty() ? "" : "; ") + std::string("the store has evicted ") +
                   std::to_string(*evicted) + " keys (maxmemory)";
    // A store at its memory limit under noeviction refuses every write,
    // the status's among them.
    const std::string memory = store.info("memory");
    const long long limit = info_number(memory, "maxmemory").value_or(0),
                    used = info_number(memory, "used_memory").value_or(0);
    // In Redis a maxmemory of 0 means no limit, so without the first test every unlimited store
    // would be reported as full.
    if (limit > 0 && used >= limit)
        context += (context.empty() ? "" : "; ") +
                   std::string("the store is at its memory limit (used_memory ") +
                   std::to_string(used) + " of maxmemory " + std::to_string(limit) +
                   "): it refuses writes, the status's too";
    return context;
}

PassStatusReport unreachable_status(const std::string &key, const std::string &why) {
    PassStatusReport report;
    report.key = key;
    report.verdict = StatusVerdict::kUnreachable;
    report.warning = "cannot read the pass status: " + why;
    return report;
}

namespace {

// Degraded when the status keeps a resync, refusal or reconnect within the
// minute before its last pass.
void judge_last_troubles(PassStatusReport &report, long long ended_ms) {
    // Indexed in step with kLastTroubleFields: adding or reordering a field there needs the same
    // change here, or the warning names the wrong trouble.
    static constexpr const char *kWords[] = {"a resync", "a refused command", "a reconnect"};
    std::string seen;
    for (std::size_t i = 0; i < std::size(kLastTroubleFields); ++i) {
        const auto field = report.fields.find(kLastTroubleFields[i]);
        if (field == report.fields.end() || field->second.empty()) continue;
        const std::optional<long long> at = parse_utc_ms(field->second);
        // Measured from the end of the last pass, not from the clock, so the result does not
        // depend on when the tool runs. A time later than that pass is skipped, as is one that
        // cannot be parsed; neither makes the status degraded.
        if (!at || *at > ended_ms || ended_ms - *at > kTroubleWindowMs) continue;
        seen += (seen.empty() ? "" : ", ") + std::string(kWords[i]) + " " +
                duration_text(ended_ms - *at) + " before";
    }
    if (seen.empty()) return;
    report.verdict = StatusVerdict::kDegraded;
    report.warning = "the passes are fresh, but the minute before the last pass saw " + seen +
                     " it: see the library's log for what happened";
}

}  // namespace

// Judges a single read without touching the store, with now passed in. The tests run from what
// makes the later ones meaningless: without a readable Time there is no age, and an age from a
// clock that is ahead says nothing about staleness. Past troubles are looked at only when the
// passes are fresh.
PassStatusReport judge_pass_status(const std::string &key,
                                   const std::map<std::string, std::string> &fields,
                                   std::chrono::system_clock::time_point now) {
    PassStatusReport report;
    report.key = key;
    report.fields = fields;
    const long long now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    if (auto time = fields.find(pass_field::kTime); time != fields.end()) {
        if (auto ended = parse_utc_ms(time->second)) report.age_ms = now_ms - *ended;
    }
    // A pass starts an interval after the one before ended, so one period
    // is the interval plus the pass's own time.
    if (auto interval = whole_number(fields, pass_field::kIntervalMs)) {
        const long long pass_ms = whole_number(fields, pass_field::kDurationUs).value_or(0) / 1000;
        // With an interval of 1000 ms and a pass of 4400 us the limit is 3 * (1000 + 4) = 3012 ms;
        // an age of 3012 is still fresh, 3013 is stale. Without a readable IntervalMs there is no
        // limit, and the status is not called stale however old it is.
        report.stale_after_ms = 3 * (*interval + pass_ms);
    }
    report.stale =
        report.age_ms && report.stale_after_ms && *report.age_ms > *report.stale_after_ms;
    const auto time = fields.find(pass_field::kTime);
    if (time == fields.end() || !report.age_ms) {
        report.verdict = StatusVerdict::kMalformed;
        report.warning = (time == fields.end() ? std::string("the status has no Time")
                                               : "the Time \"" + printable(time->second) +
                                                     "\" is not a time this tool reads") +
                         ": cannot tell when the last pass ended; is the library writing this key?";
    } else if (*report.age_ms < -kAheadToleranceMs) {
        report.verdict = StatusVerdict::kClockAhead;
        report.warning = "the last pass ended " + duration_text(-*report.age_ms) +
                         " ahead of this machine's clock: cannot tell how long ago; did the "
                         "clock jump back?";
    } else if (report.stale) {
        report.verdict = StatusVerdict::kStale;
        report.warning = "the last pass ended " + duration_text(*report.age_ms) +
                         " ago, more than three intervals (" +
                         duration_text(*report.stale_after_ms) +
                         "): is the publisher running, and the store taking its writes?";
    } else {
        // Dereferencing is sound here because age_ms is set only when this same text parsed, and
        // the first branch has taken the cases where it did not.
        judge_last_troubles(report, *parse_utc_ms(time->second));
    }
    return report;
}

PassStatusReport read_pass_status(StoreClient &store, const std::string &key,
                                  std::chrono::system_clock::time_point now) {
    // TYPE is asked first because HGETALL on a key of another type gets an error reply, and on a
    // missing key an empty list; asking the type lets each case have its own verdict and warning.
    const std::optional<std::string> type = [&]() -> std::optional<std::string> {
        ReplyPtr reply = store.command({"TYPE", key});
        if (reply->type != REDIS_REPLY_STATUS && reply->type != REDIS_REPLY_STRING)
            return std::nullopt;
        return std::string(reply->str, reply->len);
    }();
    PassStatusReport report;
    report.key = key;
    if (type == "none") {
        report.verdict = StatusVerdict::kMissing;
        const std::string context = missing_status_context(store);
        report.warning = "no pass status at " + printable(key) +
                         (context.empty() ? " (the library writes it when the host's environment "
                                            "has IPMI_REDIS_STATUS_KEY set to that key)"
                                          : ": " + context);
        return report;
    }
    // An unexpected kind of reply leaves type empty, which also compares unequal to "hash" and is
    // worded as "reply".
    if (type != "hash") {
        report.verdict = StatusVerdict::kMalformed;
        report.warning = printable(key) + " holds a " + printable(type.value_or("reply")) +
                         ", not the hash the library writes: is another program using the key?";
        return report;
    }
    return judge_pass_status(key, store.hgetall(key), now);
}

// With no fields there is nothing to tabulate, so only the warning is printed, as for an
// unreachable store or a missing key. Names and values come from the store and go through
// printable before they reach the terminal.
std::string format_status_text(const PassStatusReport &report) {
    if (report.fields.empty()) return "warning: " + report.warning + "\n";
    std::string out = "Pass status (" + printable(report.key) + ")\n";
    for (const auto &[name, value] : ordered(report.fields)) {
        std::string line = "  " + printable(name);
        // Pads the name to column 22, yet keeps at least one space after a longer name so that it
        // does not run into its value.
        line.resize(std::max<std::size_t>(line.size() + 1, 22), ' ');
        line += printable(value);
        if (name == pass_field::kTime) {
            if (!report.age_ms) {
                line += " (not a time this tool reads)";
            } else if (*report.age_ms >= 0) {
                line += ", " + duration_text(*report.age_ms) + " ago";
            } else {
                line += ", " + duration_text(-*report.age_ms) + " ahead of this machine's clock";
            }
        }
        out += line + "\n";
    }
    if (!report.warning.empty()) out += "warning: " + report.warning + "\n";
    return out;
}

std::string format_status_json(const PassStatusReport &report) {
    nlohmann::ordered_json status = nlohmann::ordered_json::object();
    for (const auto &[name, value] : ordered(report.fields)) {
        const std::optional<long long> number = whole_number(report.fields, name.c_str());
        // RunId stays a string even when it happens to be all digits, so its JSON type does not
        // change from one run to the next.
        status[escape_invalid_utf8(name)] =
            number && name != pass_field::kRunId
                ? nlohmann::ordered_json(*number)
                : nlohmann::ordered_json(escape_invalid_utf8(value));
    }
    const bool judged = !report.fields.empty();
    const bool timed = judged && report.age_ms.has_value();
    // null means no second read was compared; an object of zeros means one was and nothing rose.
    nlohmann::ordered_json rises = nullptr;
    if (report.compared_ms) {
        rises = nlohmann::ordered_json::object();
        for (const auto &[name, rise] : report.rises) rises[name] = rise;
    }
    auto optional_number = [](const std::optional<long long> &value) {
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    };
    const nlohmann::ordered_json doc = {
        {"key", report.verdict == StatusVerdict::kUsageError
                    ? nlohmann::ordered_json(nullptr)
                    : nlohmann::ordered_json(escape_invalid_utf8(report.key))},
        {"verdict", status_verdict_name(report.verdict)},
        {"exit_code", status_exit_code(report.verdict)},
        {"warning", report.warning.empty() ? nlohmann::ordered_json(nullptr)
                                           : nlohmann::ordered_json(report.warning)},
        {"status", judged ? status : nlohmann::ordered_json(nullptr)},
        {"age_ms", optional_number(report.age_ms)},
        {"stale_after_ms", optional_number(report.stale_after_ms)},
        {"stale", timed ? nlohmann::ordered_json(report.stale) : nlohmann::ordered_json(nullptr)},
        {"compared_ms", optional_number(report.compared_ms)},
        {"compared_passes",
         report.compared_ms ? nlohmann::ordered_json(report.compared_passes) : nullptr},
        {"rises", rises}};
    // Every text is escaped above; replace is the last guard, never fatal.
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Compares the Pass texts for difference, not order, so a publisher that restarted and counts from
// a lower number still shows as another pass. A later read without Pass is no evidence of one.
bool another_pass(const PassStatusReport &report, const std::map<std::string, std::string> &later) {
    const auto pass = later.find(pass_field::kPass);
    if (pass == later.end()) return false;
    const auto first = report.fields.find(pass_field::kPass);
    return pass->second != (first == report.fields.end() ? std::string() : first->second);
}

}  // namespace simtool
