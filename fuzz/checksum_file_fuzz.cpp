// SPDX-License-Identifier: Apache-2.0
// Fuzz target: readChecksum, which reads the first word of the store's
// checksum file before and after a background save. The input is written
// as <root>/conf/RedisdbChecksum below a private IPMI_REDIS_ROOT. The
// caller's 100-byte buffer must get, NUL-terminated, the first 99 bytes of
// the file's first whitespace-separated word (a NUL byte in the file is part
// of a word, as for fscanf), and the result must be 1; a file without a word,
// or larger than the 4096 bytes a checksum file may hold, must give 0 and
// leave the buffer as it was. Nothing may be written beyond
// the buffer's 100 bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ipmi_redis.h"
#include "redis_server.h"

namespace {

constexpr std::size_t kBufferSize = 100;

testsupport::TestRoot *g_root = nullptr;
std::string *g_file = nullptr;

void tear_down() {
    delete g_file;
    delete g_root;
}

bool c_space(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    g_root = new testsupport::TestRoot;  // also points IPMI_REDIS_ROOT at it
    g_file = new std::string(g_root->file("/conf/RedisdbChecksum"));
    std::atexit(tear_down);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    std::FILE *file = std::fopen(g_file->c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);

    const std::string content(reinterpret_cast<const char *>(data), size);
    std::size_t start = 0;
    while (start < content.size() && c_space(content[start])) ++start;
    std::size_t end = start;
    while (end < content.size() && !c_space(content[end])) ++end;
    const std::string word = content.substr(start, std::min<std::size_t>(end - start, 99));

    // Exactly 100 bytes on the heap: AddressSanitizer sees a write past them.
    char *buffer = static_cast<char *>(std::malloc(kBufferSize));
    std::memset(buffer, 0x5a, kBufferSize);
    const int result = readChecksum(buffer);

    constexpr std::size_t kMaxFileBytes = 4096;
    if (word.empty() || size > kMaxFileBytes) {
        if (result != 0) std::abort();
        for (std::size_t i = 0; i < kBufferSize; ++i) {
            if (buffer[i] != 0x5a) std::abort();
        }
    } else {
        if (result != 1) std::abort();
        if (std::memcmp(buffer, word.data(), word.size()) != 0 || buffer[word.size()] != '\0') {
            std::abort();
        }
    }
    std::free(buffer);
    return 0;
}
