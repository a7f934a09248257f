// tessora-cli build, diff, update and history around the update run: only a
// sound image reaches the device, and every run is told and recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/Pinger.h"
#include "cli/Cli_Update_Commands.h"
#include "cli/Cli_Support.h"
#include "pargen/ParGen_File.h"
#include "platform/Posix_Launcher.h"
#include "support/Fake_Network.h"
#include "support/Temp_Folder.h"

using namespace tessora;
using namespace tessora::test;
using tessora::testing::Read;
using tessora::testing::Write;
namespace fs = std::filesystem;

namespace {

// A converter that answers (or not) every echo request.
class Switch_Pinger : public Pinger {
 public:
  bool Answers = true;
  void Send_Echo(const std::string&, const std::string& data) override { bytes_ = static_cast<int>(data.size()); }
  // The answer is there at the first poll and carries the byte count of the last request. With
  // Answers false there is none, so the wait has to run into its limit.
  std::optional<int> Poll_Reply() override { return Answers ? std::optional<int>(bytes_) : std::nullopt; }

 private:
  int bytes_ = 0;
};

// The update services are process-wide: the fixture lends its own pinger and launcher and takes
// them back in TearDown. Folder's name holds a space, so a path split on its way to the updater
// would show in args.txt.
struct Cli_Update_Test : ::testing::Test {
  tessora::testing::Temp_Folder Tmp;
  Switch_Pinger Ping;
  Posix_Launcher Launcher;
  std::string Program, Folder;

