// SPDX-License-Identifier: Apache-2.0
// Writing the files the tool makes: a starting scenario without replacing
// one that is there, and the simulator's files.
#pragma once

#include <string>

namespace simtool {

// Writes all of text to fd, again after an interrupted or short write.
// False with errno set when it cannot (ENOSPC for a write that took
// nothing).
bool write_all(int fd, const std::string &text);

// Writes text to a new file at path (never over an existing one); throws
// InputError naming the path. A file that cannot be written whole is
// removed.
void write_new_file(const std::string &path, const std::string &text);

}  // namespace simtool
