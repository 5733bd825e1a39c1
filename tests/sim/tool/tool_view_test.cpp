// SPDX-License-Identifier: Apache-2.0
// The tool as an instrument, end to end over the bundled platform against
// a real store: run --json and --record report what reached the store
// after each pass, plot draws the recording into an image a parser
// accepts, and show names, decodes and escapes what the store holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "file_text.h"
#include "image_check.h"
#include "store_test.h"
#include "tool_runner.h"
#include "views/csv.h"

namespace {

using testsupport::read_file;
using tooltest::lines_of;

// Drives the tool's run, plot and show commands and judges them by exit code, both output streams
// and the files they leave. The data under test comes in two ways: a run publishes the bundled
// platform into the fixture's store, or a test writes keys there itself through server().
// Recordings go from run to plot as CSV files below the fixture's root, except where a test writes
// such a file by hand to get a case no run gives. Steps within a test build on each other, since
// the store keeps what an earlier run or write left in it.
const std::string kPlatform = std::string(IPMI_REDIS_SIM_PLATFORMS) + "/dual-socket-2u";

class ToolView : public testsupport::StoreTest {
  protected:
    // The base class has to be set up before the library is asked about. A skip raised in SetUp
    // keeps the test body from running, so without the publisher task these tests show as skipped,
    // not as failed.
    void SetUp() override {
        StoreTest::SetUp();
        if (!tooltest::library_has("RedisDBTask"))
            GTEST_SKIP() << "the library has no publisher task yet";
    }
    // Runs the tool against this fixture's root, so that what it publishes can be looked at
    // afterwards by another command of the same test. The extra options are appended after the
    // common ones, which makes {"--json"} the last argument of the command line.
    tooltest::Result run(unsigned passes, std::vector<std::string> extra) {
        std::vector<std::string> args = {
            "run",      "--platform",           kPlatform,       "--root", root().path(),
            "--passes", std::to_string(passes), "--interval-ms", "20",     "--log-level",
            "error"};
        args.insert(args.end(), extra.begin(), extra.end());
        return tooltest::run(args);
    }
    // The recording of a nine-pass run: the whole timeline, and back.
    std::string record_run() {
        const std::string csv = root().file("/tmp/run.csv");
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function that
        // returns a string cannot do. After a failed run the path still comes back, and the
        // caller's own checks go on from there.
        const tooltest::Result r = run(9, {"--record", csv});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return csv;
    }
};

// Counts line ends, not lines: "a\nb" gives 1. A result of 1 for an error text therefore means one
// line end in all, which is how the refusal test below rules out a second message.
std::size_t line_count_of(const std::string &text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The shape of ISO 8601 UTC with milliseconds: 2026-12-22T18:42:37.123Z.
bool iso8601_utc(const std::string &text) {
    const std::string shape = "dddd-dd-ddTdd:dd:dd.dddZ";
    if (text.size() != shape.size()) return false;
    // A 'd' in the shape stands for one digit, and any other character has to match itself: index
    // 0 takes '2', index 4 takes only '-'. The equal sizes checked above keep text[i] in range.
    // Only the form is compared, not whether the date exists.
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
    }
    return true;
}

// Finds an entry by its Id and returns null when there is none, so callers assert on the pointer
// before they use it. The pointer leads into the list passed in and is good only as long as that
// JSON value lives. Each entry must have an Id, because operator[] on a const object requires the
// key to exist.
const nlohmann::json *sensor(const nlohmann::json &list, const std::string &id) {
    for (const auto &s : list) {
        if (s["Id"] == id) return &s;
    }
    return nullptr;
}

}  // namespace

