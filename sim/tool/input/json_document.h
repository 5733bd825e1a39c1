// SPDX-License-Identifier: Apache-2.0
// Reading a JSON document for the tool (scenarios): comments allowed, and
// refused where the usual reading would guess. A member given twice in one
// object, a number out of range (1e400) or broken syntax ends the reading
// with the JSON path of the place at fault, e.g.
// "$.sensors[3].raw_reading: number 1e400 is out of range (byte offset 57)".
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace simtool {

// Members keep document order, so faults and store keys come as written.
using Json = nlohmann::ordered_json;

class JsonError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The document in text; throws JsonError.
Json parse_json_document(const std::string &text);

// The path of member name of the value at path: "$.a.b", or "$.a[\"odd key\"]".
std::string member_path(const std::string &path, const std::string &name);

}  // namespace simtool
