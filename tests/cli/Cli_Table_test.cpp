// tessora-cli import and export: a plant's configurations as one CSV table.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>

#include "base/Atomic_File.h"
#include "base/Configuration_Lock.h"
#include "base/Projects.h"
#include "base/Read_File.h"
#include "cli/Cli_Support.h"
#include "cli/Csv.h"
#include "lang/Language_File.h"
#include "pargen/ParGen_File.h"

namespace tessora::test {
namespace {

using nlohmann::json;

const std::string kHeader = "folder,eip.ip,eip.mask,eip.gateway,eip.in,eip.out,mb.ip,mb.mask,mb.gateway,mb.port\n";

class Cli_Table_Test : public ::testing::Test {
 protected:
  std::string Table(const std::string& name, const std::string& text) {
    Write_File(tmp_ / name, text);
    return tmp_ / name;
  }
  // Runs in the temporary folder, so that the table's folders are relative.
  Cli_Result Run(const std::vector<std::string>& args, const std::string& input = "") {
    const fs::path before = fs::current_path();
    fs::current_path(tmp_.Path());
    std::istringstream in(input);
    std::ostringstream out, err;
    Cli_Result r;
    r.Status = Run_Cli(args, in, out, err, "/nonexistent");
    r.Out = out.str();
    r.Err = err.str();
    fs::current_path(before);
    return r;
  }
  std::string Pargen(const std::string& folder) { return Read_File(tmp_ / folder + "/ParGen.xml"); }
  Temp_Folder tmp_;
};

// A table goes in and comes out byte for byte: quoted cells, CR LF line ends,
// a byte-order mark and blank lines are read; what export writes reads back
// to the same files.
TEST_F(Cli_Table_Test, ImportThenExportRoundTripsByteForByte) {
  const std::string table =
      "\xEF\xBB\xBF" + kHeader.substr(0, kHeader.size() - 1) + "\r\n" +
      "LineA,10.0.0.5,255.255.255.0,10.0.0.1,496,496,10.0.0.6,255.255.255.0,none,502\r\n"
      "\r\n"
      "\"Line B, old\",010.000.000.005,255.255.0.0,none,$1F4,0,10.0.1.6,255.255.0.0,10.0.1.1,\"1502\"\r\n";
  Cli_Result r = Run({"import", Table("plant.csv", table)});
  ASSERT_EQ(r.Status, kCli_Ok) << r.All();
  EXPECT_EQ(r.Out, tmp_ / "plant.csv" + ": Rows saved: 2, new configurations: 2\n");
  EXPECT_EQ(r.Err, "");
  EXPECT_TRUE(fs::is_directory(tmp_ / "Line B, old/bin"));
  const ParGen_Values b = Read_ParGen_File(tmp_ / "Line B, old/ParGen.xml");
  EXPECT_EQ(b.E_IP1, "010");
  EXPECT_EQ(b.E_NB_Input, "$1F4");
  EXPECT_FALSE(b.CB_EN_GAT);
  EXPECT_TRUE(b.CB_En_GAT_Modbus_TCP_Slave);

  r = Run({"export", "LineA", "Line B, old"});
  ASSERT_EQ(r.Status, kCli_Ok) << r.All();
  const std::string exported =
      kHeader +
      "LineA,10.0.0.5,255.255.255.0,10.0.0.1,496,496,10.0.0.6,255.255.255.0,none,502\n"
      "\"Line B, old\",010.000.000.005,255.255.0.0,none,$1F4,0,10.0.1.6,255.255.0.0,10.0.1.1,1502\n";
  EXPECT_EQ(r.Out, exported);

  // The export, imported again, changes no byte; exported again, it is the same table.
  const std::string a_before = Pargen("LineA"), b_before = Pargen("Line B, old");
  r = Run({"import", Table("again.csv", exported)});
  ASSERT_EQ(r.Status, kCli_Ok) << r.All();
  EXPECT_EQ(Pargen("LineA"), a_before);
  EXPECT_EQ(Pargen("Line B, old"), b_before);
  EXPECT_EQ(Run({"export", "LineA", "Line B, old"}).Out, exported);

  // A blank at the start or end of a cell (which a spreadsheet might take
  // away) is quoted, as are commas, quotes and line breaks, and read back as it was.
  ASSERT_EQ(Run({"set", "LineA", "EtherNetIP_IP1= 10"}).Status, kCli_Ok);
  r = Run({"export", "LineA"});
  const std::string line = r.Out.substr(kHeader.size());
  EXPECT_EQ(line, "LineA,\" 10.0.0.5\",255.255.255.0,10.0.0.1,496,496,10.0.0.6,255.255.255.0,none,502\n");
  const std::string before = Pargen("LineA");
  ASSERT_EQ(Run({"import", Table("blank.csv", kHeader + line)}).Status, kCli_Ok);
  EXPECT_EQ(Pargen("LineA"), before);
  std::vector<Csv_Row> rows;
  int error_line = 0;
  ASSERT_TRUE(Parse_Csv(Csv_Line({"a,b", " c", "d\"e", "f\r\ng", ""}), rows, error_line));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Cells, (std::vector<std::string>{"a,b", " c", "d\"e", "f\r\ng", ""}));
}

// In a table with CR LF line ends (as spreadsheets on Windows save them) an
// error names the same line as in the table with LF: a CR LF is one line end,
// also inside a quoted cell, and a blank line counts as a line.
TEST_F(Cli_Table_Test, ErrorsOfACrLfTableNameTheirLines) {
  const std::string table =
      "folder,eip.ip,eip.out\r\n"
      "Good,10.0.0.1,496\r\n"        // 2
      "\r\n"                         // 3: blank
      "\"Two\r\nlines\",10.0.0.2,1\r\n"  // 4-5: a quoted cell over two lines
      "Broken,10.0.0.3,500\r\n";     // 6: a rule
  const std::string t = Table("crlf.csv", table);
  Cli_Result r = Run({"import", t});
  EXPECT_EQ(r.Status, kCli_File);
  EXPECT_TRUE(Contains(r.Err, t + ":6: Broken: Error EtherNet/IP!! Number Byte Output must be between 0 and 496\n"))
      << r.Err;
  EXPECT_EQ(Read_ParGen_File(tmp_ / "Good/ParGen.xml").E_IP4, "1");
  EXPECT_FALSE(fs::exists(tmp_ / "Broken"));
}

// Only the columns named change; the other values of an existing
// configuration stay, and two rows of one folder apply one after the other.
TEST_F(Cli_Table_Test, ImportChangesOnlyTheNamedFields) {
  ASSERT_EQ(Run({"new", "Line"}).Status, kCli_Ok);
  ASSERT_EQ(Run({"set", "Line", "mb.port=1502", "eip.in=100"}).Status, kCli_Ok);
  Cli_Result r = Run({"import", Table("t.csv", "EtherNetIP_NB_Output,folder\n200,Line\n300,./Line\n")});
  ASSERT_EQ(r.Status, kCli_Ok) << r.All();
  EXPECT_EQ(r.Out, tmp_ / "t.csv" + ": Rows saved: 2, new configurations: 0\n");
  const ParGen_Values v = Read_ParGen_File(tmp_ / "Line/ParGen.xml");
  EXPECT_EQ(v.E_NB_Output, "300");
  EXPECT_EQ(v.E_NB_Input, "100");
  EXPECT_EQ(v.E_Port_Modbus_TCP_Slave, "1502");
}

// Each refused row is told with its line and writes nothing; the others go
// on; the worst status counts.
TEST_F(Cli_Table_Test, RefusedRowsAreToldWithTheirLinesAndTheOthersGoOn) {
  fs::create_directories(tmp_ / "Kept/bin");  // as new made it, nothing saved yet
  const std::string table =
      "folder,eip.ip,eip.out\n"
      "Good1,10.0.0.1,496\n"                 // 2
      "Broken,10.0.0.2,500\n"                // 3: a rule
      "\"Multi\n"                            // 4-5: a cell over two lines, then a wrong form
      "line\",10.0.0,1\n"
      "CON,10.0.0.4,1\n"                     // 6: a name New Configuration refuses
      "missing/Line,10.0.0.5,1\n"            // 7: no parent folder
      "Short,10.0.0.6\n"                     // 8: a cell missing
      "L\xE9ne,10.0.0.7,1\n"                 // 9: not UTF-8
      "Kept,10.0.0.8,1\n";                   // 10: an existing configuration without ParGen.xml
  for (const bool all_or_nothing : {false, true}) {
    SCOPED_TRACE(all_or_nothing ? "--all-or-nothing" : "row by row");
    const std::string t = Table("t.csv", table);
    Cli_Result r = all_or_nothing ? Run({"import", "--all-or-nothing", t}) : Run({"import", t});
    EXPECT_EQ(r.Status, kCli_File);
    const std::string expected_errors[] = {
        t + ":3: Broken: Error EtherNet/IP!! Number Byte Output must be between 0 and 496\n",
        t + ":4: Multi\\x0Aline: eip.ip takes four numbers separated by dots, not \"10.0.0\"\n",
        // Each line of a message of several lines after the table and line.
        t + ":6: CON: Error! Name project is not valid\n" + t + ":6: " + Builtin_Text(2470) + "\n",
        t + ":7: missing/Line: Error! Name project is not valid: No such file or directory\n",
        t + ":8: Short: Error! The row does not have one cell for each column of the first row\n",
        t + ":9: L\\xE9ne: Error! Name project is not valid\n" + t + ":9: The name is not valid text (UTF-8).\n",
    };
    for (const std::string& e : expected_errors) EXPECT_TRUE(Contains(r.Err, e)) << e << "----\n" << r.Err;
    for (const char* never : {"Broken", "Multi\nline", "CON", "missing", "Short", "L\xE9ne"})
      EXPECT_FALSE(fs::exists(tmp_ / never)) << never;
    if (all_or_nothing) {
      EXPECT_TRUE(Contains(r.Err, t + ": Nothing was written.\n")) << r.Err;
      EXPECT_EQ(r.Out, t + ": Rows saved: 0, new configurations: 0\n");
      EXPECT_FALSE(fs::exists(tmp_ / "Good1"));
      EXPECT_FALSE(fs::exists(tmp_ / "Kept/ParGen.xml"));
    } else {
      EXPECT_EQ(r.Out, t + ": Rows saved: 2, new configurations: 1\n");
      EXPECT_EQ(Read_ParGen_File(tmp_ / "Good1/ParGen.xml").E_IP4, "1");
      EXPECT_EQ(Read_ParGen_File(tmp_ / "Kept/ParGen.xml").E_IP4, "8");
      fs::remove_all(tmp_ / "Good1");
      fs::remove(tmp_ / "Kept/ParGen.xml");
    }
  }
  // Without a refused row, --all-or-nothing writes every row.
  Cli_Result r = Run({"import", "--all-or-nothing", Table("ok.csv", "folder,eip.in\nA,1\nB,2\n")});
  EXPECT_EQ(r.Status, kCli_Ok) << r.All();
  EXPECT_EQ(Read_ParGen_File(tmp_ / "B/ParGen.xml").E_NB_Input, "2");
}

// A table as UTF-16 with its byte-order mark, as spreadsheets save "Unicode text".
std::string Utf16(const std::string& ascii, bool little_endian) {
  std::string out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : ascii) {
    out += little_endian ? c : '\0';
    out += little_endian ? '\0' : c;
  }
  return out;
}

