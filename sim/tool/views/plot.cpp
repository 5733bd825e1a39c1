// SPDX-License-Identifier: Apache-2.0
// Plotting a recording with gnuplot (see plot.h), in phases: the series of
// the recording, the panels they go to, the changes of each panel, and the
// program that draws them.
#include "views/plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>

#include "views/gnuplot_text.h"
#include "views/pass_report.h"
#include "views/pass_status_report.h"
#include "views/plot_units.h"
#include "views/redfish_view.h"

namespace simtool {
namespace {

// Passes up to this many get a tic each.
constexpr unsigned kTicPerPassUpTo = 40;
// Lines a panel holds before the unit gets another panel.
constexpr std::size_t kLinesPerPanel = 12;
// Strips a panel holds.
constexpr std::size_t kStripsPerPanel = 20;
// Rows of the table of changes beside a panel: every change while they
// fit, one row per sensor when they do not.
constexpr std::size_t kTableRows = 16;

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
// The colours of a strip's states, in the order they appear.
constexpr const char *kStateColours[] = {"#56B4E9", "#E69F00", "#009E73", "#CC79A7",
                                         "#0072B2", "#D55E00", "#F0E442", "#000000"};
constexpr const char *kNoStateColour = "#BBBBBB";

const HealthMark &mark_for(const std::string &label) {
    for (const HealthMark &m : kMarks) {
        if (label == m.label) return m;
    }
    return kOtherMark;
}

// How bad a health is, for the worst of a sensor's changes.
int severity(const std::string &status) {
    if (status == "Critical") return 3;
    if (status == "Absent") return 2;
    if (status == "Warning") return 1;
    return status == "OK" ? 0 : 1;
}

// ---- The series of the recording ----

struct Point {
    std::optional<double> reading;
    std::string status;  // Health, or "Absent"; empty when neither
    std::string state;   // a strip's state at this pass
};

struct Series {
    std::string sensor, name, unit;
    bool strip = false;                // a state strip, not a line
    std::map<unsigned, Point> points;  // by pass
};

struct Recording {
    std::vector<Series> series;
    std::map<unsigned, double> time;  // when each pass ended, seconds since the epoch
    std::vector<unsigned> gaps;       // passes without readings
    unsigned first = 0, last = 0;
};

std::string label_of(const Series &s) {
    return s.name.empty() ? s.sensor : s.name;
}

std::string series_title(const Series &s) {
    if (is_chassis_row(s.sensor)) return s.name;
    return s.name.empty() || s.name == s.sensor ? s.sensor : s.name + " (" + s.sensor + ")";
}

std::string status_of(const RecordedRow &row) {
    if (!row.health.empty()) return row.health;
    return row.state == "Absent" ? "Absent" : "";
}

// What a strip shows at a pass: the chassis rows' state word, a discrete
// sensor's state word.
std::string strip_state(const RecordedRow &row) {
    if (row.state == "Absent") return "Absent";
    if (is_chassis_row(row.sensor)) return row.state.empty() ? "-" : row.state;
    if (!row.reading) return "-";
    char text[24];
    const double r = *row.reading;
    if (r >= 0 && r <= 65535 && r == std::floor(r))
        std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(r));
    else
        return number_text(r, 6);
    return text;
}

Recording collect_series(const std::vector<RecordedRow> &rows, const std::vector<PlotMark> *marks) {
    Recording rec;
    std::map<std::string, std::size_t> index;  // by sensor id
    bool seen = false;
    for (const RecordedRow &row : rows) {
        rec.first = seen ? std::min(rec.first, row.pass) : row.pass;
        rec.last = seen ? std::max(rec.last, row.pass) : row.pass;
        seen = true;
        if (const auto ms = parse_utc_ms(row.time); ms && !rec.time.count(row.pass))
            rec.time[row.pass] = static_cast<double>(*ms) / 1000.0;
        if (row.gap) {
            rec.gaps.push_back(row.pass);
            continue;
        }
        auto [it, added] = index.emplace(row.sensor, rec.series.size());
        if (added) rec.series.push_back(Series{row.sensor, row.name, row.unit, false, {}});
        Series &s = rec.series[it->second];
        if (!row.unit.empty()) s.unit = row.unit;
        s.points[row.pass] = Point{row.reading, status_of(row), strip_state(row)};
    }
    for (Series &s : rec.series) {
        s.strip = s.unit.empty();
        // A pass without readings breaks every line.
        for (unsigned pass : rec.gaps) s.points.emplace(pass, Point{});
    }
    if (marks != nullptr) {
        // The health changes are the stream's, at the passes they were published in.
        for (Series &s : rec.series) {
            if (s.strip) continue;
            for (auto &entry : s.points) entry.second.status.clear();
        }
        for (const PlotMark &mark : *marks) {
            const auto found = index.find(mark.sensor);
            if (found == index.end()) continue;
            auto point = rec.series[found->second].points.find(mark.pass);
            if (point != rec.series[found->second].points.end()) point->second.status = mark.status;
        }
    }
    return rec;
}

// ---- The panels ----

struct Panel {
    std::string title, unit;
    bool strips = false;
    std::vector<std::size_t> members;  // into Recording::series
};

// Splits members into panels of at most per, numbered "2 of 3" when more than one.
void add_panels(std::vector<Panel> &panels, const std::string &title, const std::string &unit,
                bool strips, const std::vector<std::size_t> &members, std::size_t per) {
    const std::size_t parts = (members.size() + per - 1) / per;
    for (std::size_t part = 0; part < parts; ++part) {
        const auto from = members.begin() + static_cast<long>(part * per);
        const auto to =
            members.begin() + static_cast<long>(std::min(members.size(), (part + 1) * per));
        panels.push_back(Panel{
            title + (parts > 1 ? " " + std::to_string(part + 1) + " of " + std::to_string(parts)
                               : std::string()),
            unit, strips, std::vector<std::size_t>(from, to)});
    }
}

std::vector<Panel> layout_panels(const Recording &rec) {
    // The units in the order they first appear, each with its sensors.
    std::vector<std::pair<std::string, std::vector<std::size_t>>> units;
    std::vector<std::size_t> strips;
    for (std::size_t i = 0; i < rec.series.size(); ++i) {
        const Series &s = rec.series[i];
        if (s.strip) {
            strips.push_back(i);
            continue;
        }
        const bool drawn = std::any_of(s.points.begin(), s.points.end(),
                                       [](const auto &p) { return p.second.reading.has_value(); });
        if (!drawn) continue;
        auto unit = std::find_if(units.begin(), units.end(),
                                 [&](const auto &p) { return p.first == s.unit; });
        if (unit == units.end()) {
            units.emplace_back(s.unit, std::vector<std::size_t>{});
            unit = std::prev(units.end());
        }
        unit->second.push_back(i);
    }
    // The common units in a fixed order, so plots of two runs compare at a glance.
    std::stable_sort(units.begin(), units.end(), [](const auto &a, const auto &b) {
        return unit_rank(a.first) < unit_rank(b.first);
    });
    // More lines than a panel can tell apart go to further panels of the
    // same unit, a dozen each in the recording's order (which keeps a
    // platform's numbering, so neighbours stay together).
    std::vector<Panel> panels;
    for (const auto &[unit, members] : units)
        add_panels(panels, panel_title(unit), unit, false, members, kLinesPerPanel);
    add_panels(panels, "States (discrete sensors, power, indicator LED)", "", true, strips,
               kStripsPerPanel);
    if (panels.empty()) throw std::runtime_error("the recording holds no sensor to draw");
    return panels;
}

// ---- The changes of a panel ----

struct Change {
    unsigned pass = 0;
    std::size_t series = 0;
    std::string from, to;
    std::optional<double> reading;  // where a health mark goes
};

// A line's health changes: a sensor starts healthy, so its first change is
// where it leaves OK (or, from pass 0, where the run found it).
std::vector<Change> health_changes(const Recording &rec, std::size_t i) {
    std::vector<Change> changes;
    std::string before = "OK";
    std::optional<double> last_reading;
    for (const auto &[pass, point] : rec.series[i].points) {
        if (point.reading) last_reading = point.reading;
        if (pass == 0 && !point.status.empty()) before = point.status;
        if (point.status.empty() || point.status == before) continue;
        changes.push_back({pass, i, before, point.status, last_reading});
        before = point.status;
    }
    return changes;
}

// A strip's changes of state, after its first.
std::vector<Change> state_changes(const Recording &rec, std::size_t i) {
    std::vector<Change> changes;
    std::optional<std::string> before;
    for (const auto &[pass, point] : rec.series[i].points) {
        if (point.state.empty()) continue;  // a pass without readings
        if (before && point.state != *before)
            changes.push_back({pass, i, *before, point.state, {}});
        before = point.state;
    }
    return changes;
}

std::vector<Change> panel_changes(const Recording &rec, const Panel &panel) {
    std::vector<Change> all;
    for (std::size_t i : panel.members) {
        const std::vector<Change> c = panel.strips ? state_changes(rec, i) : health_changes(rec, i);
        all.insert(all.end(), c.begin(), c.end());
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const Change &a, const Change &b) { return a.pass < b.pass; });
    return all;
}

