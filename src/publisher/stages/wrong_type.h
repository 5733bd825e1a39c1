// SPDX-License-Identifier: Apache-2.0
// A key of the publisher's holding another type.
//
// Another client may replace a hash the publisher writes with a string (or
// a list, a set...): every later HSET of it gets WRONGTYPE, the
// publication fails pass after pass, and the key would never be right
// again. The publication that got WRONGTYPE is remembered by the store
// layer (store::Publication::take_wrong_type); the stage's next handling
// deletes the unit's hash keys before it publishes the unit's whole state
// again, so the keys come back as a first publication writes them.
#pragma once

#include <hiredis/hiredis.h>

#include <initializer_list>

namespace ipmi_redis::publisher {

// Sends DEL of each key (nulls and empty texts skipped) inside the caller's
// publication and logs it: at once, then at most once a minute while keys
// keep coming back of another type, with how many since the line before.
void delete_wrong_typed(redisContext *context, std::initializer_list<const char *> keys);

}  // namespace ipmi_redis::publisher
