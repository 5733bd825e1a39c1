// SPDX-License-Identifier: Apache-2.0
// Test support: the whole of a file, for the tests that check what was
// written to one.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

// The bytes of the file at path; "" when it cannot be read.
inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testsupport
