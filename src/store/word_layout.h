// SPDX-License-Identifier: Apache-2.0
// A command whose format is plain words and whole-word "%s" conversions,
// such as "XADD %s MAXLEN ~ %s %s Time %s ...", laid out at compile time.
//
// The words that never change are in the wire protocol already, in pieces
// between the places of the values, so a command sent many times a pass
// (an event stream entry) appends those pieces and its values instead of
// reading its format again, word by word, for every command. The bytes are
// those send() lays out from the same format and values: each value one
// argument, whole, also when it is empty or holds blanks (tested against the
// client's formatter).
//
//   constexpr store::WordLayout kAdd("XADD %s * Name %s");
//   static_assert(kAdd.usable() && kAdd.values() == 2);
#pragma once

#include <cstddef>
#include <string_view>

namespace ipmi_redis::store {

class WordLayout {
  public:
    static constexpr std::size_t kRoom = 512;
    static constexpr std::size_t kMaxValues = 32;

    constexpr explicit WordLayout(std::string_view format) {
        std::size_t words = 0;
        for (std::size_t at = 0; next_word(format, at).size() > 0;) ++words;
        put('*');
        put_number(words);
        put_line_end();
        for (std::size_t at = 0;;) {
            const std::string_view word = next_word(format, at);
            if (word.empty()) break;
            if (word == "%s") {
                if (values_ == kMaxValues) {
                    fail();
                    return;
                }
                ends_[values_++] = size_;
                continue;
            }
            for (char c : word) {
                if (c == '%') {
                    fail();  // another conversion: not this shape
                    return;
                }
            }
            put('$');
            put_number(word.size());
            put_line_end();
            for (char c : word) put(c);
            put_line_end();
        }
        ends_[values_] = size_;
        usable_ = usable_ && words > 0;
    }

    // False when the format holds another conversion, a conversion inside a
    // word, or does not fit the fixed tables.
    constexpr bool usable() const { return usable_; }
    constexpr std::size_t values() const { return values_; }

    // The protocol text before value i; piece(values()) is what follows the
    // last value.
    constexpr std::string_view piece(std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return {text_ + begin, ends_[i] - begin};
    }

    // The fixed pieces' length, for sizing a command.
    constexpr std::size_t fixed_size() const { return size_; }

  private:
    static constexpr std::string_view next_word(std::string_view format, std::size_t &at) {
        while (at < format.size() && format[at] == ' ') ++at;
        const std::size_t start = at;
        while (at < format.size() && format[at] != ' ') ++at;
        return format.substr(start, at - start);
    }

    constexpr void put(char c) {
        if (size_ == kRoom) {
            usable_ = false;
            return;
        }
        text_[size_++] = c;
    }
    constexpr void put_number(std::size_t n) {
        char digits[20] = {};
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n > 0);
        while (count > 0) put(digits[--count]);
    }
    constexpr void put_line_end() {
        put('\r');
        put('\n');
    }
    constexpr void fail() {
        usable_ = false;
        values_ = 0;
        size_ = 0;
        ends_[0] = 0;
    }

    char text_[kRoom] = {};
    std::size_t size_ = 0;
    std::size_t ends_[kMaxValues + 1] = {};
    std::size_t values_ = 0;
    bool usable_ = true;
};

}  // namespace ipmi_redis::store
