// tessora-cli's subcommands run in-process on fixtures.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/Cli_Commands.h"
#include "cli/Cli_Json.h"
#include "cli/Cli_Output.h"
#include "cli/Cli_Support.h"
#include "base/Projects.h"
#include "base/Text_Fold.h"
#include "lang/Language_File.h"
#include "pargen/ParGen_File.h"

namespace tessora::test {
namespace {

using nlohmann::json;

// The mixed example (Modbus TCP slave 192.168.1.10, its gateway 192.168.1.1 on) as `set` arguments.
const std::vector<std::string> kMixed_Set = {"mb.ip=192.168.1.10", "mb.gateway=192.168.1.1"};

class Cli_Test : public ::testing::Test {
 protected:
  // A configuration folder with bin/, holding the ParGen.xml fixture (none when empty).
  std::string Folder(const std::string& name, const std::string& pargen_xml = "") {
    const std::string folder = tmp_ / name;
    fs::create_directories(folder + "/bin");
    if (!pargen_xml.empty()) Write_File(folder + "/ParGen.xml", pargen_xml);
    return folder;
  }
  std::string Mixed_Xml() { return Read_File(Data_Path("image/mixed_example/ParGen.xml")); }
  std::string Image_File(const std::string& name, const std::string& bytes) {
    Write_File(tmp_ / name, bytes);
    return tmp_ / name;
  }
  static std::vector<std::string> Args(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  }
  Temp_Folder tmp_;
};

TEST_F(Cli_Test, NewCreatesTheFolderOrRefusesLikeTheWindow) {
  const std::string a = tmp_ / "LineA";
  Cli_Result r = Cli({"new", a + "/"});
  EXPECT_EQ(r.Status, kCli_Ok) << r.All();
  EXPECT_EQ(r.Out, "Configuration created: " + a + "\n");
  EXPECT_TRUE(fs::is_directory(a + "/bin"));

  struct Refused {
    std::string folder;
    std::string message;
  };
  const Refused cases[] = {
      {a, "Error! Name project is not valid because directory already exists"},  // text 106
      {tmp_ / "..", "Error! Name project is not valid because directory already exists"},
      {"", "Error! Name Project is not valid"},                                      // text 107
      // Text 105 with the system's reason: one level only, and a file is no folder.
      {tmp_ / "no_parent/LineB", "Error! Name project is not valid: No such file or directory"},
      {tmp_ / "notes.txt", "Error! Name project is not valid: File exists"},
      // Text 105 and why: names that Windows cannot hold.
      {tmp_ / "CON", "Error! Name project is not valid\n" + std::string(Builtin_Text(2470))},
      {tmp_ / "Line:1", "Error! Name project is not valid\n" + std::string(Builtin_Text(2470))},
      // Control characters (C0, DEL, C1) and bytes that are not UTF-8, as
      // New Configuration refuses them; the name is shown escaped.
      {tmp_ / "Line\x1b[2J", "Error! Name project is not valid\n" + std::string(Builtin_Text(2470))},
      {tmp_ / "Line\x7f", "Error! Name project is not valid\n" + std::string(Builtin_Text(2470))},
      {tmp_ / "Line\xc2\x9b", "Error! Name project is not valid\n" + std::string(Builtin_Text(2470))},
      {tmp_ / "L\xe9ne", "Error! Name project is not valid\n" + std::string(Builtin_Text(2464))},
  };
  Write_File(tmp_ / "notes.txt", "x");
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.folder);
    r = Cli({"new", c.folder});
    EXPECT_EQ(r.Status, kCli_File);
    EXPECT_EQ(r.Err, Shown_Name(c.folder) + ": " + c.message + "\n");
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err.find('\x1b'), std::string::npos);
  }
  EXPECT_TRUE(Contains(Cli({"new", tmp_ / "Line\x1b[2J"}).Err, "Line\\x1B[2J: ")) << "escaped as \\xHH";
  EXPECT_FALSE(fs::exists(tmp_ / "no_parent"));
  EXPECT_FALSE(fs::exists(tmp_ / "CON"));
  EXPECT_TRUE(fs::is_regular_file(tmp_ / "notes.txt"));
}

// A configuration folder from someone else's archive keeps its links: set and
// build never write through one that leads out of the folder, and say which
// link leads where.
TEST_F(Cli_Test, LinksOutOfTheFolderAreNotWrittenThrough) {
  const std::string outside = tmp_ / "elsewhere";
  fs::create_directories(outside);
  Write_File(outside + "/dot.bashrc", "export KEEP=1\n");

  const std::string dangling = Folder("Dangling");
  fs::create_symlink(outside + "/new.xml", dangling + "/ParGen.xml");
  Cli_Result r = Cli({"set", dangling, "eip.in=100"});
  EXPECT_EQ(r.Status, kCli_File) << r.All();
  EXPECT_TRUE(Contains(r.Err, "\"" + dangling + "/ParGen.xml\" is a link to \"" + outside + "/new.xml\"")) << r.Err;
  EXPECT_FALSE(fs::exists(outside + "/new.xml"));

  const std::string file_link = Folder("File_Link", Mixed_Xml());
  fs::create_symlink(outside + "/dot.bashrc", file_link + "/bin/bank.bin");
  const std::string folder_link = Folder("Folder_Link", Mixed_Xml());
  fs::remove(folder_link + "/bin");
  fs::create_symlink(outside, folder_link + "/bin");
  for (const std::string& folder : {file_link, folder_link}) {
    SCOPED_TRACE(folder);
    r = Cli({"build", folder});
    EXPECT_EQ(r.Status, kCli_File) << r.All();
    EXPECT_TRUE(Contains(r.Err, "is a link to")) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "outside the folder \"" + folder + "\"")) << r.Err;
  }
  EXPECT_EQ(Read_File(outside + "/dot.bashrc"), "export KEEP=1\n");
  EXPECT_FALSE(fs::exists(outside + "/bank.bin"));

  // A link that stays inside the folder is written through, as before.
  const std::string inside = Folder("Inside", Mixed_Xml());
  fs::rename(inside + "/ParGen.xml", inside + "/bin/kept.xml");
  fs::create_symlink("bin/kept.xml", inside + "/ParGen.xml");
  EXPECT_EQ(Cli({"set", inside, "eip.in=100"}).Status, kCli_Ok);
  EXPECT_TRUE(fs::is_symlink(inside + "/ParGen.xml"));
  EXPECT_TRUE(Contains(Read_File(inside + "/bin/kept.xml"), "<EtherNetIP_NB_Input>100<"));
}

