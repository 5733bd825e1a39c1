// SPDX-License-Identifier: Apache-2.0
// The MessageArgs array builder (see event_text.h).
#include "publisher/events/event_text.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "host/utf8.h"

namespace ipmi_redis::publisher::events {

namespace {
// Room kept for "]" and the final NUL.
constexpr std::size_t kTail = 2;

// The bytes a JSON string holds as they are: ASCII from the blank on, but
// the quote and the backslash.
struct PlainBytes {
    // Indexed by byte value. Bytes from 0x80 on stay false, so add_string() looks at them as
    // UTF-8.
    bool plain[256] = {};
    constexpr PlainBytes() {
        for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    }
};
constexpr PlainBytes kPlain;
}  // namespace

JsonArray::JsonArray(char *buffer, std::size_t size) noexcept : buffer_(buffer), size_(size) {
    // The shortest array, "[]" with its NUL, takes 3 bytes. In a smaller buffer no bracket is
    // written and put() refuses every piece.
    if (size_ >= 1 + kTail) {
        buffer_[used_++] = '[';
    }
    if (size_ > 0) buffer_[used_] = '\0';
}

bool JsonArray::put(const char *text, std::size_t length) noexcept {
    // Keeps kTail bytes free after each piece, which is why close() needs no check of its own.
    // With size 8 and 5 bytes used, a comma still fits (5 + 1 + 2), but the quote after it does
    // not.
    if (used_ + length + kTail > size_) return false;
    std::memcpy(buffer_ + used_, text, length);
    used_ += length;
    buffer_[used_] = '\0';
    return true;
}

bool JsonArray::begin_element() noexcept {
    return count_ == 0 || put(",", 1);
}

void JsonArray::add_string(const char *text) noexcept {
    // Taken before the comma, so undoing an element that does not fit removes its comma too.
    const std::size_t mark = used_;
    bool fits = begin_element() && put("\"", 1);
    const std::string_view value(text);
    for (std::size_t i = 0; fits && i < value.size(); ++i) {
        // A run of plain ASCII that needs no escape goes in one piece.
        std::size_t run = i;
        while (run < value.size() && kPlain.plain[static_cast<unsigned char>(value[run])]) ++run;
        if (run != i) {
            fits = put(value.data() + i, run - i);
            // The loop's ++i then lands on run, the first byte that is not plain.
            i = run - 1;
            continue;
        }
        // Unsigned, since a negative char would pass the control character test below.
        const unsigned char byte = static_cast<unsigned char>(value[i]);
        char escaped[8];
        if (byte == '"' || byte == '\\') {
            escaped[0] = '\\';
            escaped[1] = static_cast<char>(byte);
            fits = put(escaped, 2);
        } else if (byte < 0x20) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            fits = put(escaped, 6);
        } else if (const std::size_t length = ipmi_redis::text::utf8_sequence(value.substr(i));
                   length > 0) {
            // Copied in one put(), so a character is never split.
            fits = put(value.data() + i, length);
            i += length - 1;
        } else {
            char latin1[ipmi_redis::text::kJsonByteEscapeSize];
            ipmi_redis::text::json_byte_escape(byte, latin1);
            fits = put(latin1, sizeof latin1);
        }
    }
    fits = fits && put("\"", 1);
    if (!fits) {
        used_ = mark;
        if (size_ > 0) buffer_[used_] = '\0';
        return;
    }
    ++count_;
}

void JsonArray::close() noexcept {
    if (size_ < 1 + kTail) {
        if (size_ > 0) buffer_[0] = '\0';
        return;
    }
    // Call once, after the last add_string(): later elements would land behind the bracket.
    buffer_[used_++] = ']';
    buffer_[used_] = '\0';
}

}  // namespace ipmi_redis::publisher::events
