// SPDX-License-Identifier: Apache-2.0
// `plot`: draws a recording of `run --record` with gnuplot, one panel per
// unit and a line per sensor over the passes (or over the time of day),
// each change of a sensor's health (or its going absent) marked where it
// happened and listed, with its pass, in a table beside the panel. Sensors
// without a unit (discrete sensors, whose reading is a state word) and the
// chassis power and indicator LED are drawn as state strips in a panel of
// their own, each change of state listed the same way. The tool writes the
// gnuplot program and the data; gnuplot draws.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "views/gnuplot_process.h"
#include "views/recording.h"

namespace simtool {

enum class PlotFormat { kSvg, kPng };
enum class PlotAxis { kPass, kTime };

// The format an output file name asks for (.svg or .png, any case); none
// for another name.
std::optional<PlotFormat> plot_format(const std::string &output);

struct PlotStyle {
    PlotFormat format = PlotFormat::kSvg;
    PlotAxis axis = PlotAxis::kPass;
    std::string title;
    int width = 1100;  // pixels; each panel is at least 3/11 of it high
};

// A health change of a sensor as the library's event stream tells it: the
// pass of the recording it belongs to, and the health (or "Absent") after it.
struct PlotMark {
    unsigned pass = 0;
    std::string sensor;  // the recording's sensor id
    std::string status;
};

// The gnuplot program that draws rows into kGnuplotOutput. Throws
// std::runtime_error when the rows hold nothing to draw. With marks, a
// sensor's health changes are those marks instead of the changes between
// the recorded passes (which miss a change and its return between two).
std::string gnuplot_program(const std::vector<RecordedRow> &rows, const PlotStyle &style,
                            const std::vector<PlotMark> *marks = nullptr);

}  // namespace simtool