TEST_F(Cli_Test, SetThenBuildGivesTheWindowsFileAndImage) {
  // A fresh configuration: set starts from the window's defaults, writes with
  // the window's writer, and build writes what Update Device writes.
  const std::string folder = tmp_ / "Line";
  ASSERT_EQ(Cli({"new", folder}).Status, kCli_Ok);
  Cli_Result r = Cli(Args({"set", folder}, kMixed_Set));
  EXPECT_EQ(r.Status, kCli_Ok) << r.All();
  EXPECT_EQ(r.Out, "Configuration saved: " + folder + "/ParGen.xml\n");
  EXPECT_EQ(Read_File(folder + "/ParGen.xml"), Mixed_Xml());

  r = Cli({"build", folder});
  EXPECT_EQ(r.Status, kCli_Ok) << r.All();
  EXPECT_EQ(r.Out, "Image written: " + folder + "/bin/bank.bin (Checksum 4697)\n");
  EXPECT_EQ(Read_File(folder + "/bin/bank.bin"), Image_Bytes(Load_Hex_Image("image/mixed_example.hex")));

  // The same through the window's own functions: save, then Update Device.
  ParGen_Values values = ParGen_Defaults();
  values.E_IP3_Modbus_TCP_Slave = "1";
  values.E_IP4_Modbus_TCP_Slave = "10";
  values.E_GAT3_Modbus_TCP_Slave = "1";
  values.CB_En_GAT_Modbus_TCP_Slave = true;
  const std::string window = Folder("Window");
  ASSERT_TRUE(Write_ParGen_File(window + "/ParGen.xml", values));
  Device_Parameters p;
  Device_Image image{};
  Build_Device_Image(p, image, window + "/ParGen.xml");
  ASSERT_TRUE(Save_Image_File(window, image));
  EXPECT_EQ(Read_File(window + "/ParGen.xml"), Read_File(folder + "/ParGen.xml"));
  EXPECT_EQ(Read_File(window + "/bin/bank.bin"), Read_File(folder + "/bin/bank.bin"));
}

TEST_F(Cli_Test, SetChangesOnlyTheNamedFieldsOfTheSavedFile) {
  const std::string folder = Folder("Line", Mixed_Xml());
  struct Case {
    std::vector<std::string> args;
    const char* element;
    const char* text;
  };
  const Case cases[] = {
      {{"EtherNetIP_IP4=$0A"}, "EtherNetIP_IP4", "$0A"},  // saved as typed
      {{"eip.ip=10.0.0.7"}, "EtherNetIP_IP1", "10"},
      {{"eip.mask=255.255.0.0"}, "EtherNetIP_SM3", "0"},
      {{"eip.gateway=10.0.0.1"}, "EtherNetIP_EN_GAT", "1"},
      {{"eip.gateway=none"}, "EtherNetIP_EN_GAT", "0"},
      {{"eip.in=500", "eip.out=0"}, "EtherNetIP_NB_Input", "500"},
      {{"mb.port=1502"}, "Modbus_TCP_Slave_Port", "1502"},
      {{"mb.port=1", "mb.port=2"}, "Modbus_TCP_Slave_Port", "2"},  // left to right
      {{"mb.gateway=none", "Modbus_TCP_Slave_GAT1=abc"}, "Modbus_TCP_Slave_GAT1", "abc"},  // unused: not tested
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Write_File(folder + "/ParGen.xml", Mixed_Xml());
    Cli_Result r = Cli(Args({"set", folder}, c.args));
    ASSERT_EQ(r.Status, kCli_Ok) << r.All();
    const std::string written = Read_File(folder + "/ParGen.xml");
    const std::string element = std::string("<") + c.element + ">" + c.text + "</";
    EXPECT_TRUE(Contains(written, element)) << written;
    EXPECT_EQ(written, ParGen_To_Xml(Read_ParGen_File(folder + "/ParGen.xml")));  // the window's shape
  }
  // eip.gateway=none switches the gateway off and keeps its numbers.
  Write_File(folder + "/ParGen.xml", Mixed_Xml());
  ASSERT_EQ(Cli({"set", folder, "mb.gateway=none"}).Status, kCli_Ok);
  EXPECT_EQ(Read_File(folder + "/ParGen.xml"),
            Mixed_Example_Xml_With("Modbus_TCP_Slave_EN_GAT", "0"));
}

TEST_F(Cli_Test, SetWithABrokenRulePrintsTheWindowsMessageAndWritesNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"eip.out=500"}, "Error EtherNet/IP!! Number Byte Output must be between 0 and 496"},
      {{"eip.in=501"}, "Error EtherNet/IP!! Number Byte Input must be between 0 and 500"},
      {{"mb.port=10000"}, "Error Modbus TCP Slave!! Port must be between 0 and 65535, and different from 10000 and 44818"},
      {{"EtherNetIP_IP1="}, "Error EtherNet/IP!! IP Address 1 must be between 0 and 255"},
      {{"eip.port=502"}, "Error EtherNet/IP!! PORT must be equal to 44818"},
      {{"eip.gateway=10.0.0.abc"}, "Error EtherNet/IP!! GATEWAY IP 4 must be between 0 and 255"},
      // Only the first broken rule, in rule order, not in argument order.
      {{"mb.mask=255.255.255.256", "eip.ip=10.0.0.300"}, "Error EtherNet/IP!! IP Address 4 must be between 0 and 255"},
      {{"eip.ip=10.0.0.12 "}, "Error EtherNet/IP!! IP Address 4 must be between 0 and 255"},
  };
  for (const bool with_file : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args[0] + (with_file ? " (saved file)" : " (no file)"));
      const std::string folder = Folder(with_file ? "Saved" : "Fresh", with_file ? Mixed_Xml() : "");
      Cli_Result r = Cli(Args({"set", folder}, c.args));
      EXPECT_EQ(r.Status, kCli_Failed);
      EXPECT_EQ(r.Err, std::string(c.message) + "\n");
      EXPECT_EQ(r.Out, "");
      if (with_file) {
        EXPECT_EQ(Read_File(folder + "/ParGen.xml"), Mixed_Xml());
      } else {
        EXPECT_FALSE(fs::exists(folder + "/ParGen.xml"));
      }
      for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_TRUE(entry.path().filename() == "bin" || entry.path().filename() == "ParGen.xml") << entry.path();
    }
  }
}

