// SPDX-License-Identifier: Apache-2.0
// ipmi-redis-sim inventory and bgsave against a real store: the fixture
// inventory of the bundled platform gives a report whose digest the tool
// shows, the status queries' results are named, and the background save
// reports the store's save state and the marker file.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "store_test.h"
#include "tool_runner.h"

namespace {

// Runs the inventory and bgsave subcommands and checks their JSON against independent evidence:
// files below the fixture's root and values in the store. Each subcommand has its own fixture,
// which skips its tests when the library lacks the support they need.
const std::string kPlatform = std::string(IPMI_REDIS_SIM_PLATFORMS) + "/dual-socket-2u";

// Computes the digest apart from the tool, in the lowercase hexadecimal form the tool prints. A
// file that cannot be opened is hashed as empty input, so it shows up as a mismatch, not as an
// error.
std::string md5_of_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    // Two digits and the terminating null. The format pads with a zero, so byte 0x0a becomes "0a"
    // and every byte takes two characters.
    char two[3];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

class ToolInventory : public testsupport::StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        // A skip in SetUp keeps GoogleTest from running the test body, so the tests need no check
        // of their own.
        if (!tooltest::library_has("QOR_PDK_CalcCurrentPlatformMD5Hash")) {
            GTEST_SKIP() << "the library has no inventory yet";
        }
    }
};

class ToolBgsave : public testsupport::StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        if (!tooltest::library_has("BGSAVE"))
            GTEST_SKIP() << "the library has no background save yet";
    }
};

}  // namespace

TEST_F(ToolInventory, WritesTheReportOfTheFixtureInventoryAndShowsItsDigest) {
    const tooltest::Result r =
        tooltest::run({"inventory", "--platform", kPlatform, "--root", root().path(), "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    const std::string report = root().file("/tmp/QOR_platform_integrity.json");
    EXPECT_EQ(doc["report"]["path"], report);
    EXPECT_EQ(doc["digest"]["result"], 0);
    EXPECT_EQ(doc["digest"]["md5"], md5_of_file(report));
    // The digest has to agree in three places: the tool's output, the report file as hashed here,
    // and the store's hash.
    EXPECT_EQ(doc["digest"]["md5"],
              server().hget("Redfish:InventoryData:PostStatus:Checksum", "Current"));
    EXPECT_EQ(doc["initialization_status"]["result"], 0);
    EXPECT_EQ(doc["data_status"]["meaning"], "Completed");

    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    const auto inventory = nlohmann::json::parse(text.str());
    EXPECT_EQ(inventory["CPU"].size(), 2u);
    EXPECT_EQ(inventory["Memory"].size(), 4u);
    EXPECT_EQ(inventory["PCIE"][0]["Name"], "Accelerator");
    EXPECT_EQ(inventory["Storage"][1]["SerialNumber"], "DSK-0002");

    // The store's own status now says Failed: the query's result is named.
    server().set("Redfish:InventoryData:PostStatus:Status", "Failed");
    // Run without --platform, so the status planted above is what gets queried. A Failed status is
    // a result to show, not a failure of the tool, hence exit code 0.
    const tooltest::Result again = tooltest::run({"inventory", "--root", root().path()});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_NE(again.out.find("data status:           8 the data status is \"Failed\""),
              std::string::npos)
        << again.out;
    EXPECT_NE(again.err.find("[Platform Integrity] Redis InventoryData failed(Failed)."),
              std::string::npos)
        << "the library's own messages go to standard error: " << again.err;
}

TEST_F(ToolBgsave, SavesAndReportsTheSaveStateAndTheMarker) {
    // An unsaved write makes the count of changes before the save at least 1, so the 0 expected
    // afterwards shows that a save took place.
    server().set("some:key", "unsaved");
    // Only the first word is expected as the checksum: "c0ffee 12" is reported as "c0ffee".
    std::ofstream(root().file("/conf/RedisdbChecksum")) << "c0ffee 12\n";
    const tooltest::Result r = tooltest::run({"bgsave", "--root", root().path(), "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_TRUE(doc["before"]["readable"]);
    EXPECT_GE(doc["before"]["changes_since_save"], 1);
    EXPECT_EQ(doc["before"]["checksum"], "c0ffee");
    EXPECT_EQ(doc["after"]["changes_since_save"], 0);
    EXPECT_TRUE(doc["marker_touched"]);
    struct stat st {};
    // Looks for the marker on disk as well, independently of what the tool says about it.
    EXPECT_EQ(stat(root().file("/var/_rediscoldreset").c_str(), &st), 0);
}
