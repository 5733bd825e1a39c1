// SPDX-License-Identifier: Apache-2.0
// The store's save state as its INFO persistence section reports it.
#pragma once

#include <optional>
#include <string_view>

namespace ipmi_redis::persistence {

// The number that stands after "field:" at the first occurrence of field in
// text, read as %d reads it (blanks skipped, optional sign, at least one
// digit); none when the field is missing or not followed by ':' and a
// number. Values beyond the 32-bit range are clamped.
std::optional<int> info_field(std::string_view text, std::string_view field);

// Both values of one INFO persistence text; false when either is missing.
// As a poll does, in_progress is set even when changes then fails.
bool parse_save_state(std::string_view text, int &changes_since_save, int &save_in_progress);

}  // namespace ipmi_redis::persistence
