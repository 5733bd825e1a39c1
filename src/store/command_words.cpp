// SPDX-License-Identifier: Apache-2.0
// Splitting caller text into command words (see command_words.h).
#include "store/command_words.h"

#include "store/command.h"

namespace ipmi_redis::store {

namespace {

// Collects words the way the client does: a word exists once any character
// or conversion has touched it, so an empty %s value still makes a word.
class WordBuilder {
  public:
    void blank() {
        if (!touched_) return;
        words_.push_back(std::move(current_));
        current_.clear();
        touched_ = false;
    }
    void append(std::string_view text) {
        current_.append(text);
        touched_ = true;
    }
    Words finish() {
        blank();
        return std::move(words_);
    }

  private:
    Words words_;
    std::string current_;
    bool touched_ = false;
};

constexpr char kBlank = ' ';

}  // namespace

Words split_words(std::string_view text) {
    WordBuilder builder;
    for (const char ch : text) {
        if (ch == kBlank) {
            builder.blank();
        } else {
            builder.append(std::string_view(&ch, 1));
        }
    }
    return builder.finish();
}

std::optional<Words> split_format(std::string_view format, Conversion conversion,
                                  std::string_view value) {
    WordBuilder builder;
    int conversions = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char ch = format[i];
        if (ch == kBlank) {
            builder.blank();
        } else if (ch != '%') {
            builder.append(std::string_view(&ch, 1));
        } else if (i + 1 == format.size()) {
            return std::nullopt;  // a lone '%' at the end
        } else if (format[++i] == '%') {
            builder.append("%");
        } else if (format[i] == static_cast<char>(conversion)) {
            ++conversions;
            builder.append(value);
        } else {
            return std::nullopt;  // another conversion, or a flag or width
        }
    }
    if (conversions != 1) return std::nullopt;
    return builder.finish();
}

Reply query_words(redisContext *context, const Words &words) {
    if (words.empty()) return Reply();
    std::vector<const char *> argv;
    std::vector<size_t> lengths;
    argv.reserve(words.size());
    lengths.reserve(words.size());
    for (const std::string &word : words) {
        argv.push_back(word.data());
        lengths.push_back(word.size());
    }
    return query_argv(context, static_cast<int>(argv.size()), argv.data(), lengths.data());
}

}  // namespace ipmi_redis::store
