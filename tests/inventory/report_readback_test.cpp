// SPDX-License-Identifier: Apache-2.0
// Reading the report back for its digest: the whole file, or a failure when
// the bytes read differ from the file's size or the size is unknown.
#include "inventory/report_readback.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "ipmi_redis.h"
#include "redis_server.h"

using ipmi_redis::inventory::read_report_text;
using ipmi_redis::inventory::ReportText;

TEST(ReportReadback, TextIsTheWholeFileOrTheReadFails) {
    testsupport::TestRoot root;
    const std::string report = root.file("/tmp/report");
    std::ofstream(report, std::ios::binary) << "{\"CPU\":[]}";
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    close(pipe_ends[1]);
    struct Case {
        const char *what;
        std::FILE *file;
        int result;
        std::string text;
        std::string out;
    } cases[] = {
        {"a report file", std::fopen(report.c_str(), "r"), INVENTORY_OK, "{\"CPU\":[]}", ""},
        // A device that never ends: the read stops one byte past the size.
        {"more bytes than the size", std::fopen("/dev/zero", "r"), INVENTORY_LENGTH, "",
         "[Platform Integrity] Error reading file completely,fileSize=0, bytesRead=1\n"},
        {"no size to be had", fdopen(pipe_ends[0], "r"), INVENTORY_OTHER, "",
         "[Platform Integrity] Unable to get the platform integrity file size\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.file, nullptr);
        ReportText text;
        testing::internal::CaptureStdout();
        const int result = read_report_text(c.file, text);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        std::fclose(c.file);
        EXPECT_EQ(result, c.result);
        if (result == INVENTORY_OK) {
            EXPECT_EQ(std::string(text.bytes.get(), text.size), c.text);
            EXPECT_EQ(text.bytes[text.size], '\0');
        }
    }
}
