// SPDX-License-Identifier: Apache-2.0
// Plotting a recording with gnuplot (see plot.h).
#include "plot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

#include "gnuplot_text.h"
#include "pass_report.h"
#include "plot_units.h"
#include "redfish_view.h"

namespace simtool {
namespace {

// Passes up to this many get a tic each.
constexpr unsigned kTicPerPassUpTo = 40;
// Lines a panel holds before the unit gets another panel.
constexpr std::size_t kLinesPerPanel = 12;
// Health changes written out in words: per sensor, and per panel.
constexpr std::size_t kWordedChangesPerSensor = 1;
constexpr std::size_t kWordedChangesPerPanel = 10;

struct HealthMark {
    const char *label;
    int point_type;
    const char *colour;
};
// Colours that stay apart for the colour-blind (Okabe and Ito).
constexpr HealthMark kMarks[] = {{"OK", 5, "#009E73"},
                                 {"Warning", 9, "#E69F00"},
                                 {"Critical", 7, "#D55E00"},
                                 {"Absent", 2, "#666666"}};
constexpr HealthMark kOtherMark = {"", 13, "#CC79A7"};

const HealthMark &mark_for(const std::string &label) {
    for (const HealthMark &m : kMarks) {
        if (label == m.label) return m;
    }
    return kOtherMark;
}

struct Point {
    std::optional<double> reading;
    std::string status;  // Health, or "Absent"; empty when neither
};

struct Series {
    std::string sensor, name, unit;
    std::map<unsigned, Point> points;  // by pass
};

std::string series_title(const Series &s) {
    return s.name.empty() || s.name == s.sensor ? s.sensor : s.name + " (" + s.sensor + ")";
}

std::string status_of(const RecordedRow &row) {
    if (!row.health.empty()) return row.health;
    return row.state == "Absent" ? "Absent" : "";
}

}  // namespace

std::string gnuplot_program(const std::vector<RecordedRow> &rows, const PlotStyle &style,
                            const std::vector<PlotMark> *marks) {
    std::vector<Series> series;
    std::map<std::string, std::size_t> index;  // by sensor id
    unsigned first = 0, last = 0;
    std::vector<unsigned> gaps;  // passes without readings
    bool seen = false;
    for (const RecordedRow &row : rows) {
        if (row.gap) {
            gaps.push_back(row.pass);
            first = seen ? std::min(first, row.pass) : row.pass;
            seen = true;
            last = std::max(last, row.pass);
            continue;
        }
        auto [it, added] = index.emplace(row.sensor, series.size());
        if (added) series.push_back(Series{row.sensor, row.name, row.unit, {}});
        Series &s = series[it->second];
        if (!row.unit.empty()) s.unit = row.unit;
        s.points[row.pass] = Point{row.reading, status_of(row)};
        first = seen ? std::min(first, row.pass) : row.pass;
        seen = true;
        last = std::max(last, row.pass);
    }
    // A pass without readings breaks every line.
    for (Series &s : series) {
        for (unsigned pass : gaps) s.points.emplace(pass, Point{});
    }
    if (marks != nullptr) {
        // The health changes are the stream's, at the passes they were published in.
        for (Series &s : series) {
            for (auto &entry : s.points) entry.second.status.clear();
        }
        for (const PlotMark &mark : *marks) {
            const auto found = index.find(mark.sensor);
            if (found == index.end()) continue;
            auto point = series[found->second].points.find(mark.pass);
            if (point != series[found->second].points.end()) point->second.status = mark.status;
        }
    }
    // The units in the order they first appear, each with its sensors.
    std::vector<std::pair<std::string, std::vector<std::size_t>>> panels;
    for (std::size_t i = 0; i < series.size(); ++i) {
        const Series &s = series[i];
        const bool drawn = std::any_of(s.points.begin(), s.points.end(),
                                       [](const auto &p) { return p.second.reading.has_value(); });
        if (s.unit.empty() || !drawn) continue;
        auto panel = std::find_if(panels.begin(), panels.end(),
                                  [&](const auto &p) { return p.first == s.unit; });
        if (panel == panels.end()) {
            panels.emplace_back(s.unit, std::vector<std::size_t>{});
            panel = std::prev(panels.end());
        }
        panel->second.push_back(i);
    }
    if (panels.empty()) throw std::runtime_error("the recording holds no reading with a unit");
    // The common units in a fixed order, so plots of two runs compare at a glance.
    std::stable_sort(panels.begin(), panels.end(), [](const auto &a, const auto &b) {
        return unit_rank(a.first) < unit_rank(b.first);
    });
    // More lines than a panel can tell apart go to further panels of the
    // same unit, a dozen each in the recording's order (which keeps a
    // platform's numbering, so neighbours stay together).
    std::vector<std::string> panel_titles;
    {
        std::vector<std::pair<std::string, std::vector<std::size_t>>> split;
        for (const auto &[unit, members] : panels) {
            const std::size_t parts = (members.size() + kLinesPerPanel - 1) / kLinesPerPanel;
            for (std::size_t part = 0; part < parts; ++part) {
                const auto from = members.begin() + static_cast<long>(part * kLinesPerPanel);
                const auto to = members.begin() + static_cast<long>(std::min(
                                                      members.size(), (part + 1) * kLinesPerPanel));
                split.emplace_back(unit, std::vector<std::size_t>(from, to));
                panel_titles.push_back(
                    panel_title(unit) +
                    (parts > 1 ? " " + std::to_string(part + 1) + " of " + std::to_string(parts)
                               : std::string()));
            }
        }
        panels = std::move(split);
    }

    std::ostringstream p;
    // Each panel is high enough for its key: a line per sensor and per kind
    // of health mark, at about 1.7 font sizes a line.
    const int font = style.width >= 1000 ? 10 : 8;
    std::size_t key_lines = 0;
    for (const auto &panel : panels) {
        std::vector<std::string> kinds;
        for (std::size_t i : panel.second) {
            for (const auto &point : series[i].points) {
                const std::string &status = point.second.status;
                if (!status.empty() && std::find(kinds.begin(), kinds.end(), status) == kinds.end())
                    kinds.push_back(status);
            }
        }
        key_lines = std::max(key_lines, panel.second.size() + kinds.size());
    }
    const int panel_height =
        std::max(style.width * 3 / 11, static_cast<int>(key_lines) * font * 17 / 10 + 70);
    const int height = panel_height * static_cast<int>(panels.size()) + 60;
    p << "set encoding utf8\n";
    if (style.format == PlotFormat::kSvg) {
        p << "set terminal svg size " << style.width << "," << height << " font 'Sans," << font + 1
          << "' background rgb 'white'\n";
    } else {
        p << "set terminal pngcairo size " << style.width << "," << height << " font 'Sans," << font
          << "'\n";
    }
    // Names are data, not markup: no enhanced-text codes in them.
    p << "set termoption noenhanced\n";
    p << "set output '" << kGnuplotOutput << "'\n";
    for (std::size_t i = 0; i < series.size(); ++i) {
        p << "$s" << i << " << EOD\n";
        bool gap = false;
        for (const auto &[pass, point] : series[i].points) {
            if (!point.reading) {
                gap = true;
                continue;
            }
            if (gap) p << "\n";  // a blank line breaks the line where the sensor was absent
            gap = false;
            p << pass << " " << number_text(*point.reading, 6) << "\n";
        }
        p << "EOD\n";
    }
    p << "set multiplot layout " << panels.size() << ",1 title " << gnuplot_string(style.title)
      << "\n";
    // Fixed margins line the panels up whatever the width of their keys;
    // the headroom keeps the marks' labels clear of the panel titles.
    p << "set grid\nset key outside right top\nset xlabel 'pass'\n"
      << "set lmargin at screen 0.08\nset rmargin at screen 0.74\n"
      << "set offsets 0, 0, graph 0.15, graph 0.02\n";
    const double margin = 0.5;
    p << "set xrange [" << first - margin << ":" << last + margin << "]\n";
    if (last - first < kTicPerPassUpTo) p << "set xtics 1\n";
    // Pass 0 is the store as an earlier run left it.
    if (first == 0) p << "set xtics add ('before the run' 0)\n";
    for (std::size_t panel = 0; panel < panels.size(); ++panel) {
        const auto &[unit, members] = panels[panel];
        p << "set title " << gnuplot_string(panel_titles[panel]) << "\n";
        p << "set ylabel " << gnuplot_string(axis_label(unit)) << "\n";
        std::vector<std::string> used;  // health marks shown in this panel
        int label = 0;
        std::size_t texts = 0;  // labels with words in this panel
        for (std::size_t i : members) {
            const Series &s = series[i];
            // A sensor starts healthy: its first mark is where it leaves OK.
            std::string before = "OK";
            std::optional<double> last_reading;
            struct Change {
                unsigned pass;
                double reading;
                std::string status;
            };
            std::vector<Change> changes;
            for (const auto &[pass, point] : s.points) {
                if (point.reading) last_reading = point.reading;
                // The health before the run is where the run starts from.
                if (pass == 0 && !point.status.empty()) before = point.status;
                if (point.status.empty() || point.status == before) continue;
                before = point.status;
                if (!last_reading) continue;
                changes.push_back({pass, *last_reading, point.status});
            }
            // Words for a sensor's first change only, the rest summed up in
            // it, and a bound for the panel: every change keeps
            // its mark, but words that pile up are read by nobody.
            std::size_t worded = 0, not_ok = 0;
            for (const Change &c : changes) not_ok += c.status == "OK" ? 0 : 1;
            for (std::size_t k = 0; k < changes.size(); ++k) {
                const Change &change = changes[k];
                const unsigned pass = change.pass;
                const HealthMark &m = mark_for(change.status);
                // A return to OK is its mark alone: the key tells it, and the
                // warnings keep the room for their words.
                std::string text;
                if (change.status != "OK" && worded < kWordedChangesPerSensor &&
                    texts < kWordedChangesPerPanel) {
                    text = (s.name.empty() ? s.sensor : s.name) + " " + change.status;
                    ++worded;
                    ++texts;
                    if (worded == kWordedChangesPerSensor && not_ok > worded)
                        text += " (+" + std::to_string(not_ok - worded) + " more)";
                }
                const std::optional<double> at_reading = change.reading;
                // Late in the run the text goes left of its mark, inside the panel.
                const bool late = 4 * (pass - first) > 3 * (last - first);
                p << "set label " << ++label << " " << gnuplot_string(text) << " at " << pass << ","
                  << number_text(*at_reading, 6) << " point pt " << m.point_type
                  << " ps 1.6 lc rgb '" << m.colour << "' "
                  << (late ? "right offset char -0.8,0.8" : "offset char 0.8,0.8") << " front\n";
                if (std::find(used.begin(), used.end(), m.label) == used.end())
                    used.push_back(m.label);
            }
        }
        p << "plot";
        const char *separator = " ";
        for (std::size_t k = 0; k < members.size(); ++k) {
            // gnuplot has eight colours; the sensors after them get dashes.
            const std::size_t i = members[k];
            p << separator << "$s" << i << " using 1:2 with linespoints lw 1.5 pt 7 ps 0.4 lc "
              << k % 8 + 1 << " dt " << k / 8 + 1 << " title "
              << gnuplot_string(series_title(series[i]));
            separator = ", \\\n  ";
        }
        for (const std::string &u : used) {
            const HealthMark &m = mark_for(u);
            p << separator << "keyentry with points pt " << m.point_type << " ps 1.6 lc rgb '"
              << m.colour << "' title " << gnuplot_string(u.empty() ? "other health" : u);
        }
        p << "\nunset label\n";
    }
    p << "unset multiplot\nset output\n";
    return p.str();
}

}  // namespace simtool
