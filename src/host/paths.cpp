// SPDX-License-Identifier: Apache-2.0
// Resolution of the system's paths below IPMI_REDIS_ROOT.
#include "host/paths.h"

#include <cstdlib>
#include <cstring>

namespace ipmi_redis::paths {

namespace {

const char *root() {
    const char *value = std::getenv("IPMI_REDIS_ROOT");
    return (value != nullptr && value[0] != '\0') ? value : nullptr;
}

}  // namespace

Path resolve(std::string_view system_path) {
    Path path{};
    const char *base = root();
    std::string_view prefix = base != nullptr ? std::string_view(base) : std::string_view();
    // A trailing slash on the root would double the separator; harmless, but
    // log lines read better without it.
    while (prefix.size() > 1 && prefix.back() == '/') prefix.remove_suffix(1);
    if (prefix.size() + system_path.size() + 1 > sizeof path.text) {
        path.ok = false;
        return path;
    }
    // No root: the view has no data, and memcpy from null is undefined even
    // for zero bytes.
    if (!prefix.empty()) std::memcpy(path.text, prefix.data(), prefix.size());
    std::memcpy(path.text + prefix.size(), system_path.data(), system_path.size());
    path.text[prefix.size() + system_path.size()] = '\0';
    path.ok = true;
    return path;
}

}  // namespace ipmi_redis::paths
