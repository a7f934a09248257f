// The real tessora-cli program: the documented examples, its libraries, its
// language folder, its exit statuses and its standard streams.

#include <gtest/gtest.h>

#include <array>

#include "cli/Cli_Support.h"

namespace tessora::test {
namespace {

// The command-line documentation whose examples run exactly as shown: every
// ```sh block of its section "## Examples" followed by a ```text block of
// what it prints.
constexpr std::array<const char*, 1> kCli_Documentation = {"docs/cli.md"};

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
    const size_t section = doc.find("\n## Examples");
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

// Two loops of set on one folder, side by side in two processes: every set
// succeeds and none undoes the other's change (each set reads the file only
// after the other's write, and no clean-up takes the other's temporary file).
TEST(Cli_Program, ParallelSetsOnOneFolderAllLand) {
  Temp_Folder tmp;
  const std::string script = R"(
cd "$1"
tessora-cli new Line >/dev/null || exit 9
tessora-cli set Line mb.ip=192.168.1.5 >/dev/null || exit 9  # no network warning on standard error
loop() {  # FIELD FIRST COLUMN: sets FIELD to FIRST+1 ... FIRST+60, and reads it back each time
  i=1
  while [ $i -le 60 ]; do
    v=$(($2 + i))
    tessora-cli set Line "$1=$v" >/dev/null || { echo "$1=$v: set failed"; exit 1; }
    got=$(tessora-cli export Line | tail -n 1 | cut -d, -f"$3")
    [ "$got" = "$v" ] || { echo "$1=$v: reads $got, a change was lost"; exit 1; }
    i=$((i + 1))
  done
}
loop eip.in 0 5 & a=$!
loop mb.port 1000 10 & b=$!
wait $a; sa=$?
wait $b; sb=$?
exit $((sa + sb))
)";
  Write_File(tmp / "loops.sh", script);
  const Cli_Result r =
      Shell("PATH=" + Shell_Quote(TESSORA_BIN_DIR) + ":\"$PATH\" sh " + Shell_Quote(tmp / "loops.sh") + " " +
            Shell_Quote(tmp.Path()));
  EXPECT_EQ(r.Status, 0) << r.Out;
  EXPECT_EQ(r.Out, "");
  const std::string table = Cli({"export", tmp / "Line"}).Out;
  EXPECT_TRUE(Contains(table, ",60,496,192.168.1.5,255.255.255.0,none,1060\n")) << table;
  int left = 0;
  for (const auto& e : fs::directory_iterator(tmp / "Line")) left += e.path().filename().string().find(".tmp-") != std::string::npos;
  EXPECT_EQ(left, 0) << "no temporary file left";
}

// Standard output closed or full: new, set and build do their work, say on
// standard error that their results are lost, and exit 8.
TEST(Cli_Program, ResultsThatCannotBeWrittenAreTold) {
  Temp_Folder tmp;
  const std::string cli = "cd " + Shell_Quote(tmp.Path()) + " && { " + Shell_Quote(Cli_Program()) + " ";
  struct Case {
    std::string args;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"new Line >&-", 8, "Error! The results could not be written to standard output: Bad file descriptor\n"},
      {"set Line eip.in=7 mb.ip=192.168.1.5 >/dev/full", 8, "Error! The results could not be written to standard output: No space left on device\n"},
      {"build Line >/dev/full", 8, "Error! The results could not be written to standard output: No space left on device\n"},
      {"build Nothing >/dev/full", 3, "Nothing: Error! Not a configuration folder\n"},
      {"-q build Line >&-", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Cli_Result r = Shell(cli + c.args + "; }");
    EXPECT_EQ(r.Status, c.status);
    EXPECT_EQ(r.Out, c.says);  // standard error only: standard output went nowhere
  }
  EXPECT_TRUE(Contains(Read_File(tmp / "Line/ParGen.xml"), "<EtherNetIP_NB_Input>7<"));
  EXPECT_EQ(Cli({"verify", tmp / "Line/bin/bank.bin"}).Status, kCli_Ok);
}

// The completion script is made from the tables: commands, each command's
// options, field names after set's folder, folders where folders go.
TEST(Cli_Program, BashCompletion) {
  Temp_Folder tmp;
  fs::create_directories(tmp / "LineA");
  fs::create_directories(tmp / "LineB");
  fs::create_directories(tmp / "Plant B, 2");
  Write_File(tmp / "Lines.csv", "");
  // The program's language folder is written into the script: an installed
  // program's folders cannot be found from the command's name.
  Write_File(tmp / "prog/LANGUAGE/Klingon.lng", "");
  ASSERT_EQ(Cli({"completion", "bash"}, tmp / "prog").Status, kCli_Ok);
  Write_File(tmp / "complete.sh", Cli({"completion", "bash"}, tmp / "prog").Out);
  struct Case {
    std::string words;  // the words of the line; the last is the one being completed
    std::string offered;
  };
  const Case cases[] = {
      {"tessora-cli im", "import"},
      {"tessora-cli c", "check completion"},
      {"tessora-cli --ver", "--verify-timeout --version"},
      {"tessora-cli set Li", "LineA LineB"},
      {"tessora-cli set LineA eip.g", "eip.gateway="},
      {"tessora-cli set LineA eip.ip=1 Modbus_TCP_Slave_EN", "Modbus_TCP_Slave_EN_GAT="},
      {"tessora-cli import Lines", "Lines.csv"},
      {"tessora-cli import --a", "--all-or-nothing"},
      {"tessora-cli --lang X check --js", "--json"},
      {"tessora-cli probe --timeout 5 --j", "--jobs --json"},
      {"tessora-cli update LineA 10.0.0.1 --read-c", "--read-configuration"},
      {"tessora-cli update LineA L", ""},  // an address goes there
      {"tessora-cli discover --timeout ''", ""},
      {"tessora-cli completion ''", "bash"},
      {"tessora-cli --j", "--jobs --json"},  // --json before the command too
      {"tessora-cli check Pl", "Plant B, 2"},
      {"tessora-cli check '\"Plant B'", "Plant B, 2"},  // a name begun with a quote
      {"tessora-cli --lang K", "Klingon"},
      {"tessora-cli help im", "import"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    const std::string program = "cd " + Shell_Quote(tmp.Path()) +
                                " && source ./complete.sh && COMP_WORDS=(" + c.words +
                                ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && { _tessora_cli; "
                                "printf '%s\\n' \"${COMPREPLY[@]}\" | sort | tr '\\n' ' '; }";
    const Cli_Result r = Shell("bash -c " + Shell_Quote(program));
    EXPECT_EQ(r.Status, 0) << r.Out;
    std::string offered = r.Out;
    while (!offered.empty() && offered.back() == ' ') offered.pop_back();
    EXPECT_EQ(offered, c.offered);
  }
}

// The man page: rendered from its source into the build folder, readable by
// man, naming every command, option and exit status of the tables.
TEST(Cli_Program, ManPageNamesEveryCommandOptionAndStatus) {
  const std::string source = Source_File("docs/tessora-cli.1.scd");
  const std::string page = Read_File(std::string(TESSORA_BIN_DIR) + "/tessora-cli.1");
  ASSERT_FALSE(source.empty());
  EXPECT_TRUE(Contains(page, ".TH \"tessora-cli\" \"1\"")) << "rendered by scdoc";
  for (const Cli_Command& c : Cli_Commands()) EXPECT_TRUE(Contains(source, std::string("\n*") + c.Name + "* ")) << c.Name;
  for (const Cli_Option& o : Cli_Option_Table()) EXPECT_TRUE(Contains(source, std::string("*") + o.Name + "*")) << o.Name;
  const std::string statuses = source.substr(source.find("# EXIT STATUS"));
  for (const Cli_Exit_Status& s : Cli_Exit_Statuses())
    EXPECT_TRUE(Contains(statuses, "\n*" + std::to_string(s.Status) + "*\n")) << s.Status;
  const Cli_Result man = Shell("command -v man >/dev/null || exit 77; MANWIDTH=80 man -l " +
                               Shell_Quote(std::string(TESSORA_BIN_DIR) + "/tessora-cli.1") + " 2>/dev/null");
  if (man.Status != 77) {
    EXPECT_EQ(man.Status, 0);
    EXPECT_TRUE(Contains(man.Out, "EXIT STATUS")) << man.Out.substr(0, 400);
    // No word is broken at a hyphen of its own: names such as EtherNetIP_PORT
    // and exit_status stay whole.
    EXPECT_FALSE(Contains(man.Out, "\xE2\x80\x90\n")) << man.Out.substr(man.Out.find("\xE2\x80\x90\n") - 200, 300);
    EXPECT_TRUE(Contains(man.Out, "EtherNetIP_PORT"));
  }
  // The update paragraph says where the firmware comes from, as --help does.
  EXPECT_TRUE(Contains(source, "MASTER/sim40125.sim of the window program's\n\tfolders"));
}

// --version is the project's version, as CMakeLists.txt gives it.
TEST(Cli_Program, VersionIsTheProjectsVersion) {
  const std::string cmake = Source_File("CMakeLists.txt");
  const size_t at = cmake.find("project(Tessora VERSION ");
  ASSERT_NE(at, std::string::npos);
  const size_t begin = at + std::string("project(Tessora VERSION ").size();
  const std::string version = cmake.substr(begin, cmake.find_first_of(" )", begin) - begin);
  const Cli_Result r = Shell(Shell_Quote(Cli_Program()) + " --version");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, "tessora-cli " + version + "\n");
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
