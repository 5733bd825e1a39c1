// SPDX-License-Identifier: Apache-2.0
// Splitting inventory keys at ':' without touching the key and without any
// state outside the call, so writers on different host threads can split
// keys at the same time.
#include "inventory/key_segment.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "inventory/inventory_tables.h"

namespace ipmi_redis::inventory {

namespace {

constexpr int kMaxSegments = 25;

}  // namespace

int extract_key_segment(char *destination, const char *key, int position) {
    std::string_view rest = key != nullptr ? std::string_view(key) : std::string_view();
    std::string_view wanted;
    std::string_view following;
    bool have_following = false;
    for (int number = 0; number < kMaxSegments; ++number) {
        const std::size_t start = rest.find_first_not_of(':');
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const std::string_view segment = rest.substr(0, rest.find(':'));
        rest.remove_prefix(segment.size());
        if (segment.size() >= kIdentifierSize) {
            std::printf("Buffer overflow error.");
            return -1;
        }
        if (number == position) wanted = segment;
        if (number == position + 1) {
            following = segment;
            have_following = true;
        }
    }
    if (!wanted.empty()) std::memcpy(destination, wanted.data(), wanted.size());
    destination[wanted.size()] = '\0';
    return have_following && following == "Name" ? 0 : 1;
}

}  // namespace ipmi_redis::inventory
