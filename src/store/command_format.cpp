// SPDX-License-Identifier: Apache-2.0
// Fast layout of store commands in the wire protocol (see command_format.h).
#include "store/command_format.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace ipmi_redis::store::detail {

namespace {

// Enough for every command of the library (the longest, an event entry's
// XADD, has 32 words); larger ones take the slow road.
constexpr std::size_t kMaxPieces = 64;
constexpr std::size_t kMaxArgs = 48;
constexpr std::size_t kScratch = 256;  // formatted numbers
constexpr std::size_t kStackCommand = 1024;

struct Piece {
    const char *data;
    std::size_t size;
};

// A sign and a magnitude in decimal; its length, or 0 when it does not fit.
std::size_t unsigned_text(char *out, std::size_t room, bool negative,
                          unsigned long long magnitude) {
    // Most numbers of a pass (sensor numbers, states, small readings) are
    // below 100: those take no loop.
    if (!negative && magnitude < 100 && room >= 2) {
        if (magnitude < 10) {
            out[0] = static_cast<char>('0' + magnitude);
            return 1;
        }
        out[0] = static_cast<char>('0' + magnitude / 10);
        out[1] = static_cast<char>('0' + magnitude % 10);
        return 2;
    }
    char digits_reversed[24];
    std::size_t n = 0;
    do {
        digits_reversed[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) digits_reversed[n++] = '-';
    if (room < n) return 0;
    for (std::size_t i = 0; i < n; ++i) out[i] = digits_reversed[n - 1 - i];
    return n;
}

// The arguments of one command as pieces of the format, of the values and of
// the scratch text; nothing is copied until the protocol text is written.
class Layout {
  public:
    // Splits the format the way the client's formatter does. False when the
    // format holds a conversion left to the client, or the tables are full.
    // The values are taken through a pointer: a va_list handed on by value
    // may not be read further by its owner on every ABI (32-bit ARM).
    bool build(const char *format, va_list *args) {
        const char *c = format;
        while (*c != '\0') {
            if (*c != '%' || c[1] == '\0') {
                if (*c == ' ') {
                    if (touched_ && !end_argument()) return false;
                    ++c;
                    continue;
                }
                const char *start = c;
                while (*c != '\0' && *c != ' ' && !(*c == '%' && c[1] != '\0')) ++c;
                if (!add(start, static_cast<std::size_t>(c - start))) return false;
                touched_ = true;
                continue;
            }
            std::size_t consumed = 2;
            if (!convert(c, args, consumed)) return false;
            touched_ = true;
            c += consumed;
        }
        return !touched_ || end_argument();
    }

    // Length of the protocol text.
    std::size_t size() const {
        std::size_t total = 1 + decimal_digits(argument_count_) + 2;
        for (std::size_t a = 0; a < argument_count_; ++a) {
            total += 1 + decimal_digits(argument_size_[a]) + 2 + argument_size_[a] + 2;
        }
        return total;
    }

    // Writes the protocol text, size() bytes, into out.
    void write(char *out) const {
        out = protocol_header('*', argument_count_, out);
        std::size_t piece = 0;
        for (std::size_t a = 0; a < argument_count_; ++a) {
            out = protocol_header('$', argument_size_[a], out);
            for (; piece < argument_end_[a]; ++piece) {
                std::memcpy(out, pieces_[piece].data, pieces_[piece].size);
                out += pieces_[piece].size;
            }
            *out++ = '\r';
            *out++ = '\n';
        }
    }

  private:
    // The conversion at `at` (its '%'); `consumed` is its length in the
    // format when longer than two characters.
    bool convert(const char *at, va_list *args, std::size_t &consumed) {
        switch (at[1]) {
            case 's': {
                const char *value = va_arg(*args, const char *);
                return add(value, std::strlen(value));
            }
            case '%':
                return add(at, 1);
            case 'd':
            case 'i': {
                const long long value = va_arg(*args, int);
                return number(value < 0, value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                   : static_cast<unsigned long long>(value));
            }
            case 'u':
                return number(false, va_arg(*args, unsigned int));
            case 'l': {
                // %llu and %lld; any other length is left to the client.
                if (at[2] != 'l' || (at[3] != 'u' && at[3] != 'd')) return false;
                consumed = 4;
                if (at[3] == 'u') return number(false, va_arg(*args, unsigned long long));
                const long long value = va_arg(*args, long long);
                return number(value < 0, value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                   : static_cast<unsigned long long>(value));
            }
            case 'f':
                return fixed(6, va_arg(*args, double));
            case '.': {
                // %.Nf with one or two precision digits; any other
                // precision form is left to the client.
                const char *p = at + 2;
                int precision = 0;
                while (*p >= '0' && *p <= '9' && p - at < 4)
                    precision = precision * 10 + (*p++ - '0');
                if (p == at + 2 || *p != 'f') return false;
                consumed = static_cast<std::size_t>(p + 1 - at);
                return fixed(precision, va_arg(*args, double));
            }
            default:
                return false;
        }
    }

    bool fixed(int precision, double value) {
        char *text = scratch_ + scratch_used_;
        const std::size_t size = fixed_text(text, kScratch - scratch_used_, value, precision);
        if (size == 0) return false;
        scratch_used_ += size;
        return add(text, size);
    }

    bool number(bool negative, unsigned long long magnitude) {
        char *text = scratch_ + scratch_used_;
        const std::size_t size = unsigned_text(text, kScratch - scratch_used_, negative, magnitude);
        if (size == 0) return false;
        scratch_used_ += size;
        return add(text, size);
    }

    bool add(const char *data, std::size_t size) {
        if (size == 0) return true;
        if (piece_count_ == kMaxPieces) return false;
        pieces_[piece_count_++] = Piece{data, size};
        current_size_ += size;
        return true;
    }

    bool end_argument() {
        if (argument_count_ == kMaxArgs) return false;
        argument_end_[argument_count_] = piece_count_;
        argument_size_[argument_count_++] = current_size_;
        current_size_ = 0;
        touched_ = false;
        return true;
    }

    Piece pieces_[kMaxPieces];
    std::size_t piece_count_ = 0;
    std::size_t argument_end_[kMaxArgs];
    std::size_t argument_size_[kMaxArgs];
    std::size_t argument_count_ = 0;
    std::size_t current_size_ = 0;
    bool touched_ = false;
    char scratch_[kScratch];
    std::size_t scratch_used_ = 0;
};

// Lays out the command and hands the protocol text to sink(text, size);
// false when the format is left to the client.
template <typename Sink>
bool lay_out(const char *format, va_list args, Sink &&sink) {
    Layout layout;
    va_list copy;
    va_copy(copy, args);
    const bool laid_out = layout.build(format, &copy);
    va_end(copy);
    if (!laid_out) return false;
    const std::size_t size = layout.size();
    char on_stack[kStackCommand];
    std::unique_ptr<char[]> on_heap;
    char *text = on_stack;
    if (size > sizeof on_stack) {
        on_heap.reset(new (std::nothrow) char[size]);
        if (!on_heap) return false;
        text = on_heap.get();
    }
    layout.write(text);
    sink(text, size);
    return true;
}

}  // namespace

std::size_t decimal_text(char *out, std::size_t room, long long value) {
    return unsigned_text(out, room, value < 0,
                         value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                   : static_cast<unsigned long long>(value));
}

// A double as %.Nf writes it. The client formats these conversions with the
// C library's printf, which was a third of a pass with every reading
// changed; std::to_chars in fixed form with the precision gives the same
// text (the exact binary value rounded, ties to even; "nan", "-nan", "inf",
// "-inf") at a fraction of the cost.
std::size_t fixed_text(char *out, std::size_t room, double value, int precision) {
    const std::to_chars_result written =
        std::to_chars(out, out + room, value, std::chars_format::fixed, precision);
    return written.ec == std::errc() ? static_cast<std::size_t>(written.ptr - out) : 0;
}

int append_command(redisContext *context, const char *format, va_list args) {
    int result = REDIS_ERR;
    const bool laid_out = lay_out(format, args, [&](const char *text, std::size_t size) {
        result = redisAppendFormattedCommand(context, text, size);
    });
    return laid_out ? result : redisvAppendCommand(context, format, args);
}

std::size_t format_into(char *out, std::size_t room, const char *format, va_list args) {
    std::size_t written = 0;
    lay_out(format, args, [&](const char *text, std::size_t size) {
        if (size > room) return;
        std::memcpy(out, text, size);
        written = size;
    });
    return written;
}

bool format_command(std::string &out, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const bool laid_out =
        lay_out(format, args, [&](const char *text, std::size_t size) { out.assign(text, size); });
    bool ok = laid_out;
    if (!laid_out) {
        char *command = nullptr;
        const int size = redisvFormatCommand(&command, format, args);
        ok = size >= 0;
        if (ok) out.assign(command, static_cast<std::size_t>(size));
        if (command != nullptr) redisFreeCommand(command);
    }
    va_end(args);
    return ok;
}

}  // namespace ipmi_redis::store::detail
