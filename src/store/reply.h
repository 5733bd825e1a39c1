// SPDX-License-Identifier: Apache-2.0
// Ownership and inspection of store replies.
//
// Every reply the library receives is held by a Reply, so it is released on
// every path; the helpers below are the only places that look inside one.
#pragma once

#include <hiredis/hiredis.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace ipmi_redis::store {

struct ReplyDeleter {
    void operator()(redisReply *reply) const noexcept { freeReplyObject(reply); }
};

// A reply, or none when the connection gave no reply at all.
using Reply = std::unique_ptr<redisReply, ReplyDeleter>;

// Reply kinds as the client numbers them.
enum class Kind : int {
    kString = REDIS_REPLY_STRING,
    kArray = REDIS_REPLY_ARRAY,
    kInteger = REDIS_REPLY_INTEGER,
    kNil = REDIS_REPLY_NIL,
    kStatus = REDIS_REPLY_STATUS,
    kError = REDIS_REPLY_ERROR,
};

inline bool is_kind(const redisReply *reply, Kind kind) {
    return reply != nullptr && reply->type == static_cast<int>(kind);
}

// True when the reply is a value the store holds. Only a string reply is
// one: an error (a store still loading its dump answers every read with
// "-LOADING ...", a key of another type with "-WRONGTYPE ..."), a status, a
// nil and a reply of any other kind are no value, whatever text they carry.
// Every reader of a stored value decides through this one test.
inline bool is_value(const redisReply *reply) {
    return is_kind(reply, Kind::kString) && reply->str != nullptr;
}

// The value's text; empty when the reply is no value.
inline std::string_view text(const redisReply *reply) {
    return is_value(reply) ? std::string_view(reply->str, reply->len) : std::string_view();
}

// The text of an error reply, empty for any other reply: for telling one
// error from another, never a value.
inline std::string_view error_text(const redisReply *reply) {
    return is_kind(reply, Kind::kError) && reply->str != nullptr
               ? std::string_view(reply->str, reply->len)
               : std::string_view();
}

// The store's answer to a write of a key that holds another type.
inline bool is_wrong_type(const redisReply *reply) {
    return error_text(reply).substr(0, 9) == "WRONGTYPE";
}

// Number of array elements; 0 for anything that is not an array.
inline std::size_t elements(const redisReply *reply) {
    return is_kind(reply, Kind::kArray) ? reply->elements : 0;
}

// Element i of an array reply, or null.
inline const redisReply *element(const redisReply *reply, std::size_t i) {
    return i < elements(reply) ? reply->element[i] : nullptr;
}

}  // namespace ipmi_redis::store
