// SPDX-License-Identifier: Apache-2.0
// The scan of a reply's declarations (see reply_scan.h).
#include "store/reply_scan.h"

#include <cstdio>
#include <cstring>

namespace ipmi_redis::store::detail {

namespace {

// A length line holds a kind byte, a sign and at most 18 digits; one that
// runs on without its line end is no length.
constexpr std::size_t kMaxLengthLine = 24;
constexpr std::size_t kMaxDigits = 18;

enum class Shape { kLine, kString, kArray, kMap, kUnknown };

// The kinds of both client versions: the older one knows + - : $ *, the
// newer one the rest too and refuses what is not here; so does the older
// one with the newer kinds.
Shape shape_of(char kind) {
    switch (kind) {
        case '+':
        case '-':
        case ':':
        case ',':
        case '_':
        case '#':
        case '(':
            return Shape::kLine;
        case '$':
        case '=':
            return Shape::kString;
        case '*':
        case '~':
        case '>':
            return Shape::kArray;
        case '%':
            return Shape::kMap;
        default:
            return Shape::kUnknown;
    }
}

// A length as the newer client reads it: an optional '-' and digits only.
bool parse_length(const char *text, const char *end, long long &value) {
    const bool negative = text < end && *text == '-';
    if (negative) ++text;
    if (text == end || static_cast<std::size_t>(end - text) > kMaxDigits) return false;
    long long parsed = 0;
    for (; text < end; ++text) {
        if (*text < '0' || *text > '9') return false;
        parsed = parsed * 10 + (*text - '0');
    }
    value = negative ? -parsed : parsed;
    return true;
}

// The first "\r\n" in [from, size), as the client looks for line ends; size
// when there is none yet.
std::size_t line_end(const char *data, std::size_t from, std::size_t size) {
    while (from + 1 < size) {
        const void *hit = std::memchr(data + from, '\r', size - 1 - from);
        if (hit == nullptr) break;
        from = static_cast<std::size_t>(static_cast<const char *>(hit) - data);
        if (data[from + 1] == '\n') return from;
        ++from;
    }
    return size;
}

}  // namespace

ReplyScan::Verdict ReplyScan::refuse(const char *what, long long declared, long long limit) {
    if (limit > 0) {
        std::snprintf(refusal_, sizeof refusal_, "Protocol error, %s %lld, at most %lld", what,
                      declared, limit);
    } else {
        std::snprintf(refusal_, sizeof refusal_, "Protocol error, %s", what);
    }
    return Verdict::kRefused;
}

bool ReplyScan::item_done() {
    while (depth_ > 0) {
        if (--left_[depth_ - 1] > 0) return false;
        --depth_;
    }
    return true;
}

ReplyScan::Verdict ReplyScan::scan(const char *data, std::size_t size) {
    if (refusal_[0] != '\0') return Verdict::kRefused;
    if (done_) return Verdict::kComplete;
    for (;;) {
        if (bulk_end_ != 0) {
            if (size < bulk_end_) return Verdict::kIncomplete;
            at_ = bulk_end_;
            bulk_end_ = 0;
            if (item_done()) break;
            continue;
        }
        if (at_ >= size) return Verdict::kIncomplete;
        const Shape shape = shape_of(data[at_]);
        if (shape == Shape::kUnknown) break;  // the client refuses it
        const std::size_t end = line_end(data, at_ + searched_, size);
        if (end == size) {
            // The last byte may be the '\r' of the line end.
            searched_ = size - at_ - 1;
            if (shape != Shape::kLine && size - at_ > kMaxLengthLine)
                return refuse("length line without its end", 0, 0);
            if (size > static_cast<std::size_t>(kMaxReplyBytes))
                return refuse("reply length", static_cast<long long>(size), kMaxReplyBytes);
            return Verdict::kIncomplete;
        }
        const std::size_t next = end + 2;
        if (next > static_cast<std::size_t>(kMaxReplyBytes))
            return refuse("reply length", static_cast<long long>(next), kMaxReplyBytes);
        long long length = -1;
        if (shape != Shape::kLine && !parse_length(data + at_ + 1, data + end, length))
            return refuse("length that is not a number", 0, 0);
        if (length < -1) return refuse("negative length", 0, 0);
        at_ = next;
        searched_ = 0;
        if (shape == Shape::kLine || length == -1) {
            if (item_done()) break;
            continue;
        }
        if (shape == Shape::kString) {
            const long long ends = static_cast<long long>(next) + length + 2;
            if (ends > kMaxReplyBytes)
                return refuse("declared string length", length, kMaxReplyBytes);
            bulk_end_ = static_cast<std::size_t>(ends);
            continue;
        }
        if (depth_ >= kMaxReplyNesting)
            return refuse("array nesting depth", depth_ + 1LL, kMaxReplyNesting);
        if (length > kMaxReplyElements)
            return refuse("declared array length", length, kMaxReplyElements);
        const long long count = shape == Shape::kMap ? 2 * length : length;
        elements_ += count;
        if (elements_ > kMaxReplyElements)
            return refuse("declared elements in all", elements_, kMaxReplyElements);
        if (count == 0) {
            if (item_done()) break;
            continue;
        }
        left_[depth_++] = count;
    }
    done_ = true;
    return Verdict::kComplete;
}

}  // namespace ipmi_redis::store::detail