TEST_F(ToolView, RunJsonGivesOneObjectPerPassWithTheReadingsOfTheStore) {
    const std::string csv = root().file("/tmp/run.csv");
    const tooltest::Result r = run(5, {"--json", "--readings", "--record", csv});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    std::vector<nlohmann::json> passes;
    for (unsigned i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const auto pass = nlohmann::json::parse(lines[i]);
        EXPECT_EQ(pass["pass"], i + 1);
        EXPECT_TRUE(iso8601_utc(pass["time"].get<std::string>()));
        EXPECT_TRUE(pass["duration_ms"].is_number());
        EXPECT_TRUE(pass["readings"].is_array());
        passes.push_back(pass);
    }
    EXPECT_EQ(passes[0]["sensors_published"], 12);
    EXPECT_EQ(passes[1]["sensors_published"], 26);
    // Pass 1 publishes only the discrete sensors and Sys Power; from pass 2
    // on every sensor is in the store.
    EXPECT_EQ(passes[0]["readings"].size(), 12u);
    EXPECT_EQ(passes[1]["readings"].size(), 38u);
    // FAN3 drops to critical before pass 4, PSU2 Temp goes absent before pass 5.
    const nlohmann::json *fan = sensor(passes[3]["readings"], "34");
    ASSERT_NE(fan, nullptr);
    EXPECT_EQ((*fan)["Name"], "FAN3");
    EXPECT_EQ((*fan)["Reading"], 1200.0);
    EXPECT_EQ((*fan)["ReadingUnits"], "RPM");
    EXPECT_EQ((*fan)["Status"]["Health"], "Critical");
    const nlohmann::json *psu2_temp = sensor(passes[4]["readings"], "9");
    ASSERT_NE(psu2_temp, nullptr);
    EXPECT_TRUE((*psu2_temp)["Reading"].is_null());
    EXPECT_EQ((*psu2_temp)["Status"]["State"], "Absent");

    // The recording holds the same readings, a row per sensor and pass.
    const auto rows = lines_of(read_file(csv));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "pass,time,sensor,name,reading,unit,health,state");
    std::map<std::string, std::size_t> per_pass;
    std::map<std::string, std::vector<std::string>> at_pass4;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto f = simtool::parse_csv_line(rows[i]);
        ASSERT_EQ(f.size(), 8u) << rows[i];
        // The chassis's power and LED follow the sensors of each pass.
        if (f[2] == "Chassis:PowerState" || f[2] == "Chassis:IndicatorLED") {
            EXPECT_EQ(f[3], f[2] == "Chassis:PowerState" ? "Power" : "Indicator LED");
            continue;
        }
        ++per_pass[f[0]];
        if (f[0] == "4") at_pass4[f[2]] = f;
    }
    for (unsigned p = 1; p <= 5; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(per_pass[std::to_string(p)], passes[p - 1]["readings"].size());
    }
    EXPECT_EQ(at_pass4["34"], (std::vector<std::string>{"4", passes[3]["time"], "34", "FAN3",
                                                        "1200", "RPM", "Critical", "Enabled"}));
    EXPECT_EQ(at_pass4["CPU_Power"][5], "W");

    // A recording that cannot be written ends the run, naming the file.
    const std::string nowhere = root().file("/no/such/dir/run.csv");
    const tooltest::Result refused = run(1, {"--record", nowhere});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(
        refused.err.find("--record " + nowhere + ": cannot write there: No such file or directory"),
        std::string::npos)
        << refused.err;

    // Without --readings the objects carry the pass alone.
    const tooltest::Result bare = run(1, {"--json"});
    ASSERT_EQ(bare.exit_code, 0) << bare.err;
    const auto first = nlohmann::json::parse(lines_of(bare.out).at(0));
    EXPECT_FALSE(first.contains("readings"));
}

