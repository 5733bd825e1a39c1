// SPDX-License-Identifier: Apache-2.0
// replaceSpacesWithUnderscores: makes a name usable as one word of a key by
// turning each blank into an underscore, in place. Only the blank (32)
// changes; tabs and every other character stay as they are.
#include "host/boundary.h"
#include "ipmi_redis.h"

extern "C" void *replaceSpacesWithUnderscores(char *text) {
    ipmi_redis::guarded_void([&] {
        if (text == nullptr) return;
        for (char *ch = text; *ch != '\0'; ++ch) {
            if (*ch == ' ') *ch = '_';
        }
    });
    // The result carries no information.
    return nullptr;
}