struct TableRow {
    std::string text;
    std::string colour;
};

std::string when(const Recording &rec, PlotAxis axis, unsigned pass) {
    std::string text = "pass " + std::to_string(pass);
    if (axis == PlotAxis::kTime) {
        const auto t = rec.time.find(pass);
        if (t != rec.time.end()) {
            const auto seconds = static_cast<time_t>(t->second);
            tm parts{};
            gmtime_r(&seconds, &parts);
            char clock[16];
            std::strftime(clock, sizeof clock, "%H:%M:%S", &parts);
            text = std::string(clock) + " (" + text + ")";
        }
    }
    return text;
}

const char *colour_of(const Change &c, bool strip) {
    return strip ? "#000000" : mark_for(c.to).colour;
}

// Every change of the panel in a row of its own while they fit; else one
// row per sensor (how many, the worst, how it ends), and a last row for
// the sensors that do not fit. Nothing is dropped without a word.
std::vector<TableRow> change_table(const Recording &rec, const Panel &panel,
                                   const std::vector<Change> &changes, PlotAxis axis) {
    std::vector<TableRow> table;
    if (changes.empty()) return table;
    table.push_back({panel.strips ? "State changes" : "Health changes", "#000000"});
    if (changes.size() <= kTableRows) {
        for (const Change &c : changes)
            table.push_back({when(rec, axis, c.pass) + ": " + label_of(rec.series[c.series]) + " " +
                                 c.from + " → " + c.to,
                             colour_of(c, panel.strips)});
        return table;
    }
    std::vector<std::size_t> order;  // sensors in the order of their first change
    std::map<std::size_t, std::vector<const Change *>> of;
    for (const Change &c : changes) {
        if (!of.count(c.series)) order.push_back(c.series);
        of[c.series].push_back(&c);
    }
    std::size_t shown = 0;
    for (std::size_t i : order) {
        if (table.size() == kTableRows && order.size() - shown > 1) break;
        const auto &list = of[i];
        const Change *worst = list.front();
        for (const Change *c : list) {
            if (severity(c->to) > severity(worst->to)) worst = c;
        }
        std::string text = label_of(rec.series[i]) + ": ";
        if (list.size() == 1) {
            text += list.front()->from + " → " + list.front()->to + " at " +
                    when(rec, axis, list.front()->pass);
        } else {
            text += std::to_string(list.size()) + " changes, passes " +
                    std::to_string(list.front()->pass) + "-" + std::to_string(list.back()->pass) +
                    (panel.strips ? ", last " + list.back()->to : ", worst " + worst->to);
        }
        table.push_back({text, colour_of(*worst, panel.strips)});
        ++shown;
    }
    if (shown < order.size()) {
        std::size_t more = 0;
        for (std::size_t k = shown; k < order.size(); ++k) more += of[order[k]].size();
        table.push_back({"+" + std::to_string(order.size() - shown) + " sensors with " +
                             std::to_string(more) + " changes (narrow with --sensor)",
                         "#000000"});
    }
    return table;
}

