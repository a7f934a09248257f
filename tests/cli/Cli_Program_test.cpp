// The real tessora-cli program: the documented examples, its libraries, its
// language folder, its exit statuses and its standard streams.

#include <gtest/gtest.h>

#include <array>

#include "cli/Cli_Support.h"

namespace tessora::test {
namespace {

// The command-line documentation whose examples run exactly as shown: every
// ```sh block of its section "## tessora-cli..." followed by a ```text block
// of what it prints. (The reference of the table commands waits in the notes
// of its branch until the documentation is merged.)
constexpr std::array<const char*, 2> kCli_Documentation = {"README.md", "docs/notes-issue-23.md"};

std::string Source_File(const std::string& relative) {
  return Read_File(std::string(TESSORA_TEST_DATA) + "/../../" + relative);
}

// The body of the first fenced block of `language` in text[from, to), and
// where it ends; empty when there is none.
std::string Fenced_Block(const std::string& text, size_t& from, size_t to, const std::string& language) {
  const std::string open = "```" + language + "\n";
  const size_t begin = text.find(open, from);
  if (begin == std::string::npos || begin >= to) return {};
  const size_t end = text.find("```\n", begin + open.size());
  if (end == std::string::npos || end >= to) return {};
  from = end + 4;
  return text.substr(begin + open.size(), end - begin - open.size());
}

struct Example {
  std::string File, Script, Shown;
};

std::vector<Example> Cli_Examples() {
  std::vector<Example> examples;
  for (const char* file : kCli_Documentation) {
    const std::string doc = Source_File(file);
    const size_t section = doc.find("## tessora-cli");
    if (section == std::string::npos) continue;
    size_t end = doc.find("\n## ", section + 1);
    if (end == std::string::npos) end = doc.size();
    for (size_t at = section;;) {
      Example e{file, Fenced_Block(doc, at, end, "sh"), Fenced_Block(doc, at, end, "text")};
      if (e.Script.empty() || e.Shown.empty()) break;
      examples.push_back(e);
    }
  }
  return examples;
}

TEST(Cli_Program, DocumentedExamplesRunAsShown) {
  const std::vector<Example> examples = Cli_Examples();
  ASSERT_GE(examples.size(), 2u);
  bool tables = false;
  for (const Example& e : examples) {
    SCOPED_TRACE(e.File + ":\n" + e.Script);
    tables = tables || Contains(e.Script, "tessora-cli import ");
    Temp_Folder tmp;
    Write_File(tmp / "example.sh", e.Script);
    Cli_Result r = Shell("cd " + Shell_Quote(tmp.Path()) + " && PATH=" + Shell_Quote(TESSORA_BIN_DIR) +
                         ":\"$PATH\" sh example.sh");
    EXPECT_EQ(r.Status, 0) << r.Out;
    EXPECT_EQ(r.Out, e.Shown);
    // Every image an example leaves is consistent.
    for (const auto& entry : fs::recursive_directory_iterator(tmp.Path())) {
      if (entry.path().filename() == "bank.bin") {
        EXPECT_EQ(Cli({"verify", entry.path().string()}).Status, kCli_Ok);
      }
    }
  }
  EXPECT_TRUE(tables) << "no example imports a table";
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
      {"--help >/dev/full", 8, ""},  // a result that cannot be printed is not a success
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
