// SPDX-License-Identifier: Apache-2.0
// Status and integer replies read in place (see simple_reply.h).
#include "store/simple_reply.h"

#include <cstddef>
#include <cstring>

namespace ipmi_redis::store::detail {

namespace {

// Longer lines go to the client's reader (a status of the store is a word
// or two, an integer at most 20 characters).
constexpr std::size_t kMaxLine = 64;

// An integer reply that no client version refuses or reads differently:
// "0", or an optional '-' and 1 to 18 digits without a leading zero (well
// inside a long long).
bool plain_integer(const char *text, std::size_t size) {
    if (size == 1 && text[0] == '0') return true;
    std::size_t i = size > 0 && text[0] == '-' ? 1 : 0;
    if (size == i || size - i > 18 || text[i] == '0') return false;
    for (; i < size; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// Drops what was consumed from the front of the reader's buffer, as its own
// reading does, so the buffer does not grow over a pass.
void consumed(redisReader *reader, std::size_t size) {
    reader->pos += size;
    if (reader->pos == reader->len) {
        sdssetlen(reader->buf, 0);
        reader->buf[0] = '\0';
        reader->pos = 0;
        reader->len = 0;
    } else if (reader->pos >= 1024) {
        const std::size_t left = reader->len - reader->pos;
        std::memmove(reader->buf, reader->buf + reader->pos, left);
        sdssetlen(reader->buf, left);
        reader->buf[left] = '\0';
        reader->pos = 0;
        reader->len = left;
    }
}

}  // namespace

Simple take_simple(redisReader *reader) {
    // A reply the reader has begun, or an error it holds, stays with it.
    if (reader == nullptr || reader->err != 0 || reader->ridx != -1 || reader->buf == nullptr) {
        return Simple::kToClient;
    }
    const std::size_t available = reader->len - reader->pos;
    if (available == 0) return Simple::kMore;
    const char *line = reader->buf + reader->pos;
    if (line[0] != '+' && line[0] != ':') return Simple::kToClient;
    const std::size_t scanned = available < kMaxLine ? available : kMaxLine;
    const auto *end = static_cast<const char *>(std::memchr(line, '\r', scanned));
    if (end == nullptr) return scanned == available ? Simple::kMore : Simple::kToClient;
    const auto size = static_cast<std::size_t>(end - line);
    if (size + 1 == available) return Simple::kMore;  // the '\n' is still to come
    // A '\r' not followed by '\n', a '\n' inside the line, or an integer that
    // is not plainly one: the client decides what that is.
    if (end[1] != '\n' || std::memchr(line, '\n', size) != nullptr) return Simple::kToClient;
    if (line[0] == ':' && !plain_integer(line + 1, size - 1)) return Simple::kToClient;
    consumed(reader, size + 2);
    return Simple::kTaken;
}

}  // namespace ipmi_redis::store::detail
