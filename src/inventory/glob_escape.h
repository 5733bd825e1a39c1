// SPDX-License-Identifier: Apache-2.0
// Identifiers put into a KEYS pattern must match only themselves: the
// pattern characters of the store ('*', '?', '[', ']' and '\') are escaped
// with '\'. An identifier of 511 characters needs at most 1022 plus the NUL.
#pragma once

#include <cstddef>

#include "inventory/inventory_tables.h"

namespace ipmi_redis::inventory {

inline constexpr std::size_t kEscapedIdentifierSize = 2 * kIdentifierSize;

inline void escape_glob(const char *identifier, char (&pattern)[kEscapedIdentifierSize]) {
    std::size_t out = 0;
    for (const char *in = identifier; *in != '\0' && out + 2 < sizeof pattern; ++in) {
        switch (*in) {
            case '*':
            case '?':
            case '[':
            case ']':
            case '\\':
                pattern[out++] = '\\';
                break;
            default:
                break;
        }
        pattern[out++] = *in;
    }
    pattern[out] = '\0';
}

}  // namespace ipmi_redis::inventory