TEST_F(ToolView, PlotDrawsTheRecordingAsSvgAndPng) {
    const std::string csv = record_run();
    const std::string svg = root().file("/tmp/run.svg"), png = root().file("/tmp/run.PNG");
    for (const std::string &output : {svg, png}) {
        SCOPED_TRACE(output);
        const tooltest::Result r = tooltest::run({"plot", csv, "-o", output});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find(output), std::string::npos) << r.out;
    }
    const imagecheck::SvgInfo s = imagecheck::check_svg(svg);
    EXPECT_EQ(s.error, "");
    EXPECT_GT(s.elements, 100);
    // The four units are panels, the health changes of the timeline marks
    // listed beside them; the discrete sensors, the power and the LED are
    // strips whose changes are listed too.
    const std::string text = read_file(svg);
    for (const char *expected :
         {"<text>Temperatures (°C)</text>", "<text>Fans (RPM)</text>", "<text>Voltages (V)</text>",
          "<text>Power (W)</text>", "<text>pass 4: FAN3 OK → Critical</text>",
          "<text>pass 3: CPU0 Temp OK → Warning</text>",
          "<text>pass 5: PSU2 Temp OK → Absent</text>",
          "<text>pass 8: CPU0 Temp Warning → OK</text>", "<text>OK</text>",
          "<text>States (discrete sensors, power, indicator LED)</text>",
          "<text>PSU Status 2 (81)</text>", "<text>pass 4: PSU Status 2 0x8001 → 0x8009</text>",
          "<text>pass 6: Power On → Off</text>", "<text>Indicator LED</text>"}) {
        SCOPED_TRACE(expected);
        EXPECT_NE(text.find(expected), std::string::npos);
    }
    const imagecheck::PngInfo p = imagecheck::check_png(png);
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.width, 1100u);
    EXPECT_GT(p.height, 4 * 250u);

    // A part of it over the time of day: one fan (sensor 32 would match *3*).
    const std::string part = root().file("/tmp/part.svg");
    const tooltest::Result r = tooltest::run(
        {"plot", csv, "-o", part, "--x", "time", "--group", "fans,states", "--sensor", "fan3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(imagecheck::check_svg(part).error, "");
    const std::string chosen = read_file(part);
    EXPECT_NE(chosen.find("<text>time of day (UTC)</text>"), std::string::npos);
    EXPECT_NE(chosen.find("(pass 4): FAN3 OK → Critical</text>"), std::string::npos);
    EXPECT_NE(chosen.find("<text>FAN3 (34)</text>"), std::string::npos);
    EXPECT_EQ(chosen.find("FAN1"), std::string::npos);
    EXPECT_EQ(chosen.find("Temperatures"), std::string::npos);
    EXPECT_EQ(chosen.find("States"), std::string::npos);
}

TEST_F(ToolView, PlotRefusesWhatItCannotDraw) {
    const std::string csv = record_run();
    const std::string other = root().file("/tmp/other.csv");
    std::ofstream(other) << "a,b\n1,2\n";
    const std::string damaged = root().file("/tmp/damaged.csv");
    const std::string header = "pass,time,sensor,name,reading,unit,health,state\n";
    const std::string at = "2026-12-22T18:42:37.123Z";
    std::ofstream(damaged) << header << "1," << at << ",1,CPU0 Temp,45,Cel,OK,Enabled\n"
                           << "2," << at << ",1,CPU0 Temp,hot,Cel,OK,Enabled\n";
    // Files that fail in the ways a copy or a crash leaves them.
    const auto file = [&](const char *name, const std::string &content) {
        const std::string path = root().file(std::string("/tmp/") + name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    };
    const std::string empty = file("empty.csv", "");
    // Cut inside its last field: still eight fields, but no line end.
    const std::string cut =
        file("cut.csv", header + "1," + at + ",1,CPU0 Temp,45,Cel,OK,Enabled\n1," + at +
                            ",2,CPU1 Temp,44,Cel,OK,Enab");
    const std::string bad_time = file("time.csv", header + "1,t,1,CPU0 Temp,45,Cel,OK,Enabled\n");
    const std::string no_sensor =
        file("nosensor.csv", header + "1," + at + ",,CPU0 Temp,45,Cel,OK,Enabled\n");
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string message;
    };
    const Case cases[] = {
        {{"plot", csv}, 2, "name the plot to write"},
        {{"plot", "-o", root().file("/tmp/x.svg")}, 2, "name the recording"},
        {{"plot", csv, "-o", root().file("/tmp/x.jpg")}, 2, "must end in .svg or .png"},
        {{"plot", root().file("/tmp/none.csv"), "-o", root().file("/tmp/x.svg")},
         1,
         "none.csv: cannot open"},
        {{"plot", other, "-o", root().file("/tmp/x.svg")}, 1, "other.csv: not a recording"},
        {{"plot", "/dev/zero", "-o", root().file("/tmp/x.svg")}, 1, "/dev/zero: larger than"},
        {{"plot", empty, "-o", root().file("/tmp/x.svg")}, 1, "empty.csv: empty, not a recording"},
        // Not one line that can be read: nothing to plot.
        {{"plot", bad_time, "-o", root().file("/tmp/x.svg")},
         1,
         "time.csv: no line of the recording can be read (line 2: time is not an ISO 8601 UTC "
         "time)"},
        {{"plot", no_sensor, "-o", root().file("/tmp/x.svg")},
         1,
         "nosensor.csv: no line of the recording can be read (line 2: no sensor)"},
        // Told before gnuplot starts, so no image reaches the terminal.
        {{"plot", csv, "-o", root().file("/tmp/no/such/dir/x.png")},
         1,
         "x.png: cannot write there: No such file or directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        const tooltest::Result r = tooltest::run(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(line_count_of(r.err), 1u) << r.err;
    }
    // No plot, not even an empty one, where it failed.
    EXPECT_NE(access(root().file("/tmp/x.svg").c_str(), F_OK), 0);

    // A damaged line, or a last line cut short as in a recording still
    // being written, costs that line: a warning, and the plot of the rest.
    const Case damaged_lines[] = {
        {{"plot", damaged, "-o", root().file("/tmp/damaged.svg")},
         0,
         "plot: warning: " + damaged + ": line 3: reading is not a number: line left out"},
        {{"plot", cut, "-o", root().file("/tmp/cut.svg")},
         0,
         "plot: warning: " + cut + ": line 3: cut short (no line end): line left out"},
    };
    for (const Case &c : damaged_lines) {
        SCOPED_TRACE(c.message);
        const tooltest::Result r = tooltest::run(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("line left out"), r.err.rfind("line left out")) << r.err;
        EXPECT_EQ(access(c.args[3].c_str(), F_OK), 0) << "no plot of the lines that can be read";
    }
}

TEST_F(ToolView, LargePlotsStayReadableAndGnuplotStopsWithTheTool) {
    // 240 sensors over 300 passes, a gap where the store was away, and
    // sensors whose health goes up and down all the time.
    const std::string csv = root().file("/tmp/large.csv");
    {
        std::ofstream out(csv);
        out << "pass,time,sensor,name,reading,unit,health,state\n";
        const char *units[] = {"Cel", "RPM", "V", "W"};
        for (unsigned pass = 1; pass <= 300; ++pass) {
            const std::string time = "2026-12-22T18:42:37.123Z";
            if (pass >= 150 && pass < 155) {
                out << pass << "," << time << ",,,,,,NoReadings\n";
                continue;
            }
            for (unsigned sensor = 1; sensor <= 240; ++sensor) {
                const bool flapping = sensor % 40 == 0;
                const char *health = flapping && pass % 6 < 3 ? "Critical" : "OK";
                out << pass << "," << time << "," << sensor << ",S" << sensor << ","
                    << (sensor % 50) + (pass % 7) << "," << units[sensor % 4] << "," << health
                    << ",Enabled\n";
            }
        }
    }
    const std::string png = root().file("/tmp/large.png");
    const tooltest::Result r = tooltest::run({"plot", csv, "-o", png}, std::chrono::seconds(120));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const imagecheck::PngInfo p = imagecheck::check_png(png);
    EXPECT_EQ(p.error, "");
    // 60 sensors a unit, 12 lines a panel: 20 panels of a bounded height.
    EXPECT_LT(p.height, 20u * 520u + 100u) << p.height;
    const std::string svg = root().file("/tmp/large.svg");
    ASSERT_EQ(tooltest::run({"plot", csv, "-o", svg}, std::chrono::seconds(120)).exit_code, 0);
    const std::string text = read_file(svg);
    EXPECT_NE(text.find("<text>Temperatures (°C) 5 of 5</text>"), std::string::npos);
    // A flapping sensor's changes, too many for a row each, in one row.
    EXPECT_NE(text.find("<text>S40: 99 changes, passes 1-300, worst Critical</text>"),
              std::string::npos);

    // Ctrl-C while gnuplot draws: gnuplot goes with the tool, no file stays.
    const std::string stopped = root().file("/tmp/stopped.png");
    tooltest::Tool tool({"plot", csv, "-o", stopped});
    ASSERT_TRUE(tool.wait_for_error("gnuplot is drawing", std::chrono::seconds(60)));
    tool.signal(SIGINT);
    const tooltest::Result interrupted = tool.finish(std::chrono::seconds(60));
    if (interrupted.exit_code == 0) GTEST_SKIP() << "the plot was done before the interrupt";
    EXPECT_EQ(interrupted.exit_code, 130) << interrupted.err;
    EXPECT_EQ(interrupted.err.find("invalid command"), std::string::npos) << interrupted.err;
    EXPECT_NE(access(stopped.c_str(), F_OK), 0);
    const std::string dir = root().file("/tmp");
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos) << entry.path();
}

TEST_F(ToolView, ViewOptionsThatDoNotGoTogetherAreUsageErrors) {
    const std::string sdr = kPlatform + "/sdr.bin";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each row is complete apart from the one conflict it tests, so the message can only be about
    // that. In the plot row x.csv is never created by this test: the width of 10, below the lower
    // limit of 400, has to be refused before the file matters.
    const Case cases[] = {
        {{"run", "--platform", kPlatform, "--root", root().path(), "--readings"},
         "--readings needs --json"},
        {{"show", "--root", root().path(), "--platform", kPlatform, "--sdr", sdr},
         "--platform or --sdr, not both"},
        {{"plot", "x.csv", "-o", "x.png", "--width", "10"}, "--width expects a number 400..4000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        const tooltest::Result r = tooltest::run(c.args);
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Refused before the run wrote anything.
    EXPECT_TRUE(server().keys("*").empty());
}

TEST_F(ToolView, ShowNamesAndDecodesTheSensorsWithThePlatform) {
    // Four passes and no more: the drop of FAN3 comes before pass 4, and the text view below looks
    // for its 1200 RPM.
    ASSERT_EQ(run(4, {}).exit_code, 0);
    const tooltest::Result r =
        tooltest::run({"show", "--root", root().path(), "--platform", kPlatform, "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto view = nlohmann::json::parse(r.out);
    const auto &sensors = view["Sensors"];
    // The unit decides what is checked. With a unit the sensor must have a number as its reading
    // and no States at all; with null it must have a States list equal to states. An empty states
    // is then an expectation too: the list is present and has no entries.
    struct Expected {
        const char *id, *name, *unit;
        std::vector<std::string> states;
    };
    const Expected expected[] = {
        // Published by number: the store has no Name, the SDR has.
        {"1", "CPU0 Temp", "Cel", {}},
        {"7", "PCH Temp", "Cel", {}},
        {"64", "PSU1 In Power", "W", {}},
        {"67", "Sys Power", "W", {}},
        // A shared compact record: the ID string with its instance modifier.
        {"81", "PSU Status 2", nullptr, {"Presence detected", "Power Supply input lost (AC/DC)"}},
        {"82", "CPU Status A", nullptr, {"Processor Presence detected"}},
        {"112", "Chassis Intru", nullptr, {}},
        // Named through the Node Manager list.
        {"CPU_Power", "CPU Power", "W", {}},
    };
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.id);
        const nlohmann::json *s = sensor(sensors, e.id);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ((*s)["Name"], e.name);
        // A default-made JSON value is null, so a sensor without a unit has to show ReadingUnits
        // as null.
        EXPECT_EQ((*s)["ReadingUnits"], e.unit ? nlohmann::json(e.unit) : nlohmann::json());
        if (e.unit == nullptr) {
            EXPECT_EQ((*s)["States"], nlohmann::json(e.states));
        } else {
            EXPECT_TRUE((*s)["Reading"].is_number());
            EXPECT_FALSE(s->contains("States"));
        }
    }
    // Without the platform a state word is shown as such; the text view
    // gives every reading its unit or its meaning.
    const tooltest::Result bare = tooltest::run({"show", "--root", root().path()});
    ASSERT_EQ(bare.exit_code, 0) << bare.err;
    // 0x8009 has bits 15, 3 and 0 set. In the IPMI power supply sensor type, offsets 0 and 3 are
    // presence detected and input lost, the two texts expected of PSU Status 2 above. Without the
    // platform the view has only the number to show.
    EXPECT_NE(bare.out.find("state word 0x8009"), std::string::npos) << bare.out;
    const tooltest::Result text =
        tooltest::run({"show", "--root", root().path(), "--sdr", kPlatform + "/sdr.bin"});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    for (const char *expected : {"Presence detected; Power Supply input lost (AC/DC)", "720 W",
                                 "1200 RPM", "no state asserted", "PSU2 In Power"}) {
        SCOPED_TRACE(expected);
        EXPECT_NE(text.out.find(expected), std::string::npos) << text.out;
    }
}

TEST_F(ToolView, ShowEscapesBytesThatAreNotUtf8) {
    auto &s = server();
    const std::string chassis = "Redfish:Chassis:Self";
    const std::string latin1 = "Temp\xE9rature";  // "Température" in Latin-1
    // The length has to be given, because the text starts with a NUL byte and would otherwise be
    // taken as empty. The six bytes are NUL, 0xFF, ESC, '[', '2' and 'J'; from ESC on they form
    // the terminal sequence that clears the screen.
    const std::string binary("\x00\xFF\x1B[2J", 6);
    s.set(chassis + ":PowerState", "On");
    s.set(chassis + ":IndicatorLED", binary);
    // An ASSERT in here leaves only the lambda. The test then goes on and fails again at the check
    // that needs the field.
    auto hset = [&](const std::string &key, const std::string &field, const std::string &value) {
        ASSERT_TRUE(s.command({"HSET", key, field, value}));
    };
    hset(chassis + ":Sensors:5:Key", "Name", latin1);
    hset(chassis + ":Sensors:5:Key", "Reading", "35.000000");
    hset(chassis + ":Sensors:5:Key", "Status:State", "Enabled");
    hset(chassis + ":Sensors:Caf\xE9_Temp:Key", "Reading", binary);
    hset(chassis + ":Power:PowerControl:0:PowerMetrics", "AverageConsumedWatts", "340");
    hset(chassis + ":Power:PowerControl:0:PowerMetrics", "MaxConsumedWatts", "\xFF");
    s.sadd(chassis + ":PowerSubsystem:PowerSupplies", chassis + ":PowerSubsystem:PowerSupplies:80");
    s.set(chassis + ":PowerSubsystem:PowerSupplies:80:Manufacturer", latin1);
    s.set(chassis + ":PowerSubsystem:PowerSupplies:80:InputVoltage", "230.1");
    s.set(chassis + ":PowerSubsystem:PowerSupplies:80:InputPower", binary);

    const tooltest::Result r = tooltest::run({"show", "--root", root().path(), "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto view = nlohmann::json::parse(r.out);
    // Only 0xFF turns into the four characters \xFF, since it cannot occur in UTF-8. NUL and ESC
    // are valid there, and JSON has its own escapes for them, so after parsing they are back as
    // single bytes.
    const std::string escaped_binary = std::string("\x00", 1) + "\\xFF\x1B[2J";
    EXPECT_EQ(view["Chassis"]["IndicatorLED"], escaped_binary);
    const nlohmann::json *dimm = sensor(view["Sensors"], "5");
    ASSERT_NE(dimm, nullptr);
    EXPECT_EQ((*dimm)["Name"], "Temp\\xE9rature");
    EXPECT_EQ((*dimm)["Reading"], 35.0);
    // The bad byte is in the key here, not in a value, so the sensor is looked up by the escaped
    // form of its Id. Its reading is no number and has to come out as null.
    const nlohmann::json *named = sensor(view["Sensors"], "Caf\\xE9_Temp");
    ASSERT_NE(named, nullptr);
    EXPECT_TRUE((*named)["Reading"].is_null());
    // The two metrics are both strings in the store. The one that reads as a number becomes the
    // number 340, the other stays text and is escaped.
    EXPECT_EQ(view["PowerMetrics"]["AverageConsumedWatts"], 340);
    EXPECT_EQ(view["PowerMetrics"]["MaxConsumedWatts"], "\\xFF");
    const auto &psu = view["PowerSupplies"].at(0);
    EXPECT_EQ(psu["Manufacturer"], "Temp\\xE9rature");
    EXPECT_EQ(psu["InputVoltage"], 230.1);
    EXPECT_EQ(psu["InputPower"], escaped_binary);

    // So does every key of the store, the binary ones included.
    s.command({"ZADD", "PLATFORM:ranks", "1", binary});
    const tooltest::Result keys =
        tooltest::run({"show", "--root", root().path(), "--json", "--all-keys"});
    ASSERT_EQ(keys.exit_code, 0) << keys.err;
    const auto all = nlohmann::json::parse(keys.out)["Keys"];
    EXPECT_EQ(all[chassis + ":IndicatorLED"], escaped_binary);
    EXPECT_EQ(all[chassis + ":Sensors:Caf\\xE9_Temp:Key"]["Reading"], escaped_binary);
    // The sorted set is a list of pairs of member and score. json::array is needed to say so: a
    // plain {{text, value}} would be taken for an object with one key.
    EXPECT_EQ(all["PLATFORM:ranks"], nlohmann::json::array({{escaped_binary, 1.0}}));

    // The text view escapes the control bytes as well: nothing reaches the
    // terminal that could move its cursor.
    const tooltest::Result text = tooltest::run({"show", "--root", root().path()});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(text.out.find('\x1B'), std::string::npos);
    // The text view has no JSON escapes to rely on, so NUL and ESC are written out here as \x00
    // and \x1B, next to the \xFF that both views share.
    EXPECT_NE(text.out.find("indicator LED \\x00\\xFF\\x1B[2J"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Temp\\xE9rature"), std::string::npos) << text.out;
}

TEST_F(ToolView, ShowFlagsReadingsThatAreNotNumbersAndGivesSupplyUnits) {
    auto &s = server();
    const std::string chassis = "Redfish:Chassis:Self";
    struct Case {
        const char *id, *reading;
    } cases[] = {{"1", "n/a"}, {"2", "nan"}, {"3", "1e999"}, {"4", "41.5"}};
    for (const Case &c : cases) {
        ASSERT_TRUE(s.command({"HSET", chassis + ":Sensors:" + c.id + ":Key", "Reading", c.reading,
                               "Status:State", "Enabled"}));
    }
    // Sensor 5 has a state but no Reading field, the case that must not be confused with a reading
    // that is no number.
    ASSERT_TRUE(s.command({"HSET", chassis + ":Sensors:5:Key", "Status:State", "Absent"}));
    s.sadd(chassis + ":PowerSubsystem:PowerSupplies", chassis + ":PowerSubsystem:PowerSupplies:80");
    s.set(chassis + ":PowerSubsystem:PowerSupplies:80:Name", "PSU1");
    s.set(chassis + ":PowerSubsystem:PowerSupplies:80:InputVoltage", "230.1");
    s.set(chassis + ":PowerSubsystem:PowerSupplies:80:OutputCurrent", "12.5");
    s.set(chassis + ":PowerSubsystem:PowerSupplies:80:TemperatureReadingsCelsius_1", "41");

    const tooltest::Result r = tooltest::run({"show", "--root", root().path(), "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto view = nlohmann::json::parse(r.out);
    const tooltest::Result text = tooltest::run({"show", "--root", root().path()});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reading);
        const nlohmann::json *shown = sensor(view["Sensors"], c.id);
        ASSERT_NE(shown, nullptr);
        if (std::string(c.reading) == "41.5") {
            EXPECT_EQ((*shown)["Reading"], 41.5);
            EXPECT_FALSE(shown->contains("ReadingNotANumber"));
        } else {
            EXPECT_TRUE((*shown)["Reading"].is_null());
            // The null reading comes with the stored text beside it, so nothing of what the store
            // holds is lost to the reader.
            EXPECT_EQ((*shown)["ReadingNotANumber"], c.reading);
            EXPECT_NE(text.out.find(std::string("not a number: \"") + c.reading + "\""),
                      std::string::npos)
                << text.out;
        }
    }
    // A missing reading stays a missing one.
    EXPECT_FALSE(sensor(view["Sensors"], "5")->contains("ReadingNotANumber"));
    // Fixes the order and the units of the line, not just its parts: the current comes before the
    // voltage, although the voltage was stored first. The numbered TemperatureReadingsCelsius_1
    // gets its °C in spite of the suffix.
    EXPECT_NE(text.out.find("80: Name=PSU1\n    OutputCurrent=12.5 A, InputVoltage=230.1 V, "
                            "TemperatureReadingsCelsius_1=41 °C\n"),
              std::string::npos)
        << text.out;
}

TEST_F(ToolView, ShowTakesTheChassisIdLiterallyInItsKeyPatterns) {
    auto &s = server();
    // The other chassis's sensor must not appear under "*", nor a pattern
    // of stars take the tool down.
    ASSERT_TRUE(s.command({"HSET", "Redfish:Chassis:Other:Sensors:9:Key", "Reading", "1"}));
    ASSERT_TRUE(
        s.command({"SET", "Redfish:Chassis:Other:Thermal:Temperatures:9_0:ReadingCelsius", "1"}));
    // Each value is a pattern in the glob language of Redis. Taken as one, "*", "Oth?r" and
    // "[O]ther" would match the keys of the chassis Other, and the sensor list would not be empty.
    // The row of stars is the costly form, with many ways to split a key between them.
    for (const std::string chassis : {"*", "**********", "Oth?r", "[O]ther"}) {
        SCOPED_TRACE(chassis);
        s.set("ENV:ChassisSelf", chassis);
        const tooltest::Result r = tooltest::run({"show", "--root", root().path(), "--json"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const auto view = nlohmann::json::parse(r.out);
        EXPECT_EQ(view["Chassis"]["Id"], chassis);
        EXPECT_TRUE(view["Sensors"].empty()) << r.out;
    }
    // The counterpart to the loop: under its real name the chassis does show its sensor, so the
    // empty lists above were not empty for want of data.
    s.set("ENV:ChassisSelf", "Other");
    const auto view =
        nlohmann::json::parse(tooltest::run({"show", "--root", root().path(), "--json"}).out);
    // The hash and the Thermal key are two sources for one sensor, so the list has one entry and
    // not two. The hash holds only a reading; the unit comes from the place of the other key under
    // Temperatures.
    ASSERT_EQ(view["Sensors"].size(), 1u);
    EXPECT_EQ(view["Sensors"][0]["ReadingUnits"], "Cel");
}

// The view reads a name list's members as the library does: the name is a
// member's fifth segment, whatever follows it, and a member of fewer
// segments names no sensor.
TEST_F(ToolView, ShowReadsNameListMembersAsThePublisherDoes) {
    auto &s = server();
    const std::string sensors = "Redfish:Chassis:Self:Sensors:";
    struct Case {
        const char *member;  // in the Node Manager power list
        const char *id;      // a sensor published under that name
        const char *unit;    // what the view gives it; null: none
    };
    // Empty segments do not count: Redfish::Chassis:Self:Sensors:::PCH_Power has PCH_Power as its
    // fifth. In the third row the fifth is Fan_Power, so the sensor published as Extra gets no
    // unit from the list. The last member has four segments and names nothing, although it ends in
    // the sensor's id.
    const Case cases[] = {
        {"Redfish:Chassis:Self:Sensors:CPU_Power", "CPU_Power", "W"},
        {"Redfish:Chassis:Self:Sensors:DIMM_Power:Extra", "DIMM_Power", "W"},
        {"Redfish:Chassis:Self:Sensors:Fan_Power:Extra", "Extra", nullptr},
        {"Redfish::Chassis:Self:Sensors:::PCH_Power", "PCH_Power", "W"},
        {"Redfish:Chassis:Self:Board_Power", "Board_Power", nullptr},
    };
    // All five members and sensors are stored before the one call of show, so a member that names
    // no sensor must not disturb the others in the same list.
    for (const Case &c : cases) {
        s.sadd("Redfish:NodeManager_Power:Sensors", c.member);
        ASSERT_TRUE(s.command({"HSET", sensors + c.id + ":Key", "Reading", "12.000000"}));
    }
    const tooltest::Result r = tooltest::run({"show", "--root", root().path(), "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto view = nlohmann::json::parse(r.out);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.member);
        const nlohmann::json *sensor_view = sensor(view["Sensors"], c.id);
        ASSERT_NE(sensor_view, nullptr);
        EXPECT_EQ((*sensor_view)["ReadingUnits"],
                  c.unit ? nlohmann::json(c.unit) : nlohmann::json());
    }
}

TEST_F(ToolView, RecordingInAReusedStoreKeepsWhatWasThereBeforeTheRun) {
    // The first run's recording starts with its own first pass; the second
    // run's, over the store the first one left, with that store as pass 0.
    const std::string first = root().file("/tmp/first.csv"),
                      second = root().file("/tmp/second.csv");
    ASSERT_EQ(run(9, {"--record", first}).exit_code, 0);
    // Three passes end before the fourth, in which FAN3 turns critical. Any Critical in this
    // recording can therefore come only from the store the first run left, which the last check of
    // the test depends on.
    ASSERT_EQ(run(3, {"--record", second}).exit_code, 0);
    const auto pass_of = [](const std::string &line) { return line.substr(0, line.find(',')); };
    const auto first_lines = tooltest::lines_of(read_file(first));
    const auto second_lines = tooltest::lines_of(read_file(second));
    ASSERT_GT(first_lines.size(), 1u);
    ASSERT_GT(second_lines.size(), 1u);
    EXPECT_EQ(pass_of(first_lines[1]), "1");
    EXPECT_EQ(pass_of(second_lines[1]), "0");
    // Pass 0 holds the first run's last readings (FAN3 at Critical).
    std::string last_fan3, before_fan3;
    // Each match overwrites the one before, so the last FAN3 row wins. The header needs no special
    // case: its fourth field is "name".
    for (const std::string &line : first_lines) {
        const auto f = simtool::parse_csv_line(line);
        if (f[3] == "FAN3") last_fan3 = f[4] + " " + f[6];
    }
    for (const std::string &line : second_lines) {
        const auto f = simtool::parse_csv_line(line);
        if (f[0] == "0" && f[3] == "FAN3") before_fan3 = f[4] + " " + f[6];
    }
    EXPECT_EQ(before_fan3, last_fan3);
    // The comparison above would also hold if both texts were empty because no row matched. The
    // fixed value rules that out.
    EXPECT_EQ(before_fan3, "1200 Critical");
    const std::string svg = root().file("/tmp/second.svg");
    ASSERT_EQ(tooltest::run({"plot", second, "-o", svg}).exit_code, 0);
    const std::string text = read_file(svg);
    EXPECT_NE(text.find("before the run"), std::string::npos);
    // What the first run left is no event of the second.
    EXPECT_EQ(text.find("Critical</text>"), std::string::npos);
}