// Tables as spreadsheets write them: another separator, UTF-16, Excel's
// "sep=" line, rows of separators only, empty cells, names in other letter
// case and with blanks. Each is read as the plain comma table would be, an
// empty cell keeps the configuration's value, and export with the table's
// separator writes a table that imports to the same files.
TEST_F(Cli_Table_Test, TablesAsSpreadsheetsWriteThem) {
  struct Case {
    const char* name;
    std::string text;
    const char* separator;  // for export; nullptr: the comma
  };
  const Case cases[] = {
      {"semicolons", "folder;eip.ip;eip.in;mb.port\r\nA;10.0.0.1;100;502\r\nB;10.0.0.2;;\r\n", ";"},
      {"tabs", "folder\teip.ip\teip.in\tmb.port\nA\t10.0.0.1\t100\t502\nB\t10.0.0.2\t\t\n", "tab"},
      {"UTF-16 LE", Utf16("folder;eip.ip;eip.in;mb.port\r\nA;10.0.0.1;100;502\r\nB;10.0.0.2;;\r\n", true), ";"},
      {"UTF-16 BE", Utf16("folder,eip.ip,eip.in,mb.port\nA,10.0.0.1,100,502\nB,10.0.0.2,,\n", false), nullptr},
      {"sep= line", "sep=;\r\nfolder;eip.ip;eip.in;mb.port\r\nA;10.0.0.1;100;502\r\nB;10.0.0.2;;\r\n", ";"},
      {"sep= names a comma in a semicolon locale", "sep=,\nfolder,eip.ip,eip.in,mb.port\nA,10.0.0.1,100,502\nB,10.0.0.2,,\n",
       nullptr},
      {"blank rows", ",,,\nfolder,eip.ip,eip.in,mb.port\n,,,\nA,10.0.0.1,100,502\n\"\",,,\n\nB,10.0.0.2,,\n,,,", nullptr},
      {"sparse rows, columns in another order", "folder,eip.in,mb.port,eip.ip\nA,100,502,10.0.0.1\nB,,,10.0.0.2\n",
       nullptr},
      {"mixed-case headers with blanks", "Folder, EIP.IP ,Eip.In,EtherNetIP_PORT,MB.Port\n"
                                         "A,10.0.0.1,100,44818,502\nB,10.0.0.2,,,\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp_ / "A");
    fs::remove_all(tmp_ / "B");
    // B exists with values of its own: the empty cells keep them.
    ASSERT_EQ(Run({"new", "B"}).Status, kCli_Ok);
    ASSERT_EQ(Run({"set", "B", "eip.in=7", "mb.port=1502"}).Status, kCli_Ok);
    const std::string t = Table("t.csv", c.text);
    Cli_Result r = Run({"import", t});
    ASSERT_EQ(r.Status, kCli_Ok) << r.All();
    EXPECT_EQ(r.Out, t + ": Rows saved: 2, new configurations: 1\n");
    const ParGen_Values a = Read_ParGen_File(tmp_ / "A/ParGen.xml");
    const ParGen_Values b = Read_ParGen_File(tmp_ / "B/ParGen.xml");
    EXPECT_EQ(a.E_IP1 + "." + a.E_IP2 + "." + a.E_IP3 + "." + a.E_IP4, "10.0.0.1");
    EXPECT_EQ(a.E_NB_Input, "100");
    EXPECT_EQ(a.E_Port_Modbus_TCP_Slave, "502");
    EXPECT_EQ(b.E_IP4, "2");
    EXPECT_EQ(b.E_NB_Input, "7");
    EXPECT_EQ(b.E_Port_Modbus_TCP_Slave, "1502");

    std::vector<std::string> args = {"export", "A", "B"};
    if (c.separator) args.insert(args.begin() + 1, {"--separator", c.separator});
    r = Run(args);
    ASSERT_EQ(r.Status, kCli_Ok) << r.All();
    const std::string sep = !c.separator ? "," : std::string(c.separator) == "tab" ? "\t" : c.separator;
    EXPECT_EQ(r.Out.substr(0, r.Out.find('\n')), "folder" + sep + "eip.ip" + sep + "eip.mask" + sep + "eip.gateway" +
                                                     sep + "eip.in" + sep + "eip.out" + sep + "mb.ip" + sep +
                                                     "mb.mask" + sep + "mb.gateway" + sep + "mb.port");
    const std::string before_a = Pargen("A"), before_b = Pargen("B");
    const Cli_Result again = Run({"import", Table("exported.csv", r.Out)});
    EXPECT_EQ(again.Status, kCli_Ok) << again.All();
    EXPECT_EQ(Pargen("A"), before_a);
    EXPECT_EQ(Pargen("B"), before_b);
  }
  Cli_Result r = Run({"export", "--separator", "|", "A"});
  EXPECT_EQ(r.Status, kCli_Usage);
  EXPECT_TRUE(Contains(r.Err, "--separator takes ',', ';' or 'tab', not \"|\"")) << r.Err;
  // --separator forces the separator: a semicolon table read with commas has no column "folder".
  r = Run({"import", "--separator", ",", Table("t.csv", "folder;eip.in\nA;1\n")});
  EXPECT_EQ(r.Status, kCli_Usage);
  EXPECT_TRUE(Contains(r.Err, ":1: Is the separator (--separator) ';'?\n")) << r.Err;
}

// A row is refused on its own, exit 1, with its folder named, when it has
// not one cell per column or a quoted cell followed by more ("10.0.1.10"x,
// refused as quoting, not read as a value that breaks a rule); the other
// rows go on.
TEST_F(Cli_Table_Test, RowsOfTheWrongShapeAreRefusedAsSuch) {
  const std::string t = Table("t.csv",
                              "folder,eip.ip,eip.in\n"
                              "A,\"10.0.1.10\"x,1\n"     // 2
                              "B,10.0.0.2\n"             // 3
                              "C,10.0.0.3,3,4\n"         // 4
                              "\"D\" ,10.0.0.4,4\n"      // 5
                              "Good,\"10.0.0.5\",5\n");  // 6
  Cli_Result r = Run({"import", t});
  EXPECT_EQ(r.Status, kCli_Failed) << r.All();
  EXPECT_EQ(r.Err, t + ":2: A: Error! A quoted cell must be followed by a separator or the end of the row\n" +
                       t + ":3: B: Error! The row does not have one cell for each column of the first row\n" +
                       t + ":4: C: Error! The row does not have one cell for each column of the first row\n" +
                       t + ":5: D : Error! A quoted cell must be followed by a separator or the end of the row\n");
  EXPECT_EQ(r.Out, t + ": Rows saved: 1, new configurations: 1\n");
  for (const char* never : {"A", "B", "C", "D", "D "}) EXPECT_FALSE(fs::exists(tmp_ / never)) << never;
  EXPECT_EQ(Read_ParGen_File(tmp_ / "Good/ParGen.xml").E_IP4, "5");
}

// Every file of a folder tree with its bytes and time of change.
std::map<std::string, std::pair<std::string, fs::file_time_type>> Snapshot(const fs::path& root) {
  std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    files[entry.path().string()] = {entry.is_regular_file() ? Read_File(entry.path().string()) : std::string("<dir>"),
                                    fs::last_write_time(entry.path())};
  return files;
}

// --dry-run checks every row and tells, per configuration, what would
// change and whether it would be created; it writes nothing and exits as
// the import would, also with --json and --all-or-nothing.
TEST_F(Cli_Table_Test, ADryRunTellsWhatWouldChangeAndWritesNothing) {
  ASSERT_EQ(Run({"new", "Old"}).Status, kCli_Ok);
  ASSERT_EQ(Run({"set", "Old", "eip.in=7", "eip.ip=10.0.0.9"}).Status, kCli_Ok);
  ASSERT_EQ(Run({"new", "Same"}).Status, kCli_Ok);
  ASSERT_EQ(Run({"set", "Same", "eip.in=5"}).Status, kCli_Ok);
  const std::string table =
      "folder,eip.ip,eip.in\n"
      "Old,,100\n"           // 2: one value changes, the address stays
      "New,10.0.0.2,\n"      // 3: created
      "Same,,5\n"            // 4: nothing changes
      "Broken,10.0.0.4,501\n"  // 5: a rule
      "Old,10.0.0.1,\n";     // 6: a second row of Old
  const std::string t = Table("t.csv", table);
  for (const bool all_or_nothing : {false, true}) {
    SCOPED_TRACE(all_or_nothing ? "--all-or-nothing" : "row by row");
    const auto before = Snapshot(tmp_.Path());
    std::vector<std::string> args = {"import", "--dry-run", t};
    if (all_or_nothing) args.insert(args.begin() + 1, "--all-or-nothing");
    Cli_Result r = Run(args);
    args.push_back("--json");
    Cli_Result j = Run(args);
    EXPECT_EQ(Snapshot(tmp_.Path()), before);
    EXPECT_EQ(r.Status, kCli_Failed);
    EXPECT_EQ(j.Status, kCli_Failed);
    // The warnings the import would give, and the refused row.
    EXPECT_EQ(r.Err, t + ":4: Same: Warning! The EtherNet/IP and Modbus TCP Slave interfaces have the same IP address "
                         "192.168.0.5, so one network cannot tell them apart\n" +
                         t + ":5: Broken: Error EtherNet/IP!! Number Byte Input must be between 0 and 500\n");
    const json doc = json::parse(j.Out);
    EXPECT_EQ(doc["dry_run"], true);
    EXPECT_EQ(doc["exit_status"], kCli_Failed);
    ASSERT_EQ(doc["rows"].size(), 5u);
    EXPECT_EQ(doc["rows"][3]["status"], kCli_Failed);
    ASSERT_EQ(doc["configurations"].size(), 3u);
    EXPECT_EQ(doc["configurations"][0]["folder"], "Old");
    EXPECT_EQ(doc["configurations"][1]["create"], !all_or_nothing);
    EXPECT_EQ(doc["configurations"][2]["changes"], json::array());
    if (all_or_nothing) {
      EXPECT_EQ(r.Out, t + ": Dry run, nothing was written. Rows that would be saved: 0, new configurations: 0\n");
      EXPECT_EQ(doc["would_save"], 0);
      continue;
    }
    EXPECT_EQ(doc["would_save"], 4);
    EXPECT_EQ(doc["would_create"], 1);
    const json old_changes = doc["configurations"][0]["changes"];
    ASSERT_EQ(old_changes.size(), 2u) << old_changes.dump();
    EXPECT_EQ(old_changes[0]["field"], "eip.ip");
    EXPECT_EQ(old_changes[0]["a"], "10.0.0.9");
    EXPECT_EQ(old_changes[0]["b"], "10.0.0.1");
    EXPECT_EQ(old_changes[1]["field"], "eip.in");
    EXPECT_EQ(old_changes[1]["a"], "7");
    EXPECT_EQ(old_changes[1]["b"], "100");
    EXPECT_TRUE(Contains(r.Out, "Old: would be changed\n  EtherNet/IP IP ADDRESS: 10.0.0.9 -> 10.0.0.1\n")) << r.Out;
    EXPECT_TRUE(Contains(r.Out, "New: would be created\n  EtherNet/IP IP ADDRESS: ")) << r.Out;
    EXPECT_TRUE(Contains(r.Out, "Same: would stay as it is\n" + t)) << r.Out;
    EXPECT_TRUE(Contains(r.Out, t + ": Dry run, nothing was written. Rows that would be saved: 4, new configurations: 1\n"))
        << r.Out;
  }
  // The real import exits as the dry run said.
  EXPECT_EQ(Run({"import", t}).Status, kCli_Failed);
  EXPECT_EQ(Read_ParGen_File(tmp_ / "Old/ParGen.xml").E_NB_Input, "100");
}

// What makes the whole table unusable is said once, and nothing is written.
TEST_F(Cli_Table_Test, AWholeTableIsRefusedWhenItCannotBeRead) {
  struct Case {
    const char* name;
    std::string text;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"no folder column", "eip.in\n1\n", kCli_Usage, ":1: Error! The first row of the table must name the column \"folder\" once"},
      {"two folder columns", "folder,folder\nA,B\n", kCli_Usage, ":1: Error! The first row of the table must name"},
      {"empty", "", kCli_Usage, ":1: Error! The first row of the table must name"},
      {"unknown field", "folder,eip.address\nA,1\n", kCli_Usage,
       ":1: Error! The first row of the table names an unknown field: eip.address\n"},
      {"a field near a known one", "folder,eip.ipp\nA,1\n", kCli_Usage,
       ":1: Error! The first row of the table names an unknown field: eip.ipp\n$:1: Did you mean: \"eip.ip\"\n"},
      {"no folder column, what was found", "Ordner,eip.in\nA,1\n", kCli_Usage,
       ":1: Error! The first row of the table must name the column \"folder\" once\n"
       "$:1: Cells in the first row: 2: 'Ordner' 'eip.in'\n"},
      {"the header after a sep= line", "sep=;\nfolder,eip.in\nA,1\n", kCli_Usage,
       ":2: Error! The first row of the table must name the column \"folder\" once\n"
       "$:2: Cells in the first row: 1: 'folder,eip.in'\n$:2: Is the separator (--separator) ','?\n"},
      {"UTF-16 cut off", std::string("\xFF\xFE" "f\0o\0l", 7), kCli_File,
       ": Error! The table is not valid UTF-16 text\n"},
      {"UTF-16 with an unpaired surrogate", std::string("\xFE\xFF\xD8\x00\x00,", 6), kCli_File,
       ": Error! The table is not valid UTF-16 text\n"},
      {"open quote", "folder,eip.in\nA,1\n\"B,2\n", kCli_File,
       ":3: Error! A quoted cell does not end before the end of the table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string t = Table("t.csv", c.text);
    Cli_Result r = Run({"import", t});
    EXPECT_EQ(r.Status, c.status);
    // "$" stands for the table's name at the start of a further line.
    std::string says = t + c.says;
    for (size_t at; (at = says.find('$')) != std::string::npos;) says.replace(at, 1, t);
    EXPECT_EQ(r.Err.rfind(says, 0), 0u) << r.Err;
    EXPECT_FALSE(fs::exists(tmp_ / "A"));
  }
  Cli_Result r = Run({"import", tmp_ / "none.csv"});
  EXPECT_EQ(r.Status, kCli_File);
  EXPECT_EQ(r.Err, tmp_ / "none.csv" + ": Error! Cannot read the file: No such file or directory\n");
}

// "-" reads the table from standard input; --json tells each row.
TEST_F(Cli_Table_Test, StandardInputAndJson) {
  Cli_Result r = Run({"import", "-", "--json"}, "folder,eip.out\nA,100\nB,500\n");
  EXPECT_EQ(r.Status, kCli_Failed);
  EXPECT_EQ(r.Err, "");
  const json j = json::parse(r.Out);
  EXPECT_EQ(j["table"], "-");
  EXPECT_EQ(j["saved"], 1);
  EXPECT_EQ(j["created"], 1);
  EXPECT_EQ(j["exit_status"], kCli_Failed);
  ASSERT_EQ(j["rows"].size(), 2u);
  // The defaults give both interfaces one address: written, with its warning.
  json row = j["rows"][0];
  EXPECT_EQ(row["warnings"][0]["kind"], "same_address");
  row.erase("warnings");
  EXPECT_EQ(row, json::parse(R"({"line": 2, "folder": "A", "status": 0, "written": true, "created": true,
                                 "message": ""})"));
  EXPECT_EQ(j["rows"][1]["line"], 3);
  EXPECT_EQ(j["rows"][1]["written"], false);
  EXPECT_EQ(j["rows"][1]["message"], "Error EtherNet/IP!! Number Byte Output must be between 0 and 496");

  r = Run({"export", "--json", "A", "B"});
  EXPECT_EQ(r.Status, kCli_File);
  const json e = json::parse(r.Out);
  EXPECT_EQ(e["columns"][0], "folder");
  EXPECT_EQ(e["rows"][0]["folder"], "A");
  EXPECT_EQ(e["rows"][0]["eip.out"], "100");
  EXPECT_EQ(e["errors"][0]["folder"], "B");
  EXPECT_EQ(e["errors"][0]["status"], kCli_File);
}

// A write that fails is told on its row with the system's reason and exit 3,
// with --all-or-nothing too (it used to say "Nothing was written", exit 0,
// and give such a row status 0). Here the configuration Old cannot be
// written (a full disk or a read-only folder, played by the write call).
TEST_F(Cli_Table_Test, AFailedWriteIsToldWithItsReasonInBothModes) {
  ASSERT_EQ(Run({"new", "Old"}).Status, kCli_Ok);
  const std::string t = Table("t.csv", "folder,eip.in\nOld,1\nNew,2\n");
  struct Restore {
    Atomic_File_Calls saved = Atomic_File_System_Calls();
    ~Restore() { Atomic_File_System_Calls() = saved; }
  };
  for (const bool all_or_nothing : {false, true}) {
    for (const bool json_out : {false, true}) {
      SCOPED_TRACE(std::string(all_or_nothing ? "--all-or-nothing" : "row by row") + (json_out ? " --json" : ""));
      Restore restore;
      Atomic_File_System_Calls().Write = [](int fd, const void* data, size_t size) -> ssize_t {
        char target[4096] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        if (::readlink(link.c_str(), target, sizeof target - 1) > 0 && Contains(target, "/Old/")) {
          errno = ENOSPC;
          return -1;
        }
        return ::write(fd, data, size);
      };
      std::vector<std::string> args = {"import", t};
      if (all_or_nothing) args.push_back("--all-or-nothing");
      if (json_out) args.push_back("--json");
      const Cli_Result r = Run(args);
      EXPECT_EQ(r.Status, kCli_File) << r.All();
      const std::string reason = "Old/ParGen.xml: " + std::string(std::strerror(ENOSPC));
      if (json_out) {
        const json j = json::parse(r.Out);
        EXPECT_EQ(j["exit_status"], kCli_File);
        EXPECT_EQ(j["rows"][0]["status"], kCli_File);
        EXPECT_EQ(j["rows"][0]["written"], false);
        EXPECT_TRUE(Contains(j["rows"][0]["message"].get<std::string>(), reason)) << j.dump();
        EXPECT_EQ(j["rows"][1]["status"], kCli_Ok);
        EXPECT_EQ(j["rows"][1]["written"], !all_or_nothing);
        EXPECT_EQ(j["saved"], all_or_nothing ? 0 : 1);
      } else {
        EXPECT_TRUE(Contains(r.Err, t + ":2: Old: Error! The file cannot be written, the previous file is unchanged: ")) << r.Err;
        EXPECT_TRUE(Contains(r.Err, reason)) << r.Err;
        EXPECT_EQ(Contains(r.Err, "Nothing was written."), all_or_nothing) << r.Err;
      }
      EXPECT_FALSE(fs::exists(tmp_ / "Old/ParGen.xml"));
      EXPECT_EQ(fs::exists(tmp_ / "New/ParGen.xml"), !all_or_nothing);
      for (const auto& e : fs::directory_iterator(tmp_.Path()))
        EXPECT_FALSE(Is_New_Configuration_Temp_Name(e.path().filename().string())) << e.path();
      fs::remove_all(tmp_ / "New");
    }
  }
}

// kill -9 in the middle of an import leaves no configuration that is not
// complete (it used to leave every new folder of the batch empty, which the
// next run took for existing configurations); the same import run again
// converges and removes what the killed run left.
TEST_F(Cli_Table_Test, ACrashLeavesNoHalfMadeConfigurationAndASecondRunConverges) {
  std::string table = "folder,eip.in\n";
  for (int i = 0; i < 20; ++i) table += "Line" + std::to_string(i) + "," + std::to_string(i) + "\n";
  const std::string t = Table("t.csv", table);
  // A writer that is still running keeps its unfinished configuration.
  const std::string running = tmp_ / New_Configuration_Temp_Name("Other", 7);
  fs::create_directories(running + "/bin");

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Killed at the first write of a file, after the folders were made.
    Atomic_File_System_Calls().Write = [](int, const void*, size_t) -> ssize_t {
      ::raise(SIGKILL);
      return -1;
    };
    std::istringstream in;
    std::ostringstream out, err;
    fs::current_path(tmp_.Path());
    Run_Cli({"import", t}, in, out, err, "/nonexistent");
    ::_exit(0);
  }
  int wait_status = 0;
  ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(wait_status));
  int left = 0;
  for (const auto& e : fs::directory_iterator(tmp_.Path())) left += Is_New_Configuration_Temp_Name(e.path().filename().string());
  EXPECT_GE(left, 2) << "the killed run's unfinished folders, and the running writer's";
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(fs::exists(tmp_ / ("Line" + std::to_string(i)))) << i;
  EXPECT_TRUE(Load_Existing_Configuration(tmp_.Path()).empty());

  Cli_Result r = Run({"import", t});
  ASSERT_EQ(r.Status, kCli_Ok) << r.All();
  EXPECT_EQ(r.Out, t + ": Rows saved: 20, new configurations: 20\n");
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(Read_ParGen_File(tmp_ / ("Line" + std::to_string(i)) + "/ParGen.xml").E_NB_Input, std::to_string(i));
    EXPECT_TRUE(fs::is_directory(tmp_ / ("Line" + std::to_string(i)) + "/bin"));
  }
  std::vector<std::string> unfinished;
  for (const auto& e : fs::directory_iterator(tmp_.Path()))
    if (Is_New_Configuration_Temp_Name(e.path().filename().string())) unfinished.push_back(e.path());
  EXPECT_EQ(unfinished, std::vector<std::string>{running});
}

