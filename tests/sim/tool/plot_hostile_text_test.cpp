// SPDX-License-Identifier: Apache-2.0
// No text of a recording is code to gnuplot: names, units, health words,
// sensor ids, the title and the output's name that try to end a string, run
// a shell command or expand a macro are drawn as harmless text, and nothing
// they name runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "file_text.h"
#include "image_check.h"
#include "store_test.h"
#include "tool_runner.h"
#include "views/gnuplot_text.h"

namespace {

// What a hostile text becomes: nothing in it gnuplot treats specially.
struct TextCase {
    const char *what;
    std::string in, out;
};

const TextCase kTexts[] = {
    {"plain", "CPU0 Temp", "CPU0 Temp"},
    {"backquoted command", "`touch x`", "\xE2\x80\x99touch x\xE2\x80\x99"},
    {"single quote ends the string", "a' . system('id') . '",
     "a\xE2\x80\x99 . system(\xE2\x80\x99id\xE2\x80\x99) . \xE2\x80\x99"},
    {"double quote", "a\"b",
     "a\xE2\x80\x99"
     "b"},
    {"backslash escapes the quote", "a\\'", "a?\xE2\x80\x99"},
    {"macro", "@cmd", "?cmd"},
    {"datablock name", "$s0", "?s0"},
    {"line end starts a command", "a\nsystem('id')", "a?system(\xE2\x80\x99id\xE2\x80\x99)"},
    {"carriage return, tab, DEL and NUL", std::string("a\r\t\x7F\0b", 6), "a????b"},
    {"invalid UTF-8", "Temp\xE9rature", "Temp?rature"},
    {"UTF-8 stays",
     "\xC2\xB0"
     "C \xE2\x82\xAC",
     "\xC2\xB0"
     "C \xE2\x82\xAC"},
};

TEST(GnuplotText, KeepsNothingGnuplotTreatsSpecially) {
    for (const TextCase &c : kTexts) {
        SCOPED_TRACE(c.what);
        const std::string out = simtool::gnuplot_text(c.in);
        EXPECT_EQ(out, c.out);
        for (char special : std::string("'\"`\\@$\n\r", 9))
            EXPECT_EQ(out.find(special), std::string::npos) << int(special);
        EXPECT_EQ(simtool::gnuplot_string(c.in), "'" + c.out + "'");
    }
}

class PlotHostileText : public testsupport::StoreTest {};

// Each payload would create FILE if gnuplot ran any part of it.
const std::vector<std::string> kPayloads = {
    "`touch FILE`",
    "x' . system('touch FILE') . '",
    "x\" . system(\"touch FILE\") . \"",
    "x\\' . system('touch FILE') . '",
    "x\r'; system('touch FILE'); '",
    "@FILE `touch FILE`",
    "EOD",
    "<b>&amp;</b>",
};

TEST_F(PlotHostileText, NothingOfTheRecordRunsAndThePlotIsMade) {
    const std::string at = "2026-12-22T18:42:3";
    for (std::size_t k = 0; k < kPayloads.size(); ++k) {
        SCOPED_TRACE(kPayloads[k]);
        const std::string flag = root().file("/tmp/ran-" + std::to_string(k));
        std::string text = kPayloads[k];
        for (std::size_t f = text.find("FILE"); f != std::string::npos; f = text.find("FILE", f))
            text.replace(f, 4, flag);
        // The text as a CSV field: quoted, its quotes doubled.
        std::string field = "\"";
        for (char c : text) field += c == '"' ? std::string("\"\"") : std::string(1, c);
        field += "\"";
        const std::string csv = root().file("/tmp/hostile-" + std::to_string(k) + ".csv");
        {
            std::ofstream out(csv, std::ios::binary);
            out << "pass,time,sensor,name,reading,unit,health,state\n";
            // In the name, the unit, the health word and the sensor id.
            out << "1," << at << "1.000Z,1," << field << ",45,Cel,OK,Enabled\n";
            out << "2," << at << "2.000Z,1," << field << ",90,Cel," << field << ",Enabled\n";
            out << "1," << at << "1.000Z,2,fan,3000," << field << ",OK,Enabled\n";
            out << "2," << at << "2.000Z,2,fan,200," << field << ",Critical,Enabled\n";
            out << "1," << at << "1.000Z," << field << ",volts,12,V,OK,Enabled\n";
            out << "2," << at << "2.000Z," << field << ",volts,13,V,Warning,Enabled\n";
        }
        // And in the title and in the output's name (which holds no slash,
        // so its command would touch a file in the working directory).
        const std::string here = "simtool-plot-ran-" + std::to_string(getpid());
        const std::string svg =
            root().file("/tmp/" + std::to_string(k) + "-`touch " + here + "`'.svg");
        const tooltest::Result r = tooltest::run({"plot", csv, "-o", svg, "--title", text});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(access(flag.c_str(), F_OK), 0) << "the payload ran";
        EXPECT_NE(access(here.c_str(), F_OK), 0) << "the output's name ran";
        std::remove(here.c_str());
        const imagecheck::SvgInfo s = imagecheck::check_svg(svg);
        EXPECT_EQ(s.error, "");
        EXPECT_NE(testsupport::read_file(svg).find("<text>fan (2)</text>"), std::string::npos);
    }
}

}  // namespace
