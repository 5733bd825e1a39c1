// SPDX-License-Identifier: Apache-2.0
// Fuzz target: the sensor-name lists the publisher builds from the members
// of three store sets, and the colon splitting behind them. The input holds
// up to three groups separated by the byte 0x1e (CUPS, Node Manager power,
// Node Manager temperature), each a list of set members separated by '\n'.
// They are stored in a private redis-server and the lists are built from it
// as a pass does.
//
// Checked against strtok, the model the splitting follows:
// - colon_segment gives strtok's n-th token (members without NUL bytes);
// - a set with members builds its list, an empty one leaves it unbuilt;
// - each slot holds a fifth segment of a member (cut at a NUL byte it may
//   hold) or stays null with the "calloc" line when the member has none,
//   nothing is stored beyond the list's slots, and a name cut at a NUL logs
//   the "Buffer OverFlow" line. With no more members than slots, the slots
//   are exactly the members' names; the server's member order is not
//   assumed, so slots and names are compared as collections.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ipmi_redis_host.h"
#include "publisher/pass/name_lists.h"
#include "publisher/pass/task.h"
#include "publisher/segments.h"
#include "redis_server.h"
#include "sim_host.h"

namespace {

namespace publisher = ipmi_redis::publisher;

constexpr std::size_t kMembersPerSet = 64;

struct Store {
    testsupport::TestRoot root;
    testsupport::RedisServer server{root};
    testsupport::Client client = server.connect();
};
Store *g_store = nullptr;

// strtok's token number `position` (from 1) of text, with any NUL byte in
// text standing in for an ordinary character; the token is returned whole.
std::optional<std::string> strtok_segment(const std::string &text, int position) {
    std::string copy = text;
    for (char &ch : copy) {
        if (ch == '\0') ch = 'x';
    }
    char *saved = nullptr;
    char *token = strtok_r(copy.data(), ":", &saved);
    for (int n = 1; token != nullptr && n < position; ++n) token = strtok_r(nullptr, ":", &saved);
    if (token == nullptr) return std::nullopt;
    const std::size_t offset = static_cast<std::size_t>(token - copy.data());
    return text.substr(offset, std::strlen(token));
}

std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

int lines_logged(int line, const char *message) {
    const std::string text = "[ipmi_redis:" + std::to_string(line) + "]" + message;
    int count = 0;
    for (const sim::LogLine &logged : sim::logs()) count += logged.text == text ? 1 : 0;
    return count;
}

struct ListSpec {
    const char *key;
    int empty_line;
    int overflow_line;
};

template <int Slots>
void check_list(const publisher::NameList<Slots> &list, const ListSpec &spec) {
    const testsupport::ReplyPtr reply = g_store->server.command({"SMEMBERS", spec.key});
    std::vector<std::string> members;
    for (std::size_t i = 0; reply && i < reply->elements; ++i) {
        members.emplace_back(reply->element[i]->str, reply->element[i]->len);
    }
    if (members.empty()) {
        if (list.built) std::abort();
        for (const char *name : list.names) {
            if (name != nullptr) std::abort();
        }
        return;
    }
    if (!list.built) std::abort();

    // What each member gives: its name with 1, or "" with 0 for none; and
    // how many of the two lines that makes.
    std::multiset<std::pair<std::string, int>> expected;
    std::set<std::string> names;
    int without_name = 0;
    int cut_short = 0;
    for (const std::string &member : members) {
        const std::optional<std::string> segment = strtok_segment(member, 5);
        if (!segment) {
            expected.emplace("", 0);
            ++without_name;
            continue;
        }
        const std::string name = segment->substr(0, segment->find('\0'));
        if (name.size() != segment->size()) ++cut_short;
        expected.emplace(name, 1);
        names.insert(name);
    }
    std::multiset<std::pair<std::string, int>> seen;
    for (const char *name : list.names) {
        if (name == nullptr) {
            seen.emplace("", 0);
        } else {
            seen.emplace(name, 1);
        }
    }

    const int calloc_lines = lines_logged(spec.empty_line, "!!-- Failed while doing calloc --!!");
    const int overflow_lines = lines_logged(spec.overflow_line, "!!-- Buffer OverFlow --!!");
    if (members.size() <= static_cast<std::size_t>(Slots)) {
        // Slots beyond the members stay null: add them to what is expected.
        for (std::size_t k = members.size(); k < static_cast<std::size_t>(Slots); ++k) {
            expected.emplace("", 0);
        }
        if (seen != expected) std::abort();
        if (calloc_lines != without_name || overflow_lines != cut_short) std::abort();
    } else {
        for (const auto &[name, filled] : seen) {
            if (filled == 1 && names.count(name) == 0) std::abort();
        }
        if (calloc_lines > Slots || calloc_lines > without_name) std::abort();
        if (overflow_lines > cut_short) std::abort();
    }
}

void free_names(publisher::TaskState &state) {
    for (char *name : state.cups.names) std::free(name);
    for (char *name : state.nm_power.names) std::free(name);
    for (char *name : state.nm_temp.names) std::free(name);
}

void tear_down() {
    delete g_store;
    g_store = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    g_store = new Store;
    std::atexit(tear_down);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    const ListSpec specs[] = {
        {"Redfish:Oem:Olk:CupsService:Sensors", 1974, 1982},
        {"Redfish:NodeManager_Power:Sensors", 2009, 2016},
        {"Redfish:NodeManager_Temp:Sensors", 2043, 2050},
    };

    std::vector<std::string> groups = split(input, '\x1e');
    groups.resize(3);
    for (std::size_t g = 0; g < 3; ++g) {
        g_store->server.command({"DEL", specs[g].key});
        if (groups[g].empty()) continue;
        std::vector<std::string> argv = {"SADD", specs[g].key};
        for (const std::string &member : split(groups[g], '\n')) {
            if (argv.size() - 2 == kMembersPerSet) break;
            argv.push_back(member);
            for (int position = 1; position <= 8; ++position) {
                if (member.find('\0') != std::string::npos) break;
                const auto segment = publisher::colon_segment(member, position);
                const auto expected = strtok_segment(member, position);
                if (segment.has_value() != expected.has_value()) std::abort();
                if (segment && *segment != *expected) std::abort();
            }
        }
        g_store->server.command(argv);
    }

    sim::clear_logs();
    publisher::TaskState state{};
    publisher::build_name_lists(g_store->client.get(), state);
    check_list(state.cups, specs[0]);
    check_list(state.nm_power, specs[1]);
    check_list(state.nm_temp, specs[2]);
    free_names(state);
    return 0;
}
