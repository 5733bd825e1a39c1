// SPDX-License-Identifier: Apache-2.0
// Fuzz target: paths::resolve, which places every file and the store socket
// below $IPMI_REDIS_ROOT. The input is split into a root (up to the first
// NUL, as an environment value ends there) and a system path. Whatever the
// lengths, the result must stay inside its fixed buffer, be the root with
// its trailing slashes dropped followed by the path, and be empty and not
// ok exactly when that does not fit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host/paths.h"

namespace {

// The environment entry, in a buffer of the target's own: setenv would
// keep a copy of every distinct value for the life of the process (glibc
// never frees them, since getenv results may still be held), and millions
// of roots would run the fuzzer out of memory. putenv uses the buffer itself.
constexpr char kEntryName[] = "IPMI_REDIS_ROOT=";
constexpr std::size_t kRootRoom = 65536;  // far beyond what any path buffer holds
char g_entry[sizeof kEntryName + kRootRoom];

void set_root(const std::string &root) {
    if (root.empty()) {
        unsetenv("IPMI_REDIS_ROOT");
        return;
    }
    std::memcpy(g_entry, kEntryName, sizeof kEntryName - 1);
    std::memcpy(g_entry + sizeof kEntryName - 1, root.c_str(), root.size() + 1);
    putenv(g_entry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const std::size_t split = input.find('\0');
    const std::string root(input.substr(0, split));
    // The library's callers pass its path constants, never a view without
    // data: an input without NUL gives an empty path that still points into it.
    std::string_view system_path = input.substr(input.size());
    if (split != std::string_view::npos) system_path = input.substr(split + 1);

    if (root.size() >= kRootRoom) return 0;
    set_root(root);
    const ipmi_redis::paths::Path path = ipmi_redis::paths::resolve(system_path);

    std::string_view prefix(root);
    while (prefix.size() > 1 && prefix.back() == '/') prefix.remove_suffix(1);
    const std::size_t length = prefix.size() + system_path.size();
    const bool fits = length + 1 <= sizeof path.text;
    if (path.ok != fits) std::abort();
    if (!path.ok) {
        if (path.text[0] != '\0') std::abort();
        return 0;
    }
    if (path.text[length] != '\0') std::abort();
    if (std::memcmp(path.text, prefix.data(), prefix.size()) != 0) std::abort();
    if (std::memcmp(path.text + prefix.size(), system_path.data(), system_path.size()) != 0) {
        std::abort();
    }
    return 0;
}
