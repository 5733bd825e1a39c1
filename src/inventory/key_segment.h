// SPDX-License-Identifier: Apache-2.0
// Picking one segment out of a Redfish inventory key.
//
// The PCIe and Storage sections find their resources by listing Name keys
// with a wildcard, which also matches across ":" and so returns the Name
// keys of deeper sub-resources. Splitting the key tells the resource's own
// identifier and whether the key really is the resource's own Name.
#pragma once

#include <hiredis/hiredis.h>

#include "store/reply.h"

namespace ipmi_redis::inventory {

// Copies segment number position of key into destination (a buffer of
// kIdentifierSize bytes). Segments are separated by runs of ':' and are
// never empty; only the first 25 count. Returns 0 when the next segment is
// exactly "Name", 1 otherwise (also when there is no next segment), and -1
// after printing "Buffer overflow error." when one of the counted segments
// has 512 characters or more. Keeps no state between calls.
int extract_key_segment(char *destination, const char *key, int position);

// The text of one element of a KEYS reply; empty for anything without text.
inline const char *key_text(const redisReply *key) {
    return store::is_value(key) ? key->str : "";
}

}  // namespace ipmi_redis::inventory
