// The update run without windows: the image that may be built, the runner's
// steps with a scripted launcher, the result in words and the history file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/Added_Texts.h"
#include "base/Sha256.h"
#include "base/Text_Table.h"
#include "base/Workspace_State.h"
#include "base/Xml_File.h"
#include "image/Checked_Image.h"
#include "lang/Language_File.h"
#include "pargen/ParGen_File.h"
#include "platform/Posix_Launcher.h"
#include "support/Temp_Folder.h"
#include "update/Update_History.h"
#include "update/Update_Run.h"

using namespace tessora;
using tessora::testing::Read;
using tessora::testing::Temp_Folder;
using tessora::testing::Write;
namespace fs = std::filesystem;

namespace {

Text_Table English() {
  Text_Table t;
  Fill_Text_Table(t);
  return t;
}

// Starts nothing: records each request; the test ends the programs.
class Scripted_Launcher : public Program_Launcher {
 public:
  struct Started {
    Launch_Request Request;
    std::function<void(const Launch_End&)> On_End;
    std::shared_ptr<int> Stops = std::make_shared<int>(0);
  };
  std::vector<Started> Runs;
  std::string Refuse;  // not empty: every start fails with this message

  class Handle : public Running_Program {
   public:
    explicit Handle(std::shared_ptr<int> stops) : stops_(std::move(stops)) {}
    void Stop(uint32_t) override { ++*stops_; }

   private:
    std::shared_ptr<int> stops_;
  };

  std::shared_ptr<Running_Program> Start_Program(const Launch_Request& request,
                                                 std::function<void(const Launch_End&)> On_End,
                                                 Launch_Outcome& outcome) override {
    outcome = Launch_Outcome{};
    if (!Refuse.empty()) {
      outcome.Error = Refuse;
      return nullptr;
    }
    outcome.Started = true;
    Runs.push_back({request, std::move(On_End)});
    return std::make_shared<Handle>(Runs.back().Stops);
  }
  void End(Launch_End::Kind how, int status) { Runs.back().On_End(Launch_End{how, status}); }
};

// A program folder with an updater, firmware and a saved configuration.
struct Update_Fixture : ::testing::Test {
  Temp_Folder Tmp;
  Scripted_Launcher Launcher;
  Update_Runner Runner{Launcher};
  std::vector<Update_Result> Ends;
  std::vector<Update_Phase> Phases;
  Update_Request Request;

  void SetUp() override {
    const std::string root = Tmp.Path.string();
    fs::create_directories(root + "/MASTER");
    fs::create_directories(root + "/PROJECTS/Line 1/bin");
    Write(root + "/TCP_40125_Update.exe", "#!/bin/sh\n");
    Write(root + "/MASTER/sim40125.sim", "firmware bytes");
    Write_ParGen_File(root + "/PROJECTS/Line 1/ParGen.xml", ParGen_Defaults());
    const Checked_Image image = Build_Checked_Image(root + "/PROJECTS/Line 1/ParGen.xml");
    ASSERT_TRUE(image.Built());
    ASSERT_TRUE(Save_Image_File(root + "/PROJECTS/Line 1", image.Image));
    Request.Exe_Path = root;
    Request.Master_Path = root + "/MASTER";
    Request.Project_Path = root + "/PROJECTS/Line 1";
    Request.Address = "10.0.0.5";
    Request.Path_List = "/nonexistent";
    Request.Wine_Prefix = root + "/data/tessora/wine";
    Runner.On_End = [this](const Update_Result& r) { Ends.push_back(r); };
    Runner.On_Phase = [this](Update_Phase p) { Phases.push_back(p); };
  }
  std::vector<nlohmann::json> History() {
    std::vector<nlohmann::json> out;
    std::string error;
    const auto entries = Read_History(Request.Project_Path, error);
    for (const History_Entry& e : entries.value())
      out.push_back(nlohmann::json::parse(History_Line(*e.Record)));
    return out;
  }
  std::string Image() { return Read(Request.Project_Path + "/bin/bank.bin"); }