TEST_F(Cli_Test, SetRefusesBadArgumentsAndBadFilesBeforeWriting) {
  const std::string folder = Folder("Line", Mixed_Xml());
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"set", folder, "eip.address=1.2.3.4"}, kCli_Usage, "unknown field \"eip.address\""},
      {{"set", folder, "etherNetIP_IP1=1"}, kCli_Usage, "unknown field"},  // letter case counts
      {{"set", folder, "eip.ip=1.2.3"}, kCli_Usage, "four numbers separated by dots"},
      {{"set", folder, "eip.ip=1.2.3.4.5"}, kCli_Usage, "four numbers separated by dots"},
      {{"set", folder, "eip.gateway=off"}, kCli_Usage, "or \"none\""},
      {{"set", folder, "EtherNetIP_EN_GAT=yes"}, kCli_Usage, "takes 1 (gateway used) or 0"},
      {{"set", folder, "eip.ip"}, kCli_Usage, "expected NAME=VALUE"},
      {{"set", folder, "=1"}, kCli_Usage, "expected NAME=VALUE"},
      // An unused gateway's numbers pass every rule, but the file cannot keep these.
      {{"set", folder, "mb.gateway=none", "Modbus_TCP_Slave_GAT1=1\x01"}, kCli_Usage, "a control character"},
      {{"set", folder, "mb.gateway=none", "Modbus_TCP_Slave_GAT1=\xE9"}, kCli_Usage, "not UTF-8"},
      {{"set", folder}, kCli_Usage, "'set' needs FOLDER NAME=VALUE..."},
      {{"set", tmp_ / "missing", "eip.in=1"}, kCli_File, "Error! Not a configuration folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Cli_Result r = Cli(c.args);
    EXPECT_EQ(r.Status, c.status);
    EXPECT_TRUE(Contains(r.Err, c.says)) << r.Err;
    EXPECT_EQ(Read_File(folder + "/ParGen.xml"), Mixed_Xml());
  }
  EXPECT_FALSE(fs::exists(tmp_ / "missing"));

  // A malformed saved file is reported with line and column and stays as it is.
  const std::string broken = "<Par_Gen>\n  <EtherNetIP_IP1>1</EtherNetIP_IP2>\n</Par_Gen>";
  Write_File(folder + "/ParGen.xml", broken);
  Cli_Result r = Cli({"set", folder, "eip.in=1"});
  EXPECT_EQ(r.Status, kCli_File);
  EXPECT_TRUE(Contains(r.Err, folder + "/ParGen.xml:2:")) << r.Err;
  EXPECT_TRUE(Contains(r.Err, "Nothing was written.")) << r.Err;
  EXPECT_EQ(Read_File(folder + "/ParGen.xml"), broken);
}

TEST_F(Cli_Test, GetShowsTheValuesAsTheWindowDoes) {
  const std::string folder = Folder("Line", Mixed_Xml());
  Cli_Result r = Cli({"get", folder});
  EXPECT_EQ(r.Status, kCli_Ok) << r.All();
  EXPECT_EQ(r.Out, Read_File(Data_Path("cli/get_mixed_example.txt")));

  r = Cli({"get", folder, "--json"});
  ASSERT_EQ(r.Status, kCli_Ok) << r.All();
  const json j = json::parse(r.Out);
  EXPECT_EQ(j["folder"], folder);
  EXPECT_EQ(j["pargen"], true);
  EXPECT_EQ(j["elements"].size(), 30u);
  for (const auto& [element, text] : Mixed_Example_Elements()) EXPECT_EQ(j["elements"][element], text) << element;
  EXPECT_EQ(j["eip"], json::parse(R"({"ip": "192.168.0.5", "mask": "255.255.255.0", "gateway": "none",
                                       "port": "44818", "in": "496", "out": "496"})"));
  EXPECT_EQ(j["mb"], json::parse(R"({"port": "502", "ip": "192.168.1.10", "mask": "255.255.255.0",
                                      "gateway": "192.168.1.1"})"));
  EXPECT_EQ(j["valid"], true);
  EXPECT_EQ(j["message"], "");

  // No file: the window's defaults; a file that breaks a rule says which.
  const std::string fresh = Folder("Fresh");
  const json d = json::parse(Cli({"--json", "get", fresh}).Out);
  EXPECT_EQ(d["pargen"], false);
  EXPECT_EQ(d["eip"]["ip"], "192.168.0.5");
  EXPECT_EQ(d["mb"]["gateway"], "none");
  // (Bytes that are not UTF-8 and control characters other than DEL make the
  // file malformed XML: the reader refuses them before get sees a value.)
  Write_File(fresh + "/ParGen.xml", Mixed_Example_Xml_With("EtherNetIP_NB_Output", "500\x7f\""));
  const json b = json::parse(Cli({"--json", "get", fresh}).Out);
  EXPECT_EQ(b["valid"], false);
  EXPECT_EQ(b["message"], "Error EtherNet/IP!! Number Byte Output must be between 0 and 496");
  EXPECT_EQ(b["elements"]["EtherNetIP_NB_Output"], "500\x7f\"");
  // Control characters of a hand-edited file do not reach the terminal.
  Write_File(fresh + "/ParGen.xml", Mixed_Example_Xml_With("EtherNetIP_IP1", "\x7f[2J1"));
  r = Cli({"get", fresh});
  EXPECT_TRUE(Contains(r.Out, "  IP ADDRESS:         ?[2J1.168.0.5\n")) << r.Out;
  Write_File(fresh + "/ParGen.xml", Mixed_Example_Xml_With("EtherNetIP_IP1", "\x1b[2J1"));
  EXPECT_EQ(Cli({"get", fresh}).Status, kCli_File);
}

// Beside the texts as typed, get --json gives the values as the image will
// hold them: the numbers as the image build reads them, the addresses in a
// form no reader takes for octal; none when build would refuse the folder.
TEST_F(Cli_Test, GetJsonGivesTheImageValuesBesideTheTypedTexts) {
  const std::string folder = Folder("Line");
  ASSERT_EQ(Cli({"set", folder, "eip.ip=010.000.000.005", "eip.in=$1F4", "mb.gateway=192.168.001.001"}).Status, kCli_Ok);
  json j = json::parse(Cli({"get", "--json", folder}).Out);
  EXPECT_EQ(j["eip"]["ip"], "010.000.000.005");
  EXPECT_EQ(j["eip"]["in"], "$1F4");
  EXPECT_EQ(j["image"]["eip"]["ip"], "10.0.0.5");
  EXPECT_EQ(j["image"]["eip"]["in"], 500);
  EXPECT_EQ(j["image"]["eip"]["gateway"], "none");
  EXPECT_EQ(j["image"]["mb"]["gateway"], "192.168.1.1");
  EXPECT_EQ(j["image"]["mb"]["port_copy"], 502);
  EXPECT_EQ(j["exit_status"], kCli_Ok);
  // The same values show reads from the image build writes.
  ASSERT_EQ(Cli({"build", folder}).Status, kCli_Ok);
  const json shown = json::parse(Cli({"show", "--json", folder + "/bin/bank.bin"}).Out)[0];
  EXPECT_EQ(j["image"]["eip"], shown["eip"]);
  EXPECT_EQ(j["image"]["mb"], shown["mb"]);
  EXPECT_EQ(j["image"]["checksum"], shown["checksum"]["computed"]);

  Write_File(folder + "/ParGen.xml", Mixed_Example_Xml_With("Modbus_TCP_Slave_Port", "10000"));
  j = json::parse(Cli({"get", "--json", folder}).Out);
  EXPECT_TRUE(j["image"].is_null());
  EXPECT_EQ(j["valid"], false);
  EXPECT_EQ(j["rule"], 16);
  EXPECT_EQ(j["element"], "Modbus_TCP_Slave_Port");
  fs::remove(folder + "/ParGen.xml");
  EXPECT_TRUE(json::parse(Cli({"get", "--json", folder}).Out)["image"].is_null());
}

