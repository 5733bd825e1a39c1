// SPDX-License-Identifier: Apache-2.0
// One place in a scenario document while it is read: the parsed JSON value
// and its JSON path, with the checked accessors the reader uses, so every
// fault is a ScenarioError naming where it is ("$.sensors[3].raw_reading:
// expected an integer 0..255").
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "input/json_document.h"
#include "input/scenario.h"

namespace simtool {

// One place in the document: the value and its JSON path.
class Node {
  public:
    // Only a reference to the value is kept, so the parsed document must outlive each Node made
    // from it; a temporary Json passed here would dangle.
    Node(const Json &value, std::string path) : value_(value), path_(std::move(path)) {}

    const std::string &path() const { return path_; }
    const Json &value() const { return value_; }

    [[noreturn]] void fail(const std::string &message) const {
        throw ScenarioError(path_ + ": " + message);
    }

    // An object whose members are all among allowed.
    void expect_object(std::initializer_list<const char *> allowed) const {
        // Checked first because the member loop below makes sense only for an object.
        if (!value_.is_object()) fail("expected an object");
        for (const auto &item : value_.items()) {
            const bool known = std::any_of(allowed.begin(), allowed.end(),
                                           [&](const char *name) { return item.key() == name; });
            // Failing on the child puts the unknown member's own name into the path, so a misspelt
            // key can be found directly.
            if (!known) child(item.key()).fail("unknown member");
        }
    }
    // True for a member whose value is null as well; such a member then fails in the typed
    // accessor, not as missing.
    bool has(const char *name) const { return value_.contains(name); }
    // A missing member does not throw here. It becomes a null Node with the right path, so that
    // the accessor called next reports the fault where the member belongs.
    Node child(const std::string &name) const {
        return Node(value_.contains(name) ? value_.at(name) : null_value(),
                    member_path(path_, name));
    }
    Node operator[](const char *name) const { return child(name); }

    // Element paths count from 0: the fourth element of "$.sensors" is "$.sensors[3]".
    std::vector<Node> elements() const {
        if (!value_.is_array()) fail("expected an array");
        std::vector<Node> nodes;
        for (std::size_t i = 0; i < value_.size(); ++i) {
            nodes.emplace_back(value_[i], path_ + "[" + std::to_string(i) + "]");
        }
        return nodes;
    }
    std::vector<std::pair<std::string, Node>> members() const {
        if (!value_.is_object()) fail("expected an object");
        std::vector<std::pair<std::string, Node>> nodes;
        // Taken as they come: a lookup per member would make a large hash slow.
        for (const auto &item : value_.items()) {
            nodes.emplace_back(item.key(), Node(item.value(), member_path(path_, item.key())));
        }
        return nodes;
    }

    int64_t integer(int64_t low, int64_t high) const {
        const std::string expected =
            "expected an integer " + std::to_string(low) + ".." + std::to_string(high);
        // A number with a fraction part, such as 90.0, is stored as floating point and refused
        // here.
        if (!value_.is_number_integer()) fail(expected);
        if (value_.is_number_unsigned()) {
            const uint64_t v = value_.get<uint64_t>();
            // The upper bound is compared as unsigned, before the cast. A value above the int64_t
            // maximum would turn negative when cast and could otherwise pass as small. For 0..255,
            // 256 stops at the first test.
            if (v > static_cast<uint64_t>(high) || static_cast<int64_t>(v) < low) fail(expected);
            return static_cast<int64_t>(v);
        }
        const int64_t v = value_.get<int64_t>();
        if (v < low || v > high) fail(expected);
        return v;
    }
    // The range comes from the type, so as<uint8_t>() accepts 0..255 and the cast cannot lose
    // anything. The limits of T have to fit int64_t, as they are passed through integer().
    template <typename T>
    T as() const {
        return static_cast<T>(
            integer(std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    }
    bool boolean() const {
        if (!value_.is_boolean()) fail("expected true or false");
        return value_.get<bool>();
    }
    // The limit counts bytes, not characters, so a UTF-8 letter may use up several. The default
    // limit is never exceeded.
    std::string text(std::size_t max_length = std::string::npos) const {
        if (!value_.is_string()) fail("expected a string");
        std::string s = value_.get<std::string>();
        if (s.size() > max_length)
            fail("expected a string of at most " + std::to_string(max_length) + " bytes");
        return s;
    }
    std::string word(std::initializer_list<const char *> words) const {
        std::string list;
        // The list is built before the value is looked at because both failures below quote it.
        for (const char *w : words) list += std::string(list.empty() ? "" : ", ") + "\"" + w + "\"";
        if (!value_.is_string()) fail("expected one of " + list);
        const std::string s = value_.get<std::string>();
        for (const char *w : words) {
            if (s == w) return s;
        }
        // No return is needed after this, since fail() is declared noreturn.
        fail("expected one of " + list);
    }

  private:
    // A Node for a missing member needs a value to refer to that outlives it, hence one static
    // null shared by them all.
    static const Json &null_value() {
        static const Json null;
        return null;
    }
    // Being a reference, this member lets a Node be copied but not assigned.
    const Json &value_;
    std::string path_;
};

}  // namespace simtool
