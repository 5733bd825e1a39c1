// SPDX-License-Identifier: Apache-2.0
// Event stream entries checked against DMTF's published standard: each one
// turned into a Redfish Event payload by the README's consumer and
// validated against the Event v1.13.0 schema, its message, argument count
// and severity against the registries (redfish_event_check.py, with
// python3-jsonschema). The DMTF files are read where the shared folder
// keeps them, never copied into the project.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace testsupport {

inline std::string dmtf_folder() {
    return std::string(IPMI_REDIS_SOURCE_DIR) + "/../shared/third_party/dmtf-redfish-2025.4";
}

inline bool dmtf_present() {
    struct stat info {};
    return ::stat((dmtf_folder() + "/json-schema/Event.v1_13_0.json").c_str(), &info) == 0;
}

struct CheckedEntry {
    std::string id;
    std::map<std::string, std::string> fields;
};

// Writes the entries to scratch and runs the check; what it found, or
// empty when every entry passed.
inline std::string dmtf_faults(const std::vector<CheckedEntry> &entries,
                               const std::string &scratch) {
    {
        std::ofstream out(scratch);
        for (const CheckedEntry &entry : entries) {
            nlohmann::json line;
            line["id"] = entry.id;
            line["fields"] = entry.fields;
            out << line.dump() << "\n";
        }
    }
    const std::string command = "python3 " + std::string(IPMI_REDIS_SOURCE_DIR) +
                                "/tests/support/redfish_event_check.py '" + dmtf_folder() + "' '" +
                                scratch + "' 2>&1";
    std::FILE *pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "cannot run " + command;
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = ::pclose(pipe);
    return status == 0 ? std::string() : output;
}

}  // namespace testsupport

// Skips the test, saying why, when the DMTF folder is not there.
#define SKIP_WITHOUT_DMTF()                                                                \
    do {                                                                                   \
        if (!testsupport::dmtf_present())                                                  \
            GTEST_SKIP() << "DMTF schemas and registries not found at "                    \
                         << testsupport::dmtf_folder() << ": the standard is not checked"; \
    } while (0)