// A row writes only into a configuration: never into the table's own
// folder, its parent or a folder that is not a configuration.
TEST_F(Cli_Table_Test, RowsWriteOnlyIntoConfigurations) {
  ASSERT_EQ(Run({"new", "Line"}).Status, kCli_Ok);
  fs::create_directories(tmp_ / "Plain");  // like /etc: neither ParGen.xml nor bin
  const std::string parent_file = fs::path(tmp_.Path()).parent_path() / "ParGen.xml";
  const bool parent_had_one = fs::exists(parent_file);
  const std::string t = Table("t.csv",
                              "folder,eip.in\n"
                              ".,1\n"              // 2
                              "..,1\n"             // 3
                              "Line/../Line,1\n"   // 4
                              "Line/.,1\n"         // 5
                              "Plain,1\n"          // 6
                              "Line,7\n");         // 7
  Cli_Result r = Run({"import", t});
  EXPECT_EQ(r.Status, kCli_File);
  const std::string goes_up = "Error! The folder of a row may not be \".\" or \"..\" nor lead through \"..\"\n";
  for (const std::string& e : {t + ":2: .: " + goes_up, t + ":3: ..: " + goes_up, t + ":4: Line/../Line: " + goes_up,
                               t + ":5: Line/.: " + goes_up,
                               t + ":6: Plain: Error! Not a configuration folder: it holds neither ParGen.xml nor a bin folder"})
    EXPECT_TRUE(Contains(r.Err, e)) << e << "----\n" << r.Err;
  EXPECT_EQ(r.Out, t + ": Rows saved: 1, new configurations: 0\n");
  EXPECT_FALSE(fs::exists(tmp_ / "ParGen.xml"));
  EXPECT_FALSE(fs::exists(tmp_ / "Plain/ParGen.xml"));
  EXPECT_EQ(fs::exists(parent_file), parent_had_one);
  EXPECT_EQ(Read_ParGen_File(tmp_ / "Line/ParGen.xml").E_NB_Input, "7");
}

