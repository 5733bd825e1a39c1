// SPDX-License-Identifier: Apache-2.0
// The directories below --root that the library's paths resolve into: the
// store's socket directory (run/redis), tmp (report, digest, init marker),
// conf (checksum file) and var (save marker). The tool creates the missing
// ones, so a fresh empty directory is a root the library can work in.
#pragma once

#include <string>

namespace simtool {

// Creates root/run/redis, root/tmp, root/conf and root/var where missing;
// throws std::runtime_error naming the one that cannot be made.
void create_root_directories(const std::string &root);

}  // namespace simtool