// --json on every command: one document on standard output, whatever
// happened (a usage error aside), nothing on standard error, and the status
// in the document.
TEST_F(Cli_Test, EveryCommandPrintsOneJsonDocument) {
  const std::string good = Folder("Good", Mixed_Xml());
  const std::string broken = Folder("Broken", Mixed_Example_Xml_With("EtherNetIP_NB_Output", "500"));
  const std::string missing = tmp_ / "missing";
  ASSERT_EQ(Cli({"build", good}).Status, kCli_Ok);
  const std::string image = good + "/bin/bank.bin";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* key;  // a key the document holds (in its first item for a list)
  };
  const Case cases[] = {
      {{"new", tmp_ / "Fresh"}, kCli_Ok, "created"},
      {{"new", good}, kCli_File, "error"},
      {{"set", good, "eip.in=400"}, kCli_Ok, "saved"},
      {{"set", good, "eip.out=500"}, kCli_Failed, "rule"},
      {{"set", missing, "eip.in=1"}, kCli_File, "error"},
      {{"get", good}, kCli_Ok, "image"},
      {{"get", missing}, kCli_File, "error"},
      {{"check", good, broken}, kCli_Failed, "valid"},
      {{"check", missing}, kCli_File, "error"},
      {{"diff", good, image}, kCli_Failed, "differences"},
      {{"diff", missing, image}, kCli_File, "errors"},
      {{"build", broken, good}, kCli_Failed, "written"},
      {{"show", image}, kCli_Ok, "consistent"},
      {{"verify", image, missing}, kCli_File, "checksum"},
      {{"export", good, missing}, kCli_File, "rows"},
      {{"history", good}, kCli_Ok, "records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    Cli_Result r = Cli(args);
    EXPECT_EQ(r.Status, c.status);
    EXPECT_EQ(r.Err, "");
    ASSERT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 1) << r.Out;
    json j;
    ASSERT_NO_THROW(j = json::parse(r.Out)) << r.Out;
    const json& first = j.is_array() ? j.at(0) : j;
    EXPECT_TRUE(first.contains(c.key)) << r.Out;
    if (j.is_array()) {
      EXPECT_EQ(j.size(), c.args.size() - 1);
    } else if (j.contains("exit_status")) {
      EXPECT_EQ(j["exit_status"], c.status);
    }
  }
}

// -q: only the exit status tells; a usage error is still said.
TEST_F(Cli_Test, QuietPrintsNothingButUsageErrors) {
  const std::string folder = Folder("Line", Mixed_Xml());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-q", "check", folder}, {"--quiet", "set", folder, "eip.out=500"},
        {"build", folder, "-q"}, {"-q", "check", tmp_ / "missing"}, {"-q", "--json", "get", folder}}) {
    Cli_Result r = Cli(args);
    EXPECT_EQ(r.All(), "") << args[1];
  }
  EXPECT_EQ(Cli({"-q", "check", folder}).Status, kCli_Ok);
  EXPECT_EQ(Cli({"-q", "set", folder, "eip.out=500"}).Status, kCli_Failed);
  EXPECT_EQ(Cli({"-q", "check", tmp_ / "missing"}).Status, kCli_File);
  Cli_Result r = Cli({"-q", "set", folder, "eip.nothing=1"});
  EXPECT_EQ(r.Status, kCli_Usage);
  EXPECT_TRUE(Contains(r.Err, "unknown field")) << r.Err;
}

// File errors follow --lang as the window's messages do: the table's text,
// then the file and the system's reason.
TEST_F(Cli_Test, FileErrorsInTheChosenLanguage) {
  const std::string lang_dir = tmp_ / "lang";
  Write_File(lang_dir + "/Deutsch.lng", Read_File(std::string(TESSORA_TEST_DATA) + "/../../shipped/LANGUAGE/Deutsch.lng"));
  const std::string blocked = Folder("Blocked", Mixed_Xml());
  fs::create_directories(blocked + "/bin/bank.bin");
  const std::string malformed = Folder("Malformed", "<Par_Gen>\n<oops");
  Cli_Result r = Cli({"--lang", "Deutsch", "--lang-dir", lang_dir, "build", blocked, malformed});
  EXPECT_EQ(r.Status, kCli_File);
  EXPECT_TRUE(Contains(r.Err, "Fehler! Die Datei kann nicht geschrieben werden, die bisherige Datei bleibt unver\xC3\xA4ndert: " +
                                  blocked + "/bin/bank.bin: Is a directory\n"))
      << r.Err;
  EXPECT_TRUE(Contains(r.Err, malformed + ": Fehler! Die Datei ist kein wohlgeformtes XML: " + malformed +
                                  "/ParGen.xml:2:"))
      << r.Err;
  EXPECT_TRUE(Contains(r.Err, "Es wurde nichts geschrieben.")) << r.Err;
  r = Cli({"--lang", "Deutsch", "--lang-dir", lang_dir, "show", tmp_ / "none.bin"});
  EXPECT_EQ(r.Err, tmp_ / "none.bin" + ": Fehler! Datei kann nicht gelesen werden: No such file or directory\n");
}

// Results that cannot be written: the work is done, standard error says
// so, and the run ends with a status of its own instead of 0 or 1.
TEST_F(Cli_Test, OutputThatCannotBeWrittenIsToldWithItsOwnStatus) {
  const std::string folder = Folder("Line", Mixed_Xml());
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  struct Case {
    std::vector<std::string> args;
    int known_error;  // a standard output closed from the start
    int status;
    std::string says;
  };
  const Case cases[] = {
      {{"set", folder, "eip.in=400"}, 0, kCli_Output, "No space left on device"},
      {{"check", folder}, EBADF, kCli_Output, "Bad file descriptor"},
      {{"set", folder, "eip.out=500"}, 0, kCli_Failed, ""},  // nothing for standard output: its 1 stays
      {{"check", tmp_ / "missing"}, EBADF, kCli_File, ""},    // a failure that is told keeps its status
      {{"-q", "check", folder}, EBADF, kCli_Ok, ""},          // nothing to print, nothing lost
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    Cli_Output_Buffer buffer(full, c.known_error);
    std::ostream out(&buffer);
    std::istringstream in;
    std::ostringstream err;
    EXPECT_EQ(Run_Cli(c.args, in, out, err, "/nonexistent"), c.status) << err.str();
    if (!c.says.empty()) {
      EXPECT_TRUE(Contains(err.str(), "Error! The results could not be written to standard output: " + c.says + "\n"))
          << err.str();
    } else {
      EXPECT_FALSE(Contains(err.str(), "standard output")) << err.str();
    }
  }
  ::close(full);
  EXPECT_TRUE(Contains(Read_File(folder + "/ParGen.xml"), "<EtherNetIP_NB_Input>400<")) << "the work was done";
}

