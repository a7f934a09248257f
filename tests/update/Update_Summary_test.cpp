// What Update Device says before the write: the summary of the options page
// (against stand-in converters inside a private network namespace, so that
// nothing leaves the machine), the pieces an update would miss, the ping's
// progress and the last runs of the history.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "base/Pinger.h"
#include "base/Text_Table.h"
#include "image/Device_Image.h"
#include "lang/Language_File.h"
#include "platform/Udp_Device_Finder.h"
#include "support/Fake_Converter.h"
#include "support/Private_Network.h"
#include "support/Temp_Folder.h"
#include "update/Ping_Loop.h"
#include "update/Update_Summary.h"

using namespace tessora;
using namespace tessora::test;
using tessora::testing::Temp_Folder;
using tessora::testing::Write;
namespace fs = std::filesystem;

namespace {

// Expected strings in these tests are compared with the texts that Fill_Text_Table puts in, so a
// change of wording there has to be repeated here.
Text_Table English() {
  Text_Table t;
  Fill_Text_Table(t);
  return t;
}

// A configuration folder whose bin/bank.bin carries these interfaces.
void Write_Image(const fs::path& project) {
  // Defaults go in first and the tested fields after them: in the other order the defaults would
  // replace the addresses, sizes and port that the tests look for.
  Device_Parameters p;
  Set_Default_Parameters(p);
  p.EtherNetIP_IP = {10, 77, 0, 20};
  p.EtherNetIP_SM = {255, 255, 255, 0};
  p.EtherNetIP_GAT = {10, 77, 0, 1};
  p.EtherNetIP_NB_Input = 32;
  p.EtherNetIP_NB_Output = 16;
  p.Modbus_TCP_Slave_IP = {10, 77, 0, 21};
  p.Modbus_TCP_Slave_Port = 1502;
  Device_Image image{};
  Compile_Image(p, image);
  fs::create_directories(project / "bin");
  // The length is passed along with the pointer because an image can hold zero bytes, and a string
  // built from the pointer alone would end at the first of them.
  Write(project / "bin" / "bank.bin", std::string(reinterpret_cast<const char*>(image.data()), image.size()));
}

// Gathers the facts as the options page needs them and turns them into lines. Without an id the
// device counts as Silent. The lines come in a fixed order: address, device, then the image lines
// or one error line, and the firmware line last if it is ticked. The tests index into the result
// by that order.
std::vector<std::string> Lines_Of(const fs::path& project, const fs::path& master, bool firmware,
                                  const std::string& address, const std::optional<Identity>& id) {
  Update_Summary s;
  s.Address = address;
  s.Device = id ? Update_Summary::Device_State::Answered : Update_Summary::Device_State::Silent;
  if (id) s.Device_Id = *id;
  std::string error;
  s.Image = Read_Image_Facts(project.string(), error);
  s.Image_Error = error;
  s.Firmware_Ticked = firmware;
  // The master folder is read only when firmware is ticked, so callers that pass false may name a
  // folder that does not exist.
  if (firmware) {
    // The same string served the image read. Without clearing it, a message about the image could
    // show up as the reason for the firmware.
    error.clear();
    s.Firmware = Read_Firmware_Facts(master.string(), error);
    s.Firmware_Error = error;
  }
  return Summary_Lines(s, English());
}

}  // namespace

