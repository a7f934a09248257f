// tessora-image run as a separate process on fixtures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sys/wait.h>

#include "image/Image_Test_Support.h"

namespace tessora::test {
namespace {

// Runs the built command-line tool as a child process and checks its exit status, its printed text
// and the files it leaves. Each test puts a project or an image file into the fixture's temporary
// folder, passes the path to Run_Tool, and compares the captured result with hex fixtures or fixed
// text. The cases expect 0 for success, 1 for an image that fails its check, 2 for misused
// arguments and 3 for a file or project that cannot be used. An exit_code still at -1 means no
// normal exit was seen, so it matches none of these.
struct Run_Result {
  int exit_code = -1;
  std::string output;  // stdout and stderr together
};

// Makes one shell word of any argument, since popen hands the command to a shell. Nothing is
// special inside single quotes except the quote itself, which is written as close, escaped quote,
// reopen: a'b becomes 'a'\''b'. An empty argument becomes '' and still counts as an argument.
std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

Run_Result Run_Tool(const std::vector<std::string>& args) {
  std::string command = Quote(std::string(TESSORA_BIN_DIR) + "/tessora-image");
  for (const auto& a : args) command += " " + Quote(a);
  // The redirection stays outside the quotes so that the shell acts on it; popen's "r" mode would
  // otherwise capture stdout alone.
  command += " 2>&1";
  Run_Result result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) result.output.append(buf, n);
  int status = ::pclose(pipe);
  // pclose returns a wait status, not the exit code itself. When the child did not exit normally,
  // exit_code keeps its -1.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Image_Cli : public ::testing::Test {
 protected:
  // A project folder with the given ParGen.xml text (none when empty).
  std::string Project(const std::string& pargen_fixture) {
    // The folder is the same on every call within a test, and an empty fixture name does not
    // remove a ParGen.xml written earlier.
    const std::string project = tmp_ / "Line";
    fs::create_directories(project);
    if (!pargen_fixture.empty()) Write_File(project + "/ParGen.xml", Read_File(Data_Path(pargen_fixture)));
    return project;
  }
  std::string Image_File(const std::string& name, const std::string& bytes) {
    Write_File(tmp_ / name, bytes);
    return tmp_ / name;
  }
  // GoogleTest builds a new fixture object for each test, so every test starts with an empty
  // folder that is removed afterwards.
  Temp_Folder tmp_;
};

TEST_F(Image_Cli, BuildWritesTheSameBytesAsUpdateDevice) {
  const std::string project = Project("image/mixed_example/ParGen.xml");
  Run_Result r = Run_Tool({"build", project});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(Contains(r.output, project + "/bin/bank.bin")) << r.output;
  // The fixture pins the exact bytes; the comparison further down ties the tool to the in-process
  // build from the same ParGen.xml. A change in only one of the two paths breaks one of these
  // checks.
  EXPECT_EQ(Read_File(project + "/bin/bank.bin"), Image_Bytes(Load_Hex_Image("image/mixed_example.hex")));

  Device_Parameters p;
  Device_Image image{};
  Build_Device_Image(p, image, project + "/ParGen.xml");
  EXPECT_EQ(Read_File(project + "/bin/bank.bin"), Image_Bytes(image));
}

TEST_F(Image_Cli, BuildWithoutParGenWritesTheDefaultsImage) {
  const std::string project = Project("");
  Run_Result r = Run_Tool({"build", project});
  // An absent ParGen.xml is no error and gives the defaults, whereas one that is present but
  // unparsable must end with 3.
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(Read_File(project + "/bin/bank.bin"), Image_Bytes(Load_Hex_Image("image/no_pargen.hex")));
}

TEST_F(Image_Cli, BuildFailuresLeaveTheOldImage) {
  // As long as a real image but filled with one value, so even a partial overwrite shows up in the
  // comparison.
  const std::string old_image(2048, '\x42');
  {
    SCOPED_TRACE("unparsable ParGen.xml");
    const std::string project = Project("");
    Write_File(project + "/ParGen.xml", "<Par_Gen><EtherNetIP_IP1>");
    Write_File(project + "/bin/bank.bin", old_image);
    Run_Result r = Run_Tool({"build", project});
    EXPECT_EQ(r.exit_code, 3) << r.output;
    EXPECT_TRUE(Contains(r.output, project + "/ParGen.xml")) << r.output;
    EXPECT_EQ(Read_File(project + "/bin/bank.bin"), old_image);
  }
  {
    SCOPED_TRACE("bank.bin is a folder");
    // Needs its own folder: the block above left a regular file at bin/bank.bin under tmp_, where
    // a directory could not be created.
    Temp_Folder other;
    const std::string project = other / "P";
    fs::create_directories(project + "/bin/bank.bin");
    Run_Result r = Run_Tool({"build", project});
    EXPECT_EQ(r.exit_code, 3) << r.output;
    EXPECT_TRUE(Contains(r.output, project + "/bin/bank.bin")) << r.output;
    EXPECT_TRUE(fs::is_directory(project + "/bin/bank.bin"));
  }
  {
    SCOPED_TRACE("no such project");
    Run_Result r = Run_Tool({"build", tmp_ / "missing"});
    EXPECT_EQ(r.exit_code, 3) << r.output;
    // A failed build must not create the project folder as a side effect of preparing bin.
    EXPECT_FALSE(fs::exists(tmp_ / "missing"));
  }
}

TEST_F(Image_Cli, ShowPrintsTheNamedFields) {
  const std::string path = Image_File("bank.bin", Image_Bytes(Load_Hex_Image("image/mixed_example.hex")));
  Run_Result r = Run_Tool({"show", path});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  const std::string expected_lines[] = {
      "EtherNet/IP\n  Address:      192.168.0.5\n  Subnet mask:  255.255.255.0\n  Gateway:      none\n"
      "  Input bytes:  496\n  Output bytes: 496\n",
      "Modbus TCP slave\n  Address:      192.168.1.10\n  Subnet mask:  255.255.255.0\n"
      "  Gateway:      192.168.1.1\n  Port:         502\n  Port copy:    502\n",
      "  Stored:       4697 (0x00001259)\n  Computed:     4697 (0x00001259)\n  Consistent:   yes\n",
  };
  for (const auto& part : expected_lines) EXPECT_TRUE(Contains(r.output, part)) << r.output;
}

TEST_F(Image_Cli, ShowReportsAnInconsistentImage) {
  Device_Image image = Load_Hex_Image("image/mixed_example.hex");
  image[40] = 10;  // 10.168.0.5, checksum not updated
  Run_Result r = Run_Tool({"show", Image_File("bank.bin", Image_Bytes(image))});
  // The fields are still printed for an inconsistent image; only the exit status and the last line
  // tell it apart.
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_TRUE(Contains(r.output, "10.168.0.5")) << r.output;
  EXPECT_TRUE(Contains(r.output, "Stored:       4697")) << r.output;
  // Replacing 192 by 10 lowers the byte sum by 182, and 4697 - 182 = 4515.
  EXPECT_TRUE(Contains(r.output, "Computed:     4515")) << r.output;
  EXPECT_TRUE(Contains(r.output, "Consistent:   NO")) << r.output;
}

TEST_F(Image_Cli, VerifyAcceptsOnlyAConsistentImageOfTheRightSize) {
  const std::string good = Image_Bytes(Load_Hex_Image("image/no_pargen.hex"));
  std::string corrupted = good;
  // Raising a zero byte to 1 adds one to the computed sum, 459 to 460, while the stored value
  // stays.
  corrupted[1000] = 1;  // in the zero gap
  std::string bad_sum = good;
  // Damages the stored sum instead of the data. The fixture's byte here must not be 0 already, or
  // this copy would equal the good one.
  bad_sum[2044] = 0;
  struct Verify_Case {
    const char* name;
    std::string bytes;
    int exit_code;
    const char* says;
  };
  const Verify_Case cases[] = {
      {"golden", good, 0, "OK"},
      {"byte in the gap", corrupted, 1, "checksum mismatch: stored 459, computed 460"},
      {"checksum byte", bad_sum, 1, "checksum mismatch"},
      {"short", good.substr(0, 100), 1, "wrong size: 100 bytes"},
      {"long", good + "x", 1, "wrong size: 2049 bytes"},
      {"empty", "", 1, "wrong size: 0 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case reuses one file name; Write_File truncates, so a short case keeps no tail of a
    // longer one before it.
    Run_Result r = Run_Tool({"verify", Image_File("image.bin", c.bytes)});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
    EXPECT_TRUE(Contains(r.output, c.says)) << r.output;
    // Exactly one newline: the verdict has to be a single line, whether good or bad.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
  }
}

TEST_F(Image_Cli, UnreadableFilesAndBadArguments) {
  struct Args_Case {
    std::vector<std::string> args;
    int exit_code;
    const char* says;
  };
  const std::string folder = tmp_.Path();
  // Status 3 is for paths that cannot be read as an image, 2 for a wrong command line, and asking
  // for help succeeds with 0.
  const Args_Case cases[] = {
      {{"verify", folder + "/nothing.bin"}, 3, "nothing.bin"},
      {{"show", folder + "/nothing.bin"}, 3, "nothing.bin"},
      {{"verify", folder}, 3, "folder"},
      {{}, 2, "missing command"},
      {{"compile", folder}, 2, "unknown command \"compile\""},
      {{"verify"}, 2, "needs an image file"},
      {{"build"}, 2, "needs a project folder"},
      {{"show", "a", "b"}, 2, "too many arguments"},
      {{"--help"}, 0, "Exit status"},
      {{"-h"}, 0, "tessora-image build PROJECT_FOLDER"},
  };
  for (const auto& c : cases) {
    // The case without arguments has no args[0] to name it by.
    SCOPED_TRACE(c.args.empty() ? "(no arguments)" : c.args[0]);
    Run_Result r = Run_Tool(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
    EXPECT_TRUE(Contains(r.output, c.says)) << r.output;
  }
}

}  // namespace
}  // namespace tessora::test
