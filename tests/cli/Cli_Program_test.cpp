// The real tessora-cli program: the example of docs/cli.md, its libraries, its
// language folder and its exit statuses.

#include <gtest/gtest.h>

#include "cli/Cli_Support.h"

namespace tessora::test {
namespace {

std::string Source_File(const std::string& relative) {
  return Read_File(std::string(TESSORA_TEST_DATA) + "/../../" + relative);
}

// The body of the first fenced block of `language` after `from` in `text`.
std::string Fenced_Block(const std::string& text, size_t from, const std::string& language) {
  const std::string open = "```" + language + "\n";
  const size_t begin = text.find(open, from);
  if (begin == std::string::npos) return {};
  const size_t end = text.find("```\n", begin + open.size());
  if (end == std::string::npos) return {};
  return text.substr(begin + open.size(), end - begin - open.size());
}

TEST(Cli_Program, DocumentedExampleRunsAsShown) {
  const std::string doc = Source_File("docs/cli.md");
  const size_t section = doc.find("\n## Example");
  ASSERT_NE(section, std::string::npos);
  const std::string script = Fenced_Block(doc, section, "sh");
  const std::string shown = Fenced_Block(doc, section, "text");
  ASSERT_FALSE(script.empty());
  ASSERT_FALSE(shown.empty());

  Temp_Folder tmp;
  Write_File(tmp / "example.sh", script);
  Cli_Result r = Shell("cd " + Shell_Quote(tmp.Path()) + " && PATH=" + Shell_Quote(TESSORA_BIN_DIR) +
                       ":\"$PATH\" sh example.sh");
  EXPECT_EQ(r.Status, 0) << r.Out;
  EXPECT_EQ(r.Out, shown);
  for (const char* image : {"LineA/bin/bank.bin", "LineB/bin/bank.bin"})
    EXPECT_EQ(Cli({"verify", tmp / image}).Status, kCli_Ok) << image;
}

TEST(Cli_Program, LinksNoQt) {
  const std::string program = Read_File(Cli_Program());
  ASSERT_GT(program.size(), 1000u);
  EXPECT_TRUE(Contains(program, "libstdc++.so"));  // the dynamic section is where we look
  EXPECT_FALSE(Contains(program, "libQt"));
}

TEST(Cli_Program, LanguageBesideTheProgramAndExitStatuses) {
  // The program copied into a folder of its own, with a LANGUAGE folder beside it.
  Temp_Folder tmp;
  const std::string program = tmp / "dist/tessora-cli";
  Write_File(program, Read_File(Cli_Program()));
  fs::permissions(program, fs::perms::owner_all);
  Write_File(tmp / "dist/LANGUAGE/Italiano.lng", Source_File("shipped/LANGUAGE/Italiano.lng"));
  const std::string folder = tmp / "Line";
  fs::create_directories(folder);
  Write_File(folder + "/ParGen.xml", Read_File(Data_Path("image/mixed_example/ParGen.xml")));

  struct Case {
    std::string args;
    int status;
    std::string output;
  };
  const Case cases[] = {
      {"--lang Italiano check " + Shell_Quote(folder), 0, folder + ": Tutte le regole sono rispettate\n"},
      {"check " + Shell_Quote(folder), 0, folder + ": All rules hold\n"},
      {"--lang Italiano set " + Shell_Quote(folder) + " mb.port=44818", 1,
       "Errore Modbus TCP Slave!! La porta deve essere compresa tra 0 e 65535 e diversa da 10000 e 44818\n"},
      {"--lang Deutsch check " + Shell_Quote(folder), 2, ""},
      {"verify " + Shell_Quote(tmp / "none.bin"), 3, ""},
      {"--help >/dev/full", 3, ""},  // a result that cannot be printed is not a success
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Cli_Result r = Shell(Shell_Quote(program) + " " + c.args);
    EXPECT_EQ(r.Status, c.status) << r.Out;
    if (!c.output.empty()) {
      EXPECT_EQ(r.Out, c.output);
    }
  }
}

}  // namespace
}  // namespace tessora::test