  // A test may call this again: existing directories are accepted, and firmware, ParGen.xml and
  // updater are written anew. Nothing is removed, so an args.txt or bank.bin from an earlier run
  // stays.
  void SetUp() override {
    Set_Cli_Update_Services(&Ping, &Launcher, false, Ping_Limits{20, 100});
    Program = (Tmp.Path / "prog").string();
    Folder = (Tmp.Path / "Line 1").string();
    fs::create_directories(Program + "/MASTER");
    fs::create_directories(Folder + "/bin");
    Write(Program + "/MASTER/sim40125.sim", "firmware");
    ASSERT_TRUE(Write_ParGen_File(Folder + "/ParGen.xml", ParGen_Defaults()));
    Updater("exit 0\n");
  }
  // The services were given the addresses of Ping and Launcher, so they are cleared before the
  // fixture's members are destroyed.
  void TearDown() override { Set_Cli_Update_Services(nullptr, nullptr, false); }
  // Puts a shell script in the updater's place. It writes its arguments to args.txt beside itself,
  // one per line, then runs `body`, which decides how the run ends. args.txt thus also shows
  // whether the updater started at all.
  void Updater(const std::string& body) {
    const std::string file = Program + "/TCP_40125_Update.exe";
    Write(file, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n" + body);
    fs::permissions(file, fs::perms::owner_all);
  }
  Cli_Result Update(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"update", Folder, "127.0.0.010", "--firmware", "--configuration"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Cli(args, Program);
  }
};

}  // namespace

TEST_F(Cli_Update_Test, BuildAndDiffRefuseWhatSetCommunicationWouldRefuse) {
  ParGen_Values v = ParGen_Defaults();
  v.E_IP1 = "300";  // the image would hold 44
  // The writer does not test the rules, so a value that set would refuse can be saved. One byte
  // keeps 300 - 256 = 44 of it.
  ASSERT_TRUE(Write_ParGen_File(Folder + "/ParGen.xml", v));
  Write(Folder + "/bin/bank.bin", "OLD");
  Cli_Result r = Cli({"build", Folder});
  EXPECT_EQ(r.Status, kCli_Failed) << r.All();
  EXPECT_EQ(Read(Folder + "/bin/bank.bin"), "OLD");
  const Cli_Result check = Cli({"check", Folder});
  EXPECT_EQ(check.Status, kCli_Failed);
  // build names the same broken rule that check does.
  const std::string rule = check.Out.substr(check.Out.find(": ") + 2);
  // `rule` is what follows the first ": " of check's line, so the folder's path must not hold ": "
  // itself.
  EXPECT_TRUE(Contains(r.Err, rule)) << r.Err << " / " << rule;
  EXPECT_TRUE(Contains(r.Err, "Nothing was written.")) << r.Err;

  // 2048 bytes is the size of an image, so this side is not refused for its size and the failure
  // comes from the folder's broken rule.
  Write(Folder + "/other.bin", std::string(2048, '\0'));
  r = Cli({"diff", Folder, Folder + "/other.bin"});
  EXPECT_EQ(r.Status, kCli_Failed) << r.All();
  EXPECT_TRUE(Contains(r.Err, rule)) << r.Err;

  const std::string never_saved = (Tmp.Path / "Never").string();
  fs::create_directories(never_saved);
  r = Cli({"diff", never_saved, Folder});
  EXPECT_EQ(r.Status, kCli_File) << r.All();
  EXPECT_TRUE(Contains(r.Err, "No communication settings saved yet")) << r.Err;
}

TEST_F(Cli_Update_Test, UpdateRunsTheUpdaterAndRecordsIt) {
  Cli_Result r = Update({"--json"});
  ASSERT_EQ(r.Status, kCli_Ok) << r.All();
  const auto out = nlohmann::json::parse(r.Out);
  EXPECT_EQ(out["exit_status"], 0);
  EXPECT_EQ(out["ping"], "found");
  EXPECT_EQ(out["address"], "127.0.0.10");
  EXPECT_EQ(out["record"]["end"], nlohmann::json({{"how", "exited"}, {"status", 0}}));
  // One argument per line: the image path fills a single line despite its space, so it arrived as
  // one argument.
  EXPECT_EQ(Read(Program + "/args.txt"), "127.0.0.10\n2007\nFW\nNO\nPW\nNO\n" + Program + "/MASTER/sim40125.sim\n" +
                                             Folder + "/bin/bank.bin\n");
  EXPECT_EQ(Read(Folder + "/bin/bank.bin").size(), 2048u);

  Updater("exit 3\n");
  r = Update();
  EXPECT_EQ(r.Status, kCli_Update_Failed) << r.All();
  EXPECT_TRUE(Contains(r.Err, "exit status 3")) << r.Err;

  r = Cli({"history", Folder});
  EXPECT_EQ(r.Status, kCli_Ok) << r.All();
  EXPECT_TRUE(Contains(r.Out, "127.0.0.10  FW NO PW NO  exited status 0")) << r.Out;
  EXPECT_TRUE(Contains(r.Out, "exited status 3")) << r.Out;

  // A damaged line is reported and hides nothing else.
  {
    std::ofstream(Folder + "/update-history.jsonl", std::ios::app) << "not json\n";
  }
  r = Cli({"history", Folder, "--json"});
  EXPECT_EQ(r.Status, kCli_Failed) << r.All();
  const auto history = nlohmann::json::parse(r.Out);
  EXPECT_EQ(history["records"].size(), 2u);
  EXPECT_EQ(history["damaged"][0]["line"], 3);
  // Described in words, not with the JSON library's raw parse error.
  EXPECT_EQ(history["damaged"][0]["error"], "not a JSON record: unreadable from character 2");
  EXPECT_EQ(history["exit_status"], kCli_Failed);
  {
    // A record cut off inside a string. It gets its own wording because the text runs out instead
    // of holding a wrong character.
    std::ofstream(Folder + "/update-history.jsonl", std::ios::app) << "{\"start\": \"2026\n";
  }
  r = Cli({"history", Folder});
  EXPECT_TRUE(Contains(r.Err, ":4: damaged record: not a JSON record: the line ends before the record does\n"))
      << r.Err;
}

// update --json and history --json for a folder that does not exist print
// their document with the error.
TEST_F(Cli_Update_Test, JsonAlsoForAFolderThatDoesNotExist) {
  const std::string missing = Tmp.Path / "missing";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"history", missing, "--json"},
        {"update", missing, "127.0.0.10", "--firmware", "--json"}}) {
    SCOPED_TRACE(args[0]);
    const Cli_Result r = Cli(args, Program);
    EXPECT_EQ(r.Status, kCli_File);
    EXPECT_EQ(r.Err, "");
    const auto j = nlohmann::json::parse(r.Out);
    EXPECT_EQ(j["folder"], missing);
    EXPECT_EQ(j["error"], "Error! Not a configuration folder");
    EXPECT_EQ(j["exit_status"], kCli_File);
  }
}