// ---- The program ----

struct Frame {
    PlotAxis axis;
    const Recording &rec;
    double x(unsigned pass) const {
        if (axis == PlotAxis::kPass) return pass;
        const auto t = rec.time.find(pass);
        return t != rec.time.end() ? t->second : 0.0;
    }
    // Half the room of one pass on the axis.
    double half_step() const {
        if (axis == PlotAxis::kPass || rec.time.size() < 2) return 0.5;
        return (rec.time.rbegin()->second - rec.time.begin()->second) /
               static_cast<double>(rec.time.size() - 1) / 2;
    }
};

std::string x_text(double x, PlotAxis axis) {
    return axis == PlotAxis::kPass ? number_text(x, 0) : number_text(x, 3);
}

void write_preamble(std::ostringstream &p, const PlotStyle &style, int font, int height) {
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
}

void write_lines_data(std::ostringstream &p, const Recording &rec, const Frame &frame) {
    for (std::size_t i = 0; i < rec.series.size(); ++i) {
        if (rec.series[i].strip) continue;
        p << "$s" << i << " << EOD\n";
        bool gap = false;
        for (const auto &[pass, point] : rec.series[i].points) {
            if (!point.reading) {
                gap = true;
                continue;
            }
            if (gap) p << "\n";  // a blank line breaks the line where the sensor was absent
            gap = false;
            p << x_text(frame.x(pass), frame.axis) << " " << number_text(*point.reading, 6) << "\n";
        }
        p << "EOD\n";
    }
}