  // A Windows updater with the given first bytes, wine and wineserver on the PATH.
  void Windows_Updater(const std::string& head = "MZ\x90") {
    const std::string root = Tmp.Path.string();
    Write(root + "/TCP_40125_Update.exe", head);
    fs::create_directories(root + "/wine bin");
    for (const char* tool : {"wine", "wineserver"}) {
      Write(root + "/wine bin/" + tool, "#!/bin/sh\n");
      fs::permissions(root + "/wine bin/" + tool, fs::perms::owner_all);
    }
    Request.Path_List = root + "/wine bin";
  }
  // A prefix made by an earlier run.
  void Prepared_Prefix() {
    fs::create_directories(Request.Wine_Prefix + "/drive_c/windows");
    Write(Request.Wine_Prefix + "/.tessora-prepared", "");
  }
  // Where a Windows program's C:\tessora\... name lies in the prefix.
  std::string Host_Path(const std::string& windows_name) {
    EXPECT_EQ(windows_name.rfind("C:\\tessora\\", 0), 0u) << windows_name;
    std::string rest = windows_name.substr(3);
    for (char& c : rest)
      if (c == '\\') c = '/';
    return Request.Wine_Prefix + "/drive_c/" + rest;
  }
};

// Answers the 32-bit question as told.
struct Fixed_Wine : Wine_Abilities {
  bool Yes = false;
  mutable std::vector<std::string> Asked;
  bool Runs_32_Bit(const std::string& wine_file) const override {
    Asked.push_back(wine_file);
    return Yes;
  }
};

// A PE header of `machine` (little-endian), e_lfanew 0x80.
std::string Pe_File(uint16_t machine) {
  std::string bytes(0x100, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[0x3C] = '\x80';
  bytes.replace(0x80, 4, std::string("PE\0\0", 4));
  bytes[0x84] = static_cast<char>(machine & 0xFF);
  bytes[0x85] = static_cast<char>(machine >> 8);
  return bytes;
}

}  // namespace

// Only saved values that pass the 28 rules become an image: never the record
// defaults of a configuration that was never saved, never a value cut to its
// field (an address part 300 would be 44, a port 70000 would be 4464).
TEST(Checked_Image, OnlySavedValuesThatPassTheRules) {
  Temp_Folder tmp;
  const std::string file = (tmp.Path / "ParGen.xml").string();
  const Text_Table texts = English();

  const Checked_Image none = Build_Checked_Image(file);
  EXPECT_EQ(none.Refused, Image_Refusal::No_ParGen);
  EXPECT_EQ(Refusal_Text(none, texts), "No communication settings saved yet: use Step 2, Set Communication, first");

  struct Case {
    std::string ParGen_Values::*field;
    const char* value;
    int rule;
  };
  const Case cases[] = {
      {&ParGen_Values::E_IP1, "300", 0},
      {&ParGen_Values::E_Port_Modbus_TCP_Slave, "70000", 15},
      {&ParGen_Values::E_NB_Input, "-1", 13},
      {&ParGen_Values::E_SM4_Modbus_TCP_Slave, "x", 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ParGen_Values v = ParGen_Defaults();
    v.*c.field = c.value;
    ASSERT_TRUE(Write_ParGen_File(file, v));
    const Checked_Image checked = Build_Checked_Image(file);
    EXPECT_EQ(checked.Refused, Image_Refusal::Rule_Broken);
    EXPECT_EQ(checked.Rule.Rule, c.rule);
    EXPECT_EQ(checked.Image, Device_Image{});
    EXPECT_EQ(Refusal_Text(checked, texts), texts[2482] + "\n" + Controllo_Message(Controllo_Dati(v), texts));
  }

  // Every rule holds: the same image the image build makes of the file.
  ParGen_Values v = ParGen_Defaults();
  v.E_IP1 = "010";
  v.E_Port_Modbus_TCP_Slave = "$1F6";
  ASSERT_TRUE(Write_ParGen_File(file, v));
  const Checked_Image built = Build_Checked_Image(file);
  ASSERT_TRUE(built.Built());
  Device_Parameters p;
  Device_Image image{};
  ASSERT_TRUE(Build_Device_Image(p, image, file));
  EXPECT_EQ(built.Image, image);
  EXPECT_EQ(built.Parameters.Modbus_TCP_Slave_Port, 502);

  // A file that is not XML is the reader's error, as everywhere.
  Write(file, "<Par_Gen><EtherNetIP_IP1>");
  EXPECT_THROW(Build_Checked_Image(file), Xml_File_Error);
}

TEST_F(Update_Fixture, NativeRunIsStartedWithoutWaitingAndRecorded) {
  Request.Choices = {true, false, true, false};
  ASSERT_TRUE(Runner.Start(Request));
  ASSERT_EQ(Launcher.Runs.size(), 1u);
  EXPECT_EQ(Runner.Phase(), Update_Phase::Running);
  const Launch_Request& started = Launcher.Runs[0].Request;
  EXPECT_EQ(started.NomeSW, Request.Exe_Path + "/TCP_40125_Update.exe");
  EXPECT_EQ(started.Parameter,
            (std::vector<std::string>{"10.0.0.5", "2007", "FW", "NO", "PW", "NO",
                                      Request.Master_Path + "/sim40125.sim", Request.Project_Path + "/bin/bank.bin"}));
  EXPECT_EQ(started.Output_File, Request.Project_Path + "/update.log");

  // One run at a time, also once it has been asked to stop.
  EXPECT_FALSE(Runner.Start(Request));
  EXPECT_EQ(Launcher.Runs.size(), 1u);

  Launcher.End(Launch_End::Kind::Exited, 0);
  EXPECT_TRUE(Ends.empty()) << "the end must arrive through Pump, on the runner's thread";
  Runner.Pump();
  ASSERT_EQ(Ends.size(), 1u);
  EXPECT_TRUE(Ends[0].Succeeded());
  EXPECT_FALSE(Runner.Alive());
  EXPECT_EQ(Update_Result_Text(Ends[0], English()), "The update ended successfully.");

  const auto history = History();
  ASSERT_EQ(history.size(), 1u);
  const auto& h = history[0];
  EXPECT_EQ(h["address"], "10.0.0.5");
  EXPECT_EQ(h["options"], nlohmann::json({{"firmware", true}, {"read_firmware", false}, {"configuration", true},
                                          {"read_configuration", false}}));
  EXPECT_EQ(h["updater"], "native");
  EXPECT_EQ(h["image"]["sha256"], Sha256_Hex(Image()));
  Device_Image image{};
  const std::string bytes = Image();
  ASSERT_EQ(bytes.size(), image.size());
  std::copy(bytes.begin(), bytes.end(), image.begin());
  EXPECT_EQ(h["image"]["checksum"], Stored_Image_Checksum(image));
  EXPECT_EQ(h["firmware"]["file"], "sim40125.sim");
  EXPECT_EQ(h["firmware"]["sha256"], Sha256_Hex("firmware bytes"));
  EXPECT_EQ(h["end"], nlohmann::json({{"how", "exited"}, {"status", 0}}));
  EXPECT_GE(h["duration_ms"].get<int64_t>(), 0);
  EXPECT_EQ(h["start"].get<std::string>().size(), 20u);
}

TEST_F(Update_Fixture, EveryEndIsToldAndRecordedAsItHappened) {
  struct Case {
    Launch_End::Kind how;
    int status;
    Update_Result::Kind stop;  // Not_Started: no stop
    std::string text;
    nlohmann::json end;
  };
  const Text_Table texts = English();
  const std::string log = "\n" + texts[2494] + "\n" + Request.Project_Path + "/update.log";
  const Case cases[] = {
      {Launch_End::Kind::Exited, 3, Update_Result::Kind::Not_Started, texts[2488] + "3" + log,
       {{"how", "exited"}, {"status", 3}}},
      {Launch_End::Kind::Signalled, 9, Update_Result::Kind::Not_Started, texts[2489] + "9 (Killed)" + log,
       {{"how", "signal"}, {"signal", 9}}},
      {Launch_End::Kind::Signalled, 15, Update_Result::Kind::Timed_Out, texts[2497] + log,
       {{"how", "time-out"}, {"detail", "signal 15"}}},
      {Launch_End::Kind::Exited, 0, Update_Result::Kind::Stopped, texts[2492] + log,
       {{"how", "stopped"}, {"detail", "exit status 0"}}},
  };
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(Runner.Start(Request));
    if (c.stop != Update_Result::Kind::Not_Started) {
      Runner.Stop(c.stop, 100);
      EXPECT_EQ(*Launcher.Runs.back().Stops, 1);
      EXPECT_EQ(Runner.Phase(), Update_Phase::Stopping);
      EXPECT_FALSE(Runner.Start(Request)) << "a run being stopped is still alive";
    }
    Launcher.End(c.how, c.status);
    Runner.Pump();
    ASSERT_EQ(Ends.size(), ++n);
    EXPECT_EQ(Update_Result_Text(Ends.back(), texts), c.text);
    EXPECT_EQ(History().back()["end"], c.end);
  }
}

TEST_F(Update_Fixture, MissingInputsStartNothing) {
  struct Case {
    Updater_Choices choices;
    const char* remove;  // below the program folder; "" for none
    std::string firmware_bytes;
    const char* reason;  // "" when the run starts
  };
  const Case cases[] = {
      {{true, false, false, false}, "MASTER/sim40125.sim", "", "firmware-missing"},
      {{true, false, false, false}, "", "", "firmware-missing"},  // empty
      {{false, false, true, false}, "PROJECTS/Line 1/bin/bank.bin", "fw", "image-missing"},
      {{false, true, false, true}, "MASTER/sim40125.sim", "", ""},  // nothing written: nothing needed
  };
  const std::string root = Tmp.Path.string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    Write(root + "/MASTER/sim40125.sim", c.firmware_bytes);
    Save_Image_File(Request.Project_Path, Build_Checked_Image(Request.Project_Path + "/ParGen.xml").Image);
    if (*c.remove) fs::remove(root + "/" + c.remove);
    Request.Choices = c.choices;
    const size_t runs = Launcher.Runs.size();
    Ends.clear();
    Runner.Start(Request);
    if (*c.reason) {
      EXPECT_EQ(Launcher.Runs.size(), runs);
      ASSERT_EQ(Ends.size(), 1u);
      EXPECT_EQ(Ends[0].How, Update_Result::Kind::Not_Started);
      EXPECT_EQ(History().back()["end"]["reason"], c.reason);
      EXPECT_NE(Update_Result_Text(Ends[0], English()).find(Ends[0].Detail), std::string::npos);
    } else {
      EXPECT_EQ(Launcher.Runs.size(), runs + 1);
      Launcher.End(Launch_End::Kind::Exited, 0);
      Runner.Pump();
    }
  }
}

