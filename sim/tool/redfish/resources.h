// SPDX-License-Identifier: Apache-2.0
// The Redfish resources of what the store holds: the service root, the
// chassis with its sensors, power subsystem, supplies and power metrics,
// the system and the event service, each a JSON document that names the
// DMTF schema version it follows in @odata.type. They are made from the
// same StoreView that `show` prints, so the two never disagree on what a
// key means. A value the store does not hold is left out; one the schema
// does not allow (a power state of "Maybe") is left out as well, since a
// client would reject the whole resource for it. Nothing here talks to the
// network or the store.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "redfish/thresholds.h"
#include "views/redfish_view.h"
#include "views/sensor_catalog.h"

namespace simtool::redfish {

using json = nlohmann::ordered_json;

inline constexpr const char *kServiceRoot = "/redfish/v1";
inline constexpr const char *kSseUri = "/redfish/v1/EventService/SSE";

// How a collection's members are given: links only, or the members
// themselves ($expand=. / * / ~, one level).
enum class Expand { kNone, kMembers };

// What the platform's SDRs add to the store: names and units (through the
// view), and thresholds. Empty without the SDRs.
struct Platform {
    SensorCatalog catalog;
    ThresholdTable thresholds;
};

// The resource at path (already percent-decoded, without a trailing
// slash); nullopt when there is none. The path's segments are compared
// with the store's ids as bytes.
std::optional<json> resource(const StoreView &view, const Platform &platform,
                             const std::vector<std::string> &segments, Expand expand);

// What of the store the resource at the path shows, so a request reads
// that alone: the chassis's state for the chassis, one sensor's keys for
// that sensor, the sensors' ids for their collection (every sensor whole
// when its members are expanded), and so on. The ids of chassis and system
// are always read.
ViewParts view_parts(const std::vector<std::string> &segments, Expand expand);

// Whether the resource at the path shows what the store holds (the service
// root, the event and session services do not).
bool store_resource(const std::vector<std::string> &segments);

// "/redfish/v1/Chassis/Self" split at '/', empty segments and a query
// dropped. A request's target as sent (encoded) is split before each
// segment is percent-decoded, so an id holding '/' (sent as %2F) stays one
// segment.
std::vector<std::string> path_segments(std::string_view target, bool encoded = true);

// A store id as one URI path segment: every byte outside RFC 3986's
// unreserved set percent-encoded, so an id holding '/' or '#' stays one
// segment of its resource's @odata.id.
std::string uri_segment(const std::string &id);

// Redfish's ReadingType for a UCUM unit ("Cel" Temperature, "RPM"
// Rotational, ...); nullptr when Redfish has none for it.
const char *reading_type(const std::string &unit);

}  // namespace simtool::redfish