void write_axis(std::ostringstream &p, const Recording &rec, const Frame &frame) {
    const double margin = frame.half_step();
    const double from = frame.x(rec.first) - margin, to = frame.x(rec.last) + margin;
    p << "set xrange [" << x_text(from, PlotAxis::kTime) << ":" << x_text(to, PlotAxis::kTime)
      << "]\n";
    if (frame.axis == PlotAxis::kPass) {
        p << "set xlabel 'pass'\n";
        if (rec.last - rec.first < kTicPerPassUpTo) p << "set xtics 1\n";
        // Pass 0 is the store as an earlier run left it.
        if (rec.first == 0) p << "set xtics add ('before the run' 0)\n";
        return;
    }
    p << "set xlabel 'time of day (UTC)'\n";
    // A tic every round step, about eight of them.
    static constexpr double kSteps[] = {1,   2,   5,    10,   15,   30,    60,    120,   300,
                                        600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};
    double step = kSteps[std::size(kSteps) - 1];
    for (double s : kSteps) {
        if ((to - from) / s <= 8) {
            step = s;
            break;
        }
    }
    const char *format = step < 60 ? "%H:%M:%S" : "%H:%M";
    p << "set xtics " << x_text(std::ceil(from / step) * step, PlotAxis::kTime) << ", "
      << number_text(step, 0) << " time format '" << format << "'\n";
}

// The table beside the panel, below its key: one label per row, placed in
// character heights so rows never meet.
void write_table(std::ostringstream &p, const std::vector<TableRow> &table, std::size_t key_lines,
                 int &label) {
    for (std::size_t k = 0; k < table.size(); ++k) {
        const double down =
            1.3 * static_cast<double>(key_lines) + 1.0 + 1.15 * static_cast<double>(k);
        p << "set label " << ++label << " " << gnuplot_string(table[k].text)
          << " at graph 1, graph 1 offset char 2," << number_text(-down, 2) << " left tc rgb '"
          << table[k].colour << "' front\n";
    }
}

