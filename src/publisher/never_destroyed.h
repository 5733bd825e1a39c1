// SPDX-License-Identifier: Apache-2.0
// Storage for an object built at load and never destroyed: the publisher's
// memory. The task has no stop request, so a host that calls exit() does so
// while the task may be in a pass, using that memory; a destructor run by
// exit() would free it under the task. The process's end reclaims it
// instead. NeverDestroyed itself is trivially destructible, so a global of
// it registers nothing for exit.
#pragma once

#include <new>
#include <type_traits>

namespace ipmi_redis::publisher {

template <typename T>
struct NeverDestroyed {
    alignas(T) unsigned char storage[sizeof(T)];
    T &object = *new (storage) T();
};

static_assert(std::is_trivially_destructible_v<NeverDestroyed<int>>);

}  // namespace ipmi_redis::publisher
