// SPDX-License-Identifier: Apache-2.0
// Fuzz target: store::parse_decimal, which reads every number the library
// takes from the store. Any bytes must give a value without undefined
// behaviour, and where the number fits a 32-bit integer the value must be
// the one the C library's strtol reads from the same text.
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "store/decimal.h"

namespace {

// Digits after the blanks and the sign, leading zeros not counted.
std::size_t significant_digits(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && ipmi_redis::store::is_c_space(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    return digits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const int32_t value = ipmi_redis::store::parse_decimal(text);

    // strtol reads a C string: compare on the text up to its first NUL,
    // where parse_decimal stops as well since NUL is no digit.
    const std::string c_text(text.substr(0, text.find('\0')));
    if (significant_digits(c_text) <= 9) {
        errno = 0;
        const long expected = std::strtol(c_text.c_str(), nullptr, 10);
        if (errno != 0 || expected != value) std::abort();
    }
    return 0;
}
