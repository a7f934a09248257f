// tessora-cli report: exit statuses, standard output, -o and --json.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "base/Product.h"
#include "base/Workspace_State.h"
#include "cli/Cli.h"
#include "update/Update_History.h"
#include "support/Report_Page.h"
#include "support/Temp_Folder.h"
#include "cli/Cli_Support.h"

namespace {

using namespace tessora;
using namespace tessora::test;
using tessora::testing::Read;
using tessora::testing::Temp_Folder;
using tessora::testing::Write;
namespace fs = std::filesystem;

// Each test starts from its own temporary folder holding a configuration made by the CLI's new,
// set and build, so the report has both settings and an image to read. The history is then
// overwritten with one unreadable line, which the tests expect back as one skipped line and no
// runs.
struct Cli_Report : ::testing::Test {
  Temp_Folder Temp;
  // Built from Temp.Path, so Temp must stay declared above it: members are initialised in
  // declaration order.
  std::string Folder = (Temp.Path / "plant-7").string();
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a half-made
    // folder.
    ASSERT_EQ(Cli({"new", Folder}).Status, 0);
    ASSERT_EQ(Cli({"set", Folder, "eip.ip=10.0.0.7"}).Status, 0);
    ASSERT_EQ(Cli({"build", Folder}).Status, 0);
    Write(History_File(Folder), "damaged\n");
  }
};

TEST_F(Cli_Report, ExitStatuses) {
  EXPECT_EQ(Cli({"report"}).Status, kCli_Usage);
  EXPECT_EQ(Cli({"report", Folder, Folder}).Status, kCli_Usage);
  EXPECT_EQ(Cli({"report", Folder, "-o"}).Status, kCli_Usage);
  EXPECT_EQ(Cli({"report", (Temp.Path / "none").string()}).Status, kCli_File);
  // Removed only after the usage cases, so those fail on their arguments alone. The folder itself
  // still exists, unlike "none" above, yet the status is the same.
  fs::remove(Join_Path(Folder, kParGen_File_Name));
  const Cli_Result r = Cli({"report", Folder});
  EXPECT_EQ(r.Status, kCli_File);
  EXPECT_TRUE(r.Out.empty());
  EXPECT_TRUE(Contains(r.Err, "No ParGen.xml")) << r.Err;
}

TEST_F(Cli_Report, PageOnStandardOutputDamagedLinesOnStandardError) {
  const Cli_Result r = Cli({"report", Folder});
  ASSERT_EQ(r.Status, kCli_Ok) << r.Err;
  const Report_Page page = Parse_Report(r.Out);
  ASSERT_TRUE(page.Well_Formed) << page.Error;
  EXPECT_EQ(page.By_Id.at("configuration"), "plant-7");
  EXPECT_EQ(page.By_Id.at("image-eip.ip"), "10.0.0.7");
  EXPECT_TRUE(Contains(page.By_Id.at("history-skipped"), "1"));
  EXPECT_TRUE(Contains(r.Err, "left out: 1")) << r.Err;
}

// -o replaces the file whole, leaves no temporary file beside it, and a file
// that cannot be written is said with status 3 while the old one stays.
TEST_F(Cli_Report, OutputFileIsReplacedAtomically) {
  const std::string file = (Temp.Path / "report.html").string();
  // Long filler of a single letter: if the page were written over it without truncation, a tail
  // could survive.
  Write(file, std::string(100000, 'x'));
  const Cli_Result r = Cli({"report", Folder, "-o", file});
  ASSERT_EQ(r.Status, kCli_Ok) << r.Err;
  EXPECT_TRUE(Contains(r.Out, "report.html"));
  const std::string written = Read(file);
  EXPECT_TRUE(Parse_Report(written).Well_Formed);
  // A char plus a string of 99 gives a run of 100 x, which would be left over from the old
  // content.
  EXPECT_EQ(written.find('x' + std::string(99, 'x')), std::string::npos);
  // Must run before "blocked" is created below, since any name other than these two fails.
  for (const auto& e : fs::directory_iterator(Temp.Path))
    EXPECT_TRUE(e.path().filename() == "report.html" || e.path().filename() == "plant-7") << e.path();

  // A folder in the way of the file: nothing replaced.
  const std::string blocked = (Temp.Path / "blocked").string();
  // The inner folder shows afterwards that the obstacle was not emptied or deleted.
  fs::create_directories(blocked + "/inside");
  const Cli_Result refused = Cli({"report", Folder, "--output=" + blocked});
  EXPECT_EQ(refused.Status, kCli_File);
  EXPECT_TRUE(fs::is_directory(blocked + "/inside"));
  EXPECT_EQ(Cli({"report", Folder, "-o", (Temp.Path / "no" / "such.html").string()}).Status, kCli_File);
  // Compares with the page from the successful run, after both refused ones.
  EXPECT_EQ(Read(file), written);
}

// Without -o the page travels inside the JSON as "html"; with -o that key is absent and "output"
// gives the path instead.
TEST_F(Cli_Report, Json) {
  Cli_Result r = Cli({"report", Folder, "--json"});
  ASSERT_EQ(r.Status, kCli_Ok) << r.Err;
  nlohmann::json j = nlohmann::json::parse(r.Out);
  EXPECT_EQ(j["skipped_lines"], 1);
  EXPECT_EQ(j["runs"], 0);
  EXPECT_EQ(j["written"], false);
  EXPECT_TRUE(Parse_Report(j["html"].get<std::string>()).Well_Formed);
  const std::string file = (Temp.Path / "r.html").string();
  r = Cli({"report", Folder, "--json", "-o", file});
  j = nlohmann::json::parse(r.Out);
  EXPECT_EQ(j["written"], true);
  EXPECT_EQ(j["output"], file);
  EXPECT_FALSE(j.contains("html"));
}

}  // namespace
