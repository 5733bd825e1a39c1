// SPDX-License-Identifier: Apache-2.0
// The library's key formats (publisher/keys.h) filled in for the tool's
// views, so a key the view reads is spelled once, where the library writes
// it. A format's "%s" and "%d" take the values in order, as the library's
// snprintf does (an identifier, a number as its text); "%%" is a '%'. A
// value stands for itself only: it is never read as a format, and in a
// pattern its glob characters are escaped.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace simtool {

// The format with every conversion filled; std::logic_error when the
// values do not match its conversions (a fault of the caller's).
std::string key_of(std::string_view format, std::initializer_list<std::string_view> values);

// text with the glob characters of a KEYS pattern (* ? [ ] \) escaped, so
// it matches itself only.
std::string glob_escaped(std::string_view text);

// A family of keys: a format filled in with one place left open (the
// nullopt among the values), e.g. every sensor hash of a chassis.
class KeyFamily {
  public:
    KeyFamily(std::string_view format,
              std::initializer_list<std::optional<std::string_view>> values);

    // The KEYS pattern of the family: the open place "*", the rest literal.
    std::string pattern() const;
    // What stands in the open place of key, when key is of the family.
    std::optional<std::string> open_part(std::string_view key) const;
    // The key with text in the open place.
    std::string key(std::string_view text) const { return head_ + std::string(text) + tail_; }

  private:
    std::string head_, tail_;
};

}  // namespace simtool
