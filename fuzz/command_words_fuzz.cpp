// SPDX-License-Identifier: Apache-2.0
// Fuzz target: the splitting of caller text into store command words, which
// keeps a '%' in caller text from ever reaching the client as a format. The
// first input byte picks the case, the rest holds NUL-separated texts, as C
// callers pass them:
// - a whole command: split_words must give the words the client makes of the
//   same text with every '%' written as "%%" (so taken literally), and the
//   same as the client for text without '%';
// - a value format and a value, for "%s" or for "%d" (the value read as a
//   decimal number, as SetredisConnectonipmi does): split_format must refuse
//   exactly the formats that are not one such conversion among literal text
//   and "%%", and for the others give the words the client makes of the
//   format and the value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client_wire.h"
#include "store/command_words.h"
#include "store/decimal.h"

namespace {

namespace store = ipmi_redis::store;

using testsupport::client_wire;
using testsupport::wire_of;

// Whether format holds exactly one conversion `conversion` and otherwise
// only literal characters and "%%".
bool one_conversion(std::string_view format, char conversion) {
    int conversions = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (i + 1 == format.size()) return false;
        const char next = format[++i];
        if (next == conversion) {
            ++conversions;
        } else if (next != '%') {
            return false;
        }
    }
    return conversions == 1;
}

void check_command(const std::string &text) {
    const store::Words words = store::split_words(text);
    std::string escaped;
    for (const char ch : text) escaped += ch == '%' ? std::string("%%") : std::string(1, ch);
    // With no word at all the client makes an empty command: no comparison.
    if (words.empty()) {
        if (text.find_first_not_of(' ') != std::string::npos) std::abort();
        return;
    }
    for (const std::string &word : words) {
        if (word.empty() || word.find(' ') != std::string::npos) std::abort();
    }
    if (wire_of(words) != client_wire(escaped.c_str())) std::abort();
    if (text.find('%') == std::string::npos && wire_of(words) != client_wire(text.c_str())) {
        std::abort();
    }
}

void check_format(const std::string &format, const std::string &value, bool as_int) {
    const store::Conversion conversion =
        as_int ? store::Conversion::kDecimal : store::Conversion::kText;
    const int number = store::parse_decimal(value);
    const std::string text = as_int ? std::to_string(number) : value;
    const std::optional<store::Words> words = store::split_format(format, conversion, text);
    if (words.has_value() != one_conversion(format, as_int ? 'd' : 's')) std::abort();
    if (!words) return;
    const std::string expected =
        as_int ? client_wire(format.c_str(), number) : client_wire(format.c_str(), value.c_str());
    if (wire_of(*words) != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    const std::size_t split = rest.find('\0');
    const std::string first = rest.substr(0, split);
    const std::string second =
        split == std::string::npos ? std::string() : rest.substr(split + 1).c_str();
    switch (data[0] % 3) {
        case 0:
            check_command(first);
            break;
        case 1:
            check_format(first, second, false);
            break;
        default:
            check_format(first, second, true);
            break;
    }
    return 0;
}
