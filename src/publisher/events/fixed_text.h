// SPDX-License-Identifier: Apache-2.0
// Building an event's texts in their fixed arrays: each entry's origin,
// name, states and numbers are a few pieces put together, done here by
// copying rather than by a formatter reading its format every time. A text
// longer than its array is cut, as snprintf cuts it, and always ends.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace ipmi_redis::publisher::events {

class FixedText {
  public:
    FixedText(char *out, std::size_t size) noexcept : out_(out), size_(size) {
        if (size_ > 0) out_[0] = '\0';
    }
    template <std::size_t N>
    explicit FixedText(char (&out)[N]) noexcept : FixedText(out, N) {}

    FixedText &text(std::string_view piece) noexcept {
        if (size_ == 0) return *this;
        const std::size_t room = size_ - 1 - used_;
        const std::size_t n = piece.size() < room ? piece.size() : room;
        cut_ = cut_ || n < piece.size();
        std::memcpy(out_ + used_, piece.data(), n);
        used_ += n;
        out_[used_] = '\0';
        return *this;
    }
    // A C string; null as empty.
    FixedText &text(const char *piece) noexcept {
        return piece != nullptr ? text(std::string_view(piece)) : *this;
    }
    // As "%u" / "%llu" writes it.
    FixedText &number(uint64_t value) noexcept {
        char digits[20];
        std::size_t n = 0;
        do {
            digits[sizeof digits - 1 - n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0);
        return text(std::string_view(digits + sizeof digits - n, n));
    }
    // As "%.<precision>g" writes it: std::to_chars in general form with the
    // precision gives printf's text at a fraction of its cost.
    FixedText &general(double value, int precision) noexcept {
        // A whole number of fewer digits than the precision is its digits.
        double limit = 1;
        for (int i = 0; i < precision && i < 15; ++i) limit *= 10;
        if (value > -limit && value < limit && !(value == 0 && std::signbit(value))) {
            const auto whole = static_cast<long long>(value);
            if (static_cast<double>(whole) == value) {
                if (whole < 0) text("-");
                return number(static_cast<uint64_t>(whole < 0 ? -whole : whole));
            }
        }
        char digits[32];
        const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value,
                                                           std::chars_format::general, precision);
        if (written.ec != std::errc()) return *this;
        return text(std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
    }
    // One segment of a Redfish path: an identifier of the store (a chassis,
    // a sensor's name) may hold '/', '?', '#', '%', blanks or any byte, and
    // would then name another path or none. Every byte but the unreserved
    // ones (letters, digits, '-', '.', '_', '~') is written as %XX, as
    // Redfish services write the identifier in @odata.id. An escape that
    // does not fit is left out whole.
    FixedText &segment(std::string_view piece) noexcept {
        constexpr char kDigits[] = "0123456789ABCDEF";
        for (const char c : piece) {
            const auto byte = static_cast<unsigned char>(c);
            const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                    (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                                    byte == '_' || byte == '~';
            if (unreserved) {
                text(std::string_view(&c, 1));
                continue;
            }
            if (size_ == 0 || size_ - 1 - used_ < 3) {
                cut_ = true;
                break;
            }
            const char escape[3] = {'%', kDigits[byte >> 4], kDigits[byte & 0xF]};
            text(std::string_view(escape, sizeof escape));
        }
        return *this;
    }
    FixedText &segment(const char *piece) noexcept {
        return piece != nullptr ? segment(std::string_view(piece)) : *this;
    }
    // As "0x%04X" writes it.
    FixedText &hex_word(uint16_t value) noexcept {
        constexpr char kDigits[] = "0123456789ABCDEF";
        const char hex[6] = {'0',
                             'x',
                             kDigits[(value >> 12) & 0xF],
                             kDigits[(value >> 8) & 0xF],
                             kDigits[(value >> 4) & 0xF],
                             kDigits[value & 0xF]};
        return text(std::string_view(hex, sizeof hex));
    }

    // A resource's path cut short is the path of another resource (a chassis
    // whose id is the first part of this one's): when anything was left
    // out, the text is emptied, so an entry names no resource rather than
    // the wrong one.
    void whole_or_none() noexcept {
        if (!cut_) return;
        used_ = 0;
        if (size_ > 0) out_[0] = '\0';
    }

  private:
    char *out_;
    std::size_t size_;
    std::size_t used_ = 0;
    bool cut_ = false;
};

}  // namespace ipmi_redis::publisher::events
