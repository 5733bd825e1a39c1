// The demo's inventory step (see inventory_run.h).
#include "inventory_run.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "demo_inventory.h"
#include "demo_store.h"
#include "ipmi_redis.h"

namespace demo {

namespace {

// Drives the library's inventory functions and checks that their results agree wherever they are
// stored. The status queries run once before and once after the demo inventory is written to the
// store, then the digest call produces the report. The report file is read back, split into
// sections and printed. Finally the digest file and the two store keys are compared with the
// returned digest and the report file, and those comparisons decide the step's result.
const char *result_name(int result) {
    switch (result) {
        case INVENTORY_OK:
            return "done";
        case INVENTORY_NO_STORE:
            return "no store connection";
        case INVENTORY_FILE_OPEN:
            return "report file cannot be opened";
        case INVENTORY_MUTEX:
            return "digest mutex not locked";
        case INVENTORY_STATUS_MISSING:
            return "data status key missing";
        case INVENTORY_STATUS_ERROR:
            return "data status error reply";
        case INVENTORY_STATUS_OTHER:
            return "data status holds another text";
        case INVENTORY_STATUS_FAILED:
            return "data status Failed";
        case INVENTORY_CPU:
            return "processor list unreadable";
        case INVENTORY_MEMORY:
            return "memory list unreadable";
        case INVENTORY_PCIE:
            return "PCIe section failed";
        case INVENTORY_STORAGE:
            return "Storage section failed";
        case INVENTORY_LENGTH:
            return "report length mismatch";
        // Covers INVENTORY_OTHER as well as numbers outside the enum.
        default:
            return "other failure";
    }
}

void print_status(const InventoryCalls &calls, const char *when) {
    std::fflush(stdout);  // the queries print their own messages to standard output
    const int initialization = calls.initialization_status();
    std::fflush(stdout);
    const int data = calls.data_status();
    std::fflush(stdout);
    std::printf(
        "  %s: CheckInventoryInitializationStatus %d (%s), CheckInventoryDataStatus %d (%s)\n",
        when, initialization, result_name(initialization), data, result_name(data));
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives the same empty text as an empty file.
    if (!in) return "";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

using Entry = std::vector<std::pair<std::string, std::string>>;

// The entries of one section of the report. The report is the library's
// flat JSON (arrays of objects of string members, values unescaped); the
// demo's inventory holds no quote or bracket inside a value, so a scan for
// the quotes is enough here.
std::vector<Entry> section(const std::string &report, const std::string &name) {
    std::vector<Entry> entries;
    size_t at = report.find("\"" + name + "\":[");
    if (at == std::string::npos) return entries;
    // Skips the name plus two quotes, the colon and the bracket: for CPU that is 3 + 4 = 7
    // characters, which lands on the first opening brace or, in an empty section, on the closing
    // bracket.
    at += name.size() + 4;
    while (at < report.size() && report[at] == '{') {
        // Objects are taken as flat, so the first closing brace ends the entry; a brace inside a
        // value would cut it short.
        const size_t end = report.find('}', at);
        if (end == std::string::npos) break;
        Entry entry;
        size_t cursor = at;
        while (true) {
            const size_t k0 = report.find('"', cursor);
            // A quote beyond the closing brace belongs to a later object or section, so this entry
            // is finished.
            if (k0 == std::string::npos || k0 > end) break;
            const size_t k1 = report.find('"', k0 + 1);
            const size_t v0 = report.find('"', k1 + 1);
            const size_t v1 = report.find('"', v0 + 1);
            if (v1 == std::string::npos || v1 > end) break;
            // The four positions are the quotes around name and value. In {"Id":"7"} they are 1,
            // 4, 6 and 8, giving substr(2, 2) = Id and substr(7, 1) = 7.
            entry.emplace_back(report.substr(k0 + 1, k1 - k0 - 1),
                               report.substr(v0 + 1, v1 - v0 - 1));
            cursor = v1 + 1;
        }
        entries.push_back(entry);
        at = end + 1;
        // Stepping over the comma puts the position on the next opening brace; after the last
        // object it stays on the closing bracket and the loop ends.
        if (at < report.size() && report[at] == ',') ++at;
    }
    return entries;
}

void print_summary(const std::string &report) {
    for (const char *name : {"CPU", "Memory", "PCIE", "Storage"}) {
        const std::vector<Entry> entries = section(report, name);
        std::printf("  %-8s %zu entr%s\n", name, entries.size(), entries.size() == 1 ? "y" : "ies");
        for (const Entry &entry : entries) {
            std::string line;
            // The separator is added only once the line has text, so the first member gets no
            // leading comma.
            for (const auto &member : entry)
                line += (line.empty() ? "" : ", ") + member.first + " " + member.second;
            std::printf("           %s\n", line.c_str());
        }
    }
}

const char *same(bool equal) {
    return equal ? "matches" : "DIFFERS";
}

}  // namespace

// The order matters: the inventory has to be in the store before the digest call, and the files
// and keys are read only after that call reports INVENTORY_OK. The caller's connection serves both
// for writing the inventory and for reading the stored results.
bool run_inventory(redisContext *c, const InventoryCalls &calls) {
    std::printf("\n== Inventory\n");
    print_status(calls, "before the inventory is written");
    if (!sim::write_demo_inventory(c)) {
        std::printf("  the demo inventory could not be written to the store\n");
        return false;
    }
    std::printf(
        "  the firmware side wrote 2 processors, 2 memory modules, 3 PCIe devices\n"
        "  (and one PCIe function), 3 drives, and the status keys\n");
    print_status(calls, "after");

    unsigned char digest[16] = {};
    std::fflush(stdout);
    const int result = calls.digest(digest);
    std::fflush(stdout);
    char hex[33] = {};
    // Each pass writes two digits and a terminator that the next pass overwrites. The last one, i
    // = 15, fills positions 30 to 32, the end of the 33-byte buffer.
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    std::printf("  QOR_PDK_CalcCurrentPlatformMD5Hash: %d (%s), digest %s\n", result,
                result_name(result), hex);
    if (result != INVENTORY_OK) return false;

    const std::string report_path = root_path("/tmp/QOR_platform_integrity.json");
    const std::string digest_path = root_path("/tmp/QOR_platform_integrity_md5");
    const std::string report = read_file(report_path);
    std::printf("\n  report file %s (%zu bytes):\n%s\n", report_path.c_str(), report.size(),
                report.c_str());
    std::printf("\n  report sections:\n");
    print_summary(report);

    // The whole file text is compared with the hex string, so even a trailing newline would count
    // as a difference.
    const std::string digest_file = read_file(digest_path);
    const std::string stored_digest =
        hget(c, "Redfish:InventoryData:PostStatus:Checksum", "Current");
    // A missing key reads as a dash, which also differs from the empty text of an unreadable
    // report file, so two missing copies do not pass as equal.
    const std::string stored_report = get(c, "Redfish:InventoryData:PostStatus:PlatformInfo");
    std::printf("\n  digest file %s: %s (%s)\n", digest_path.c_str(), digest_file.c_str(),
                same(digest_file == hex));
    std::printf("  Redfish:InventoryData:PostStatus:Checksum Current: %s (%s)\n",
                stored_digest.c_str(), same(stored_digest == hex));
    std::printf("  Redfish:InventoryData:PostStatus:PlatformInfo: %zu bytes (%s the report file)\n",
                stored_report.size(), same(stored_report == report));
    // All three copies must agree. This compares stored results with each other and with the
    // returned digest; the MD5 is not computed again here from the report text.
    return digest_file == hex && stored_digest == hex && stored_report == report;
}

}  // namespace demo