TEST_F(Cli_Test, CheckReportsEachFolderAndTheWorstStatus) {
  const std::string good = Folder("Good", Mixed_Xml());
  const std::string indented = Folder("Indented", Read_File(Data_Path("pargen/indented_with_declaration.xml")));
  const std::string edited = Folder("Edited", Mixed_Example_Xml_With("Modbus_TCP_Slave_Port", "44818"));
  const std::string unused_gateway = Folder("Unused", Mixed_Example_Xml_With("EtherNetIP_GAT2", "x"));
  const std::string malformed = Folder("Malformed", "<Par_Gen>\n<EtherNetIP_IP1>192</EtherNetIP_IP1>\n<oops");
  const std::string empty = Folder("Empty", " ");
  const std::string no_file = Folder("Nothing");

  Cli_Result r = Cli({"check", good, indented, unused_gateway});
  EXPECT_EQ(r.Status, kCli_Ok) << r.All();
  EXPECT_EQ(r.Out, good + ": All rules hold\n" + indented + ": All rules hold\n" + unused_gateway +
                       ": All rules hold\n");

  r = Cli({"check", good, edited});
  EXPECT_EQ(r.Status, kCli_Failed);
  EXPECT_EQ(r.Out, good + ": All rules hold\n" + edited +
                       ": Error Modbus TCP Slave!! Port must be between 0 and 65535, and different from 10000 and 44818\n");

  r = Cli({"check", edited, malformed, empty, no_file, tmp_ / "missing", good});
  EXPECT_EQ(r.Status, kCli_File);
  EXPECT_TRUE(Contains(r.Out, edited + ": Error Modbus")) << r.Out;
  EXPECT_TRUE(Contains(r.Out, good + ": All rules hold")) << r.Out;
  const std::string expected_errors[] = {
      // file:line:column, as compilers write them, after the table's text.
      malformed + ": Error! The file is not well-formed XML: " + malformed + "/ParGen.xml:3:",
      empty + ": Error! The file is not well-formed XML: " + empty + "/ParGen.xml:1:",
      no_file + ": Error! No ParGen.xml in the configuration\n",
      tmp_ / "missing" + ": Error! Not a configuration folder\n",
  };
  for (const std::string& e : expected_errors) EXPECT_TRUE(Contains(r.Err, e)) << e << "\n" << r.Err;
}

TEST_F(Cli_Test, DiffPrintsOnlyWhatDiffers) {
  const Device_Image mixed = Load_Hex_Image("image/mixed_example.hex");
  const std::string a = Image_File("a.bin", Image_Bytes(mixed));
  Device_Parameters p = Decode_Image(mixed);
  p.EtherNetIP_NB_Input = 500;
  Device_Image changed{};
  Compile_Image(p, changed);
  const std::string b = Image_File("b.bin", Image_Bytes(changed));

  Cli_Result r = Cli({"diff", a, b});
  EXPECT_EQ(r.Status, kCli_Failed) << r.All();
  EXPECT_EQ(r.Out, "EtherNet/IP Number Byte Input: 496 -> 500\nChecksum: 4697 -> 4701\n");

  r = Cli({"diff", a, a});
  EXPECT_EQ(r.Status, kCli_Ok);
  EXPECT_EQ(r.Out, "No differences\n");

  // A folder stands for the image build writes from it; gateways read "none".
  const std::string folder = Folder("Line", Mixed_Example_Xml_With("Modbus_TCP_Slave_EN_GAT", "0"));
  r = Cli({"diff", folder, a});
  EXPECT_EQ(r.Status, kCli_Failed);
  EXPECT_EQ(r.Out, "Modbus TCP Slave GATEWAY: none -> 192.168.1.1\nChecksum: 5355 -> 4697\n");
  EXPECT_FALSE(fs::exists(folder + "/bin/bank.bin"));  // diff writes nothing

  // Bytes this product never sets are listed by offset.
  Device_Image foreign = mixed;
  foreign[0] = 1;
  foreign[2044] += 1;
  r = Cli({"diff", a, Image_File("foreign.bin", Image_Bytes(foreign))});
  EXPECT_EQ(r.Out, "Other bytes at offsets: 0\nChecksum: 4697 -> 4698\n");

  // What cannot be compared: a file of the wrong size as show and verify
  // tell it (status 1), a file that cannot be read is a file error.
  r = Cli({"diff", a, Image_File("short.bin", "abc")});
  EXPECT_EQ(r.Status, kCli_Failed);
  EXPECT_EQ(r.Out, "");
  EXPECT_TRUE(Contains(r.Err, "short.bin: Error! Not a device image, wrong size in bytes: 3")) << r.Err;
  r = Cli({"diff", tmp_ / "none.bin", a});
  EXPECT_EQ(r.Status, kCli_File);
  EXPECT_TRUE(Contains(r.Err, "none.bin: Error! Cannot read the file: No such file or directory")) << r.Err;
}

TEST_F(Cli_Test, BuildSeveralFoldersAndKeepOldImagesOnFailure) {
  const std::string old_image(2048, '\x42');
  const std::string good = Folder("Good", Mixed_Xml());
  const std::string never_saved = tmp_ / "Never saved";  // as new made it: bin/, no ParGen.xml
  fs::create_directories(never_saved + "/bin");
  const std::string broken = Folder("Broken", "<Par_Gen><EtherNetIP_IP1>");
  Write_File(broken + "/bin/bank.bin", old_image);

  Cli_Result r = Cli({"build", good, never_saved, broken, tmp_ / "missing"});
  EXPECT_EQ(r.Status, kCli_File);
  EXPECT_EQ(Read_File(good + "/bin/bank.bin"), Image_Bytes(Load_Hex_Image("image/mixed_example.hex")));
  // Never the record defaults (addresses 0.0.0.0, Modbus port 44818): nothing at all.
  EXPECT_FALSE(fs::exists(never_saved + "/bin/bank.bin"));
  EXPECT_TRUE(Contains(r.Err, never_saved + ": No communication settings saved yet: use Step 2, Set Communication, first\n"))
      << r.Err;
  EXPECT_EQ(Read_File(broken + "/bin/bank.bin"), old_image);
  EXPECT_TRUE(Contains(r.Err, broken + ": Error! The file is not well-formed XML: ")) << r.Err;
  EXPECT_TRUE(Contains(r.Err, "Nothing was written.")) << r.Err;
  EXPECT_TRUE(Contains(r.Err, "missing: Error! Not a configuration folder")) << r.Err;
  EXPECT_FALSE(fs::exists(tmp_ / "missing"));

  // bank.bin that cannot be replaced: reported, left alone.
  const std::string blocked = Folder("Blocked", Mixed_Xml());
  fs::create_directories(blocked + "/bin/bank.bin");
  r = Cli({"build", blocked});
  EXPECT_EQ(r.Status, kCli_File);
  EXPECT_TRUE(Contains(r.Err, blocked + "/bin/bank.bin")) << r.Err;
  EXPECT_TRUE(fs::is_directory(blocked + "/bin/bank.bin"));
}

