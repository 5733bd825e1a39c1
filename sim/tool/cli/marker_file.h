// SPDX-License-Identifier: Apache-2.0
// Whether the background save touched its marker file. The host's touch
// reports no failure to the library, so the tool looks at the file itself
// before and after: touched means a regular file that is new or has a new
// modification time. A marker that is a directory, a device or cannot be
// created is never claimed touched.
#pragma once

#include <ctime>
#include <string>

namespace simtool {

struct MarkerState {
    bool regular = false;  // a regular file
    timespec mtime{};
    std::string problem;  // why it is none, naming the path
};

MarkerState marker_state(const std::string &path);

// Whether the file went from before to after by being touched.
bool was_touched(const MarkerState &before, const MarkerState &after);

}  // namespace simtool
