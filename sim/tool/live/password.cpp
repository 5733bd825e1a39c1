// SPDX-License-Identifier: Apache-2.0
// Reading the IPMI password (see password.h).
#include "live/password.h"

#include <cstdlib>
#include <stdexcept>

#include "input/input_file.h"

namespace simtool {

std::string read_password(const std::optional<std::string> &file, const std::string &variable) {
    if (file) {
        std::string text = read_input_file(*file, kMaxPasswordFileBytes, "a password file");
        text.resize(std::min(text.size(), text.find('\n')));
        // A file written on Windows, or by a tool that ends lines so.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.empty()) {
            throw InputError(*file + ": the first line is empty; write the IPMI password there");
        }
        return text;
    }
    const char *value = std::getenv(variable.c_str());
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string("the password variable ") + variable + " is " +
                                 (value == nullptr ? "not set" : "empty") +
                                 ": set and export it (export " + variable +
                                 "=...) or give --password-file FILE");
    }
    return value;
}

}  // namespace simtool
