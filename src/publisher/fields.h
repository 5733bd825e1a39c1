// SPDX-License-Identifier: Apache-2.0
// The field names of what the publisher writes as fields rather than keys:
// the pass status hash and each entry of the event stream. The workstation
// tool reads the same names for its views. A command that writes them keeps
// its format a literal (the compiler checks the values passed with it);
// fields_follow() lets a static_assert beside that command hold its format's
// field words to the list here, word for word and in order.
#pragma once

#include <cstddef>
#include <string_view>

namespace ipmi_redis::publisher::fields {

// --- The pass status hash (IPMI_REDIS_STATUS_KEY) ----------------------------

namespace pass {
inline constexpr const char *kPass = "Pass";
inline constexpr const char *kTime = "Time";
inline constexpr const char *kDurationUs = "DurationUs";
inline constexpr const char *kSensorsWalked = "SensorsWalked";
inline constexpr const char *kPublications = "Publications";
inline constexpr const char *kFailedPublications = "FailedPublications";
inline constexpr const char *kReconnects = "Reconnects";
inline constexpr const char *kResyncs = "Resyncs";
inline constexpr const char *kResyncsRestart = "ResyncsRestart";
inline constexpr const char *kResyncsEpoch = "ResyncsEpoch";
inline constexpr const char *kResyncsEviction = "ResyncsEviction";
inline constexpr const char *kAuditRepublished = "AuditRepublished";
inline constexpr const char *kRefusedCommands = "RefusedCommands";
inline constexpr const char *kLastResync = "LastResync";
inline constexpr const char *kLastRefusal = "LastRefusal";
inline constexpr const char *kLastReconnect = "LastReconnect";
inline constexpr const char *kRunId = "RunId";
inline constexpr const char *kIntervalMs = "IntervalMs";
inline constexpr const char *kVersion = "Version";
// Only while the event stream is on.
inline constexpr const char *kEvents = "Events";
inline constexpr const char *kEventsDropped = "EventsDropped";
inline constexpr const char *kEventsQueued = "EventsQueued";
}  // namespace pass

// Written on every pass, in this order.
inline constexpr const char *kPassStatusFields[] = {pass::kPass,
                                                    pass::kTime,
                                                    pass::kDurationUs,
                                                    pass::kSensorsWalked,
                                                    pass::kPublications,
                                                    pass::kFailedPublications,
                                                    pass::kReconnects,
                                                    pass::kResyncs,
                                                    pass::kResyncsRestart,
                                                    pass::kResyncsEpoch,
                                                    pass::kResyncsEviction,
                                                    pass::kAuditRepublished,
                                                    pass::kRefusedCommands,
                                                    pass::kLastResync,
                                                    pass::kLastRefusal,
                                                    pass::kLastReconnect,
                                                    pass::kRunId,
                                                    pass::kIntervalMs,
                                                    pass::kVersion};
// Written after them while the event stream is on.
inline constexpr const char *kPassStatusEventFields[] = {pass::kEvents, pass::kEventsDropped,
                                                         pass::kEventsQueued};

// --- An entry of the event stream (IPMI_REDIS_EVENTS_KEY) --------------------

namespace event {
inline constexpr const char *kTime = "Time";
inline constexpr const char *kMessageId = "MessageId";
inline constexpr const char *kMessageArgs = "MessageArgs";
inline constexpr const char *kSeverity = "Severity";
inline constexpr const char *kOriginOfCondition = "OriginOfCondition";
inline constexpr const char *kSensorNumber = "SensorNumber";
inline constexpr const char *kName = "Name";
inline constexpr const char *kReading = "Reading";
inline constexpr const char *kUnit = "Unit";
inline constexpr const char *kState = "State";
inline constexpr const char *kPreviousState = "PreviousState";
inline constexpr const char *kDetail = "Detail";
}  // namespace event

// Every entry's fields, in this order.
inline constexpr const char *kEventFields[] = {
    event::kTime,     event::kMessageId,         event::kMessageArgs,
    event::kSeverity, event::kOriginOfCondition, event::kSensorNumber,
    event::kName,     event::kReading,           event::kUnit,
    event::kState,    event::kPreviousState,     event::kDetail};

// Whether the command format, after its first `lead` words, is exactly
// "<field> %<conversion>" for each of `names` in order and nothing more.
template <std::size_t N>
constexpr bool fields_follow(std::string_view format, std::size_t lead,
                             const char *const (&names)[N]) {
    std::size_t at = 0;
    const auto next_word = [&]() {
        while (at < format.size() && format[at] == ' ') ++at;
        const std::size_t start = at;
        while (at < format.size() && format[at] != ' ') ++at;
        return format.substr(start, at - start);
    };
    for (std::size_t i = 0; i < lead; ++i) {
        if (next_word().empty()) return false;
    }
    for (const char *name : names) {
        if (next_word() != std::string_view(name)) return false;
        const std::string_view value = next_word();
        if (value.size() < 2 || value[0] != '%') return false;
    }
    return next_word().empty();
}

}  // namespace ipmi_redis::publisher::fields
