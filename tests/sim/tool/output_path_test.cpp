// SPDX-License-Identifier: Apache-2.0
// Every file the tool writes, with a link planted where it writes: the
// link is refused with an error naming it, and what it points to is left
// as it was (or, for a link to nothing, not created). So is a directory in
// the file's place.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "file_text.h"
#include "store_test.h"
#include "tool_runner.h"

namespace {

// Builds a table of tool commands, each with the path it writes to, then plants a link, a dangling
// link or a directory there and runs the command. A round passes when the tool exits with 1, names
// the path and the reason, and leaves the planted entry and the linked file alone. The recording
// made first is the input of the plot row, so it has to exist before the table is run.
const std::string kPlatform = std::string(IPMI_REDIS_SIM_PLATFORMS) + "/dual-socket-2u";

class OutputPath : public testsupport::StoreTest {
  protected:
    std::string at(const std::string &name) { return root().path() + "/" + name; }
    // One short pass is enough, as the rows only look at how the output path is handled. Callers
    // append their own output options to this list.
    std::vector<std::string> run_args() {
        return {"run", "--platform",    kPlatform, "--root",      root().path(), "--passes",
                "1",   "--interval-ms", "10",      "--log-level", "none"};
    }
};

// Uses lstat so that a link counts as existing even when its target does not; stat would follow it
// and report nothing there.
bool exists(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace

TEST_F(OutputPath, APlantedLinkOrDirectoryIsRefusedAtEveryOutput) {
    // Made up front because the ipmi-sim-setup row plants its entry inside this directory and the
    // last loop lists it.
    ASSERT_EQ(mkdir(at("sim").c_str(), 0700), 0);
    // A recording to plot.
    std::vector<std::string> record = run_args();
    record.insert(record.end(), {"--record", at("good.csv")});
    ASSERT_EQ(tooltest::run(record).exit_code, 0);
    setenv("IPMI_REDIS_SIM_PASSWORD", "secret", 1);

    struct Row {
        const char *what;
        std::string target;  // where the link or directory is planted
        std::vector<std::string> args;
    };
    std::vector<Row> rows;
    // Takes the first list by value, so each row gets its own extended copy.
    auto with = [&](std::vector<std::string> args, std::vector<std::string> more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    rows.push_back({"--record", at("rec.csv"), with(run_args(), {"--record", at("rec.csv")})});
    rows.push_back({"--record --force", at("rec.csv"),
                    with(run_args(), {"--record", at("rec.csv"), "--force"})});
    rows.push_back(
        {"scenario init --output",
         at("scenario.json"),
         {"scenario", "init", "--platform", kPlatform, "--output", at("scenario.json")}});
    // The command is given only the directory; the link is planted at lan.conf, a name the tool
    // picks itself.
    rows.push_back({"ipmi-sim-setup",
                    at("sim/lan.conf"),
                    {"ipmi-sim-setup", "--platform", kPlatform, "--dir", at("sim")}});
    rows.push_back({"plot -o", at("plot.svg"), {"plot", at("good.csv"), "-o", at("plot.svg")}});
    // Told before the BMC is asked (nothing answers on port 9).
    rows.push_back({"--save-sdr",
                    at("saved.sdr"),
                    {"run", "--ipmi-lan", "127.0.0.1:9", "--user", "admin", "--root", root().path(),
                     "--save-sdr", at("saved.sdr")}});

    const std::string victim = at("victim");
    for (const Row &row : rows) {
        for (const char *planted : {"link", "dangling link", "directory"}) {
            SCOPED_TRACE(std::string(row.what) + ", " + planted);
            // Clears what the round before planted, since symlink and mkdir fail on a name that
            // exists. Removing a link removes the link, not its target. The results are ignored
            // because there may be nothing to remove.
            std::remove(row.target.c_str());
            rmdir(row.target.c_str());
            std::remove(at("nowhere").c_str());
            {
                // Written afresh each round, so damage done in one round cannot show up as a
                // failure of the next.
                std::FILE *f = std::fopen(victim.c_str(), "w");
                std::fputs("someone else's\n", f);
                std::fclose(f);
            }
            const std::string planted_kind = planted;
            int made = 0;
            if (planted_kind == "link") made = symlink(victim.c_str(), row.target.c_str());
            if (planted_kind == "dangling link")
                made = symlink(at("nowhere").c_str(), row.target.c_str());
            if (planted_kind == "directory") made = mkdir(row.target.c_str(), 0700);
            ASSERT_EQ(made, 0);

            const tooltest::Result r = tooltest::run(row.args, std::chrono::seconds(30));
            EXPECT_EQ(r.exit_code, 1) << r.err;
            const char *said =
                planted_kind == "directory" ? ": is not a regular file" : ": is a symbolic link";
            EXPECT_NE(r.err.find(row.target + std::string(said)), std::string::npos) << r.err;
            EXPECT_EQ(testsupport::read_file(victim), "someone else's\n");
            // Opening a dangling link for creation would make its target, so this file appearing
            // means the link was followed.
            EXPECT_FALSE(exists(at("nowhere")));
            struct stat st {};
            // Looks at the planted entry itself, not at what it points to.
            ASSERT_EQ(lstat(row.target.c_str(), &st), 0);
            EXPECT_EQ(planted_kind == "directory", S_ISDIR(st.st_mode)) << "left in its place";
        }
        std::remove(row.target.c_str());
        rmdir(row.target.c_str());
    }
    // Nothing of the tool's own is left behind.
    for (const std::string &dir : {root().path(), at("sim")})
        for (const auto &entry : std::filesystem::directory_iterator(dir))
            EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos) << entry.path();
    unsetenv("IPMI_REDIS_SIM_PASSWORD");
}