// A Windows updater: the prefix is made once (not counted against the time
// limit), the files are handed over as checked copies, and a copy from an
// earlier run never stands in for a file this run does not have.
TEST_F(Update_Fixture, WineRunPreparesThePrefixOnceAndHandsOverCopies) {
  const std::string root = Tmp.Path.string();
  Write(root + "/TCP_40125_Update.exe", "MZ\x90");
  fs::create_directories(root + "/wine bin");
  for (const char* tool : {"wine", "wineserver"}) {
    Write(root + "/wine bin/" + tool, "#!/bin/sh\n");
    fs::permissions(root + "/wine bin/" + tool, fs::perms::owner_all);
  }
  Request.Path_List = root + "/wine bin";
  // A prefix whose making was stopped half-way (no mark): Wine would take it
  // for complete and fail in it for ever.
  fs::create_directories(Request.Wine_Prefix + "/drive_c/windows");
  Write(Request.Wine_Prefix + "/half-made", "");

  ASSERT_TRUE(Runner.Start(Request));
  ASSERT_EQ(Launcher.Runs.size(), 1u);
  EXPECT_EQ(Runner.Phase(), Update_Phase::Preparing_Wine);
  EXPECT_EQ(Runner.Running_Ms(), 0);
  EXPECT_FALSE(fs::exists(Request.Wine_Prefix)) << "the half-made prefix was kept";
  const Launch_Request& boot = Launcher.Runs[0].Request;
  EXPECT_EQ(boot.Parameter, (std::vector<std::string>{"wineboot", "--init"}));
  // Made under another name, with no display (no window of Wine's own).
  EXPECT_EQ(boot.Environment[0], (std::pair<std::string, std::string>{"WINEPREFIX", Request.Wine_Prefix + ".new"}));
  EXPECT_EQ(boot.Unset_Environment, (std::vector<std::string>{"DISPLAY", "WAYLAND_DISPLAY"}));
  fs::create_directories(Request.Wine_Prefix + ".new/drive_c/tessora");
  Write(Request.Wine_Prefix + ".new/drive_c/tessora/bank.bin", "stale");
  Launcher.End(Launch_End::Kind::Exited, 0);
  Runner.Pump();
  // Then the registry reaches the disk before the folder takes its name.
  ASSERT_EQ(Launcher.Runs.size(), 2u);
  EXPECT_EQ(Launcher.Runs[1].Request.NomeSW, root + "/wine bin/wineserver");
  EXPECT_EQ(Launcher.Runs[1].Request.Parameter, (std::vector<std::string>{"-w"}));
  EXPECT_EQ(Runner.Phase(), Update_Phase::Preparing_Wine);
  Launcher.End(Launch_End::Kind::Exited, 0);
  Runner.Pump();
  ASSERT_EQ(Launcher.Runs.size(), 3u);
  EXPECT_FALSE(fs::exists(Request.Wine_Prefix + ".new"));
  EXPECT_EQ(Runner.Phase(), Update_Phase::Running);
  const Launch_Request& updater = Launcher.Runs[2].Request;
  EXPECT_EQ(updater.NomeSW, root + "/wine bin/wine");
  EXPECT_EQ(updater.Environment[0], (std::pair<std::string, std::string>{"WINEPREFIX", Request.Wine_Prefix}));
  EXPECT_EQ(Read(Host_Path(updater.Parameter.back())), Image());
  EXPECT_EQ(Read(Host_Path(updater.Parameter[7])), "firmware bytes");
  Launcher.End(Launch_End::Kind::Exited, 0);
  Runner.Pump();
  ASSERT_EQ(Ends.size(), 1u);
  EXPECT_TRUE(Ends[0].Through_Wine);
  EXPECT_EQ(History().back()["updater"], "wine");

  // Second run: the prefix is ready; without an image (not asked for) the
  // old copy is gone rather than handed over.
  fs::remove(Request.Project_Path + "/bin/bank.bin");
  Request.Choices = {true, false, false, false};
  ASSERT_TRUE(Runner.Start(Request));
  ASSERT_EQ(Launcher.Runs.size(), 4u);
  EXPECT_EQ(Runner.Phase(), Update_Phase::Running);
  EXPECT_TRUE(fs::exists(Host_Path(Launcher.Runs[3].Request.Parameter[7])));
  EXPECT_FALSE(fs::exists(Host_Path(Launcher.Runs[3].Request.Parameter[8])));
  Launcher.End(Launch_End::Kind::Exited, 0);
  Runner.Pump();

  // A failed preparation starts nothing, and the next run prepares again.
  fs::remove(Request.Wine_Prefix + "/.tessora-prepared");
  ASSERT_TRUE(Runner.Start(Request));
  Launcher.End(Launch_End::Kind::Exited, 1);
  Runner.Pump();
  EXPECT_EQ(Launcher.Runs.size(), 5u);
  EXPECT_EQ(Ends.back().Why, Update_Failure::Wine_Prepare_Failed);
  EXPECT_EQ(History().back()["end"]["reason"], "wine-prepare-failed");

  // No wine at all: the commands that install it for 32- and 64-bit programs.
  Request.Path_List = "/nonexistent";
  ASSERT_TRUE(Runner.Start(Request));
  EXPECT_EQ(Ends.back().Why, Update_Failure::Wine_Missing);
  EXPECT_NE(Update_Result_Text(Ends.back(), English()).find("wine32:i386"), std::string::npos);
}

