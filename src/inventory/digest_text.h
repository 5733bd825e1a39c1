// SPDX-License-Identifier: Apache-2.0
// The digest as text: two lower-case hexadecimal digits per byte, each byte
// taken as unsigned, so a byte with its high bit set never prints as a
// sign-extended longer text.
#pragma once

#include <cstddef>
#include <cstdio>

namespace ipmi_redis::inventory {

inline constexpr std::size_t kDigestBytes = 16;
inline constexpr std::size_t kDigestTextSize = 2 * kDigestBytes + 1;

inline void format_digest_text(const unsigned char *digest, char (&text)[kDigestTextSize]) {
    for (std::size_t i = 0; i < kDigestBytes; ++i) {
        std::snprintf(text + 2 * i, 3, "%02x", static_cast<unsigned>(digest[i]));
    }
    text[2 * kDigestBytes] = '\0';
}

}  // namespace ipmi_redis::inventory
