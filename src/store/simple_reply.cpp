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

// A short bulk string at `line`, "$<n>\r\n<n bytes>\r\n" with n a plain
// count up to kMaxLine: its whole length, else 0 with the outcome.
std::size_t short_string(const char *line, std::size_t available, Simple &outcome) {
    std::size_t size = 1;
    std::size_t length = 0;
    while (size < available && size <= 3 && line[size] >= '0' && line[size] <= '9') {
        length = length * 10 + static_cast<std::size_t>(line[size] - '0');
        ++size;
    }
    if (size == available) {
        outcome = Simple::kMore;
        return 0;
    }
    // No digits, a leading zero of a longer count, a long one or anything
    // else there: the client decides.
    if (size == 1 || size > 3 || (line[1] == '0' && size > 2) || length > kMaxLine ||
        line[size] != '\r')
        return 0;
    const std::size_t whole = size + 2 + length + 2;
    if (available < whole) {
        outcome = Simple::kMore;
        return 0;
    }
    if (line[size + 1] != '\n' || line[whole - 2] != '\r' || line[whole - 1] != '\n') return 0;
    outcome = Simple::kTaken;
    return whole;
}

// The reply at `line` (`available` bytes): its length with the "\r\n" when
// it is a simple one, else 0 with the outcome in `outcome`.
std::size_t simple_line(const char *line, std::size_t available, Simple &outcome) {
    if (available == 0) {
        outcome = Simple::kMore;
        return 0;
    }
    outcome = Simple::kToClient;
    if (line[0] != '+' && line[0] != ':') return 0;
    const std::size_t scanned = available < kMaxLine ? available : kMaxLine;
    std::size_t size = 1;
    // A '\n' inside the line is the client's to judge.
    while (size < scanned && line[size] != '\r' && line[size] != '\n') ++size;
    if (size == scanned) {
        if (scanned == available) outcome = Simple::kMore;
        return 0;
    }
    if (line[size] != '\r') return 0;
    if (size + 1 == available) {
        outcome = Simple::kMore;  // the '\n' is still to come
        return 0;
    }
    // A '\r' not followed by '\n', or an integer that is not plainly one:
    // the client decides what that is.
    if (line[size + 1] != '\n') return 0;
    if (line[0] == ':' && !plain_integer(line + 1, size - 1)) return 0;
    outcome = Simple::kTaken;
    return size + 2;
}

}  // namespace

Simple take_simple_run(redisReader *reader, std::size_t most, std::size_t &taken) {
    taken = 0;
    // A reply the reader has begun, or an error it holds, stays with it.
    if (reader == nullptr || reader->err != 0 || reader->ridx != -1 || reader->buf == nullptr) {
        return Simple::kToClient;
    }
    Simple outcome = Simple::kTaken;
    std::size_t used = 0;
    const char *start = reader->buf + reader->pos;
    const std::size_t available = reader->len - reader->pos;
    while (taken < most) {
        const std::size_t size = simple_line(start + used, available - used, outcome);
        if (size == 0) break;
        used += size;
        ++taken;
    }
    if (used > 0) consumed(reader, used);
    return outcome;
}

Simple take_simple(redisReader *reader) {
    std::size_t taken = 0;
    return take_simple_run(reader, 1, taken);
}

Simple take_plain(redisReader *reader) {
    if (reader == nullptr || reader->err != 0 || reader->ridx != -1 || reader->buf == nullptr) {
        return Simple::kToClient;
    }
    const char *line = reader->buf + reader->pos;
    const std::size_t available = reader->len - reader->pos;
    // Not a string: what take_simple() takes (simple_line stays inlined in
    // the one run that every pass's replies go through).
    if (available == 0 || line[0] != '$') return take_simple(reader);
    Simple outcome = Simple::kToClient;
    const std::size_t size = short_string(line, available, outcome);
    if (size > 0) consumed(reader, size);
    return outcome;
}

}  // namespace ipmi_redis::store::detail
