// SPDX-License-Identifier: Apache-2.0
// Writing all of a text to a descriptor (output_file.h makes the files).
#pragma once

#include <string>

namespace simtool {

// Writes all of text to fd, again after an interrupted or short write.
// False with errno set when it cannot (ENOSPC for a write that took
// nothing).
bool write_all(int fd, const std::string &text);

}  // namespace simtool