// On a file system without locks import saves as set does, and both say so
// once on standard error (import used to save nothing and exit 0).
TEST_F(Cli_Table_Test, WithoutLocksImportAndSetSaveAndSaySoOnce) {
  struct Restore {
    Flock_Function saved = Configuration_Flock();
    ~Restore() { Configuration_Flock() = saved; }
  } restore;
  const std::string note = "Saved without the configuration lock: the folder's file system has no locks";
  auto count = [](const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  for (const int err : {ENOLCK, EOPNOTSUPP, EINVAL}) {
    SCOPED_TRACE(std::strerror(err));
    static int injected;
    injected = err;
    Configuration_Flock() = [](int, int) {
      errno = injected;
      return -1;
    };
    ASSERT_EQ(Run({"new", "Old"}).Status, kCli_Ok);
    Cli_Result r = Run({"import", Table("t.csv", "folder,eip.in\nOld,1\nNew,2\nOld,3\n")});
    EXPECT_EQ(r.Status, kCli_Ok) << r.All();
    EXPECT_EQ(r.Out, tmp_ / "t.csv" + ": Rows saved: 3, new configurations: 1\n");
    EXPECT_EQ(count(r.Err, note), 1) << r.Err;
    EXPECT_EQ(Read_ParGen_File(tmp_ / "Old/ParGen.xml").E_NB_Input, "3");
    EXPECT_EQ(Read_ParGen_File(tmp_ / "New/ParGen.xml").E_NB_Input, "2");
    r = Run({"set", "New", "eip.in=4", "mb.ip=192.168.1.5"});
    EXPECT_EQ(r.Status, kCli_Ok) << r.All();
    EXPECT_EQ(r.Err, "New: " + note + ", so a change made elsewhere at the same moment could be lost\n");
    EXPECT_EQ(Read_ParGen_File(tmp_ / "New/ParGen.xml").E_NB_Input, "4");
    fs::remove_all(tmp_ / "Old");
    fs::remove_all(tmp_ / "New");
  }
}

// A table from standard input is held to the size of a table file.
TEST_F(Cli_Table_Test, StandardInputIsCappedLikeATableFile) {
  const std::string huge = "folder,eip.in\n" + std::string(kMax_Read_Size, 'x');
  Cli_Result r = Run({"import", "-"}, huge);
  EXPECT_EQ(r.Status, kCli_File);
  EXPECT_TRUE(Contains(r.Err, "-: Error! Cannot read the file: it is too large")) << r.Err.substr(0, 300);
  EXPECT_EQ(r.Out, "");
}

}  // namespace
}  // namespace tessora::test
