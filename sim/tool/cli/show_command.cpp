// SPDX-License-Identifier: Apache-2.0
// ipmi-redis-sim show: what the store holds, as the Redfish service sees
// it, named and decoded through the platform's SDRs when given.
#include <cstdio>

#include "cli/commands.h"
#include "cli/common_options.h"
#include "input/sdr_repository.h"
#include "store/store_client.h"
#include "views/redfish_view.h"
#include "views/sensor_catalog.h"
#include "views/store_dump.h"

namespace simtool {
namespace {

// Both options are optional for show: with neither, the catalog is built from an empty repository
// and the command still runs, without the SDRs' names and units.
SdrRepository repository_from(const Options &options) {
    if (!options.value("sdr") && !options.value("platform")) return {};
    return load_sdr_file(sdr_path_from(options));
}

int show_command(const Options &options) {
    // The root is applied before the SDR file and the store's socket path are looked up;
    // status_command keeps the same order before it opens its store.
    apply_root(options);
    const SensorCatalog catalog(repository_from(options));
    StoreClient store(store_socket_path());
    const StoreView view = read_store_view(store, catalog);
    const bool all_keys = options.flag("all-keys");
    // The output is gathered in one string and written once at the end, so a store read that
    // throws leaves standard output empty instead of holding half a document.
    std::string text;
    if (options.flag("json")) {
        nlohmann::ordered_json doc = view_json(view);
        // ordered_json keeps insertion order, so Keys follows the members view_json has set. The
        // keys are read after the view, so a store that changes in between can show different
        // values in the two parts.
        if (all_keys) doc["Keys"] = keys_json(read_all_keys(store));
        text = doc.dump(2) + "\n";
    } else {
        text = format_text(view);
        if (all_keys) text += "\n" + format_keys_text(read_all_keys(store));
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

}  // namespace

const Command kShowCommand{
    "show",
    "show what the store holds, as Redfish sees it",
    "Shows what the store holds as the Redfish service sees it: power state and LED of\n"
    "chassis and system, the sensors, the power supplies, the power metrics and the\n"
    "inventory digest. With the platform's SDRs (--platform or --sdr) every sensor gets\n"
    "its SDR name and unit, and a discrete sensor's states their IPMI meaning;\n"
    "--all-keys adds every key of the store.",
    {{{"platform", "DIR", "name and decode the sensors with the platform's SDRs (DIR/sdr.bin)"},
      {"sdr", "FILE", "name and decode the sensors with this SDR repository dump"},
      {"json", nullptr, "machine-readable output, with Redfish property names"},
      {"all-keys", nullptr, "add every key of the store with its value"},
      kRootOption,
      kHelpOption},
     {kPlatformOrSdr}},
    show_command};

}  // namespace simtool
