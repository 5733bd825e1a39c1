// SPDX-License-Identifier: Apache-2.0
// Reading the tool's input files (SDR dumps, scenarios, password files)
// whole, within a bound that a real input never reaches, so a wrong path
// (/dev/zero, a directory, a disk image) ends with one line naming it
// instead of eating the machine's memory.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace simtool {

// A fault of an input file; the message starts with its path.
class InputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The bytes of the file at path, at most max_bytes of them; what names the
// kind of input in the refusal of a larger file ("an SDR repository
// dump"). Throws InputError for a file that cannot be opened or read, a
// directory, or a larger file.
std::string read_input_file(const std::string &path, std::size_t max_bytes, const char *what);

}  // namespace simtool