TEST_F(Update_Fixture, FailedStartAndUnwritableHistoryAreTold) {
  Launcher.Refuse = "Cannot start \"x\": gone";
  ASSERT_TRUE(Runner.Start(Request));
  ASSERT_EQ(Ends.size(), 1u);
  EXPECT_EQ(Ends[0].Why, Update_Failure::Start_Failed);
  EXPECT_EQ(Update_Result_Text(Ends[0], English()), "Cannot start \"x\": gone");

  // The history is never written through a link.
  fs::remove(Request.Project_Path + "/update-history.jsonl");
  fs::create_symlink(Tmp.Path / "elsewhere.jsonl", Request.Project_Path + "/update-history.jsonl");
  Launcher.Refuse.clear();
  ASSERT_TRUE(Runner.Start(Request));
  Launcher.End(Launch_End::Kind::Exited, 0);
  Runner.Pump();
  EXPECT_FALSE(Ends.back().History_Error.empty());
  EXPECT_FALSE(fs::exists(Tmp.Path / "elsewhere.jsonl"));
  EXPECT_NE(Update_Result_Text(Ends.back(), English()).find(English()[2496]), std::string::npos);
}

TEST(Update_History, ADamagedLineHidesNothingElse) {
  Temp_Folder tmp;
  const std::string folder = tmp.Path.string();
  Update_Record r;
  r.Start = "2026-12-17T10:04:05Z";
  r.Address = "10.0.0.5";
  r.End = "exited";
  r.Status = 0;
  r.Detail = std::string("bad \xFF byte");
  ASSERT_TRUE(Append_History(folder, r));
  {
    std::ofstream out(folder + "/update-history.jsonl", std::ios::app);
    out << "{\"start\": \"cut short\n\n";
  }
  r.End = "not-started";
  r.Status.reset();
  r.Reason = "firmware-missing";
  ASSERT_TRUE(Append_History(folder, r));

  std::string error;
  const auto entries = Read_History(folder, error);
  ASSERT_TRUE(entries) << error;
  ASSERT_EQ(entries->size(), 3u);
  ASSERT_TRUE((*entries)[0].Record);
  EXPECT_EQ((*entries)[0].Record->Detail, "bad \xEF\xBF\xBD byte");
  EXPECT_FALSE((*entries)[1].Record);
  EXPECT_EQ((*entries)[1].Line, 2);
  ASSERT_TRUE((*entries)[2].Record);
  EXPECT_EQ((*entries)[2].Record->Reason, "firmware-missing");
  EXPECT_EQ((*entries)[2].Line, 4);

  Temp_Folder empty;
  const auto none = Read_History(empty.Path.string(), error);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// Two runs at once (two windows, a window and a script) share one prefix:
// each hands over its own files in a folder of its own, held for the whole
// run, and the history records the bytes handed over. A folder left by a run
// that died is removed; a living run's folder never is.
TEST_F(Update_Fixture, TwoRunsAtOnceHandOverTheirOwnBytes) {
  Windows_Updater();
  Prepared_Prefix();
  const std::string handover = Request.Wine_Prefix + "/drive_c/tessora";
  fs::create_directories(handover + "/run-999-1-0badf00d");
  Write(handover + "/run-999-1-0badf00d/bank.bin", "a dead run's image");

  Update_Request other = Request;
  other.Project_Path = Tmp.Path.string() + "/PROJECTS/Line 2";
  fs::create_directories(other.Project_Path + "/bin");
  const std::string other_image(2048, '\x5A');
  Write(other.Project_Path + "/bin/bank.bin", other_image);
  Update_Runner second(Launcher);
  std::vector<Update_Result> second_ends;
  second.On_End = [&](const Update_Result& r) { second_ends.push_back(r); };

  ASSERT_TRUE(Runner.Start(Request));
  ASSERT_TRUE(second.Start(other));
  ASSERT_EQ(Launcher.Runs.size(), 2u);
  EXPECT_FALSE(fs::exists(handover + "/run-999-1-0badf00d"));
  const std::vector<std::string> a = Launcher.Runs[0].Request.Parameter;
  const std::vector<std::string> b = Launcher.Runs[1].Request.Parameter;
  ASSERT_EQ(a.size(), 9u);
  ASSERT_EQ(b.size(), 9u);
  EXPECT_NE(Host_Path(a[8]), Host_Path(b[8]));
  EXPECT_EQ(Read(Host_Path(a[8])), Image());
  EXPECT_EQ(Read(Host_Path(b[8])), other_image);
  EXPECT_EQ(Read(Host_Path(b[7])), "firmware bytes");

  // The first run ends: its folder goes, the living second run keeps its own.
  Launcher.Runs[0].On_End(Launch_End{Launch_End::Kind::Exited, 0});
  Runner.Pump();
  ASSERT_EQ(Ends.size(), 1u);
  EXPECT_FALSE(fs::exists(fs::path(Host_Path(a[8])).parent_path()));
  EXPECT_EQ(Read(Host_Path(b[8])), other_image);
  // A third run meanwhile takes the second's folder for nothing stale.
  ASSERT_TRUE(Runner.Start(Request));
  EXPECT_EQ(Read(Host_Path(b[8])), other_image);
  Launcher.Runs[2].On_End(Launch_End{Launch_End::Kind::Exited, 0});
  Runner.Pump();
  Launcher.Runs[1].On_End(Launch_End{Launch_End::Kind::Exited, 0});
  second.Pump();
  ASSERT_EQ(second_ends.size(), 1u);
  EXPECT_TRUE(fs::is_empty(handover));

  EXPECT_EQ(History().back()["image"]["sha256"], Sha256_Hex(Image()));
  std::string error;
  const auto other_history = Read_History(other.Project_Path, error);
  ASSERT_TRUE(other_history && other_history->size() == 1u) << error;
  EXPECT_EQ(other_history->back().Record->Image_Sha256, Sha256_Hex(other_image));
}

// The image is copied when Wine is ready, which may be minutes after the
// start: the history names the bytes copied then, not those of the start.
TEST_F(Update_Fixture, HistoryNamesTheBytesHandedOverAfterThePreparation) {
  Windows_Updater();
  ASSERT_TRUE(Runner.Start(Request));
  ASSERT_EQ(Runner.Phase(), Update_Phase::Preparing_Wine);
  const std::string rebuilt(2048, '\x11');
  Write(Request.Project_Path + "/bin/bank.bin", rebuilt);
  fs::create_directories(Request.Wine_Prefix + ".new/drive_c");
  Launcher.End(Launch_End::Kind::Exited, 0);  // wineboot
  Runner.Pump();
  Launcher.End(Launch_End::Kind::Exited, 0);  // wineserver -w
  Runner.Pump();
  ASSERT_EQ(Launcher.Runs.size(), 3u);
  EXPECT_EQ(Read(Host_Path(Launcher.Runs[2].Request.Parameter[8])), rebuilt);
  Launcher.End(Launch_End::Kind::Exited, 0);
  Runner.Pump();
  EXPECT_EQ(History().back()["image"]["sha256"], Sha256_Hex(rebuilt));
}

// Two first runs at once: the second waits for the first's preparation
// (saying so, never blocking) and then uses its prefix; it never removes the
// prefix being made. A wait can be stopped.
TEST_F(Update_Fixture, ASecondRunWaitsForTheFirstsPreparationOfWine) {
  Windows_Updater();
  Update_Runner second(Launcher);
  std::vector<Update_Result> second_ends;
  int waits = 0;
  second.On_End = [&](const Update_Result& r) { second_ends.push_back(r); };
  second.On_Waiting = [&] { ++waits; };

  ASSERT_TRUE(Runner.Start(Request));
  ASSERT_EQ(Launcher.Runs.size(), 1u);
  fs::create_directories(Request.Wine_Prefix + ".new/drive_c");  // what wineboot is making
  ASSERT_TRUE(second.Start(Request));
  EXPECT_EQ(Launcher.Runs.size(), 1u);
  EXPECT_EQ(second.Phase(), Update_Phase::Preparing_Wine);
  EXPECT_TRUE(second.Waiting_For_Wine());
  EXPECT_EQ(waits, 1);
  second.Pump();
  EXPECT_EQ(waits, 1) << "told once, not at every look";
  EXPECT_TRUE(fs::exists(Request.Wine_Prefix + ".new/drive_c"));

  Launcher.End(Launch_End::Kind::Exited, 0);  // wineboot
  Runner.Pump();
  second.Pump();
  EXPECT_TRUE(second.Waiting_For_Wine()) << "the lock is held until the prefix has its name";
  Launcher.End(Launch_End::Kind::Exited, 0);  // wineserver -w
  Runner.Pump();
  ASSERT_EQ(Launcher.Runs.size(), 3u);
  second.Pump();
  ASSERT_EQ(Launcher.Runs.size(), 4u) << "the second run prepares nothing again";
  EXPECT_EQ(second.Phase(), Update_Phase::Running);
  EXPECT_EQ(Launcher.Runs[3].Request.Parameter.size(), 9u);
  Launcher.Runs[3].On_End(Launch_End{Launch_End::Kind::Exited, 0});
  second.Pump();
  ASSERT_EQ(second_ends.size(), 1u);
  EXPECT_TRUE(second_ends[0].Succeeded());
  Launcher.Runs[2].On_End(Launch_End{Launch_End::Kind::Exited, 0});
  Runner.Pump();

  // Waiting, then stopped: it ends at the next look, as a stopped preparation.
  fs::remove(Request.Wine_Prefix + "/.tessora-prepared");
  ASSERT_TRUE(Runner.Start(Request));
  ASSERT_TRUE(second.Start(Request));
  ASSERT_TRUE(second.Waiting_For_Wine());
  second.Stop(Update_Result::Kind::Stopped);
  EXPECT_EQ(second.Phase(), Update_Phase::Stopping);
  second.Pump();
  ASSERT_EQ(second_ends.size(), 2u);
  EXPECT_EQ(second_ends[1].How, Update_Result::Kind::Stopped);
  EXPECT_EQ(Update_Result_Text(second_ends[1], English()), English()[kText_Wine_Prepare_Stopped]);
  EXPECT_FALSE(second.Alive());
}

// A wineboot that never returns can be stopped: its process group gets the
// signals, the half-made prefix's wineserver is ended, and the end is told
// as the preparation's.
TEST_F(Update_Fixture, AHungPreparationCanBeStopped) {
  Windows_Updater();
  ASSERT_TRUE(Runner.Start(Request));
  ASSERT_EQ(Runner.Phase(), Update_Phase::Preparing_Wine);
  EXPECT_GE(Runner.Preparing_Ms(), 0);
  Runner.Stop(Update_Result::Kind::Timed_Out, 100);
  EXPECT_EQ(*Launcher.Runs[0].Stops, 1);
  ASSERT_EQ(Launcher.Runs.size(), 2u);
  const Launch_Request& kill = Launcher.Runs[1].Request;
  EXPECT_EQ(kill.NomeSW, Tmp.Path.string() + "/wine bin/wineserver");
  EXPECT_EQ(kill.Parameter, (std::vector<std::string>{"-k"}));
  EXPECT_EQ(kill.Environment[0], (std::pair<std::string, std::string>{"WINEPREFIX", Request.Wine_Prefix + ".new"}));
  Launcher.Runs[1].On_End(Launch_End{Launch_End::Kind::Exited, 0});  // never counted as the run's end
  Runner.Pump();
  EXPECT_TRUE(Ends.empty());
  Launcher.Runs[0].On_End(Launch_End{Launch_End::Kind::Signalled, 15});
  Runner.Pump();
  ASSERT_EQ(Ends.size(), 1u);
  EXPECT_EQ(Ends[0].How, Update_Result::Kind::Timed_Out);
  const Text_Table texts = English();
  EXPECT_EQ(Update_Result_Text(Ends[0], texts),
            texts[kText_Wine_Prepare_Timed_Out] + "\n" + texts[2494] + "\n" + Request.Project_Path + "/update.log");
  EXPECT_EQ(History().back()["end"]["how"], "time-out");

  // The lock went with the stopped run: the next run prepares at once.
  ASSERT_TRUE(Runner.Start(Request));
  EXPECT_FALSE(Runner.Waiting_For_Wine());
  EXPECT_EQ(Launcher.Runs.back().Request.Parameter, (std::vector<std::string>{"wineboot", "--init"}));
}

// A 32-bit updater under a Wine without its 32-bit part is refused before
// anything starts (no prefix is made), with the commands that add it.
TEST_F(Update_Fixture, A32BitUpdaterNeeds32BitWine) {
  struct Case {
    std::string head;
    bool wine_32;
    bool starts;
  };
  const Case cases[] = {
      {Pe_File(0x014C), false, false},
      {Pe_File(0x014C), true, true},
      {Pe_File(0x8664), false, true},
      {"MZ\x90", false, true},  // no PE header: Wine tells what it makes of it
  };
  Fixed_Wine wine;
  Runner.Set_Wine_Abilities(wine);
  const Text_Table texts = English();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.head.size() << " bytes, 32-bit Wine " << c.wine_32);
    Windows_Updater(c.head);
    wine.Yes = c.wine_32;
    const size_t runs = Launcher.Runs.size();
    Ends.clear();
    ASSERT_TRUE(Runner.Start(Request));
    if (c.starts) {
      EXPECT_EQ(Launcher.Runs.size(), runs + 1);
      Launcher.End(Launch_End::Kind::Exited, 1);
      Runner.Pump();
      continue;
    }
    EXPECT_EQ(Launcher.Runs.size(), runs);
    ASSERT_FALSE(wine.Asked.empty());
    EXPECT_EQ(wine.Asked.back(), Tmp.Path.string() + "/wine bin/wine");
    ASSERT_EQ(Ends.size(), 1u);
    EXPECT_EQ(Ends[0].Why, Update_Failure::Wine_32_Bit_Missing);
    EXPECT_EQ(Update_Result_Text(Ends[0], texts), texts[kText_Wine_32_Bit_Missing] +
                                                      "\nsudo dpkg --add-architecture i386\nsudo apt-get update\n"
                                                      "sudo apt-get install wine32:i386");
    EXPECT_EQ(History().back()["end"]["reason"], "wine32-missing");
    EXPECT_FALSE(fs::exists(Request.Wine_Prefix));
  }
}