// A damaged or concatenated ParGen.xml must never turn into an image, and get
// and check report it instead of showing defaults.
TEST_F(Cli_Test, EveryMalformedParGenIsRefused) {
  const std::string folder = Folder("Line");
  const std::string image = folder + "/bin/bank.bin";
  Write_File(image, "OLD");
  int files = 0;
  for (const auto& e : fs::directory_iterator(Data_Path("xml/malformed"))) {
    SCOPED_TRACE(e.path().filename().string());
    ++files;
    Write_File(folder + "/ParGen.xml", Read_File(e.path().string()));
    Cli_Result r = Cli({"build", folder});
    EXPECT_EQ(r.Status, kCli_File) << r.All();
    EXPECT_TRUE(Contains(r.Err, "Nothing was written")) << r.All();
    EXPECT_EQ(Read_File(image), "OLD");
    for (const char* command : {"get", "check"}) {
      r = Cli({command, folder});
      EXPECT_EQ(r.Status, kCli_File) << command << ": " << r.All();
      EXPECT_TRUE(Contains(r.Err, "/ParGen.xml:")) << command << ": " << r.All();
    }
  }
  EXPECT_GE(files, 10);
}

// What is not a regular file is refused at once (a FIFO used to block for
// ever), and a ParGen.xml that cannot be read is an error, not a crash.
TEST_F(Cli_Test, WhatIsNotARegularFileIsRefused) {
  const std::string fifo = tmp_ / "bank.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const char* command : {"show", "verify"}) {
    Cli_Result r = Cli({command, fifo});
    EXPECT_EQ(r.Status, kCli_File) << r.All();
    EXPECT_TRUE(Contains(r.Err, "not a regular file")) << r.All();
  }
  const std::string folder = Folder("Line");
  ASSERT_EQ(::mkfifo((folder + "/ParGen.xml").c_str(), 0600), 0);
  for (const char* command : {"build", "get", "check"}) {
    Cli_Result r = Cli({command, folder});
    EXPECT_EQ(r.Status, kCli_File) << command << ": " << r.All();
    EXPECT_TRUE(Contains(r.Err, "not a regular file")) << command << ": " << r.All();
  }
  EXPECT_FALSE(fs::exists(folder + "/bin/bank.bin"));
}

TEST_F(Cli_Test, ShowPrintsTheImageAndItsJson) {
  const Device_Image mixed = Load_Hex_Image("image/mixed_example.hex");
  const std::string path = Image_File("bank.bin", Image_Bytes(mixed));
  Cli_Result r = Cli({"show", path});
  EXPECT_EQ(r.Status, kCli_Ok) << r.All();
  EXPECT_EQ(r.Out, "Device image: " + path + "\n" + Read_File(Data_Path("cli/show_mixed_example.txt")));

  Device_Image inconsistent = mixed;
  inconsistent[40] = 10;  // 10.168.0.5, checksum not updated
  const std::string bad = Image_File("bad.bin", Image_Bytes(inconsistent));
  const std::string short_file = Image_File("short.bin", "x");
  r = Cli({"show", "--json", path, bad, short_file, tmp_ / "none.bin"});
  EXPECT_EQ(r.Status, kCli_File);
  const json j = json::parse(r.Out);
  ASSERT_EQ(j.size(), 4u);
  EXPECT_EQ(j[0], json::parse(R"({"file": ")" + path + R"(", "size": 2048,
      "eip": {"ip": "192.168.0.5", "mask": "255.255.255.0", "gateway": "none", "in": 496, "out": 496},
      "mb": {"ip": "192.168.1.10", "mask": "255.255.255.0", "gateway": "192.168.1.1", "port": 502, "port_copy": 502},
      "checksum": {"stored": 4697, "computed": 4697}, "consistent": true, "status": 0})"));
  EXPECT_EQ(j[1]["eip"]["ip"], "10.168.0.5");
  EXPECT_EQ(j[1]["checksum"]["computed"], 4515);
  EXPECT_EQ(j[1]["consistent"], false);
  EXPECT_EQ(j[2]["size"], 1);
  EXPECT_EQ(j[2]["error"], "Error! Not a device image, wrong size in bytes: 1");
  EXPECT_FALSE(j[3].contains("size"));
  EXPECT_TRUE(Contains(j[3]["error"], "Cannot read the file"));

  r = Cli({"show", bad});
  EXPECT_EQ(r.Status, kCli_Failed);
  EXPECT_TRUE(Contains(r.Out, "Error! Checksum mismatch\n")) << r.Out;
}

TEST_F(Cli_Test, VerifyAcceptsOnlyConsistentImagesOfTheRightSize) {
  const std::string good = Image_Bytes(Load_Hex_Image("image/no_pargen.hex"));
  std::string gap = good;
  gap[1000] = 1;
  std::string sum = good;
  sum[2044] = 0;
  struct Case {
    const char* name;
    std::string bytes;
    int status;
    const char* says;
    bool on_stderr;  // a file that is no image at all, as show and diff say it
  };
  const Case cases[] = {
      {"golden", good, kCli_Ok, "Image consistent (Checksum 459)", false},
      {"byte in the gap", gap, kCli_Failed, "Error! Checksum mismatch (Stored 459, Computed 460)", false},
      {"checksum byte", sum, kCli_Failed, "Error! Checksum mismatch (Stored 256, Computed 459)", false},
      {"short", good.substr(0, 100), kCli_Failed, "Error! Not a device image, wrong size in bytes: 100", true},
      {"long", good + "x", kCli_Failed, "Error! Not a device image, wrong size in bytes: 2049", true},
      {"empty", "", kCli_Failed, "Error! Not a device image, wrong size in bytes: 0", true},
  };
  std::vector<std::string> all = {"verify"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Image_File(std::string(c.name) + ".bin", c.bytes);
    all.push_back(path);
    Cli_Result r = Cli({"verify", path});
    EXPECT_EQ(r.Status, c.status);
    EXPECT_EQ(c.on_stderr ? r.Err : r.Out, path + ": " + c.says + "\n");
    EXPECT_EQ(c.on_stderr ? r.Out : r.Err, "");
  }
  all.push_back(tmp_.Path());  // a folder is no image
  Cli_Result r = Cli(all);
  EXPECT_EQ(r.Status, kCli_File);
  EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 3);
  EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 4);
  EXPECT_TRUE(Contains(r.Err, "Error! Cannot read the file: it is a folder")) << r.Err;
}

// A file of the wrong size is no image: show, verify and diff all say so
// in the same words, on standard error, with status 1; --json puts it into
// the document.
TEST_F(Cli_Test, WrongSizeIsToldAlikeByShowVerifyAndDiff) {
  const std::string good = Image_File("good.bin", Image_Bytes(Load_Hex_Image("image/no_pargen.hex")));
  const std::string short_file = Image_File("short.bin", "abc");
  const std::string said = short_file + ": Error! Not a device image, wrong size in bytes: 3\n";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"show", short_file}, {"verify", short_file},
                                                {"diff", good, short_file}}) {
    SCOPED_TRACE(args[0]);
    Cli_Result r = Cli(args);
    EXPECT_EQ(r.Status, kCli_Failed);
    EXPECT_EQ(r.Err, said);
    EXPECT_EQ(r.Out, "");
    std::vector<std::string> with_json = args;
    with_json.push_back("--json");
    r = Cli(with_json);
    EXPECT_EQ(r.Status, kCli_Failed);
    EXPECT_EQ(r.Err, "");
    EXPECT_TRUE(Contains(r.Out, "\"error\":\"Error! Not a device image, wrong size in bytes: 3\"")) << r.Out;
  }
}

