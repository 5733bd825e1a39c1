// SPDX-License-Identifier: Apache-2.0
// The message numbers of the log: a firmware engineer greps the BMC's log
// for one, so each must name one message. They are all named in
// host/log.h; this reads that file and fails on a number given to two
// names, and on a log call anywhere in the library that writes its number
// as a bare literal instead of by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace {

std::string read_file(const std::filesystem::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::filesystem::path kSource = std::filesystem::path(IPMI_REDIS_SOURCE_DIR) / "src";

TEST(MessageNumbers, EachNumberNamesOneMessage) {
    const std::string header = read_file(kSource / "host/log.h");
    const std::size_t begin = header.find("namespace msg {");
    ASSERT_NE(begin, std::string::npos);
    const std::string names = header.substr(begin, header.find("}  // namespace msg") - begin);

    const std::regex constant(R"(inline constexpr int (k\w+) = (\d+);)");
    std::map<int, std::string> owner;
    int named = 0;
    for (auto it = std::sregex_iterator(names.begin(), names.end(), constant);
         it != std::sregex_iterator(); ++it) {
        ++named;
        const int number = std::stoi((*it)[2]);
        const auto [at, fresh] = owner.emplace(number, (*it)[1]);
        EXPECT_TRUE(fresh) << number << " names both " << at->second << " and " << (*it)[1];
    }
    EXPECT_GT(named, 0) << "no message number found in host/log.h";
}

TEST(MessageNumbers, LogCallsNameTheirNumber) {
    const std::regex bare(R"(IPMI_REDIS_LOG_\w+\(\s*\d)");
    for (const auto &entry : std::filesystem::recursive_directory_iterator(kSource)) {
        if (!entry.is_regular_file()) continue;
        const std::string text = read_file(entry.path());
        std::smatch found;
        EXPECT_FALSE(std::regex_search(text, found, bare))
            << entry.path() << " logs a bare number: " << found.str();
    }
}

}  // namespace
