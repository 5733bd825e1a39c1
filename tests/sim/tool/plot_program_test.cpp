// SPDX-License-Identifier: Apache-2.0
// The program plot hands gnuplot, read as text: every health change is
// listed beside its panel (none summed into another's words), the passes
// keep their numbers, the time axis gets round tics, and the selection
// keeps what it names.
#include <gtest/gtest.h>

#include <stdexcept>

#include "views/plot.h"
#include "views/plot_selection.h"

namespace {

simtool::RecordedRow row(unsigned pass, const std::string &sensor, const std::string &name,
                         std::optional<double> reading, const std::string &unit,
                         const std::string &health, const std::string &state = "Enabled") {
    char time[32];
    std::snprintf(time, sizeof time, "2027-01-04T09:%02u:%02u.000Z", pass / 60, pass % 60);
    return {pass, time, sensor, name, reading, unit, health, state, false};
}

std::size_t count(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(PlotProgram, ListsEveryChangeBesideItsPanel) {
    std::vector<simtool::RecordedRow> rows;
    for (unsigned pass = 1; pass <= 20; ++pass) {
        // Two sensors change in the same pass; the first goes on to Critical.
        const char *first = pass < 10 ? "OK" : pass < 15 ? "Warning" : "Critical";
        const char *second = pass < 10 ? "OK" : "Warning";
        rows.push_back(row(pass, "1", "Temp 01", 40 + pass, "Cel", first));
        rows.push_back(row(pass, "2", "Temp 02", 30, "Cel", second));
        rows.push_back(row(pass, "80", "PSU Status", pass < 12 ? 0x8001 : 0x8009, "", ""));
        rows.push_back(row(pass, "Chassis:PowerState", "Power", std::nullopt, "", "",
                           pass == 5 ? "Off" : "On"));
    }
    const std::string p = simtool::gnuplot_program(rows, simtool::PlotStyle{});
    for (const char *listed :
         {"'pass 10: Temp 01 OK → Warning'", "'pass 10: Temp 02 OK → Warning'",
          "'pass 15: Temp 01 Warning → Critical'", "'pass 12: PSU Status 0x8001 → 0x8009'",
          "'pass 5: Power On → Off'", "'pass 6: Power Off → On'"}) {
        SCOPED_TRACE(listed);
        EXPECT_EQ(count(p, listed), 1u);
    }
    // Passes past 9 keep their digits in the data.
    EXPECT_NE(p.find("\n20 60\n"), std::string::npos);
    EXPECT_NE(p.find("\n10 50\n"), std::string::npos);
    // No words at the marks: the labels are the table's, at the panel's side.
    EXPECT_EQ(count(p, "\nset label"),
              count(p, " at graph 1, graph 1 offset char 2,") + count(p, " center front\n"));
}

TEST(PlotProgram, TimeAxisHasRoundTics) {
    std::vector<simtool::RecordedRow> rows;
    for (unsigned pass = 1; pass <= 330; ++pass)
        rows.push_back(row(pass, "1", "Temp 01", 40, "Cel", "OK"));
    simtool::PlotStyle style;
    style.axis = simtool::PlotAxis::kTime;
    const std::string p = simtool::gnuplot_program(rows, style);
    EXPECT_NE(p.find(", 60 time format '%H:%M'\n"), std::string::npos) << p.substr(0, 400);
    EXPECT_NE(p.find("set xlabel 'time of day (UTC)'"), std::string::npos);
}

TEST(PlotSelection, KeepsWhatThePatternAndGroupsName) {
    std::vector<simtool::RecordedRow> rows = {
        row(1, "1", "CPU0 Temp", 40, "Cel", "OK"), row(1, "32", "FAN1", 6000, "RPM", "OK"),
        row(1, "80", "PSU Status 1", 0x8001, "", ""),
        row(2, "1", "CPU0 Temp", std::nullopt, "", "", "Absent")};
    rows.push_back(row(2, "", "", std::nullopt, "", "", "NoReadings"));
    rows.back().gap = true;
    const auto sensors = [](const std::vector<simtool::RecordedRow> &kept) {
        std::string ids;
        for (const auto &r : kept) ids += (r.gap ? std::string("gap") : r.sensor) + " ";
        return ids;
    };
    EXPECT_EQ(sensors(simtool::select_rows(rows, std::string("cpu*"), {})), "1 1 gap ");
    EXPECT_EQ(sensors(simtool::select_rows(rows, std::string("32"), {})), "32 gap ");
    // An absent row without a unit stays with its sensor's group.
    EXPECT_EQ(sensors(simtool::select_rows(rows, std::nullopt, {"temperatures"})), "1 1 gap ");
    EXPECT_EQ(sensors(simtool::select_rows(rows, std::nullopt, {"states", "fans"})), "32 80 gap ");
    try {
        simtool::select_rows(rows, std::string("DIMM*"), {"fans"});
        ADD_FAILURE() << "a selection of nothing was drawn";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(),
                     "--sensor DIMM* with --group fans: no sensor of the recording matches");
    }
}

}  // namespace