void write_line_panel(std::ostringstream &p, const Recording &rec, const Frame &frame,
                      const Panel &panel, const std::vector<Change> &changes,
                      const std::vector<TableRow> &table, std::size_t panel_index) {
    p << "set title " << gnuplot_string(panel.title) << "\n";
    p << "set ylabel " << gnuplot_string(axis_label(panel.unit)) << "\n";
    p << "set ytics auto\nset yrange [*:*]\nset offsets 0, 0, graph 0.05, graph 0.05\n";
    // The marks of each health, as points: no words in the graph.
    std::vector<std::string> kinds;
    for (const Change &c : changes) {
        if (c.reading && std::find(kinds.begin(), kinds.end(), c.to) == kinds.end())
            kinds.push_back(c.to);
    }
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        p << "$m" << panel_index << "_" << k << " << EOD\n";
        for (const Change &c : changes) {
            if (c.reading && c.to == kinds[k])
                p << x_text(frame.x(c.pass), frame.axis) << " " << number_text(*c.reading, 6)
                  << "\n";
        }
        p << "EOD\n";
    }
    int label = 0;
    write_table(p, table, panel.members.size() + kinds.size(), label);
    p << "plot";
    const char *separator = " ";
    for (std::size_t k = 0; k < panel.members.size(); ++k) {
        // gnuplot has eight colours; the sensors after them get dashes.
        const std::size_t i = panel.members[k];
        p << separator << "$s" << i << " using 1:2 with linespoints lw 1.5 pt 7 ps 0.4 lc "
          << k % 8 + 1 << " dt " << k / 8 + 1 << " title "
          << gnuplot_string(series_title(rec.series[i]));
        separator = ", \\\n  ";
    }
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        const HealthMark &m = mark_for(kinds[k]);
        p << separator << "$m" << panel_index << "_" << k << " using 1:2 with points pt "
          << m.point_type << " ps 1.8 lw 2 lc rgb '" << m.colour << "' title "
          << gnuplot_string(kinds[k].empty() ? "other health" : kinds[k]);
    }
    p << "\nunset label\n";
}

void write_strip_panel(std::ostringstream &p, const Recording &rec, const Frame &frame,
                       const Panel &panel, const std::vector<TableRow> &table,
                       std::size_t panel_index, double graph_width, int font) {
    const std::size_t n = panel.members.size();
    p << "set title " << gnuplot_string(panel.title) << "\n";
    p << "set ylabel ''\nset offsets 0, 0, 0, 0\nset yrange [0.4:" << n << ".6]\nset ytics (";
    for (std::size_t k = 0; k < n; ++k) {
        p << (k ? ", " : "") << gnuplot_string(series_title(rec.series[panel.members[k]])) << " "
          << n - k;
    }
    p << ")\n";
    // A box per run of one state: from its first pass to the next state's.
    struct Box {
        double begin, end;
        std::size_t row;
        std::string state;
        const char *colour;
    };
    std::vector<Box> boxes;
    const double half = frame.half_step();
    for (std::size_t k = 0; k < n; ++k) {
        const Series &s = rec.series[panel.members[k]];
        std::vector<std::string> seen;
        std::optional<std::pair<unsigned, std::string>> run;
        const auto close = [&](double end) {
            if (!run) return;
            auto at = std::find(seen.begin(), seen.end(), run->second);
            if (at == seen.end()) at = seen.insert(seen.end(), run->second);
            const bool none = run->second == "-" || run->second == "Absent";
            const char *colour = none ? kNoStateColour
                                      : kStateColours[static_cast<std::size_t>(at - seen.begin()) %
                                                      std::size(kStateColours)];
            boxes.push_back({frame.x(run->first) - half, end, n - k, run->second, colour});
        };
        for (const auto &[pass, point] : s.points) {
            if (point.state.empty()) {  // no readings: the strip breaks
                close(frame.x(pass) - half);
                run.reset();
                continue;
            }
            if (run && run->second == point.state) continue;
            close(frame.x(pass) - half);
            run = std::make_pair(pass, point.state);
        }
        close(frame.x(rec.last) + half);
    }
    p << "$b" << panel_index << " << EOD\n";
    for (const Box &b : boxes) {
        p << x_text(b.begin, PlotAxis::kTime) << " " << x_text(b.end, PlotAxis::kTime) << " "
          << b.row << " 0x" << (b.colour + 1) << "\n";
    }
    p << "EOD\n";
    // A box wide enough for its state says it; the narrow ones are in the table.
    int label = 0;
    const double span = frame.x(rec.last) - frame.x(rec.first) + 2 * half;
    for (const Box &b : boxes) {
        const double pixels = (b.end - b.begin) / span * graph_width;
        const std::string text = gnuplot_text(b.state);
        if (pixels < (static_cast<double>(text.size()) + 2) * font * 0.65) continue;
        p << "set label " << ++label << " " << gnuplot_string(b.state) << " at "
          << x_text((b.begin + b.end) / 2, PlotAxis::kTime) << "," << b.row << " center front\n";
    }
    write_table(p, table, 0, label);
    p << "plot $b" << panel_index
      << " using (($1+$2)/2):3:(($2-$1)/2):(0.3):4 with boxxyerror fs solid 0.85 noborder "
         "lc rgb variable notitle\n";
    p << "unset label\n";
}

}  // namespace

