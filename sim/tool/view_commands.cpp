// SPDX-License-Identifier: Apache-2.0
// The viewing commands of the tool (see view_commands.h).
#include "view_commands.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "pass_report.h"
#include "plot.h"
#include "redfish_view.h"
#include "sensor_catalog.h"
#include "store_client.h"
#include "store_dump.h"
#include "text_escape.h"

namespace simtool {

// Holds the options and bodies for reporting on passes, showing the store and plotting a
// recording. For show, the SDR repository feeds a SensorCatalog, the catalog and the store give
// one view, and that view becomes text or JSON. For plot, plot_arguments rewrites the raw
// arguments into the long options from which plot_command takes its values. For run, pass_reporter
// returns a callback that takes the end of each pass.
const OptionSpec kRunJson{"json", nullptr,
                          "one JSON object per pass on standard output instead of the pass lines"};
const OptionSpec kRunReadings{
    "readings", nullptr, "with --json: every sensor's reading, health and state after the pass"};
const OptionSpec kRunRecord{"record", "FILE.csv",
                            "write every sensor's reading after each pass to FILE.csv (pass, "
                            "time, sensor, name, reading, unit, health, state), for plot"};

const std::vector<OptionSpec> kShowOptions = {
    {"platform", "DIR", "name and decode the sensors with the platform's SDRs (DIR/sdr.bin)"},
    {"sdr", "FILE", "name and decode the sensors with this SDR repository dump"},
    {"json", nullptr, "machine-readable output, with Redfish property names"},
    {"all-keys", nullptr, "add every key of the store with its value"},
    {"root", "DIR",
     "resolve the library's paths (store socket, files) below DIR (sets IPMI_REDIS_ROOT)"},
    {"help", nullptr, "show this help"}};

const char *const kShowSummary =
    "Shows what the store holds as the Redfish service sees it: power state and LED of\n"
    "chassis and system, the sensors, the power supplies, the power metrics and the\n"
    "inventory digest. With the platform's SDRs (--platform or --sdr) every sensor gets\n"
    "its SDR name and unit, and a discrete sensor's states their IPMI meaning;\n"
    "--all-keys adds every key of the store.";

const std::vector<OptionSpec> kPlotOptions = {
    {"recording", "FILE.csv", "the recording of `run --record` (may be given first, alone)"},
    {"output", "FILE", "the plot to write: FILE.svg or FILE.png (-o FILE)"},
    {"title", "TEXT", "the plot's title (default: the recording's file name)"},
    {"width", "PX", "the plot's width in pixels, 400 to 4000 (default 1100)"},
    {"help", nullptr, "show this help"}};

const char *const kPlotSummary =
    "`ipmi-redis-sim plot FILE.csv -o FILE.svg|FILE.png` draws a recording of `run --record`\n"
    "with gnuplot: one panel per unit, a line per sensor over the passes, and a mark where\n"
    "a sensor's health changed or it went absent. Discrete sensors (no unit) are not drawn.";

namespace {

// With neither option the repository is empty, which is not an error: the store can be shown
// without SDRs.
SdrRepository repository_from(const Options &options) {
    if (auto sdr = options.value("sdr")) {
        if (options.value("platform")) throw UsageError("show: give --platform or --sdr, not both");
        return load_sdr_file(*sdr);
    }
    if (auto dir = options.value("platform")) return load_sdr_file(*dir + "/sdr.bin");
    return {};
}

}  // namespace

// --record is not tied to --json; it goes with either form of output.
void check_report_options(const Options &options) {
    if (options.flag("readings") && !options.flag("json"))
        throw UsageError("run: --readings needs --json");
}

std::function<void(const PassEnd &)> pass_reporter(const Options &options,
                                                   const SdrRepository &repository) {
    ReportSettings settings;
    settings.json = options.flag("json");
    settings.readings = options.flag("readings");
    settings.record_path = options.value("record");
    // std::function needs a callable that can be copied. The shared pointer lets the copies use
    // one reporter, which lives as long as the last of them and sees the passes in turn.
    auto reporter =
        std::make_shared<PassReporter>(settings, SensorCatalog(repository), store_socket_path());
    return [reporter](const PassEnd &end) { (*reporter)(end); };
}

int show_command_after_root(const Options &options) {
    // Loaded before the store is opened, so a wrong option pair or a failed SDR load is reported
    // without a connection.
    const SensorCatalog catalog(repository_from(options));
    // The path is worked out from IPMI_REDIS_ROOT at this call, so --root must have set the
    // variable by now.
    StoreClient store(store_socket_path());
    const StoreView view = read_store_view(store, catalog);
    const bool all_keys = options.flag("all-keys");
    std::string text;
    if (options.flag("json")) {
        nlohmann::ordered_json doc = view_json(view);
        // Reads the store again after the view was taken, so a key can be newer here than in the
        // view.
        if (all_keys) doc["Keys"] = keys_json(read_all_keys(store));
        text = doc.dump(2) + "\n";
    } else {
        text = format_text(view);
        if (all_keys) text += "\n" + format_keys_text(read_all_keys(store));
    }
    // The text is complete before anything is printed, so a store error on the way leaves standard
    // output empty. Passing the length also writes text that contains a NUL byte.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

// Lets the recording be given without its option and -o stand for --output: "run.csv -o out.svg"
// becomes "--recording run.csv --output out.svg".
std::vector<std::string> plot_arguments(const std::vector<std::string> &args) {
    std::vector<std::string> out;
    bool recording = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        const bool takes_value = arg == "-o" || arg == "--output" || arg == "--recording" ||
                                 arg == "--title" || arg == "--width";
        if (takes_value) {
            out.push_back(arg == "-o" ? "--output" : arg);
            // The value is copied along with its option, so that out.svg after -o is not taken for
            // the recording. An option at the very end is passed on without a value.
            if (i + 1 < args.size()) out.push_back(args[++i]);
        } else if (!recording && arg.rfind("-", 0) != 0) {
            // Only the first bare argument becomes the recording; a later one is passed on as it
            // is.
            out.push_back("--recording");
            out.push_back(arg);
            recording = true;
        } else {
            out.push_back(arg);
        }
    }
    return out;
}

int plot_command(const Options &options) {
    const std::optional<std::string> recording = options.value("recording");
    if (!recording) throw UsageError("plot: name the recording (FILE.csv)");
    const std::optional<std::string> output = options.value("output");
    if (!output) throw UsageError("plot: name the plot to write (-o FILE.svg or FILE.png)");
    const std::optional<PlotFormat> format = plot_format(*output);
    if (!format) throw UsageError("plot: -o " + *output + ": the name must end in .svg or .png");
    // A name that its printable form would change is refused, and the message leaves it out.
    if (printable(*output) != *output)
        throw UsageError(
            "plot: -o: the file name holds control characters or bytes that are not UTF-8");
    PlotStyle style;
    style.format = *format;
    // Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole name is the
    // title; "runs/a.csv" gives "a.csv".
    style.title = options.value("title").value_or(recording->substr(recording->rfind('/') + 1));
    style.width = static_cast<int>(options.number("width", 400, 4000).value_or(1100));
    // Comes after the option checks and before gnuplot, so a usage error costs no reading and a
    // recording that cannot be read starts no plot.
    const std::vector<RecordedRow> rows = read_recording(*recording);
    run_gnuplot(gnuplot_program(rows, *output, style));
    struct stat st {};
    // Success is judged by the file itself: one that is missing or empty counts as a failure even
    // though run_gnuplot returned.
    if (stat(output->c_str(), &st) != 0 || st.st_size == 0)
        throw std::runtime_error("gnuplot wrote no " + *output);
    std::printf("%s: %ld bytes\n", output->c_str(), static_cast<long>(st.st_size));
    return 0;
}

}  // namespace simtool
