// SPDX-License-Identifier: Apache-2.0
// Fuzz target: inventory::extract_key_segment, which picks the resource
// identifier out of every key a KEYS wildcard returns. The first input byte
// gives the segment number (0 to 31), the rest up to a NUL is the key. The
// result must be what a plain split gives: segments separated by runs of
// ':', only the first 25 counted; -1 and "Buffer overflow error." when one
// of those has 512 characters or more; otherwise the wanted segment (empty
// when there is none) in the destination and 0 exactly when the next counted
// segment is "Name". The key is left as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "inventory/inventory_tables.h"
#include "inventory/key_segment.h"

namespace {

constexpr std::size_t kCountedSegments = 25;

std::vector<std::string> counted_segments(const std::string &key) {
    std::vector<std::string> segments;
    std::size_t i = 0;
    while (i < key.size() && segments.size() < kCountedSegments) {
        if (key[i] == ':') {
            ++i;
            continue;
        }
        const std::size_t end = std::min(key.find(':', i), key.size());
        segments.push_back(key.substr(i, end - i));
        i = end;
    }
    return segments;
}

// What the call prints to standard output, captured in memory.
class CapturedStdout {
  public:
    CapturedStdout() : saved_(stdout) { stdout = open_memstream(&text_, &size_); }
    ~CapturedStdout() { std::free(text_); }
    std::string finish() {
        std::fclose(stdout);
        stdout = saved_;
        return std::string(text_, size_);
    }

  private:
    std::FILE *saved_;
    char *text_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const int position = data[0] % 32;
    const std::string input(reinterpret_cast<const char *>(data + 1), size - 1);
    const std::string key = input.substr(0, input.find('\0'));

    // Exactly sized heap copies, so that AddressSanitizer sees any access
    // past the key's terminator or the destination's 512 bytes.
    char *key_copy = static_cast<char *>(std::malloc(key.size() + 1));
    std::memcpy(key_copy, key.c_str(), key.size() + 1);
    char *destination = static_cast<char *>(std::malloc(ipmi_redis::inventory::kIdentifierSize));
    std::memset(destination, 0x5a, ipmi_redis::inventory::kIdentifierSize);

    CapturedStdout out;
    const int result = ipmi_redis::inventory::extract_key_segment(destination, key_copy, position);
    const std::string printed = out.finish();

    if (std::memcmp(key_copy, key.c_str(), key.size() + 1) != 0) std::abort();
    const std::vector<std::string> segments = counted_segments(key);
    bool too_long = false;
    for (const std::string &segment : segments) {
        too_long = too_long || segment.size() >= ipmi_redis::inventory::kIdentifierSize;
    }
    if (too_long) {
        if (result != -1 || printed != "Buffer overflow error.") std::abort();
    } else {
        if (!printed.empty()) std::abort();
        const std::size_t wanted = static_cast<std::size_t>(position);
        const std::string expected = wanted < segments.size() ? segments[wanted] : "";
        if (strnlen(destination, ipmi_redis::inventory::kIdentifierSize) != expected.size() ||
            expected != destination) {
            std::abort();
        }
        const bool name_follows = wanted + 1 < segments.size() && segments[wanted + 1] == "Name";
        if (result != (name_follows ? 0 : 1)) std::abort();
    }
    std::free(destination);
    std::free(key_copy);
    return 0;
}
