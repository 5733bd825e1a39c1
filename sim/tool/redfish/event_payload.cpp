// SPDX-License-Identifier: Apache-2.0
// A stream entry as a Redfish Event (see event_payload.h).
#include "redfish/event_payload.h"

#include "views/text_escape.h"

namespace simtool::redfish {
namespace {

using json = nlohmann::ordered_json;

// The entry's MessageArgs field is a JSON array; a number in it is given
// as its text, since Redfish's MessageArgs are strings. A field that is
// not an array gives no arguments rather than a document that fails.
json message_args(const std::string &field) {
    json args = json::array();
    const json parsed = json::parse(field, nullptr, false);
    if (!parsed.is_array()) return args;
    for (const json &arg : parsed) {
        if (arg.is_string()) {
            args.push_back(escape_invalid_utf8(arg.get<std::string>()));
        } else if (arg.is_number_integer() || arg.is_number_unsigned()) {
            args.push_back(arg.dump());
        } else if (arg.is_number_float()) {
            // 88.0 as "88", 1.5 as "1.5": what the reading's text would say.
            std::string text = arg.dump();
            if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0)
                text.resize(text.size() - 2);
            args.push_back(text);
        } else {
            args.push_back(arg.dump());
        }
    }
    return args;
}

}  // namespace

json event_payload(const EventEntry &entry) {
    json record = {{"EventType", "Other"},
                   {"EventId", escape_invalid_utf8(entry.id)},
                   {"MemberId", "0"},
                   {"MessageId", escape_invalid_utf8(entry.message_id())}};
    const std::string time = entry.time();
    if (!time.empty()) record["EventTimestamp"] = escape_invalid_utf8(time);
    record["MessageArgs"] = message_args(entry.message_args());
    const std::string severity = entry.severity();
    if (severity == "OK" || severity == "Warning" || severity == "Critical")
        record["MessageSeverity"] = severity;
    const std::string origin = entry.origin();
    if (!origin.empty()) record["OriginOfCondition"] = {{"@odata.id", escape_invalid_utf8(origin)}};
    return json{{"@odata.type", "#Event.v1_13_0.Event"},
                {"Id", escape_invalid_utf8(entry.id)},
                {"Name", "ipmi_redis event"},
                {"Events", json::array({record})}};
}

}  // namespace simtool::redfish
