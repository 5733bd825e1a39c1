// SPDX-License-Identifier: Apache-2.0
// Test fixture inventory: processors, memory, PCIe devices and drives of
// two storage resources, written into the store the way the Redfish
// service keeps them, with the report they must give byte for byte.
//
// It holds the cases the report has to get right: sorted-set order for CPU
// and Memory, Name order b/a/C for PCIe, Name keys of deeper resources that
// must be skipped, drives of two storage resources sorted together, missing
// values, a value of another type and a value holding a double quote.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "file_text.h"
#include "inventory.h"
#include "redis_server.h"

namespace inventory_fixture {

inline sim::Inventory inventory() {
    sim::Inventory inv;
    // CPU1 written first with the higher score: the report follows the set.
    inv.processors = {{"CPU1", 2, "CPU 1", "Absent", std::nullopt, "PIN-1"},
                      {"CPU0", 1, "CPU 0", "Enabled", "Acme", "PIN-0"}};
    inv.memory = {{"DIMM0", 1, "DIMM 0", "Enabled", "Acme \"Fast\" RAM", "S-0", std::nullopt}};
    inv.pcie = {{"dev1", "b", "Enabled", "Vendor B", "fn0", "function 0"},
                {"dev2", "a", "Enabled", std::nullopt},
                {"dev3", "C", "Enabled", "Vendor C"}};
    inv.storage = {{"RAID0", "RAID 0"}, {"NVMe", "NVMe"}};
    inv.drives = {{"RAID0", "d0", "Drive Z", "Enabled", "SN-d0", "Disk Co", "M-d0"},
                  {"RAID0", "d1", "Drive B", "Enabled", "SN-d1", "Disk Co", "M-d1"},
                  {"NVMe", "n0", "Drive M", "Enabled", "SN-n0", "Disk Co", std::nullopt}};
    return inv;
}

inline void write(testsupport::RedisServer &server) {
    const testsupport::Client c = server.connect();
    ASSERT_TRUE(sim::write_inventory(c.get(), inventory()));
    // Values of another type, which the report gives as missing.
    server.command({"HSET", "Redfish:Systems:Self:Memory:DIMM0:PartNumber", "field", "value"});
    server.command({"HSET", "Redfish:Systems:Self:Storage:NVMe:Drives:n0:Model", "field", "value"});
}

inline const std::string kCpu =
    R"("CPU":[{"Name":"CPU 0","State":"Enabled","Manufacturer":"Acme","ProtectedIdentificationNumber":"PIN-0"},)"
    R"({"Name":"CPU 1","State":"Absent","Manufacturer":"NA","ProtectedIdentificationNumber":"PIN-1"}])";
inline const std::string kMemory =
    R"("Memory":[{"Name":"DIMM 0","State":"Enabled","Manufacturer":"Acme \"Fast\" RAM","SerialNumber":"S-0","PartNumber":"NA"}])";
inline const std::string kPcie =
    R"("PCIE":[{"Name":"C","State":"Enabled","Manufacturer":"Vendor C"},)"
    R"({"Name":"a","State":"Enabled","Manufacturer":"NA"},)"
    R"({"Name":"b","State":"Enabled","Manufacturer":"Vendor B"}])";
inline const std::string kStorage =
    R"("Storage":[{"Name":"Drive B","State":"Enabled","SerialNumber":"SN-d1","Manufacturer":"Disk Co","Model":"M-d1"},)"
    R"({"Name":"Drive M","State":"Enabled","SerialNumber":"SN-n0","Manufacturer":"Disk Co","Model":"NA"},)"
    R"({"Name":"Drive Z","State":"Enabled","SerialNumber":"SN-d0","Manufacturer":"Disk Co","Model":"M-d0"}])";
inline const std::string kReport = "{" + kCpu + "," + kMemory + "," + kPcie + "," + kStorage + "}";

inline const std::string kEmptyReport = R"({"CPU":[],"Memory":[],"PCIE":[],"Storage":[]})";

using testsupport::read_file;

// A call's result and what it printed to standard output.
struct Outcome {
    int result;
    std::string out;
};

template <typename Call>
Outcome captured(Call call) {
    testing::internal::CaptureStdout();
    const int result = call();
    std::fflush(stdout);
    return {result, testing::internal::GetCapturedStdout()};
}

// Runs call in a forked child, for a failure that must not reach the test
// process itself (a file size limit, an ignored SIGPIPE). meanwhile runs in
// the test process while the child runs. The result is the child's exit
// status (the call's result), or minus the signal that ended it.
inline Outcome in_child(const std::function<int()> &call,
                        const std::function<void(pid_t)> &meanwhile = {}) {
    int out[2];
    if (pipe(out) != 0) return {-1, "pipe failed"};
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        dup2(out[1], STDOUT_FILENO);
        close(out[1]);
        const int result = call();
        std::fflush(stdout);
        _exit(result);
    }
    close(out[1]);
    if (child > 0 && meanwhile) meanwhile(child);
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    close(out[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return {-1, text};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), text};
}

// The digest buffer the tests hand the library.
using Digest = std::array<unsigned char, 16>;

// MD5 of a file as md5sum computes it, independent of the library.
inline std::string md5sum(const std::string &path) {
    const std::string command = "md5sum '" + path + "'";
    std::FILE *pipe = popen(command.c_str(), "r");
    char text[64] = {};
    if (pipe == nullptr || std::fscanf(pipe, "%32s", text) != 1) text[0] = '\0';
    if (pipe != nullptr) pclose(pipe);
    return text;
}

// MD5 of `text`, written to a scratch file in `dir` for md5sum.
inline std::string md5_of_text(const std::string &dir, const std::string &text) {
    const std::string path = dir + "/md5_input";
    std::ofstream(path, std::ios::binary) << text;
    return md5sum(path);
}

inline std::string hex(const Digest &digest) {
    std::string text;
    char pair[3];
    for (unsigned char byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

// A buffer the library has not written: every byte 0xAA.
inline Digest untouched() {
    Digest digest;
    digest.fill(0xAA);
    return digest;
}

}  // namespace inventory_fixture
