// SPDX-License-Identifier: Apache-2.0
// Fuzz target: the reading of the store's INFO persistence text, which
// tells the background save whether there are changes to save and whether
// a save runs. Any text must give, for each field, what strtol reads after
// the first occurrence of "field:" (blanks, a sign, at least one digit;
// clamped to the 32-bit range), and parse_save_state must succeed exactly
// when both fields read, reading nothing unless both names are present,
// setting the in-progress value first and leaving whatever it did not read
// untouched.
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "persistence/save_state.h"

namespace {

std::optional<int> strtol_field(const std::string &text, const std::string &field) {
    const std::size_t at = text.find(field);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t colon = at + field.size();
    if (colon >= text.size() || text[colon] != ':') return std::nullopt;
    // strtol reads a C string: the number ends at a NUL at the latest.
    const std::string rest = text.substr(colon + 1).c_str();
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(rest.c_str(), &end, 10);
    if (end == rest.c_str()) return std::nullopt;  // no digits
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    namespace persistence = ipmi_redis::persistence;
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::string in_progress_field = "rdb_bgsave_in_progress";
    const std::string changes_field = "rdb_changes_since_last_save";

    const std::optional<int> in_progress = strtol_field(text, in_progress_field);
    const std::optional<int> changes = strtol_field(text, changes_field);
    if (persistence::info_field(text, in_progress_field) != in_progress) std::abort();
    if (persistence::info_field(text, changes_field) != changes) std::abort();

    constexpr int kUntouched = 0x5a5a5a5a;
    int changes_out = kUntouched;
    int in_progress_out = kUntouched;
    const bool ok = persistence::parse_save_state(text, changes_out, in_progress_out);
    if (ok != (in_progress && changes)) std::abort();
    // Nothing is read unless both fields are there; then the in-progress
    // value first, even when the changes value then does not read.
    const bool both_present = text.find(in_progress_field) != std::string::npos &&
                              text.find(changes_field) != std::string::npos;
    if (in_progress_out != (both_present && in_progress ? *in_progress : kUntouched)) std::abort();
    if (changes_out != (in_progress && changes ? *changes : kUntouched)) std::abort();
    return 0;
}