// A number the program could not have written (a fraction, beyond its type or
// its range, of another JSON type) makes its line damaged, naming the field;
// it is never wrapped or cut into a value that looks real. The ends of each
// range are read as they stand.
TEST(Update_History, NumbersOutOfRangeOrOfAnotherTypeMakeTheLineDamaged) {
  const std::string good =
      R"({"start":"2026-12-17T10:04:05Z","address":"10.0.0.5","updater":"wine",)"
      R"("options":{"firmware":true,"read_firmware":false,"configuration":true,"read_configuration":false},)"
      R"("image":{"checksum":CHECKSUM,"sha256":"ab"},"firmware":null,"end":{"how":"HOW",KEY:STATUS},)"
      R"("duration_ms":DURATION})";
  struct Case {
    const char* how;
    const char* key;
    const char* status;
    const char* checksum;
    const char* duration;
    const char* damaged_field;  // nullptr: read
  };
  const Case cases[] = {
      {"exited", "\"status\"", "0", "0", "0", nullptr},
      {"exited", "\"status\"", "255", "4294967295", "9223372036854775807", nullptr},
      {"signal", "\"signal\"", "1", "1", "1", nullptr},
      {"signal", "\"signal\"", "127", "1", "1", nullptr},
      {"exited", "\"status\"", "1e30", "1", "1", "status"},
      {"exited", "\"status\"", "-2147483648", "1", "1", "status"},
      {"exited", "\"status\"", "256", "1", "1", "status"},
      {"exited", "\"status\"", "-1", "1", "1", "status"},
      {"exited", "\"status\"", "1.5", "1", "1", "status"},
      {"exited", "\"status\"", "\"0\"", "1", "1", "status"},
      {"signal", "\"signal\"", "0", "1", "1", "signal"},
      {"signal", "\"signal\"", "128", "1", "1", "signal"},
      {"signal", "\"status\"", "200", "1", "1", "status"},
      {"exited", "\"status\"", "0", "-1", "1", "checksum"},
      {"exited", "\"status\"", "0", "4294967296", "1", "checksum"},
      {"exited", "\"status\"", "0", "1e3", "1", "checksum"},
      {"exited", "\"status\"", "0", "true", "1", "checksum"},
      {"exited", "\"status\"", "0", "1", "-9223372036854775808", "duration_ms"},
      {"exited", "\"status\"", "0", "1", "-1", "duration_ms"},
      {"exited", "\"status\"", "0", "1", "18446744073709551615", "duration_ms"},
      {"exited", "\"status\"", "0", "1", "1e30", "duration_ms"},
  };
  Temp_Folder tmp;
  const std::string folder = tmp.Path.string();
  for (const Case& c : cases) {
    std::string line = good;
    for (auto [from, to] : {std::pair{"CHECKSUM", c.checksum}, {"HOW", c.how}, {"KEY", c.key}, {"STATUS", c.status},
                            {"DURATION", c.duration}})
      line.replace(line.find(from), std::string(from).size(), to);
    SCOPED_TRACE(line);
    Write(fs::path(folder) / "update-history.jsonl", line + "\n");
    std::string error;
    const auto entries = Read_History(folder, error);
    ASSERT_TRUE(entries) << error;
    ASSERT_EQ(entries->size(), 1u);
    const History_Entry& e = (*entries)[0];
    if (!c.damaged_field) {
      ASSERT_TRUE(e.Record) << e.Error;
      EXPECT_EQ(std::to_string(*e.Record->Status), c.status);
      EXPECT_EQ(std::to_string(*e.Record->Image_Checksum), c.checksum);
      EXPECT_EQ(std::to_string(e.Record->Duration_Ms), c.duration);
      continue;
    }
    EXPECT_FALSE(e.Record);
    EXPECT_NE(e.Error.find(c.damaged_field), std::string::npos) << e.Error;
  }
}

