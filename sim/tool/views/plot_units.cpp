// SPDX-License-Identifier: Apache-2.0
// Plot's names for units, and the plot's file format (see plot_units.h,
// plot.h).
#include "views/plot_units.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>

#include "views/plot.h"

namespace simtool {

// The rank is the unit's index in kOrder, so "Cel" gives 0 and "W" gives 4. For a unit not listed
// std::find returns the end, so "K", "Hz" and an empty unit share rank 5, and the rank alone does
// not order them among themselves.
std::size_t unit_rank(const std::string &unit) {
    static const char *const kOrder[] = {"Cel", "RPM", "V", "A", "W"};
    const auto *at = std::find(std::begin(kOrder), std::end(kOrder), unit);
    return static_cast<std::size_t>(at - std::begin(kOrder));
}

std::string panel_title(const std::string &unit) {
    static const std::map<std::string, std::string> kTitles = {
        {"Cel", "Temperatures (°C)"}, {"RPM", "Fans (RPM)"},     {"V", "Voltages (V)"},
        {"W", "Power (W)"},           {"A", "Currents (A)"},     {"[degF]", "Temperatures (°F)"},
        {"K", "Temperatures (K)"},    {"Hz", "Frequencies (Hz)"}};
    auto it = kTitles.find(unit);
    // A unit without an entry serves as its own title.
    return it != kTitles.end() ? it->second : unit;
}

std::string axis_label(const std::string &unit) {
    if (unit == "Cel") return "°C";
    if (unit == "[degF]") return "°F";
    return unit;
}

std::optional<PlotFormat> plot_format(const std::string &output) {
    const std::size_t dot = output.rfind('.');
    // The last dot decides: "a.svg.PNG" is a PNG, while "plot" has no format.
    if (dot == std::string::npos) return std::nullopt;
    std::string ext = output.substr(dot + 1);
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char may hold.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == "svg") return PlotFormat::kSvg;
    if (ext == "png") return PlotFormat::kPng;
    return std::nullopt;
}

}  // namespace simtool