TEST_F(Cli_Update_Test, NothingStartsWithoutAnAnswerASoundImageOrItsInputs) {
  struct Case {
    const char* name;
    // Runs after SetUp and spoils one precondition while the rest stay in order, so the message
    // can be traced to that one cause.
    std::function<void()> arrange;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"no answer", [this] { Ping.Answers = false; }, kCli_Not_Found, "Device not found in network"},
      {"never saved", [this] { fs::remove(Folder + "/ParGen.xml"); }, kCli_File, "No communication settings saved yet"},
      {"rule broken",
       [this] {
         ParGen_Values v = ParGen_Defaults();
         v.E_Port_Modbus_TCP_Slave = "70000";
         Write_ParGen_File(Folder + "/ParGen.xml", v);
       },
       kCli_Failed, "so no image was built"},
      {"no firmware", [this] { fs::remove(Program + "/MASTER/sim40125.sim"); }, kCli_File,
       "The firmware file is missing or empty"},
      {"no updater", [this] { fs::remove(Program + "/TCP_40125_Update.exe"); }, kCli_Not_Started,
       "The updater cannot be started"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Brings back what the previous case deleted or changed. bank.bin is reset separately, since
    // SetUp does not write it.
    SetUp();
    Write(Folder + "/bin/bank.bin", "OLD");
    c.arrange();
    const Cli_Result r = Update();
    EXPECT_EQ(r.Status, c.status) << r.All();
    EXPECT_TRUE(Contains(r.Err, c.message)) << r.Err;
    // Nothing deletes args.txt between cases, so one wrong start would fail this case and those
    // after it.
    EXPECT_FALSE(fs::exists(Program + "/args.txt"));
    if (c.status == kCli_Not_Found || c.status == kCli_Failed || c.status == kCli_File) {
      // "never saved" and "no firmware" share a status, so the name tells them apart. With the
      // firmware or the updater missing, the test leaves open whether a new image was already
      // written.
      if (std::string(c.name) != "no firmware") {
        EXPECT_EQ(Read(Folder + "/bin/bank.bin"), "OLD");
      }
    }
    // SetUp does not reset the pinger; without this line the later cases would end at "Device not
    // found" and never reach their own fault.
    Ping.Answers = true;
  }
  const Cli_Result usage = Cli({"update", Folder, "127.0.0.1"}, Program);
  EXPECT_EQ(usage.Status, kCli_Usage);
  EXPECT_EQ(Cli({"update", Folder, "300.0.0.1", "--firmware"}, Program).Status, kCli_Usage);
  EXPECT_EQ(Cli({"build", Folder, "--firmware"}, Program).Status, kCli_Usage);
}

TEST_F(Cli_Update_Test, TimeLimitAndCtrlCStopTheUpdaterAndAreRecorded) {
  // The script ignores SIGTERM, so a stop that relied on that signal alone would leave it running.
  Updater("trap '' TERM\nwhile :; do sleep 0.05; done\n");
  Cli_Result r = Update({"--timeout", "300"});
  EXPECT_EQ(r.Status, kCli_Update_Stopped) << r.All();
  EXPECT_TRUE(Contains(r.Err, "did not end in time")) << r.Err;

  Updater("while :; do sleep 0.05; done\n");
  // Update blocks this thread until the updater has ended, so the request has to come from another
  // one. The half second gives the updater time to start.
  std::thread ctrl_c([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Request_Cli_Stop();
  });
  r = Update({"--json"});
  // Joined before the checks, because destroying a thread that is still joinable ends the whole
  // test program.
  ctrl_c.join();
  EXPECT_EQ(r.Status, kCli_Update_Stopped) << r.All();
  // A time-out and a stop share one exit status; the record's "how" tells them apart.
  EXPECT_EQ(nlohmann::json::parse(r.Out)["record"]["end"]["how"], "stopped");
  r = Cli({"history", Folder});
  EXPECT_TRUE(Contains(r.Out, "time-out")) << r.Out;
  EXPECT_TRUE(Contains(r.Out, "stopped")) << r.Out;
}