// A record cut short (a crash in the middle of a line) ends the file without
// a line end: the next record starts on a line of its own instead of being
// glued onto it, and the damaged line is reported as damaged.
TEST(Update_History, ACutOffLastLineDoesNotSwallowTheNextRecord) {
  Temp_Folder tmp;
  const std::string folder = tmp.Path.string();
  Update_Record r;
  r.Start = "2026-12-17T10:04:05Z";
  r.Address = "10.0.0.5";
  r.End = "exited";
  r.Status = 0;
  const std::string line = History_Line(r);
  ASSERT_GT(line.size(), 120u);
  Write(folder + "/update-history.jsonl", line + "\n" + line.substr(0, 120));
  r.Address = "10.0.0.6";
  ASSERT_TRUE(Append_History(folder, r));

  std::string error;
  const auto entries = Read_History(folder, error);
  ASSERT_TRUE(entries) << error;
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_TRUE((*entries)[0].Record);
  EXPECT_FALSE((*entries)[1].Record);
  EXPECT_FALSE((*entries)[1].Error.empty());
  ASSERT_TRUE((*entries)[2].Record);
  EXPECT_EQ((*entries)[2].Record->Address, "10.0.0.6");
  EXPECT_EQ((*entries)[2].Line, 3);
}

// A second hard link of the history (made by whoever may write the folder)
// would carry the record into a file elsewhere: such a history is refused,
// and the update still reports its own result.
TEST_F(Update_Fixture, AHistoryWithASecondHardLinkIsRefused) {
  const std::string history = Request.Project_Path + "/update-history.jsonl";
  Write(Tmp.Path / "outside.txt", "someone's file\n");
  ASSERT_EQ(::link((Tmp.Path / "outside.txt").c_str(), history.c_str()), 0);
  ASSERT_TRUE(Runner.Start(Request));
  Launcher.End(Launch_End::Kind::Exited, 0);
  Runner.Pump();
  ASSERT_EQ(Ends.size(), 1u);
  EXPECT_TRUE(Ends[0].Succeeded());
  EXPECT_NE(Ends[0].History_Error.find("hard links"), std::string::npos) << Ends[0].History_Error;
  EXPECT_EQ(Read(Tmp.Path / "outside.txt"), "someone's file\n");
  EXPECT_NE(Update_Result_Text(Ends[0], English()).find(English()[2496]), std::string::npos);
}

