// SPDX-License-Identifier: Apache-2.0
// One entry of the library's event stream as the Redfish Event a client of
// the event service receives: its MessageId, MessageArgs (as strings, as
// the Event schema types them), severity, time and origin. The entry's
// stream ID is the Event's Id and EventId, and the SSE event id a client
// resumes from with Last-Event-ID.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "views/event_log.h"

namespace simtool::redfish {

nlohmann::ordered_json event_payload(const EventEntry &entry);

}  // namespace simtool::redfish