// A wineboot that never returns: --timeout ends Wine's preparation too, its
// wineserver is ended, and the time-out is told and recorded.
TEST_F(Cli_Update_Test, TimeoutEndsAHungPreparationOfWine) {
  const std::string bin = (Tmp.Path / "wine bin").string();
  fs::create_directories(bin);
  // For wineboot the shell replaces itself by sleep, so no shell remains between the launcher and
  // the hanging process; other calls succeed at once.
  Write(bin + "/wine", "#!/bin/sh\n[ \"$1\" = wineboot ] && exec sleep 600\nexit 0\n");
  Write(bin + "/wineserver", "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/wineserver.txt\"\n");
  for (const char* tool : {"/wine", "/wineserver"}) fs::permissions(bin + tool, fs::perms::owner_all);
  // Takes the place of the fixture's shell script: a file that begins with MZ, as Windows programs
  // do, leads to Wine here.
  Write(Program + "/TCP_40125_Update.exe", "MZ\x90");
  // The environment belongs to the whole process, so the old values are copied before setenv can
  // invalidate getenv's pointers. During the run bin comes first on PATH, so its scripts are found
  // before an installed Wine.
  const char* old_path = std::getenv("PATH");
  const std::string saved_path = old_path ? old_path : "";
  const char* old_data = std::getenv("XDG_DATA_HOME");
  // An empty variable differs from an unset one; the optional remembers which it was, so the
  // restore below can unset it again.
  const std::optional<std::string> saved_data = old_data ? std::optional<std::string>(old_data) : std::nullopt;
  ::setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (Tmp.Path / "data").c_str(), 1);

  const auto started = std::chrono::steady_clock::now();
  const Cli_Result r = Update({"--timeout", "300"});
  const auto took = std::chrono::steady_clock::now() - started;
  ::setenv("PATH", saved_path.c_str(), 1);
  if (saved_data)
    ::setenv("XDG_DATA_HOME", saved_data->c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");

  EXPECT_EQ(r.Status, kCli_Update_Stopped) << r.All();
  EXPECT_TRUE(Contains(r.Err, "Wine's preparation did not end in time and was stopped.")) << r.Err;
  EXPECT_LT(took, std::chrono::seconds(30));
  // `wineserver -k` is started beside the stop and not waited for.
  for (int i = 0; i < 100 && !Contains(Read(bin + "/wineserver.txt"), "-k"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The loop above waited at most 100 times 50 ms, which is 5 seconds, for this.
  EXPECT_TRUE(Contains(Read(bin + "/wineserver.txt"), "-k"));
  const Cli_Result history = Cli({"history", Folder, "--json"});
  EXPECT_EQ(nlohmann::json::parse(history.Out)["records"][0]["end"]["how"], "time-out") << history.Out;
}

// A success whose record could not be added to the history is not told as a
// plain success: its own status, and standard error says why.
TEST_F(Cli_Update_Test, ASuccessWithoutItsHistoryRecordHasItsOwnStatus) {
  // The link's target does not exist yet: a write that followed the link would create
  // elsewhere.jsonl, which the check below would find.
  fs::create_symlink(Tmp.Path / "elsewhere.jsonl", Folder + "/update-history.jsonl");  // never written through
  Cli_Result r = Update();
  EXPECT_EQ(r.Status, kCli_History_Not_Written) << r.All();
  EXPECT_TRUE(Contains(r.Err, "The update ended successfully.")) << r.Err;
  EXPECT_TRUE(Contains(r.Err, "The update history could not be written:")) << r.Err;
  EXPECT_EQ(r.Out, "");
  EXPECT_FALSE(fs::exists(Tmp.Path / "elsewhere.jsonl"));
  r = Update({"--json"});
  EXPECT_EQ(r.Status, kCli_History_Not_Written);
  EXPECT_EQ(nlohmann::json::parse(r.Out)["exit_status"], kCli_History_Not_Written);
  // A failed update keeps the status of its failure.
  Updater("exit 3\n");
  EXPECT_EQ(Update().Status, kCli_Update_Failed);
}

namespace {

constexpr uint32_t kOld_Address = 0x7F00000A;  // 127.0.0.10, where the updater talks to the converter
constexpr uint32_t kNew_Address = 0xC0A80005;  // 192.168.0.5, the defaults' EtherNet/IP and Modbus address

// update with the check after the write: a scripted line where the device
// answers at the address the updater talks to and, after the write, at the
// configuration's new addresses (or nowhere).
struct Cli_Verify_Test : Cli_Update_Test {
  Fake_Line Line;
  std::vector<Local_Interface> Interfaces = {{0x7F000001, 0xFF000000}, {0xC0A80001, 0xFFFFFF00}};

  void SetUp() override {
    Cli_Update_Test::SetUp();
    // Only the old address answers at first. Its serial number differs from the one at the new
    // address, so a test can see which answer was reported.
    Line.Devices[kOld_Address] = Identity_Of(kOld_Address, "KD40125 EtherNet/IP - Modbus TCP", 0xB0B);
    // The lambda reads Interfaces when it is called, so a test may change them after SetUp.
    Set_Cli_Verify_Services(&Line, &Line, [this] { return Interfaces; }, Check_Timing{20, 10, 50, 5});
  }
  void TearDown() override {
    Set_Cli_Verify_Services(nullptr, nullptr);
    Cli_Update_Test::TearDown();
  }
  void Converter_Answers_At_New_Addresses() {
    Line.Devices[kNew_Address] = Identity_Of(kNew_Address, "KD40125 EtherNet/IP - Modbus TCP", 0xC0FFEE);
    Line.Slaves[kNew_Address] = Modbus_Outcome::Data;
  }
  // Reads through the history command, so it also tests what history tells. New records go to the
  // end, hence back(), which needs at least one recorded run.
  nlohmann::json Last_Record() {
    const auto history = nlohmann::json::parse(Cli({"history", Folder, "--json"}).Out);
    return history["records"].back();
  }
};

}  // namespace

// The device before the write and the converter at its new addresses after
// it are told and recorded; the exit status says when it does not answer.
TEST_F(Cli_Verify_Test, UpdateChecksTheConverterAtItsNewAddresses) {
  Converter_Answers_At_New_Addresses();
  Cli_Result r = Update({"--json"});
  ASSERT_EQ(r.Status, kCli_Ok) << r.All();
  auto record = nlohmann::json::parse(r.Out)["record"];
  EXPECT_EQ(record["device"], nlohmann::json({{"serial_number", "0x00000B0B"},
                                              {"product_name", "KD40125 EtherNet/IP - Modbus TCP"},
                                              {"revision", "1.2"}}));
  EXPECT_EQ(record["verify"]["result"], "answering");
  EXPECT_EQ(record["verify"]["device"]["serial_number"], "0x00C0FFEE");
  EXPECT_EQ(record["verify"]["ethernetip"],
            nlohmann::json({{"address", "192.168.0.5"}, {"in_subnet", true}, {"list_identity", true}, {"ping", true}}));
  EXPECT_EQ(record["verify"]["modbus"]["port"], 502);
  EXPECT_EQ(Last_Record(), record);  // the history holds what was told

  r = Update();
  EXPECT_EQ(r.Status, kCli_Ok) << r.All();
  EXPECT_TRUE(Contains(r.Out, "The updater talked to: KD40125 EtherNet/IP - Modbus TCP, revision 1.2, serial number "
                              "0x00000B0B")) << r.Out;
  EXPECT_TRUE(Contains(r.Out, "The converter answers at its new addresses.")) << r.Out;
  EXPECT_TRUE(Contains(r.Out, "serial number 0x00C0FFEE")) << r.Out;
}

TEST_F(Cli_Verify_Test, WhatIsCheckedAndHowItEnds) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    bool answers;          // the converter answers at its new addresses
    bool no_interface;     // no interface of this computer in the new subnet
    int status;
    const char* result;    // the record's verify.result; nullptr: "verify" is null
    const char* told;      // part of what is said
  };
  const Case cases[] = {
      {"not answering", {"--verify-timeout", "1"}, false, false, kCli_Not_Answering, "not-answering",
       "The configuration was written, but the converter does not answer at all of its new addresses:"},
      {"no interface", {}, false, true, kCli_Ok, "no-interface",
       "No interface of this computer is in the converter's new subnet"},
      {"--no-verify", {"--no-verify"}, false, false, kCli_Ok, nullptr, "The update ended successfully."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.answers) Converter_Answers_At_New_Addresses();
    Interfaces = c.no_interface ? std::vector<Local_Interface>{{0x0A090901, 0xFFFFFF00}}
                                : std::vector<Local_Interface>{{0xC0A80001, 0xFFFFFF00}};
    // The counter runs on across the cases, so only the difference belongs to this run.
    const int questions_before = Line.Questions;
    const Cli_Result r = Update(c.extra);
    EXPECT_EQ(r.Status, c.status) << r.All();
    EXPECT_TRUE(Contains(r.All(), c.told)) << r.All();
    const nlohmann::json record = Last_Record();
    if (c.result) {
      EXPECT_EQ(record["verify"]["result"], c.result);
      EXPECT_EQ(record["verify"]["device"], nullptr);
    } else {
      EXPECT_EQ(record["verify"], nullptr);
      EXPECT_EQ(Line.Questions - questions_before, 1);  // the device before the write, nothing after
    }
    EXPECT_EQ(record["device"]["serial_number"], "0x00000B0B");
  }
  // Only a configuration write is checked.
  const Cli_Result firmware = Cli({"update", Folder, "127.0.0.10", "--firmware"}, Program);
  EXPECT_EQ(firmware.Status, kCli_Ok) << firmware.All();
  EXPECT_EQ(Last_Record()["verify"], nullptr);
  // Zero is refused instead of standing for no check; --no-verify is there for that.
  EXPECT_EQ(Update({"--verify-timeout", "0"}).Status, kCli_Usage);
}
