// Writing a file the tool makes (a starting scenario) without replacing
// one that is there.
#pragma once

#include <string>

namespace simtool {

// Writes text to a new file at path (never over an existing one); throws
// InputError naming the path. A file that cannot be written whole is
// removed.
void write_new_file(const std::string &path, const std::string &text);

}  // namespace simtool
