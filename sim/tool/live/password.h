// SPDX-License-Identifier: Apache-2.0
// The IPMI password of a live session, from an environment variable or the
// first line of a file, never from the command line (where every user of
// the machine can read it). An empty or missing password is refused with
// what to set: an empty one is almost always a variable that was not
// exported, and BMCs refuse it with nothing more than "password invalid".
#pragma once

#include <optional>
#include <string>

namespace simtool {

// IPMI passwords are at most 20 bytes; a password file is refused above this.
inline constexpr std::size_t kMaxPasswordFileBytes = 4096;

// The password: the first line of file when given (without its line end,
// LF or CRLF), else the value of variable. Throws InputError (file) or
// std::runtime_error (variable) naming the source and what to do.
std::string read_password(const std::optional<std::string> &file, const std::string &variable);

}  // namespace simtool