TEST_F(Cli_Test, MessagesAndLabelsInTheChosenLanguage) {
  const std::string folder = Folder("Line", Mixed_Xml());
  const std::string lang_dir = tmp_ / "lang";
  Write_File(lang_dir + "/Italiano.lng", Read_File(std::string(TESSORA_TEST_DATA) + "/../../shipped/LANGUAGE/Italiano.lng"));
  Cli_Result r = Cli({"--lang", "Italiano", "--lang-dir", lang_dir, "set", folder, "eip.in=501"});
  EXPECT_EQ(r.Status, kCli_Failed);
  EXPECT_EQ(r.Err, "Errore EtherNet/IP!! Il numero di byte di ingresso deve essere compreso tra 0 e 500\n");
  r = Cli({"check", folder, "--lang=Italiano", "--lang-dir=" + lang_dir});
  EXPECT_EQ(r.Out, folder + ": Tutte le regole sono rispettate\n");

  // By default the language folder is LANGUAGE beside the program.
  Write_File(tmp_ / "program/LANGUAGE/Test.lng", "\xEF\xBB\xBFSTR2432 = Regeln erfüllt\r\nSTR405 = IP-ADRESSE\r\n");
  r = Cli({"--lang", "Test", "check", folder}, tmp_ / "program");
  EXPECT_EQ(r.Out, folder + ": Regeln erfüllt\n");
  r = Cli({"--lang", "Test", "get", folder}, tmp_ / "program");
  EXPECT_TRUE(Contains(r.Out, "  IP-ADRESSE:         192.168.0.5\n")) << r.Out;

  // A language without a file is a usage error, not a silent English; the
  // languages there are are listed.
  for (const std::string lang : {"Klingon", "../lang/Italiano", ""}) {
    r = Cli({"--lang", lang, "--lang-dir", lang_dir, "check", folder});
    EXPECT_EQ(r.Status, kCli_Usage) << lang;
    EXPECT_TRUE(Contains(r.Err, "no language file")) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "; the languages: Italiano\n")) << r.Err;
  }
  // The name in any letter case, also beyond ASCII.
  Write_File(lang_dir + "/Español.lng", "\xEF\xBB\xBFSTR2432 = Se cumplen\r\n");
  for (const std::string lang : {"italiano", "ITALIANO", "español", "ESPAÑOL"}) {
    r = Cli({"--lang", lang, "--lang-dir", lang_dir, "check", folder});
    EXPECT_EQ(r.Status, kCli_Ok) << lang << r.All();
  }
  EXPECT_EQ(r.Out, folder + ": Se cumplen\n");
}

// A mistyped command, option or field name is answered with the closest
// names; help prints what --help prints.
TEST_F(Cli_Test, MistypedNamesAreAnsweredWithTheClosestOnes) {
  const std::string folder = Folder("Line", Mixed_Xml());
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"imprt", "t.csv"}, "unknown command \"imprt\"; did you mean \"import\"?"},
      {{"chekc", folder}, "unknown command \"chekc\"; did you mean \"check\"?"},  // two letters swapped
      {{"check", "--jsn", folder}, "unknown option \"--jsn\"; did you mean \"--json\"?"},
      {{"check", "--jsno=1", folder}, "unknown option \"--jsno=1\"; did you mean \"--json\"?"},
      {{"set", folder, "eip.ipp=1.2.3.4"}, "unknown field \"eip.ipp\"; did you mean \"eip.ip\"?"},
      {{"set", folder, "EtherNetIP_ip1=1"}, "unknown field \"EtherNetIP_ip1\"; did you mean \"EtherNetIP_IP1\"?"},
      {{"set", folder, "mb.gatway=none"}, "did you mean \"mb.gateway\"?"},
      {{"help", "imprt"}, "unknown command \"imprt\"; did you mean \"import\"?"},
      // Nothing close: no guess.
      {{"frobnicate"}, "unknown command \"frobnicate\"\nTry"},
      {{"set", folder, "colour=red"}, "unknown field \"colour\" (see 'tessora-cli --help')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const Cli_Result r = Cli(c.args);
    EXPECT_EQ(r.Status, kCli_Usage);
    EXPECT_TRUE(Contains(r.Err, c.says)) << r.Err;
  }
  EXPECT_EQ(Cli({"help"}).Out, Cli({"--help"}).Out);
  for (const std::string command : {"import", "help", "probe"}) {
    const Cli_Result r = Cli({"help", command});
    EXPECT_EQ(r.Status, kCli_Ok);
    EXPECT_EQ(r.Out, Cli({command, "--help"}).Out);
    EXPECT_TRUE(Contains(r.Out, "tessora-cli " + command + " ")) << r.Out;
  }
}

TEST_F(Cli_Test, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{}, kCli_Usage, "missing command"},
      {{"compile", "x"}, kCli_Usage, "unknown command \"compile\""},
      {{"check", "--verbose", "x"}, kCli_Usage, "unknown option \"--verbose\""},
      {{"verify"}, kCli_Usage, "'verify' needs IMAGE..."},
      {{"diff", "a"}, kCli_Usage, "'diff' needs A B"},
      {{"diff", "a", "b", "c"}, kCli_Usage, "too many arguments for 'diff'"},
      {{"new", "a", "b"}, kCli_Usage, "too many arguments for 'new'"},
      {{"completion", "--json", "bash"}, kCli_Usage, "'completion' has no --json"},
      {{"check", "--json=yes", "x"}, kCli_Usage, "'--json' takes no value"},
      {{"--version"}, kCli_Ok, "tessora-cli 1.001\n"},
      {{"check", "x", "--version"}, kCli_Ok, "tessora-cli 1.001\n"},
      {{"check", "x", "--lang"}, kCli_Usage, "'--lang' needs a value"},
      {{"--help"}, kCli_Ok, "Exit status:"},
      {{"-h"}, kCli_Ok, "mb.gateway=none"},
      {{"set", "--help"}, kCli_Ok, "tessora-cli set FOLDER NAME=VALUE..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    Cli_Result r = Cli(c.args);
    EXPECT_EQ(r.Status, c.status);
    EXPECT_TRUE(Contains(r.All(), c.says)) << r.All();
  }
  // "--" ends the options: a folder whose name starts with a dash.
  const std::string dash = Folder("-x", Mixed_Xml());
  const fs::path before = fs::current_path();
  fs::current_path(tmp_.Path());
  Cli_Result r = Cli({"check", "--", "-x"});
  fs::current_path(before);
  EXPECT_EQ(r.Status, kCli_Ok) << r.All();
  EXPECT_EQ(r.Out, "-x: All rules hold\n");
}

