// SPDX-License-Identifier: Apache-2.0
// A JSON reader that keeps track of where it is (see json_document.h): the
// parser's events build the document while a stack of open containers
// gives the path of every value.
#include "input/json_document.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

namespace simtool {
namespace {

bool plain_name(const std::string &key) {
    if (key.empty() || std::isdigit(static_cast<unsigned char>(key[0]))) return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

class Builder {
  public:
    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Json::number_integer_t value) { return put(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
    bool number_float(Json::number_float_t value, const Json::string_t &) { return put(value); }
    bool string(Json::string_t &value) { return put(std::move(value)); }
    bool binary(Json::binary_t &value) { return put(Json::binary(value)); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t &name) {
        Frame &frame = open_.back();
        frame.key = name;
        frame.has_key = true;
        if (!frame.keys.insert(name).second) {
            throw JsonError(current_path() + ": member given twice in one object");
        }
        return true;
    }

    bool parse_error(std::size_t position, const std::string &last_token,
                     const nlohmann::detail::exception &error) {
        if (error.id == 406) {
            // position is just past the number.
            const std::size_t start = position - std::min(position, last_token.size());
            throw JsonError(current_path() + ": number " + last_token +
                            " is out of range (byte offset " + std::to_string(start) + ")");
        }
        // "[json.exception.parse_error.101] parse error at line 1, ...": the
        // part after the bracket is the reader's.
        std::string what = error.what();
        const std::size_t bracket = what.find("] ");
        if (bracket != std::string::npos) what.erase(0, bracket + 2);
        throw JsonError(current_path() + ": not valid JSON: " + what);
    }

    Json take() { return std::move(root_); }

  private:
    struct Frame {
        Json *value;
        std::string step;  // its place in the container around it: ".name", "[2]"
        std::string key;   // of the member being read, in an object
        bool has_key = false;
        std::set<std::string> keys;  // the object's members so far
    };

    // The step from the innermost open container to the value the reader
    // is at; empty before the first member of an object.
    std::string next_step() const {
        const Frame &frame = open_.back();
        if (frame.value->is_array()) return "[" + std::to_string(frame.value->size()) + "]";
        return frame.has_key ? member_path("", frame.key) : "";
    }

    // The path of the value the reader is at. Built only for a message:
    // kept whole for every open container, the paths of a deeply nested
    // document would take memory by the square of its depth.
    std::string current_path() const {
        std::string path = "$";
        for (const Frame &frame : open_) path += frame.step;
        return open_.empty() ? path : path + next_step();
    }

    template <typename Value>
    bool put(Value &&value) {
        place(Json(std::forward<Value>(value)));
        return true;
    }

    // Puts value where the reader is and gives its address, which stays
    // valid while it is the innermost open container.
    Json *place(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Frame &frame = open_.back();
        if (frame.value->is_array()) {
            frame.value->push_back(std::move(value));
            return &frame.value->back();
        }
        // Appended, not looked up: the key is new (see key()).
        auto &members =
            static_cast<Json::object_t::Container &>(frame.value->get_ref<Json::object_t &>());
        members.emplace_back(frame.key, std::move(value));
        return &members.back().second;
    }

    bool open(Json empty) {
        std::string step = open_.empty() ? "" : next_step();
        Json *value = place(std::move(empty));
        open_.push_back(Frame{value, std::move(step), {}, false, {}});
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    Json root_;
    std::vector<Frame> open_;
};

}  // namespace

std::string member_path(const std::string &path, const std::string &name) {
    return plain_name(name) ? path + "." + name : path + "[" + Json(name).dump() + "]";
}

Json parse_json_document(const std::string &text) {
    Builder builder;
    Json::sax_parse(text, &builder, Json::input_format_t::json, true, true);
    return builder.take();
}

}  // namespace simtool
