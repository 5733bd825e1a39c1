// SPDX-License-Identifier: Apache-2.0
// ipmi-redis-sim plot: a recording of run --record drawn with gnuplot.
#include <sys/stat.h>

#include <cstdio>
#include <stdexcept>

#include "commands.h"
#include "common_options.h"
#include "plot.h"
#include "text_escape.h"

namespace simtool {
namespace {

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
    run_gnuplot(gnuplot_program(rows, *output, style));
    struct stat st {};
    if (stat(output->c_str(), &st) != 0 || st.st_size == 0)
        throw std::runtime_error("gnuplot wrote no " + *output);
    std::printf("%s: %ld bytes\n", output->c_str(), static_cast<long>(st.st_size));
    return 0;
}

}  // namespace

const Command kPlotCommand{
    "plot",
    "draw a recording of run (--record) with gnuplot",
    "`ipmi-redis-sim plot FILE.csv -o FILE.svg|FILE.png` draws a recording of `run --record`\n"
    "with gnuplot: one panel per unit, a line per sensor over the passes, and a mark where\n"
    "a sensor's health changed or it went absent. Discrete sensors (no unit) are not drawn.",
    {{{"recording", "FILE.csv", "the recording of `run --record` (may be given first, alone)",
       nullptr, true},
      {"output", "FILE", "the plot to write: FILE.svg or FILE.png (-o FILE)", "-o"},
      {"title", "TEXT", "the plot's title (default: the recording's file name)"},
      {"width", "PX", "the plot's width in pixels, 400 to 4000 (default 1100)"},
      kHelpOption}},
    plot_command};

}  // namespace simtool
