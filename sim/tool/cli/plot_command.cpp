// SPDX-License-Identifier: Apache-2.0
// ipmi-redis-sim plot: a recording of run --record drawn with gnuplot.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

#include "commands.h"
#include "common_options.h"
#include "event_log.h"
#include "output_file.h"
#include "plot.h"
#include "store_client.h"
#include "text_escape.h"

namespace simtool {
namespace {

// Recordings with more rows than this take gnuplot seconds: the tool says so.
constexpr std::size_t kLargeRecording = 50000;

// The health changes of the recorded sensors in the library's event stream,
// each at the first recorded pass that ended after it was published.
std::vector<PlotMark> stream_marks(const Options &options, const std::vector<RecordedRow> &rows) {
    apply_root(options);
    std::string key = kDefaultEventsKey;
    if (const char *env = std::getenv("IPMI_REDIS_EVENTS_KEY"); env != nullptr && *env != '\0')
        key = env;
    if (auto given = options.value("key")) key = *given;
    StoreClient store(store_socket_path());
    std::map<std::string, unsigned> pass_ended;  // pass end time -> pass
    for (const RecordedRow &row : rows) pass_ended.emplace(row.time, row.pass);
    std::vector<PlotMark> marks;
    for (const EventEntry &event : read_events(store, key, std::nullopt)) {
        const std::string origin = event.field("OriginOfCondition");
        const std::size_t at = origin.rfind("/Sensors/");
        if (at == std::string::npos) continue;
        const std::string state = event.field("State");
        const bool health = event.field("MessageId").rfind("SensorEvent.", 0) == 0;
        if (!health && state != "Absent") continue;
        const auto ended = pass_ended.lower_bound(event.field("Time"));
        if (ended == pass_ended.end()) continue;
        marks.push_back({ended->second, origin.substr(at + 9), state});
    }
    return marks;
}

int plot_command(const Options &options) {
    const std::optional<std::string> recording = options.value("recording");
    if (!recording) throw UsageError("plot: name the recording (FILE.csv)");
    const std::optional<std::string> output = options.value("output");
    if (!output) throw UsageError("plot: name the plot to write (-o FILE.svg or FILE.png)");
    const std::optional<PlotFormat> format = plot_format(*output);
    if (!format) throw UsageError("plot: -o " + *output + ": the name must end in .svg or .png");
    if (printable(*output) != *output)
        throw UsageError(
            "plot: -o: the file name holds control characters or bytes that are not UTF-8");
    PlotStyle style;
    style.format = *format;
    style.title = options.value("title").value_or(recording->substr(recording->rfind('/') + 1));
    style.width = static_cast<int>(options.number("width", 400, 4000).value_or(1100));
    const std::vector<RecordedRow> rows = read_recording(*recording);
    std::vector<PlotMark> marks;
    const bool from_stream = options.flag("events");
    if (from_stream) marks = stream_marks(options, rows);
    // gnuplot draws into a file of the tool's beside the plot, which takes
    // the plot's name only once it is whole: a plot that fails or is
    // interrupted leaves nothing, and a place that cannot be written is told
    // before gnuplot starts.
    OutputFile made(*output, Existing::kReplaceRegular, "-o " + *output);
    const int fd = made.fd();
    const bool large = rows.size() > kLargeRecording;
    try {
        run_gnuplot(gnuplot_program(rows, style, from_stream ? &marks : nullptr), fd, large);
    } catch (const PlotInterrupted &stopped) {
        std::fprintf(stderr, "ipmi-redis-sim: plot: interrupted; gnuplot stopped, no %s written\n",
                     output->c_str());
        return 128 + stopped.signal();
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size == 0)
        throw std::runtime_error("gnuplot wrote no " + *output);
    made.commit();
    std::printf("%s: %ld bytes\n", output->c_str(), static_cast<long>(st.st_size));
    return 0;
}

}  // namespace

const Command kPlotCommand{
    "plot",
    "draw a recording of run (--record) with gnuplot",
    "`ipmi-redis-sim plot FILE.csv -o FILE.svg|FILE.png` draws a recording of `run --record`\n"
    "with gnuplot: one panel per unit, a line per sensor over the passes, and a mark where\n"
    "a sensor's health changed or it went absent. Discrete sensors (no unit) are not drawn.\n"
    "--events takes those marks from the library's event stream in the store instead\n"
    "(IPMI_REDIS_EVENTS_KEY set for run; --root and --key as for `events`).",
    {{{"recording", "FILE.csv", "the recording of `run --record` (may be given first, alone)",
       nullptr, true},
      {"output", "FILE", "the plot to write: FILE.svg or FILE.png (-o FILE)", "-o"},
      {"title", "TEXT", "the plot's title (default: the recording's file name)"},
      {"width", "PX", "the plot's width in pixels, 400 to 4000 (default 1100)"},
      {"events", nullptr, "mark the health changes the event stream holds"},
      {"key", "KEY",
       "with --events: the stream (default: $IPMI_REDIS_EVENTS_KEY, else "
       "PLATFORM:IpmiRedis:Events)"},
      kRootOption,
      kHelpOption}},
    plot_command};

}  // namespace simtool
