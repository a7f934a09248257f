// Writing Project_Path/bin/bank.bin: the whole Update Device flow, and the
// failures that must be reported with the old file left as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sys/stat.h>

#include "image/Device_Image.h"
#include "image/Image_Test_Support.h"

namespace tessora::test {
namespace {

// Set_Default_Parameters, Load_ParGen_Parameters, Compile_Image, Save_Image_File,
// as the main window's Update Device runs them.
Write_Result Update_Device_Image(const std::string& project) {
  Device_Parameters p;
  Device_Image image{};
  Build_Device_Image(p, image, project + "/ParGen.xml");
  return Save_Image_File(project, image);
}

// Lists direct entries only, by bare name. Comparing the whole list with {"bank.bin"} also reveals
// a leftover temporary file.
std::vector<std::string> Names_In(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // directory_iterator gives no defined order, so sorting makes the lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Image_File_Path, BinBankBinInTheProject) {
  EXPECT_EQ(Image_File_Path("/w/PROJECTS/Line 1"), "/w/PROJECTS/Line 1/bin/bank.bin");
  // A trailing slash on the project folder must not end up doubled in the result.
  EXPECT_EQ(Image_File_Path("/w/PROJECTS/Line 1/"), "/w/PROJECTS/Line 1/bin/bank.bin");
}

TEST(Save_Image_File, WritesExactlyTheImageAndReplacesTheOldOne) {
  Temp_Folder tmp;
  const std::string project = tmp / "Line";
  // Without truncation, 5000 - 2048 = 2952 old bytes would remain behind the new image.
  Write_File(project + "/bin/bank.bin", std::string(5000, 'x'));  // longer than an image
  Write_File(project + "/ParGen.xml", Read_File(Data_Path("image/mixed_example/ParGen.xml")));

  ASSERT_TRUE(Update_Device_Image(project));
  const std::string first = Read_File(project + "/bin/bank.bin");
  EXPECT_EQ(first, Image_Bytes(Load_Hex_Image("image/mixed_example.hex")));

  // A second press without changes writes the same bytes; nothing else is left in bin.
  ASSERT_TRUE(Update_Device_Image(project));
  EXPECT_EQ(Read_File(project + "/bin/bank.bin"), first);
  EXPECT_EQ(Names_In(project + "/bin"), std::vector<std::string>{"bank.bin"});
}

TEST(Save_Image_File, CreatesAMissingBinFolder) {
  Temp_Folder tmp;
  const std::string project = tmp / "Fresh";
  // The project folder itself has to exist; only bin may be created by saving, as the "project
  // folder is gone" case below shows.
  fs::create_directory(project);
  Write_Result r = Update_Device_Image(project);
  ASSERT_TRUE(r) << r.Error;
  // With no ParGen.xml in the project, the expected bytes are those of the defaults.
  EXPECT_EQ(Read_File(project + "/bin/bank.bin"), Image_Bytes(Load_Hex_Image("image/no_pargen.hex")));
}

TEST(Save_Image_File, FailureIsReportedWithTheFileNameAndTheOldStateStays) {
  // The image is a valid one, so each failure below comes from the state of the file system alone.
  const Device_Image image = Load_Hex_Image("image/mixed_example.hex");
  const std::string old_image(2048, '\x42');

  // One obstacle to saving: prepare sets it up before the call, and check_intact afterwards proves
  // that it was left untouched. Both receive the project path because every case gets a new
  // folder.
  struct Failure_Case {
    const char* name;
    std::function<void(const std::string& project)> prepare;
    std::function<void(const std::string& project)> check_intact;
  };
  const Failure_Case cases[] = {
      {"bin is a regular file",
       [](const std::string& project) { Write_File(project + "/bin", "not a folder"); },
       [](const std::string& project) { EXPECT_EQ(Read_File(project + "/bin"), "not a folder"); }},
      {"bank.bin is a folder",
       [](const std::string& project) { Write_File(project + "/bin/bank.bin/keep.txt", "kept"); },
       [](const std::string& project) {
         EXPECT_TRUE(fs::is_directory(project + "/bin/bank.bin"));
         EXPECT_EQ(Read_File(project + "/bin/bank.bin/keep.txt"), "kept");
         // The failed save must also clean up after itself, leaving no other entry in bin.
         EXPECT_EQ(Names_In(project + "/bin"), std::vector<std::string>{"bank.bin"});
       }},
      {"bank.bin has no write bit",
       [&](const std::string& project) {
         // The content is written while the file is still writable; the mode is changed only
         // afterwards.
         Write_File(project + "/bin/bank.bin", old_image);
         ::chmod((project + "/bin/bank.bin").c_str(), 0444);
       },
       [&](const std::string& project) {
         EXPECT_EQ(Read_File(project + "/bin/bank.bin"), old_image);
         EXPECT_EQ(Names_In(project + "/bin"), std::vector<std::string>{"bank.bin"});
       }},
      {"project folder is gone", [](const std::string&) {},
       [](const std::string& project) { EXPECT_FALSE(fs::exists(project)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Destroyed at the end of each pass, so no obstacle reaches the next case. Its destructor
    // restores the write bits that a case took away.
    Temp_Folder tmp;
    // Only a path so far. The prepare steps create the folder through Write_File, and the last
    // case leaves it absent on purpose.
    const std::string project = tmp / "Line";
    c.prepare(project);
    Write_Result r = Save_Image_File(project, image);
    EXPECT_FALSE(r);
    // The message has to name the full target path, even when the obstacle is bin or the project
    // folder.
    EXPECT_NE(r.Error.find(project + "/bin/bank.bin"), std::string::npos) << r.Error;
    // Since the path is known to be in the message, more than 12 further characters must come from
    // the rest of the text, so a bare file name fails.
    EXPECT_GT(r.Error.size(), (project + "/bin/bank.bin").size() + 12) << "no reason given: " << r.Error;
    c.check_intact(project);
  }
}

}  // namespace
}  // namespace tessora::test