std::string gnuplot_program(const std::vector<RecordedRow> &rows, const PlotStyle &style,
                            const std::vector<PlotMark> *marks) {
    const Recording rec = collect_series(rows, marks);
    const std::vector<Panel> panels = layout_panels(rec);
    const Frame frame{style.axis, rec};
    std::vector<std::vector<Change>> changes;
    std::vector<std::vector<TableRow>> tables;
    for (const Panel &panel : panels) {
        changes.push_back(panel_changes(rec, panel));
        tables.push_back(change_table(rec, panel, changes.back(), style.axis));
    }
    // Each panel is high enough for its key and its table, at about 1.7
    // font sizes a line; a panel of strips for its strips.
    const int font = style.width >= 1000 ? 10 : 8;
    const int line = font * 17 / 10;
    std::vector<int> heights;
    for (std::size_t k = 0; k < panels.size(); ++k) {
        const Panel &panel = panels[k];
        std::size_t kinds = 0;
        std::vector<std::string> seen;
        for (const Change &c : changes[k]) {
            if (std::find(seen.begin(), seen.end(), c.to) == seen.end()) seen.push_back(c.to);
        }
        kinds = panel.strips ? 0 : seen.size();
        const int lines = static_cast<int>((panel.strips ? 0 : panel.members.size() + kinds) +
                                           tables[k].size() + 2);
        int height = std::max(style.width * 3 / 11, lines * line + 90);
        if (panel.strips)
            height =
                std::max(static_cast<int>(panel.members.size()) * line * 2 + 90, lines * line + 90);
        heights.push_back(height);
    }
    int total = 60;
    for (int h : heights) total += h;

    std::ostringstream p;
    write_preamble(p, style, font, total);
    write_lines_data(p, rec, frame);
    p << "set multiplot title " << gnuplot_string(style.title) << "\n";
    // Fixed margins line the panels up whatever the width of their keys;
    // the right margin holds the key and the table of changes.
    // The left margin holds the strips' names.
    std::size_t longest = 0;
    for (const Panel &panel : panels) {
        if (!panel.strips) continue;
        for (std::size_t i : panel.members)
            longest = std::max(longest, gnuplot_text(series_title(rec.series[i])).size());
    }
    const double left =
        std::clamp((static_cast<double>(longest) * font * 0.7 + 30) / style.width, 0.1, 0.3);
    p << "set grid\nset key outside right top\n"
      << "set lmargin at screen " << number_text(left, 3) << "\nset rmargin at screen 0.62\n";
    write_axis(p, rec, frame);
    int top = total - 40;
    for (std::size_t k = 0; k < panels.size(); ++k) {
        const double y0 = static_cast<double>(top - heights[k]) / total;
        const double y1 = static_cast<double>(top) / total;
        p << "set tmargin at screen " << number_text(y1 - 30.0 / total, 5)
          << "\nset bmargin at screen " << number_text(y0 + 50.0 / total, 5) << "\n";
        if (panels[k].strips)
            write_strip_panel(p, rec, frame, panels[k], tables[k], k, style.width * (0.62 - left),
                              font);
        else
            write_line_panel(p, rec, frame, panels[k], changes[k], tables[k], k);
        top -= heights[k];
    }
    p << "unset multiplot\nset output\n";
    return p.str();
}

}  // namespace simtool
