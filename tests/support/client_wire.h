// SPDX-License-Identifier: Apache-2.0
// Test support: the bytes the store client puts on the wire for a command,
// built from an argument vector or from a printf-style format, so that the
// library's own splitting of caller text can be compared with the client's.
#pragma once

#include <hiredis/hiredis.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace testsupport {

// The command the client sends for these words ("" if it cannot build one).
inline std::string wire_of(const std::vector<std::string> &words) {
    std::vector<const char *> argv;
    std::vector<size_t> lengths;
    for (const std::string &word : words) {
        argv.push_back(word.data());
        lengths.push_back(word.size());
    }
    char *target = nullptr;
    const int length =
        redisFormatCommandArgv(&target, static_cast<int>(argv.size()), argv.data(), lengths.data());
    if (length < 0) return {};
    std::string wire(target, static_cast<std::size_t>(length));
    std::free(target);
    return wire;
}

// What the client sends for format used as its own format, with values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template <typename... Values>
std::string client_wire(const char *format, Values... values) {
    char *target = nullptr;
    const int length = redisFormatCommand(&target, format, values...);
    if (length < 0) return {};
    std::string wire(target, static_cast<std::size_t>(length));
    std::free(target);
    return wire;
}
#pragma GCC diagnostic pop

}  // namespace testsupport
