// SPDX-License-Identifier: Apache-2.0
// readChecksum: the first word of the store's checksum file.
//
// The file is written outside the library after each save; the background
// save compares its first word before and after. Each word is read at most
// 99 characters wide. The rest of a longer first word is consumed as (part
// of) the second word, which is dropped, so it never passes for a checksum;
// only the first 99 characters take part in the comparison.
#include <cstdio>

#include "host/boundary.h"
#include "host/paths.h"
#include "ipmi_redis.h"

extern "C" int readChecksum(char *buffer) {
    using namespace ipmi_redis;
    return guarded(0, [buffer] {
        const paths::Path path = paths::resolve(paths::kChecksum);
        std::FILE *file = std::fopen(path.c_str(), "re");
        if (file == nullptr) return 0;
        char second_word[100];
        const int words = std::fscanf(file, "%99s %99s", buffer, second_word);
        std::fclose(file);
        return words >= 1 ? 1 : 0;
    });
}