// Whatever bytes a name holds, the JSON printed is valid and the name on a
// terminal cannot move the cursor.
// set and build write only into configurations: `set /etc ...` used to write
// /etc/ParGen.xml. A folder made by new (bin) or holding ParGen.xml is one.
TEST_F(Cli_Test, SetAndBuildWriteOnlyIntoConfigurations) {
  const std::string etc = tmp_ / "etc";
  Write_File(etc + "/hosts", "127.0.0.1 localhost\n");
  const std::string refused =
      "Error! Not a configuration folder: it holds neither ParGen.xml nor a bin folder, so nothing is written into "
      "it. Make a configuration with new or import\n";
  Cli_Result r = Cli({"set", etc, "eip.ip=1.2.3.4"});
  EXPECT_EQ(r.Status, kCli_File);
  EXPECT_EQ(r.Err, etc + ": " + refused);
  r = Cli({"build", etc});
  EXPECT_EQ(r.Status, kCli_File);
  EXPECT_EQ(r.Err, etc + ": " + refused);
  r = Cli({"set", "--json", etc, "eip.ip=1.2.3.4"});
  EXPECT_EQ(json::parse(r.Out)["error"], refused.substr(0, refused.size() - 1));
  EXPECT_FALSE(fs::exists(etc + "/ParGen.xml"));
  EXPECT_FALSE(fs::exists(etc + "/bin"));

  // Made by new: set saves into it; a folder with only ParGen.xml builds.
  const std::string made = Folder("Made");
  EXPECT_EQ(Cli({"set", made, "eip.in=1"}).Status, kCli_Ok);
  const std::string saved_only = tmp_ / "Saved only";
  Write_File(saved_only + "/ParGen.xml", Mixed_Xml());
  r = Cli({"build", saved_only});
  EXPECT_EQ(r.Status, kCli_Ok) << r.All();
  EXPECT_TRUE(fs::is_regular_file(saved_only + "/bin/bank.bin"));
}

// A folder that the system cannot look at is told with the system's reason
// (a parent that cannot be searched used to read "Not a configuration
// folder", an I/O error in import "directory already exists"). Root ignores
// permissions, so the failing stat is played.
TEST_F(Cli_Test, AFolderThatCannotBeLookedAtIsToldWithTheSystemsReason) {
  const std::string folder = Folder("locked/Line", Mixed_Xml());
  static std::string blocked;
  static int injected;
  blocked = tmp_ / "locked/";
  struct Restore {
    Stat_Function saved = Project_Stat();
    ~Restore() { Project_Stat() = saved; }
  } restore;
  Project_Stat() = [](const char* path, struct stat* st) {
    if (std::string(path).rfind(blocked, 0) == 0) {
      errno = injected;
      return -1;
    }
    return ::stat(path, st);
  };
  const std::string table = tmp_ / "t.csv";
  Write_File(table, "folder,eip.in\n" + tmp_ / "locked/New" + ",1\n");
  for (const int err : {EACCES, EIO}) {
    injected = err;
    const std::vector<std::vector<std::string>> commands = {
        {"set", folder, "eip.in=1"}, {"get", folder},    {"build", folder},
        {"check", folder},           {"export", folder}, {"history", folder}};
    for (const auto& args : commands) {
      SCOPED_TRACE(args[0] + ": " + std::strerror(err));
      const Cli_Result r = Cli(args);
      EXPECT_EQ(r.Status, kCli_File) << r.All();
      EXPECT_TRUE(Contains(r.Err, folder + ": " + std::strerror(err) + "\n")) << r.Err;
      EXPECT_FALSE(Contains(r.Err, "Not a configuration folder")) << r.Err;
    }
    const Cli_Result r = Cli({"import", table});
    EXPECT_EQ(r.Status, kCli_File) << r.All();
    EXPECT_TRUE(Contains(r.Err, table + ":2: " + tmp_ / "locked/New: " + std::strerror(err) + "\n")) << r.Err;
    EXPECT_FALSE(Contains(r.Err, "already exists")) << r.Err;
    EXPECT_FALSE(fs::exists(tmp_ / "locked/New"));
  }
  EXPECT_EQ(Read_File(folder + "/ParGen.xml"), Mixed_Xml());
}

// ParGen.xml is read whole only up to 1 MiB (the program writes a few
// hundred bytes): a 16 MiB file of empty elements used to take 512 MB and
// half a minute. The cap is in the one reader, so build, get and the window
// all refuse it.
TEST_F(Cli_Test, AParGenXmlLargerThanTheCapIsRefused) {
  const std::string folder = Folder("Line");
  const std::string head = "<Par_Gen>", tail = "</Par_Gen>";
  const std::string body(kMax_ParGen_Size - head.size() - tail.size(), ' ');
  Write_File(folder + "/ParGen.xml", head + body + tail);
  ASSERT_EQ(fs::file_size(folder + "/ParGen.xml"), kMax_ParGen_Size);
  EXPECT_EQ(Cli({"get", folder}).Status, kCli_Ok) << "at the cap";

  Write_File(folder + "/ParGen.xml", head + body + " " + tail);
  for (const char* command : {"get", "build", "check"}) {
    SCOPED_TRACE(command);
    const Cli_Result r = Cli({command, folder});
    EXPECT_EQ(r.Status, kCli_File);
    EXPECT_TRUE(Contains(r.Err, "/ParGen.xml: it is too large (1048577 bytes, at most 1048576 are read)")) << r.Err;
  }
  EXPECT_THROW(Read_ParGen_File(folder + "/ParGen.xml"), Xml_Read_Error);
  EXPECT_FALSE(fs::exists(folder + "/bin/bank.bin"));
}

TEST(Cli_Json, NamesOfAnyBytesGiveValidJsonAndHarmlessText) {
  const std::pair<std::string, std::string> cases[] = {
      // name, as a terminal gets it
      {"plain", "plain"},
      {"q\"b\\s/", "q\"b\\s/"},
      {std::string("nl\n\t\x01\x7f", 6), "nl\\x0A\\x09\\x01\\x7F"},
      {"\xC3\xA8 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA8 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xC2\x9B[2J", "\\xC2\\x9B[2J"},     // U+009B, a terminal's CSI
      {"\xFF\xC3", "\\xFF\\xC3"},             // stray bytes, cut sequence
      {"\xC0\xAF", "\\xC0\\xAF"},             // overlong "/"
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},    // a surrogate
      {std::string("a\0b", 3), "a\\x00b"},
  };
  for (const auto& [name, shown] : cases) {
    EXPECT_EQ(Shown_Name(name), shown);
    const std::string line = Json_Line({{"folder", name}});
    json j;
    ASSERT_NO_THROW(j = json::parse(line)) << line;
    if (Is_Valid_Utf8(name)) {
      EXPECT_EQ(j["folder"].get<std::string>(), name);
    }
  }
}

}  // namespace
}  // namespace tessora::test
