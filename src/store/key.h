// SPDX-License-Identifier: Apache-2.0
// Keys are built into fixed 100-byte buffers, so a key holds at most 99
// characters. format_key() and key_fits() report whether the whole key
// fits; their _or_log forms also log "!!-- Buffer OverFlow --!!" under the
// caller's message number, and the caller ends the operation as the system
// defines.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace ipmi_redis::store {

inline constexpr std::size_t kKeySize = 100;
using KeyBuffer = char[kKeySize];

// snprintf into buffer; true when the text fitted completely.
bool format_key(char *buffer, std::size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// format_key, logging the overflow under message when the key did not fit.
bool format_key_or_log(int message, char *buffer, std::size_t size, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// Whether a key of `length` characters fits a KeyBuffer: what format_key
// would answer, for callers that decide before they build the key (and
// build it only when they write it).
constexpr bool key_fits(std::size_t length) {
    return length < kKeySize;
}

// key_fits, logging the overflow under message when the key would not fit.
bool key_fits_or_log(std::size_t length, int message);

// The characters %d writes for value.
constexpr std::size_t decimal_width(int value) {
    std::size_t n = value < 0 ? 2 : 1;
    for (long long rest = value < 0 ? -static_cast<long long>(value) : value; rest >= 10;
         rest /= 10) {
        ++n;
    }
    return n;
}

// A key already measured or built, as a part of a key under it ("%s%s":
// the key and a suffix): its length when that key is measured, its text
// when it is formatted.
struct KeyPart {
    const char *text;
    std::size_t length;
};

namespace detail {

// The conversion letters of a format in order, '%%' not counted.
constexpr char conversion_at(std::string_view format, std::size_t index) {
    for (std::size_t i = 0; i + 1 < format.size(); ++i) {
        if (format[i] != '%') continue;
        const char letter = format[++i];
        if (letter != '%' && index-- == 0) return letter;
    }
    return '\0';
}

constexpr std::size_t conversion_count(std::string_view format) {
    std::size_t n = 0;
    while (conversion_at(format, n) != '\0') ++n;
    return n;
}

// Whether every conversion is a %s or a %d, and no '%' ends the format.
constexpr bool key_format(std::string_view format) {
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (i + 1 == format.size()) return false;
        const char letter = format[++i];
        if (letter != 's' && letter != 'd' && letter != '%') return false;
    }
    return true;
}

// The characters the format writes itself ("%s:%d:Key": 5).
constexpr std::size_t literal_length(std::string_view format) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && format[++i] != '%') continue;
        ++n;
    }
    return n;
}

// The conversion a part of this type stands in.
template <typename Part>
constexpr char conversion_of() {
    return std::is_integral_v<Part> ? 'd' : 's';
}

template <typename... Parts, std::size_t... I>
constexpr bool parts_match(std::string_view format, std::index_sequence<I...>) {
    return ((conversion_at(format, I) == conversion_of<Parts>()) && ...);
}

inline std::size_t part_length(const char *text) {
    return std::strlen(text);
}
constexpr std::size_t part_length(int value) {
    return decimal_width(value);
}
constexpr std::size_t part_length(KeyPart part) {
    return part.length;
}

constexpr const char *part_text(KeyPart part) {
    return part.text;
}
template <typename Part>
constexpr const Part &part_text(const Part &part) {
    return part;
}

}  // namespace detail

// One key: its format and its parts, so that the check made before a key
// is built (length()) and the key built (format()) come from the one
// description and cannot tell different lengths. The format is a key
// format of the catalogue, %s and %d only; a %s part is a text or a
// KeyPart, a %d part an integer. The parts are held by value (texts by
// their pointer), so a recipe lives as long as the texts it points to.
template <const char *Format, typename... Parts>
class KeyRecipe {
  public:
    constexpr explicit KeyRecipe(const Parts &...parts) : parts_(parts...) {}

    // The characters format() writes, without writing them.
    std::size_t length() const {
        return std::apply(
            [](const Parts &...part) { return (kLiteral + ... + detail::part_length(part)); },
            parts_);
    }

    // format_key() of the key into buffer.
    bool format(char *buffer, std::size_t size) const {
        return std::apply(
            [&](const Parts &...part) {
                return format_key(buffer, size, Format, detail::part_text(part)...);
            },
            parts_);
    }

  private:
    static constexpr std::string_view kFormat{Format};
    static_assert(detail::key_format(kFormat), "a key format takes %s and %d only");
    static_assert(detail::conversion_count(kFormat) == sizeof...(Parts),
                  "a key recipe has one part per conversion");
    static_assert(detail::parts_match<Parts...>(kFormat, std::index_sequence_for<Parts...>{}),
                  "a %d takes an integer, a %s a text or a KeyPart");
    static constexpr std::size_t kLiteral = detail::literal_length(kFormat);

    std::tuple<Parts...> parts_;
};

// The recipe of the key Format makes of parts:
//   key_recipe<keys::kSensorByNumber>(prefixes.sensors, record.sensor_number)
template <const char *Format, typename... Parts>
KeyRecipe<Format, std::decay_t<const Parts>...> key_recipe(const Parts &...parts) {
    return KeyRecipe<Format, std::decay_t<const Parts>...>(parts...);
}

}  // namespace ipmi_redis::store