// A FIFO named update.log used to stop the run for ever in the open of the
// log (it waited for a reader). The run must end at once with a clear error.
// The start runs on a thread of its own, so that a hang is a failure here
// and not a stuck test run.
TEST_F(Update_Fixture, AFifoAsTheLogIsRefusedWithoutWaiting) {
  const std::string log = Request.Project_Path + "/update.log";
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  Posix_Launcher real;
  Update_Runner runner{real};
  std::vector<Update_Result> ends;
  runner.On_End = [&](const Update_Result& r) { ends.push_back(r); };
  auto started = std::async(std::launch::async, [&] { return runner.Start(Request); });
  const bool in_time = started.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!in_time) {
    // Free the waiting open: a reader comes and goes.
    const int reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    started.wait();
    if (reader >= 0) ::close(reader);
  }
  started.get();
  for (int i = 0; i < 500 && runner.Alive(); ++i) runner.Wait_And_Pump(10);
  ASSERT_TRUE(in_time) << "the start waited for a reader of the FIFO";
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].Why, Update_Failure::Start_Failed);
  const std::string text = Update_Result_Text(ends[0], English());
  EXPECT_NE(text.find(log), std::string::npos) << text << "\n" << ends[0].Detail;
  EXPECT_NE(text.find("not a regular file"), std::string::npos) << text;
}

