// SPDX-License-Identifier: Apache-2.0
// Every key of the store (see store_dump.h).
#include "views/store_dump.h"

#include <algorithm>

#include "views/redfish_view.h"
#include "views/text_escape.h"

namespace simtool {
namespace {

// Copies by length, so a value with NUL bytes inside stays whole. Any other reply type, such as
// nil or an integer, gives an empty string.
std::string text_of(const redisReply *r) {
    return r != nullptr && (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS)
               ? std::string(r->str, r->len)
               : std::string();
}

// The elements of an array reply, one item each, or two per item.
std::vector<std::pair<std::string, std::string>> items_of(const redisReply &r, bool pairs) {
    std::vector<std::pair<std::string, std::string>> items;
    if (r.type != REDIS_REPLY_ARRAY) return items;
    for (std::size_t i = 0; i < r.elements; i += pairs ? 2 : 1) {
        // The bound check covers an array of odd length: its last element gets an empty second
        // text instead of a read past the end.
        const std::string second =
            pairs && i + 1 < r.elements ? text_of(r.element[i + 1]) : std::string();
        items.emplace_back(text_of(r.element[i]), second);
    }
    return items;
}

}  // namespace

// Each key is read with its own commands after the listing, so the result is no snapshot. A key
// that expires before TYPE is reported as "none" and keeps no items.
std::vector<StoredKey> read_all_keys(StoreClient &store) {
    std::vector<StoredKey> keys;
    for (const std::string &key : store.keys("*")) {
        StoredKey k;
        k.key = key;
        // The temporary reply lives until the end of this statement, and text_of has copied the
        // text by then.
        k.type = text_of(store.command({"TYPE", key}).get());
        if (k.type == "string") {
            // Adds an item even when the key has vanished since TYPE, because both formatters read
            // items.at(0) of a string, which throws on an empty list.
            k.items.emplace_back(store.get(key).value_or(""), "");
        } else if (k.type == "hash") {
            k.items = items_of(*store.command({"HGETALL", key}), true);
            // Redis promises no field order for a hash, so sorting makes two dumps of the same
            // data comparable.
            std::sort(k.items.begin(), k.items.end());
        } else if (k.type == "set") {
            k.items = items_of(*store.command({"SMEMBERS", key}), false);
            std::sort(k.items.begin(), k.items.end());
        } else if (k.type == "zset") {
            // Left unsorted, as the range already comes in score order and a sort would reorder it
            // by member.
            k.items = items_of(*store.command({"ZRANGE", key, "0", "-1", "WITHSCORES"}), true);
        } else if (k.type == "list") {
            k.items = items_of(*store.command({"LRANGE", key, "0", "-1"}), false);
        }
        keys.push_back(std::move(k));
    }
    return keys;
}

// One line per key: a string shows its bare value, other types are wrapped in their type name, as
// in "hash(a=1, b=2)". A type read_all_keys does not fetch shows empty parentheses.
std::string format_keys_text(const std::vector<StoredKey> &keys) {
    std::string out = "All keys (" + std::to_string(keys.size()) + ")\n";
    for (const StoredKey &k : keys) {
        std::string value;
        if (k.type == "string") {
            value = printable(k.items.at(0).first);
        } else {
            for (const auto &[first, second] : k.items) {
                value += value.empty() ? "" : ", ";
                value += printable(first);
                if (k.type == "hash" || k.type == "zset") value += "=" + printable(second);
            }
            value = k.type + "(" + value + ")";
        }
        out += "  " + printable(k.key) + "  " + value + "\n";
    }
    return out;
}

nlohmann::ordered_json keys_json(const std::vector<StoredKey> &keys) {
    using json = nlohmann::ordered_json;
    // Made an object at once so that an empty store gives {} and not null. An ordered_json object
    // keeps insertion order, so keys and hash fields stay in the order of the input.
    json doc = json::object();
    for (const StoredKey &k : keys) {
        json value;
        if (k.type == "string") {
            value = escape_invalid_utf8(k.items.at(0).first);
        } else if (k.type == "hash") {
            value = json::object();
            for (const auto &[field, text] : k.items)
                value[escape_invalid_utf8(field)] = escape_invalid_utf8(text);
        } else if (k.type == "zset") {
            value = json::array();
            for (const auto &[member, score] : k.items) {
                const std::optional<double> number = store_number(score);
                // A score that store_number refuses, such as "inf", is kept as text, since JSON
                // has no number for it; "1.5" becomes the number 1.5.
                value.push_back({escape_invalid_utf8(member),
                                 number ? json(*number) : json(escape_invalid_utf8(score))});
            }
        } else if (k.type == "set" || k.type == "list") {
            value = json::array();
            for (const auto &item : k.items) value.push_back(escape_invalid_utf8(item.first));
        } else {
            // For a type whose items are not read, the object names the type alone, for example
            // {"type": "stream"}.
            value = {{"type", k.type}};
        }
        doc[escape_invalid_utf8(k.key)] = value;
    }
    return doc;
}

}  // namespace simtool
