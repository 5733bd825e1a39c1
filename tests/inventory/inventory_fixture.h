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
#include "redis_server.h"

namespace inventory_fixture {

inline void write(testsupport::RedisServer &server) {
    const std::string cpu = "Redfish:Systems:Self:Processors:";
    server.command({"ZADD", cpu + "SortedIDs", "2", cpu + "CPU1", "1", cpu + "CPU0"});
    server.set(cpu + "CPU0:Name", "CPU 0");
    server.set(cpu + "CPU0:Status:State", "Enabled");
    server.set(cpu + "CPU0:Manufacturer", "Acme");
    server.set(cpu + "CPU0:ProcessorId:ProtectedIdentificationNumber", "PIN-0");
    server.set(cpu + "CPU1:Name", "CPU 1");
    server.set(cpu + "CPU1:Status:State", "Absent");
    server.set(cpu + "CPU1:ProcessorId:ProtectedIdentificationNumber", "PIN-1");

    const std::string memory = "Redfish:Systems:Self:Memory:";
    server.command({"ZADD", memory + "SortedIDs", "1", memory + "DIMM0"});
    server.set(memory + "DIMM0:Name", "DIMM 0");
    server.set(memory + "DIMM0:Status:State", "Enabled");
    server.set(memory + "DIMM0:Manufacturer", "Acme \"Fast\" RAM");
    server.set(memory + "DIMM0:SerialNumber", "S-0");
    server.command({"HSET", memory + "DIMM0:PartNumber", "field", "value"});

    const std::string pcie = "Redfish:Chassis:Self:PCIeDevices:";
    const char *devices[][3] = {
        {"dev1", "b", "Vendor B"}, {"dev2", "a", nullptr}, {"dev3", "C", "Vendor C"}};
    for (const auto &device : devices) {
        server.set(pcie + device[0] + ":Name", device[1]);
        server.set(pcie + device[0] + ":Status:State", "Enabled");
        if (device[2] != nullptr) server.set(pcie + device[0] + ":Manufacturer", device[2]);
    }
    server.set(pcie + "dev1:PCIeFunctions:fn0:Name", "function 0");

    const std::string storage = "Redfish:Systems:Self:Storage:";
    server.set(storage + "RAID0:Name", "RAID 0");
    server.set(storage + "NVMe:Name", "NVMe");
    const char *drives[][3] = {
        {"RAID0", "d0", "Drive Z"}, {"RAID0", "d1", "Drive B"}, {"NVMe", "n0", "Drive M"}};
    for (const auto &drive : drives) {
        const std::string base = storage + drive[0] + ":Drives:" + drive[1] + ":";
        server.set(base + "Name", drive[2]);
        server.set(base + "Status:State", "Enabled");
        server.set(base + "SerialNumber", std::string("SN-") + drive[1]);
        server.set(base + "Manufacturer", "Disk Co");
        if (std::string(drive[1]) == "n0") {
            server.command({"HSET", base + "Model", "field", "value"});
        } else {
            server.set(base + "Model", std::string("M-") + drive[1]);
        }
    }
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
