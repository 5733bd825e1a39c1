// SPDX-License-Identifier: Apache-2.0
// Every key of the store with its value (`show --all-keys`): what the
// Redfish view leaves out (PWM limits, the delay timer, accounts, the
// name lists, the inventory) when a publication has to be followed to the
// last key. Values are the store's bytes; the formatters escape them.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "store/store_client.h"

namespace simtool {

struct StoredKey {
    std::string key;
    std::string type;  // the store's TYPE: string, hash, set, zset, list, ...
    // string: one item (the value); hash: field, value pairs; set and list:
    // the members (sets sorted); zset: member, score pairs in score order.
    std::vector<std::pair<std::string, std::string>> items;
};

// Every key, sorted.
std::vector<StoredKey> read_all_keys(StoreClient &store);

std::string format_keys_text(const std::vector<StoredKey> &keys);
// {key: value}: a string as text, a hash as an object, a set or list as an
// array, a zset as an array of [member, score]; every text escaped.
nlohmann::ordered_json keys_json(const std::vector<StoredKey> &keys);

}  // namespace simtool
