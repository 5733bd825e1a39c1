// SPDX-License-Identifier: Apache-2.0
// SET commands under one base key (see set_under.h).
#include "store/set_under.h"

#include <cstring>
#include <memory>
#include <new>

#include "store/command.h"
#include "store/command_format.h"

namespace ipmi_redis::store {

namespace {

// The head of every such command: three words, the first "SET".
constexpr std::string_view kHead = "*3\r\n$3\r\nSET\r\n";
// Commands up to this size are laid out on the stack, longer ones on the heap.
constexpr std::size_t kStackCommand = 512;
// Room for any double in fixed form: 309 digits, a sign, a point and up to
// 99 decimals.
constexpr std::size_t kFixedRoom = 512;

char *put(char *out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

}  // namespace

SetUnder::SetUnder(std::string_view base) noexcept {
    usable_ = base.size() < sizeof base_;
    base_size_ = usable_ ? base.size() : 0;
    std::memcpy(base_, base.data(), base_size_);
}

bool SetUnder::send_text(redisContext *context, std::string_view field,
                         std::string_view value) const {
    if (!usable_) return detail::send_laid_out(context, {});
    const std::size_t key_size = base_size_ + 1 + field.size();
    const std::size_t size = kHead.size() + 2 * (1 + 20 + 2) + key_size + 2 + value.size() + 2;
    char on_stack[kStackCommand];
    std::unique_ptr<char[]> on_heap;
    char *text = on_stack;
    if (size > sizeof on_stack) {
        on_heap.reset(new (std::nothrow) char[size]);
        // No memory: not sent, as a command that could not be laid out.
        if (!on_heap) return detail::send_laid_out(context, {});
        text = on_heap.get();
    }
    char *out = put(text, kHead);
    out = detail::protocol_header('$', key_size, out);
    out = put(out, std::string_view(base_, base_size_));
    *out++ = ':';
    out = put(out, field);
    *out++ = '\r';
    *out++ = '\n';
    out = detail::protocol_header('$', value.size(), out);
    out = put(out, value);
    *out++ = '\r';
    *out++ = '\n';
    return detail::send_laid_out(context,
                                 std::string_view(text, static_cast<std::size_t>(out - text)));
}

bool SetUnder::send(redisContext *context, std::string_view field, std::string_view value) const {
    return send_text(context, field, value);
}

bool SetUnder::send(redisContext *context, std::string_view field, int value) const {
    char digits[24];
    const std::size_t n = detail::decimal_text(digits, sizeof digits, value);
    return send_text(context, field, std::string_view(digits, n));
}

bool SetUnder::send(redisContext *context, std::string_view field, double value,
                    int precision) const {
    char digits[kFixedRoom];
    const std::size_t n = detail::fixed_text(digits, sizeof digits, value, precision);
    if (n == 0) return detail::send_laid_out(context, {});  // a precision beyond 99
    return send_text(context, field, std::string_view(digits, n));
}

}  // namespace ipmi_redis::store
