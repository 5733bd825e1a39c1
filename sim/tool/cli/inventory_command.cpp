// SPDX-License-Identifier: Apache-2.0
// ipmi-redis-sim inventory: the inventory report and its digest, and both
// inventory status queries, after seeding the scenario's fixture inventory
// and store keys.
#include <sys/stat.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/common_options.h"
#include "driver/host_setup.h"
#include "sim_host.h"
#include "store/store_client.h"

namespace simtool {
namespace {

// Serves the digest result and, through data_status_meaning, the data status query. A code not
// listed falls to "other failure", while the number itself is still printed beside the text.
const char *inventory_meaning(int result) {
    switch (result) {
        case INVENTORY_OK:
            return "done";
        case INVENTORY_NO_STORE:
            return "no usable store connection";
        case INVENTORY_FILE_OPEN:
            return "the report file cannot be opened";
        case INVENTORY_MUTEX:
            return "the digest mutex cannot be locked";
        case INVENTORY_STATUS_MISSING:
            return "the inventory data status key is missing";
        case INVENTORY_STATUS_ERROR:
            return "the store answered the data status read with an error";
        case INVENTORY_STATUS_OTHER:
            return "the data status holds another text";
        case INVENTORY_STATUS_FAILED:
            return "the data status is \"Failed\"";
        case INVENTORY_CPU:
            return "the processor list cannot be read";
        case INVENTORY_MEMORY:
            return "the memory list cannot be read";
        case INVENTORY_PCIE:
            return "the PCIe section failed";
        case INVENTORY_STORAGE:
            return "the Storage section failed";
        case INVENTORY_LENGTH:
            return "the report read back has another length";
        default:
            return "other failure";
    }
}

// Success of this query means that the store's status reads as completed, so only that code gets
// its own wording; the rest share the table above.
const char *data_status_meaning(int result) {
    return result == INVENTORY_OK ? "Completed" : inventory_meaning(result);
}

// Seeds the store, has the library write and digest the report, asks both status queries, and
// prints the results as text or as one JSON document. The queries run even when the digest failed,
// so a failing run still shows all three results.
int inventory_command(const Options &options) {
    // Has to come first: the store socket and the report path further down are both to resolve
    // below --root.
    apply_root(options);
    const Scenario scenario = scenario_from(options);
    sim::reset();
    set_up_logging(options);
    const Library library = open_library(options);
    // All three entry points are asked for before the store is seeded, ahead of any change to its
    // keys.
    library.need(library.QOR_PDK_CalcCurrentPlatformMD5Hash, "QOR_PDK_CalcCurrentPlatformMD5Hash");
    library.need(library.QOR_PDK_CheckInventoryInitializationStatus,
                 "QOR_PDK_CheckInventoryInitializationStatus");
    library.need(library.QOR_PDK_CheckInventoryDataStatus, "QOR_PDK_CheckInventoryDataStatus");
    // A connection is opened here only when the scenario brings something to seed. The client
    // lives in this block alone, so it is destroyed before the library is called.
    if (scenario.inventory || !scenario.store.empty()) {
        StoreClient store(store_socket_path());
        seed_scenario_keys(store, scenario);
    }
    unsigned char digest[16] = {};
    int digest_result = 0, init_status = 0, data_status = 0;
    {
        // Covers just the three library calls. The closing brace restores standard output, which
        // must happen before the report is printed or it would go to standard error, and a --json
        // reader would get nothing.
        LibraryOutputToStderr quiet;
        digest_result = library.QOR_PDK_CalcCurrentPlatformMD5Hash(digest);
        init_status = library.QOR_PDK_CheckInventoryInitializationStatus();
        data_status = library.QOR_PDK_CheckInventoryDataStatus();
    }
    // Two hex digits for each of 16 bytes, plus the terminating null. Each snprintf writes three
    // characters, and the next byte's digits overwrite its null: byte 0 fills hex[0] to hex[2],
    // byte 1 starts at hex[2].
    char hex[33] = {};
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    const std::string report = resolve_path("/tmp/QOR_platform_integrity.json");
    struct stat st {};
    // Measured after the digest call, which writes the file; -1 says that it could not be
    // examined.
    const long report_bytes = stat(report.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
    if (options.flag("json")) {
        // ordered_json keeps the keys in the order written here. The md5 is null unless the digest
        // succeeded, so a script can't take the bytes of a failed call for a digest.
        nlohmann::ordered_json doc = {
            {"report", {{"path", report}, {"bytes", report_bytes}}},
            {"digest",
             {{"result", digest_result},
              {"meaning", inventory_meaning(digest_result)},
              {"md5", digest_result == 0 ? nlohmann::ordered_json(hex)
                                         : nlohmann::ordered_json(nullptr)}}},
            {"initialization_status",
             {{"result", init_status},
              {"meaning", init_status == 0 ? "complete" : "not complete"}}},
            {"data_status",
             {{"result", data_status}, {"meaning", data_status_meaning(data_status)}}}};
        std::printf("%s\n", doc.dump(2).c_str());
    } else {
        std::printf("report:                %s (%ld bytes)\n", report.c_str(), report_bytes);
        std::printf("digest:                %d %s%s%s\n", digest_result,
                    inventory_meaning(digest_result), digest_result == 0 ? ", md5 " : "",
                    digest_result == 0 ? hex : "");
        std::printf("initialization status: %d %s\n", init_status,
                    init_status == 0 ? "complete" : "not complete");
        std::printf("data status:           %d %s\n", data_status,
                    data_status_meaning(data_status));
    }
    // The exit code follows the digest alone; an incomplete initialization or data status is
    // reported but still exits with 0.
    return digest_result == 0 ? 0 : 1;
}

}  // namespace

// A const at namespace scope is local to its file unless declared extern earlier, so the
// declaration in commands.h is what lets command_table() link to this one. json_usage_error stays
// null: a usage error prints no JSON document, even with --json.
const Command kInventoryCommand{
    "inventory",
    "write the inventory report and digest, ask the status queries",
    "Seeds the scenario's fixture inventory and store keys, then writes the inventory\n"
    "report and its digest (QOR_PDK_CalcCurrentPlatformMD5Hash) and asks both inventory\n"
    "status queries.",
    {{kPlatformOption, kScenarioOption, kJsonOption, kLibraryOption, kRootOption, kHelpOption}},
    inventory_command};

}  // namespace simtool
