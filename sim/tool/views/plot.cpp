// SPDX-License-Identifier: Apache-2.0
// Plotting a recording with gnuplot (see plot.h).
#include "plot.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

#include "pass_report.h"
#include "redfish_view.h"
#include "text_escape.h"

extern char **environ;

namespace simtool {
namespace {

// Passes up to this many get a tic each.
constexpr unsigned kTicPerPassUpTo = 40;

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

// A gnuplot single-quoted string: no escapes inside but the doubled quote.
std::string quoted(const std::string &text) {
    std::string out = "'";
    for (char c : printable(text)) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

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
    return it != kTitles.end() ? it->second : unit;
}

std::string axis_label(const std::string &unit) {
    if (unit == "Cel") return "°C";
    if (unit == "[degF]") return "°F";
    return unit;
}

std::string series_title(const Series &s) {
    return s.name.empty() || s.name == s.sensor ? s.sensor : s.name + " (" + s.sensor + ")";
}

std::string status_of(const RecordedRow &row) {
    if (!row.health.empty()) return row.health;
    return row.state == "Absent" ? "Absent" : "";
}

}  // namespace

std::optional<PlotFormat> plot_format(const std::string &output) {
    const std::size_t dot = output.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    std::string ext = output.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == "svg") return PlotFormat::kSvg;
    if (ext == "png") return PlotFormat::kPng;
    return std::nullopt;
}

std::string gnuplot_program(const std::vector<RecordedRow> &rows, const std::string &output,
                            const PlotStyle &style, const std::vector<PlotMark> *marks) {
    std::vector<Series> series;
    std::map<std::string, std::size_t> index;  // by sensor id
    unsigned first = 0, last = 0;
    for (const RecordedRow &row : rows) {
        auto [it, added] = index.emplace(row.sensor, series.size());
        if (added) series.push_back(Series{row.sensor, row.name, row.unit, {}});
        Series &s = series[it->second];
        if (!row.unit.empty()) s.unit = row.unit;
        s.points[row.pass] = Point{row.reading, status_of(row)};
        first = first == 0 ? row.pass : std::min(first, row.pass);
        last = std::max(last, row.pass);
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
    p << "set output " << quoted(output) << "\n";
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
    p << "set multiplot layout " << panels.size() << ",1 title " << quoted(style.title) << "\n";
    // Fixed margins line the panels up whatever the width of their keys;
    // the headroom keeps the marks' labels clear of the panel titles.
    p << "set grid\nset key outside right top\nset xlabel 'pass'\n"
      << "set lmargin at screen 0.08\nset rmargin at screen 0.74\n"
      << "set offsets 0, 0, graph 0.15, graph 0.02\n";
    const double margin = 0.5;
    p << "set xrange [" << first - margin << ":" << last + margin << "]\n";
    if (last - first < kTicPerPassUpTo) p << "set xtics 1\n";
    for (const auto &[unit, members] : panels) {
        p << "set title " << quoted(panel_title(unit)) << "\n";
        p << "set ylabel " << quoted(axis_label(unit)) << "\n";
        std::vector<std::string> used;  // health marks shown in this panel
        int label = 0;
        for (std::size_t i : members) {
            const Series &s = series[i];
            // A sensor starts healthy: its first mark is where it leaves OK.
            std::string before = "OK";
            std::optional<double> last_reading;
            for (const auto &[pass, point] : s.points) {
                if (point.reading) last_reading = point.reading;
                if (point.status.empty() || point.status == before) continue;
                before = point.status;
                if (!last_reading) continue;
                const HealthMark &m = mark_for(point.status);
                // A return to OK is its mark alone: the key tells it, and the
                // warnings keep the room for their words.
                const std::string text =
                    point.status == "OK"
                        ? std::string()
                        : (s.name.empty() ? s.sensor : s.name) + " " + point.status;
                // Late in the run the text goes left of its mark, inside the panel.
                const bool late = 4 * (pass - first) > 3 * (last - first);
                p << "set label " << ++label << " " << quoted(text) << " at " << pass << ","
                  << number_text(*last_reading, 6) << " point pt " << m.point_type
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
              << k % 8 + 1 << " dt " << k / 8 + 1 << " title " << quoted(series_title(series[i]));
            separator = ", \\\n  ";
        }
        for (const std::string &u : used) {
            const HealthMark &m = mark_for(u);
            p << separator << "keyentry with points pt " << m.point_type << " ps 1.6 lc rgb '"
              << m.colour << "' title " << quoted(u.empty() ? "other health" : u);
        }
        p << "\nunset label\n";
    }
    p << "unset multiplot\nset output\n";
    return p.str();
}

void run_gnuplot(const std::string &program) {
    int input[2];
    if (pipe(input) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    char name[] = "gnuplot";
    char *argv[] = {name, nullptr};
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, name, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    if (failed != 0) {
        close(input[1]);
        throw std::runtime_error(std::string("cannot run gnuplot (") + std::strerror(failed) +
                                 "); it is Debian's gnuplot-nox, which scripts/deps installs");
    }
    // gnuplot may end before it has read everything: a broken pipe is an
    // error of the write, not a signal that ends the tool.
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved);
    std::size_t written = 0;
    while (written < program.size()) {
        const ssize_t n = write(input[1], program.data() + written, program.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    close(input[1]);
    sigaction(SIGPIPE, &saved, nullptr);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || written < program.size())
        throw std::runtime_error("gnuplot failed; its messages are above");
}

}  // namespace simtool
