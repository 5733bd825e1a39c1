// SPDX-License-Identifier: Apache-2.0
// The library's key formats filled in (see store_keys.h).
#include "views/store_keys.h"

#include <stdexcept>
#include <vector>

namespace simtool {
namespace {

// The format's literal pieces around its conversions: one more piece than
// conversions.
std::vector<std::string> pieces_of(std::string_view format) {
    // Starting with one empty piece keeps the count at conversions plus one, even for an empty
    // format or one that begins or ends with a conversion.
    std::vector<std::string> pieces(1);
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            pieces.back() += format[i];
            continue;
        }
        // A '%' that ends the format reads as '\0' here and so reaches the throw below.
        const char conversion = i + 1 < format.size() ? format[i + 1] : '\0';
        ++i;
        if (conversion == '%') {
            pieces.back() += '%';
        } else if (conversion == 's' || conversion == 'd') {
            // Closes the current piece and opens the next: "a:%s:b%%" gives "a:" and ":b%".
            pieces.emplace_back();
        } else {
            throw std::logic_error("key format \"" + std::string(format) +
                                   "\": a conversion the views do not fill");
        }
    }
    return pieces;
}

void check_count(std::string_view format, std::size_t conversions, std::size_t values) {
    if (conversions != values)
        throw std::logic_error("key format \"" + std::string(format) + "\" takes " +
                               std::to_string(conversions) + " values, not " +
                               std::to_string(values));
}

}  // namespace

std::string key_of(std::string_view format, std::initializer_list<std::string_view> values) {
    const std::vector<std::string> pieces = pieces_of(format);
    // Must come before the loop, which indexes one piece past each value and relies on the counts
    // agreeing.
    check_count(format, pieces.size() - 1, values.size());
    std::string key = pieces[0];
    std::size_t i = 1;
    for (std::string_view value : values) {
        // Appended after the format was split, so a '%' inside a value stays a plain character.
        key += value;
        key += pieces[i++];
    }
    return key;
}

std::string glob_escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

KeyFamily::KeyFamily(std::string_view format,
                     std::initializer_list<std::optional<std::string_view>> values) {
    const std::vector<std::string> pieces = pieces_of(format);
    check_count(format, pieces.size() - 1, values.size());
    // Text goes to head_ until the open place is met, then to tail_. "s:%s:%d:x" with "c" and
    // nullopt gives head_ "s:c:" and tail_ ":x".
    std::string *into = &head_;
    *into = pieces[0];
    std::size_t i = 1, open = 0;
    for (const std::optional<std::string_view> &value : values) {
        if (value) {
            *into += *value;
        } else {
            ++open;
            into = &tail_;
        }
        *into += pieces[i++];
    }
    // With no open place tail_ would stay empty, and with two the second would vanish into tail_,
    // so both are refused.
    if (open != 1)
        throw std::logic_error("key format \"" + std::string(format) +
                               "\": a family leaves one place open, not " + std::to_string(open));
}

std::string KeyFamily::pattern() const {
    return glob_escaped(head_) + "*" + glob_escaped(tail_);
}

std::optional<std::string> KeyFamily::open_part(std::string_view key) const {
    // The length test comes first: it keeps both substr calls in range and stops head_ and tail_
    // from sharing characters. With head_ "a:" and tail_ ":b", the key "a:b" is refused, having 3
    // characters where 4 are needed.
    if (key.size() < head_.size() + tail_.size() || key.substr(0, head_.size()) != head_ ||
        key.substr(key.size() - tail_.size()) != tail_)
        return std::nullopt;
    // Empty, but not nullopt, when the key is exactly head_ followed by tail_.
    return std::string(key.substr(head_.size(), key.size() - head_.size() - tail_.size()));
}

}  // namespace simtool
