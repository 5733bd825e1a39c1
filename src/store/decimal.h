// SPDX-License-Identifier: Apache-2.0
// Decimal text to integer, the way the system reads every number it gets
// from the store: leading blanks and a sign allowed, the conversion stops at
// the first character that is not a digit, no digits gives 0. Values out of
// range wrap as a 32-bit integer would rather than invoke undefined overflow.
// And, stricter, for a text that must be a count and nothing else: digits
// only, at least one.
#pragma once

#include <cstdint>
#include <string_view>

namespace ipmi_redis::store {

constexpr bool is_c_space(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

constexpr int32_t parse_decimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    }
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

// Whether text is one or more digits and nothing else.
constexpr bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') return false;
    }
    return true;
}

// The value of text that is all digits, at most max_digits of them; false,
// out untouched, for anything else.
constexpr bool parse_count(std::string_view text, std::size_t max_digits, uint64_t &out) {
    if (text.size() > max_digits || !all_digits(text)) return false;
    uint64_t value = 0;
    for (const char ch : text) value = value * 10 + static_cast<uint64_t>(ch - '0');
    out = value;
    return true;
}

}  // namespace ipmi_redis::store