TEST(Update_Summary, FillReplacesEachPlaceholderOnce) {
  struct Case {
    const char* text;
    std::vector<std::string> args;
    const char* expected;
  };
  // The third case shows that inserted values are not scanned again: %1 becomes the text "%2" and
  // stays so, while the %2 of the template becomes x. The fourth shows that a placeholder without
  // a value and a lone percent sign are left as they are.
  const Case cases[] = {
      {"Pinging %1 ... %2/%3", {"10.0.0.5", "3", "25"}, "Pinging 10.0.0.5 ... 3/25"},
      {"%2 before %1", {"a", "b"}, "b before a"},
      {"a value holding %2 stays: %1", {"%2", "x"}, "a value holding x stays: %2"},
      {"no value for %3, 100%", {"a"}, "no value for %3, 100%"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fill(c.text, c.args), c.expected) << c.text;
}

TEST(Update_Summary, ImageAndFirmwareLines) {
  Temp_Folder t;
  const fs::path project = t.Path / "P", master = t.Path / "MASTER";
  Write_Image(project);
  fs::create_directories(master);
  Write(master / "sim40125.sim", "abc");  // SHA-256 ba7816bf8f01cfea...

  const std::vector<std::string> unticked = Lines_Of(project, master, false, "10.77.0.2", std::nullopt);
  // Six lines: address, device, EtherNet/IP, I/O sizes, Modbus TCP and checksum. The size is
  // asserted first because the lines below index up to 5.
  ASSERT_EQ(unticked.size(), 6u);
  EXPECT_EQ(unticked[2], "New EtherNet/IP: 10.77.0.20, mask 255.255.255.0, gateway 10.77.0.1");
  EXPECT_EQ(unticked[3], "I/O sizes: input 32 bytes, output 16 bytes");
  EXPECT_EQ(unticked[4], "New Modbus TCP: 10.77.0.21, port 1502");
  std::string error;
  const auto facts = Read_Image_Facts(project.string(), error);
  ASSERT_TRUE(facts);
  char checksum[32];
  // The number comes from Read_Image_Facts itself, so this checks how the checksum is printed,
  // eight upper-case hex digits padded with zeros, and not whether its value is right. The text
  // needs 26 characters and a terminator, which fits in 32.
  std::snprintf(checksum, sizeof checksum, "Image checksum: 0x%08X", facts->Checksum);
  EXPECT_EQ(unticked[5], checksum);

  // Firmware ticked: its name, size and the first 12 digits of its SHA-256.
  const std::vector<std::string> ticked = Lines_Of(project, master, true, "10.77.0.2", std::nullopt);
  ASSERT_EQ(ticked.size(), 7u);
  EXPECT_EQ(ticked[6], "Firmware: sim40125.sim, 3 bytes, SHA-256 ba7816bf8f01");

  // No image and no firmware: each line says why.
  fs::remove(project / "bin" / "bank.bin");
  fs::remove(master / "sim40125.sim");
  const std::vector<std::string> none = Lines_Of(project, master, true, "10.77.0.2", std::nullopt);
  // The four image lines shrink to a single error line, so the count is address, device, image and
  // firmware, and the firmware line moves from index 6 to 3.
  ASSERT_EQ(none.size(), 4u);
  EXPECT_EQ(none[2].rfind("Image: cannot be read (", 0), 0u) << none[2];
  EXPECT_NE(none[2].find("bank.bin"), std::string::npos);
  EXPECT_EQ(none[3].rfind("Firmware: cannot be read (", 0), 0u) << none[3];
  // An image of another length is no image.
  Write(project / "bin" / "bank.bin", std::string(100, '\0'));
  EXPECT_EQ(Lines_Of(project, master, false, "10.77.0.2", std::nullopt)[2].rfind("Image: cannot be read (", 0), 0u);
}

// The device that answers at the pinged address, asked by the real UDP
// finder: a stand-in converter answering, and an address where nobody does.
TEST(Update_Summary, DeviceThereAgainstStandInsInPrivateNamespace) {
  // The checks inside the lambda don't use EXPECT. They add their failures to a string, which is
  // looked at as result.Message after the run, so an empty message means that each check passed.
  const auto result = Run_In_Private_Network(
      {"10.77.0.2/24", "10.77.0.3/24"}, Start_Two_Stand_Ins,
      [&]() -> std::string {
        std::string failures;
        Temp_Folder t;
        Write_Image(t.Path / "P");
        Udp_Device_Finder finder;
        const auto answered = Ask_Device_Identity(finder, 0x0A4D0002, 1000);
        // No MASTER folder is made here. That is fine because firmware is passed as false and so
        // is never read.
        const auto lines = Lines_Of(t.Path / "P", t.Path / "MASTER", false, "10.77.0.2", answered);
        // The size is tested before the lines are indexed, and the order of the conditions
        // matters: a short result is reported as "no line" instead of being read past its end.
        if (lines.size() < 2 || lines[0] != "Updater talks to: 10.77.0.2" ||
            lines[1] != "Device there: KD40125 EtherNet/IP - Modbus TCP, serial number 0x0000000A, revision 1.2")
          failures += "answering: " + (lines.size() > 1 ? lines[1] : std::string("no line")) + "\n";
        // The second stand-in answers for itself only: asking 10.77.0.3 never names the first.
        const auto other = Ask_Device_Identity(finder, 0x0A4D0003, 1000);
        if (!other || other->Product_Name != "Second device") failures += "the second stand-in did not answer\n";
        const auto silent = Ask_Device_Identity(finder, 0x0A4D0009, 700);
        const auto silent_lines = Lines_Of(t.Path / "P", t.Path / "MASTER", false, "10.77.0.9", silent);
        if (silent_lines.size() < 2 || silent_lines[1] != "Device there: no EtherNet/IP answer")
          failures += "silent: " + (silent_lines.size() > 1 ? silent_lines[1] : std::string("no line")) + "\n";
        return failures;
      });
  // Code 2 is tested before the expectations because GTEST_SKIP leaves the test: where the private
  // network can't be had, the test is skipped and does not fail on the code.
  if (result.Code == 2) GTEST_SKIP() << result.Message;
  EXPECT_EQ(result.Code, 0);
  EXPECT_EQ(result.Message, "");
}

TEST(Update_Summary, MissingPiecesOfAProgramFolder) {
  const Text_Table texts = English();
  struct Case {
    const char* what;
    // windows_updater has an effect only together with updater, and empty_firmware only together
    // with firmware, since they choose the content of a file that is written at all.
    bool updater, windows_updater, firmware, empty_firmware, ticked, wine;
    // The order counts, as the vectors are compared whole: a missing updater comes before missing
    // firmware.
    std::vector<Missing_Piece::Kind> expected;
  };
  using K = Missing_Piece::Kind;
  const Case cases[] = {
      {"everything there (native updater)", true, false, true, false, true, false, {}},
      {"no updater", false, false, true, false, true, false, {K::Updater}},
      {"no firmware, Firmware ticked", true, false, false, false, true, false, {K::Firmware}},
      {"no firmware, Firmware not ticked", true, false, false, false, false, false, {}},
      {"an empty firmware file", true, false, true, true, true, false, {K::Firmware}},
      {"a Windows updater and no wine", true, true, true, false, true, false, {K::Wine}},
      {"a Windows updater and wine on the PATH", true, true, true, false, true, true, {}},
      {"nothing at all", false, false, false, false, true, false, {K::Updater, K::Firmware}},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps the files of one case from filling the gaps that the next
    // one expects.
    Temp_Folder t;
    const fs::path exe = t.Path / "dist", master = exe / "MASTER", bin = t.Path / "bin";
    fs::create_directories(master);
    fs::create_directories(bin);
    // Both literals decay to char pointers in the conditional, so the content ends at the first
    // zero byte. The leading MZ, which marks a Windows program, is still written.
    if (c.updater) Write(exe / "TCP_40125_Update.exe", c.windows_updater ? "MZ\x90\x00" : "#!/bin/sh\n");
    if (c.firmware) Write(master / "sim40125.sim", c.empty_firmware ? "" : "firmware");
    if (c.wine) {
      Write(bin / "wine", "#!/bin/sh\n");
      ::chmod((bin / "wine").c_str(), 0755);
    }
    // The search path is the case's own bin folder and not the PATH of the machine, so an
    // installed wine can't change the result.
    Update_Pieces pieces{(exe / "TCP_40125_Update.exe").string(), (master / "sim40125.sim").string(), c.ticked,
                         bin.string()};
    const auto missing = Find_Missing_Pieces(pieces);
    std::vector<K> kinds;
    for (const auto& m : missing) kinds.push_back(m.What);
    EXPECT_EQ(kinds, c.expected) << c.what;
    for (const auto& m : missing) {
      const std::string text = Missing_Piece_Text(m, texts);
      // Each names where it belongs, and a section of the user guide.
      if (m.What == K::Updater) {
        EXPECT_EQ(text, "Missing: the updater. It belongs here: " + pieces.Updater_File);
      } else if (m.What == K::Firmware) {
        EXPECT_EQ(text, "Missing: the firmware file. It belongs here: " + pieces.Firmware_File);
      } else {
        // Wine has no single place where it belongs, so unlike the other two its text is only
        // required to mention PATH.
        EXPECT_NE(text.find("PATH"), std::string::npos);
      }
      EXPECT_FALSE(m.Guide_Anchor.empty()) << c.what;
    }
  }
}

TEST(Update_Summary, GuideAnchorsNameSectionsOfTheUserGuide) {
  const std::string guide = tessora::testing::Read(fs::path(TESSORA_TEST_DATA) / ".." / ".." / "docs" / "user-guide.md");
  // Stops early when the guide can't be had: with an empty text each anchor would be reported as
  // missing, which would hide the real cause.
  ASSERT_FALSE(guide.empty());
  Temp_Folder t;
  // A Windows updater without wine, and no firmware: two pieces, two sections.
  Write(t.Path / "win.exe", "MZ");
  Update_Pieces pieces{(t.Path / "win.exe").string(), (t.Path / "none.sim").string(), true, ""};
  // These two are Wine and the firmware. After the updater is pointed at a file that does not
  // exist, the two are the updater and the firmware.
  ASSERT_EQ(Find_Missing_Pieces(pieces).size(), 2u);
  pieces.Updater_File = (t.Path / "none.exe").string();
  ASSERT_EQ(Find_Missing_Pieces(pieces).size(), 2u);
  std::vector<Missing_Piece> all = Find_Missing_Pieces(pieces);
  pieces.Updater_File = (t.Path / "win.exe").string();
  // Both lists together hold four entries and cover all three kinds, with the firmware in there
  // twice.
  for (const auto& m : Find_Missing_Pieces(pieces)) all.push_back(m);
  for (const auto& m : all) {
    // GitHub-style anchor of a heading: lower case, blanks to "-", punctuation dropped.
    bool found = false;
    std::string line;
    std::istringstream in(guide);
    while (std::getline(in, line)) {
      // Only second-level headings count. "### " is passed over too, because its third character
      // is not a blank.
      if (line.rfind("## ", 0) != 0) continue;
      std::string anchor;
      for (char ch : line.substr(3)) {
        // Each blank gives its own hyphen, even beside dropped punctuation: "Wine & PATH" becomes
        // "wine--path". The cast is needed because isalnum is undefined for negative values, which
        // bytes outside ASCII can have as char.
        if (std::isalnum(static_cast<unsigned char>(ch))) anchor += static_cast<char>(std::tolower(ch));
        else if (ch == ' ' || ch == '-') anchor += '-';
      }
      found = found || anchor == m.Guide_Anchor;
    }
    EXPECT_TRUE(found) << m.Guide_Anchor;
  }
}

namespace {

// Answers every request; counts what was sent.
struct Answering : Pinger {
  // Compared with the reported attempts below, to show that each attempt sends exactly one echo.
  int Sent = 0;
  void Send_Echo(const std::string&, const std::string&) override { ++Sent; }
  std::optional<int> Poll_Reply() override { return 8; }
};

}  // namespace

TEST(Update_Summary, PingProgressCountsTheAttempts) {
  // 10000 / 400 = 25 attempts. A limit of 0 still gives one, so the progress text never counts up
  // to zero.
  EXPECT_EQ(Max_Ping_Attempts({400, 10000}), 25);
  EXPECT_EQ(Max_Ping_Attempts({400, 0}), 1);
  EXPECT_EQ(Ping_Progress_Text(English(), "10.0.0.5", 3, 25), "Pinging 10.0.0.5 ... 3/25");
  Answering pinger;
  std::vector<int> told;
  // The last callback gets the number of the attempt, counted from 1. Poll_Reply has an answer at
  // once, so the run ends as Found after two attempts, far below the maximum of 25.
  const Ping_Outcome outcome =
      Run_Ping(pinger, "10.0.0.5", {400, 10000}, [] { return true; }, [&](int n) { told.push_back(n); });
  EXPECT_EQ(outcome, Ping_Outcome::Found);
  EXPECT_EQ(told, (std::vector<int>{1, 2}));  // two answered attempts
  EXPECT_EQ(pinger.Sent, 2);
}

TEST(Update_Summary, HistoryNewestFirstWithDamagedLinesCounted) {
  Temp_Folder t;
  // Both read_firmware and firmware are true here, yet the line expected at the end names only
  // "firmware + configuration": read-backs are not listed.
  const std::string ok =
      R"({"start":"2026-12-17T10:04:05Z","address":"10.0.0.5","options":{"firmware":true,"read_firmware":true,)"
      R"("configuration":true,"read_configuration":false},"updater":"native","image":null,"firmware":null,)"
      R"("end":{"how":"exited","status":0},"duration_ms":41250})";
  const std::string failed =
      R"({"start":"2026-12-17T11:00:00Z","address":"10.0.0.6","options":{"firmware":false,"read_firmware":false,)"
      R"("configuration":true,"read_configuration":true},"updater":"wine","image":null,"firmware":null,)"
      R"("end":{"how":"exited","status":3},"duration_ms":5,)"
      R"("verify":{"result":"not-answering","waited_ms":60000,"ethernetip":{"address":"10.0.0.7","in_subnet":true,"list_identity":true,"ping":true},"modbus":{"address":"10.0.0.7","port":502,"in_subnet":true,"answers":false,"outcome":"timed out"},"device":null}})";
  const std::string verified =
      R"({"start":"2026-12-17T12:00:00Z","address":"10.0.0.7","options":{"firmware":false,"read_firmware":false,)"
      R"("configuration":true,"read_configuration":false},"updater":"native","image":null,"firmware":null,)"
      R"("end":{"how":"exited","status":0},"duration_ms":5,)"
      R"("verify":{"result":"answering","waited_ms":60000,"ethernetip":{"address":"10.0.0.7","in_subnet":true,"list_identity":true,"ping":true},"modbus":{"address":"10.0.0.7","port":502,"in_subnet":true,"answers":true,"outcome":"answers"},"device":null},)"
      R"("device":{"serial_number":"0x0000000A","product_name":"KD40125","revision":"1.2"}})";
  // With all four options false the line says "nothing written", and the reason of a run that
  // never started takes the place of an exit status.
  const std::string not_started =
      R"({"start":"2026-12-17T13:00:00Z","address":"10.0.0.8","options":{"firmware":false,"read_firmware":false,)"
      R"("configuration":false,"read_configuration":false},"updater":"","image":null,"firmware":null,)"
      R"("end":{"how":"not-started","reason":"wine-missing"},"duration_ms":0})";
  // Six lines, oldest run first. Two are damaged in different ways: one is cut short and is no
  // JSON, while [1] is valid JSON but not an object. Neither may stop the reading of the runs
  // after it.
  Write(t.Path / "update-history.jsonl",
        ok + "\n{\"start\": cut short\n" + failed + "\n" + verified + "\n" + not_started + "\n[1]\n");
  std::string error;
  const auto view = Read_History_View(t.Path.string(), error);
  ASSERT_TRUE(view) << error;
  EXPECT_EQ(view->Damaged, 2);
  ASSERT_EQ(view->Runs.size(), 4u);

  // The limit counts runs, not lines: three of the four runs, the heading and the count of damaged
  // lines make five. The damaged lines are told even though they use up none of the three.
  const auto lines = History_Lines(*view, English(), 3);
  const std::vector<std::string> expected = {
      "Last runs (newest first):",
      "2026-12-17 13:00:00 UTC  10.0.0.8  nothing written: not started (wine-missing)",
      "2026-12-17 12:00:00 UTC  10.0.0.7  configuration: succeeded, answers at the new address",
      "2026-12-17 11:00:00 UTC  10.0.0.6  configuration: failed, status 3, not answering at the new address",
      "Lines of the history that cannot be read: 2",
  };
  EXPECT_EQ(lines, expected);
  // All four: the oldest, without a verify object, says nothing about it.
  EXPECT_EQ(History_Lines(*view, English(), 10)[4], "2026-12-17 10:04:05 UTC  10.0.0.5  firmware + configuration: succeeded");

  // No history yet.
  Temp_Folder empty;
  // A folder without a history file is not an error: the view is there but has no runs, and the
  // line about damaged ones is left out when there are none.
  const auto none = Read_History_View(empty.Path.string(), error);
  ASSERT_TRUE(none);
  EXPECT_EQ(History_Lines(*none, English(), 3), (std::vector<std::string>{"Last runs (newest first):", "no runs yet"}));
}
