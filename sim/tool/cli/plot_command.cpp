// SPDX-License-Identifier: Apache-2.0
// ipmi-redis-sim plot: a recording of run --record drawn with gnuplot.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>

#include "cli/commands.h"
#include "cli/common_options.h"
#include "input/output_file.h"
#include "store/store_client.h"
#include "views/event_log.h"
#include "views/pass_report.h"
#include "views/pass_status_report.h"
#include "views/plot.h"
#include "views/plot_selection.h"
#include "views/text_escape.h"

namespace simtool {
namespace {

// Recordings with more rows than this take gnuplot seconds: the tool says so.
constexpr std::size_t kLargeRecording = 50000;

// The window of the run a recording holds: from the store read before its
// first pass (its pass 0 rows) or, without one, an interval before its
// first pass ended, to when its last pass ended.
std::pair<long long, long long> run_window(const std::vector<RecordedRow> &rows) {
    std::map<unsigned, long long> ended;  // pass -> end, ms since the epoch
    for (const RecordedRow &row : rows) {
        if (const auto ms = parse_utc_ms(row.time)) ended.emplace(row.pass, *ms);
    }
    if (ended.empty()) return {0, 0};
    long long from = ended.begin()->second;
    if (ended.begin()->first != 0) {
        const long long interval =
            ended.size() > 1 ? std::next(ended.begin())->second - ended.begin()->second : 1000;
        from -= std::max(interval, 1LL);
    }
    return {from, ended.rbegin()->second};
}

// The health changes of the recorded sensors in the library's event stream
// that this run published, each at the first recorded pass that ended
// after it was published. Entries of earlier runs (before the recording's
// window) and of later ones are left out; a stream with none of this run
// is said on standard error, and the marks come from the recorded passes.
std::optional<std::vector<PlotMark>> stream_marks(const Options &options,
                                                  const std::vector<RecordedRow> &rows) {
    apply_root(options);
    const std::string key = key_option(options, "IPMI_REDIS_EVENTS_KEY", kDefaultEventsKey);
    StoreClient store(store_socket_path());
    std::map<long long, unsigned> pass_ended;  // pass end time (ms) -> pass
    for (const RecordedRow &row : rows) {
        if (const auto ms = parse_utc_ms(row.time)) pass_ended.emplace(*ms, row.pass);
    }
    const auto [from, to] = run_window(rows);
    std::vector<PlotMark> marks;
    const std::vector<EventEntry> events = read_events(store, key, std::nullopt);
    std::size_t of_run = 0;
    for (const EventEntry &event : events) {
        const std::optional<long long> at = parse_utc_ms(event.time());
        if (!at || *at < from || *at > to) continue;
        ++of_run;
        const std::optional<std::string> sensor = marked_sensor(event);
        if (!sensor) continue;
        const auto ended = pass_ended.lower_bound(*at);
        if (ended == pass_ended.end()) continue;
        marks.push_back({ended->second, *sensor, event.state()});
    }
    if (of_run == 0) {
        std::fprintf(
            stderr,
            "ipmi-redis-sim: plot: --events: the stream %s holds no entry of this run "
            "(%zu entries, none from %s to %s); the health marks are the recorded "
            "passes'\n",
            printable(key).c_str(), events.size(),
            iso8601_utc(std::chrono::system_clock::time_point(std::chrono::milliseconds(from)))
                .c_str(),
            iso8601_utc(std::chrono::system_clock::time_point(std::chrono::milliseconds(to)))
                .c_str());
        return std::nullopt;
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
    style.width = static_cast<int>(options.number("width").value_or(1100));
    style.axis = options.value("x") == "time" ? PlotAxis::kTime : PlotAxis::kPass;
    const std::vector<std::string> groups = options.words("group");
    std::vector<std::string> skipped;
    const std::vector<RecordedRow> rows =
        select_rows(read_recording(*recording, skipped), options.value("sensor"), groups);
    // A damaged line costs that line: said, and the plot made of the rest.
    constexpr std::size_t kSkippedShown = 10;
    for (std::size_t i = 0; i < skipped.size() && i < kSkippedShown; ++i)
        std::fprintf(stderr, "ipmi-redis-sim: plot: warning: %s: line left out\n",
                     printable(skipped[i]).c_str());
    if (skipped.size() > kSkippedShown)
        std::fprintf(stderr, "ipmi-redis-sim: plot: warning: %zu more lines left out\n",
                     skipped.size() - kSkippedShown);
    std::optional<std::vector<PlotMark>> marks;
    if (options.flag("events")) marks = stream_marks(options, rows);
    // gnuplot draws into a file of the tool's beside the plot, which takes
    // the plot's name only once it is whole: a plot that fails or is
    // interrupted leaves nothing, and a place that cannot be written is told
    // before gnuplot starts.
    OutputFile made(*output, Existing::kReplaceRegular, "-o " + *output);
    const int fd = made.fd();
    const bool large = rows.size() > kLargeRecording;
    try {
        run_gnuplot(gnuplot_program(rows, style, marks ? &*marks : nullptr), fd, large);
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
    "with gnuplot: one panel per unit, a line per sensor over the passes (or the time of\n"
    "day), a mark where a sensor's health changed or it went absent, and beside each panel\n"
    "a table of those changes. Discrete sensors, the chassis power and the indicator LED\n"
    "are state strips in a panel of their own. --sensor and --group choose what is drawn.\n"
    "--events takes the health marks from the library's event stream in the store\n"
    "(IPMI_REDIS_EVENTS_KEY set for run; --root and --key as for `events`): the entries\n"
    "published while the recorded run went on; a stream with none of them is said.",
    {{{"recording", "FILE.csv", "the recording of `run --record` (may be given first, alone)",
       nullptr, true},
      {"output", "FILE", "the plot to write: FILE.svg or FILE.png (-o FILE)", "-o"},
      {"title", "TEXT", "the plot's title (default: the recording's file name)"},
      ranged({"width", "PX", "the plot's width in pixels, 400 to 4000 (default 1100)"}, 400, 4000),
      one_of_words(
          {"x", "pass|time", "the horizontal axis: the pass number (default) or the time of day"},
          "pass|time"),
      {"sensor", "PATTERN",
       "only the sensors whose id or name matches PATTERN (a shell pattern, case ignored)"},
      one_of_words({"group", "NAMES",
                    "only these panels: temperatures, fans, voltages, currents, power, other, "
                    "states"},
                   kPlotGroups, true),
      {"events", nullptr, "mark the health changes the event stream holds"},
      {"key", "KEY",
       "with --events: the stream (default: $IPMI_REDIS_EVENTS_KEY, else "
       "PLATFORM:IpmiRedis:Events)"},
      kRootOption,
      kHelpOption}},
    plot_command};

}  // namespace simtool
