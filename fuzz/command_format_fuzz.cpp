// SPDX-License-Identifier: Apache-2.0
// Fuzz target: the library's own layout of store commands
// (store/command_format.h) against the client's formatter. The input builds
// a format and its values: the first byte picks the kind of value every
// conversion of the format takes (a double, an int, a long long or a string), the next
// 32 bytes are four values of that kind, and each following byte is a
// literal character, a blank or, when it is '%', a conversion picked by the
// byte after it from the conversions of that kind (those the layout takes and
// some it leaves to the client). The protocol text must be the client's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client_wire.h"
#include "store/command_format.h"

namespace {

using ipmi_redis::store::detail::format_command;

constexpr int kValues = 4;

const char *const kDoubleConversions[] = {"%f",    "%.0f",  "%.1f", "%.2f",  "%.3f", "%.9f",
                                          "%.17f", "%.99f", "%.f",  "%5.2f", "%e",   "%%"};
const char *const kIntConversions[] = {"%d", "%i", "%u", "%%", "%x", "%5d"};
const char *const kLongConversions[] = {"%llu", "%lld", "%lli", "%%", "%llx", "%5llu"};
const char *const kTextConversions[] = {"%s", "%%"};

template <std::size_t N>
const char *pick(const char *const (&table)[N], uint8_t byte) {
    return table[byte % N];
}

// The format from the bytes after the values; at most kValues conversions
// take a value, so the four values passed are always enough.
std::string build_format(const uint8_t *data, std::size_t size, uint8_t kind) {
    std::string format;
    int taking = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != '%') {
            // A zero byte would end the format early: taken as a blank.
            format += data[i] == '\0' ? ' ' : static_cast<char>(data[i]);
            continue;
        }
        if (++i == size) break;
        const char *conversion = kind == 0   ? pick(kDoubleConversions, data[i])
                                 : kind == 1 ? pick(kIntConversions, data[i])
                                 : kind == 2 ? pick(kLongConversions, data[i])
                                             : pick(kTextConversions, data[i]);
        if (std::strcmp(conversion, "%%") != 0 && taking++ == kValues) break;
        format += conversion;
    }
    return format;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template <typename T>
void check(const std::string &format, const T (&values)[kValues]) {
    std::string ours;
    if (!format_command(ours, format.c_str(), values[0], values[1], values[2], values[3])) {
        ours = {};
    }
    const std::string theirs =
        testsupport::client_wire(format.c_str(), values[0], values[1], values[2], values[3]);
    if (ours != theirs) std::abort();
}
#pragma GCC diagnostic pop

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    constexpr std::size_t kHead = 1 + 8 * kValues;
    if (size < kHead) return 0;
    const uint8_t kind = data[0] % 4;
    const std::string format = build_format(data + kHead, size - kHead, kind);
    if (kind == 0) {
        double values[kValues];
        std::memcpy(values, data + 1, sizeof values);
        check(format, values);
    } else if (kind == 1) {
        int values[kValues];
        std::memcpy(values, data + 1, sizeof values);
        check(format, values);
    } else if (kind == 2) {
        long long values[kValues];
        std::memcpy(values, data + 1, sizeof values);
        check(format, values);
    } else {
        // Four texts of up to 8 bytes each, cut at their first zero byte.
        std::string texts[kValues];
        for (int v = 0; v < kValues; ++v) {
            texts[v].assign(reinterpret_cast<const char *>(data + 1 + 8 * v), 8);
            texts[v] = texts[v].c_str();
        }
        const char *values[kValues] = {texts[0].c_str(), texts[1].c_str(), texts[2].c_str(),
                                       texts[3].c_str()};
        check(format, values);
    }
    return 0;
}