// A caller that checks the converter after a configuration write gets the
// record of such a run back instead of a history line (it appends it with
// the check); every other run is recorded at once, as before. The device
// asked before the run is in the record either way.
TEST_F(Update_Fixture, RecordOfACheckedWriteIsHandedBack) {
  struct Case {
    const char* name;
    Updater_Choices choices;
    int status;
    bool held;
  } cases[] = {
      {"configuration written", {false, false, true, false}, 0, true},
      {"updater failed", {false, false, true, false}, 3, false},
      {"firmware only", {true, false, false, false}, 0, false},
  };
  Request.Check_After_Write = true;
  Request.Device = Device_Record{"0x00000B0B", "KD40125 EtherNet/IP - Modbus TCP", "1.2"};
  size_t lines = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ends.clear();
    Request.Choices = c.choices;
    ASSERT_TRUE(Runner.Start(Request));
    Launcher.End(Launch_End::Kind::Exited, c.status);
    Runner.Pump();
    ASSERT_EQ(Ends.size(), 1u);
    EXPECT_EQ(Ends[0].Record_Held, c.held);
    EXPECT_EQ(Ends[0].Record.Device, Request.Device);
    if (!c.held) ++lines;
    const auto history = History();
    ASSERT_EQ(history.size(), lines);
    if (!c.held) {
      EXPECT_EQ(history.back()["device"]["serial_number"], "0x00000B0B");
    }
  }
}
