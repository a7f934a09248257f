// The commissioning report: its page read back with an XML reader and its
// values compared with the configuration, the image on disk and the history.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/Added_Texts.h"
#include "base/Product.h"
#include "base/Sha256.h"
#include "base/Text_Table.h"
#include "base/Workspace_State.h"
#include "image/Checked_Image.h"
#include "image/Device_Image.h"
#include "lang/Language_File.h"
#include "pargen/ParGen_File.h"
#include "support/Report_Page.h"
#include "support/Temp_Folder.h"
#include "update/Commissioning_Report.h"

namespace {

using namespace tessora;
using namespace tessora::test;
using tessora::testing::Read;
using tessora::testing::Temp_Folder;
using tessora::testing::Write;

// A run without "device" and "verify" keys, so both cells must show "-". Exit status 3 makes it
// the failed run.
const std::string kOld_Run =
    R"({"start":"2026-12-01T08:00:00Z","address":"192.168.0.5","options":{"firmware":true,"read_firmware":false,)"
    R"("configuration":false,"read_configuration":false},"updater":"native","image":null,)"
    R"("firmware":{"file":"sim40125.sim","sha256":"ab"},"end":{"how":"exited","status":3},"duration_ms":4200})";
// A run that ended with status 0 but whose check got no answer: "device" was known, "verify" is
// "not-answering" and its own device is null. The 61000 ms must appear as 61.0.
const std::string kNew_Run =
    R"({"start":"2026-12-17T10:04:05Z","address":"192.168.0.5","options":{"firmware":false,"read_firmware":false,)"
    R"("configuration":true,"read_configuration":true},"updater":"wine","image":{"checksum":3990,"sha256":"cd"},)"
    R"("firmware":null,"end":{"how":"exited","status":0},"duration_ms":61000,)"
    R"("device":{"serial_number":"0x0012ABCD","product_name":"KD40125","revision":"1.12"},)"
    R"("verify":{"result":"not-answering","waited_ms":60000,"ethernetip":{"address":"10.0.0.7","in_subnet":true,)"
    R"("list_identity":false,"ping":true},"modbus":{"address":"10.0.0.7","port":502,"in_subnet":true,)"
    R"("answers":false,"outcome":"timed out"},"device":null}})";

// A configuration whose name needs escaping, with a saved ParGen.xml, its
// image, a firmware file and a history of two runs around a damaged line.
struct Configuration : ::testing::Test {
  // Must stay the first member: Folder and Firmware are initialised from Temp.Path, and members
  // are initialised in the order they are declared.
  Temp_Folder Temp;
  std::string Folder = (Temp.Path / "a<&\">b").string();
  std::string Firmware = (Temp.Path / "sim40125.sim").string();
  Text_Table Texts;
  ParGen_Values Values = ParGen_Defaults();

  // The order matters: create_directories makes both Folder and its bin, ParGen.xml is written
  // into Folder, and only then can the image be built from that saved file. The Modbus address and
  // gateway are not set here, so the tests expect what ParGen_Defaults gives for them.
  void SetUp() override {
    Fill_Text_Table(Texts);
    std::filesystem::create_directories(Folder + "/bin");
    Values.E_IP1 = "10";
    Values.E_IP2 = "0";
    Values.E_IP3 = "0";
    Values.E_IP4 = "7";
    Values.E_Port_Modbus_TCP_Slave = "$1F6";  // 502 in the image
    Values.CB_EN_GAT = true;
    Values.E_GAT1 = "10";
    Values.E_GAT2 = "0";
    Values.E_GAT3 = "0";
    Values.E_GAT4 = "1";
    ASSERT_TRUE(Write_ParGen_File(Join_Path(Folder, kParGen_File_Name), Values).Ok);
    // Built from the saved file, not from Values, so the image on disk matches ParGen.xml and the
    // page has no image note until a test changes one of them.
    const Checked_Image checked = Build_Checked_Image(Join_Path(Folder, kParGen_File_Name));
    ASSERT_TRUE(checked.Built());
    ASSERT_TRUE(Save_Image_File(Folder, checked.Image).Ok);
    Write(Firmware, "firmware bytes");
    // Oldest run first, as in a file that is appended to; the cut line between them shows whether
    // reading goes on after damage.
    Write(History_File(Folder), kOld_Run + "\n{\"start\": cut short\n" + kNew_Run + "\n");
  }

  // Gathers everything from disk again on each call, so a test can change the files and ask for a
  // new page. It uses EXPECT because ASSERT cannot be used in a function that returns a value;
  // after a failed gather the page is empty and the caller's By_Id.at throws, which also fails the
  // test.
  Report_Page Page(const std::string& lang = "en") {
    std::string error;
    const auto data = Gather_Commissioning_Data(Folder, Firmware, Texts, error);
    EXPECT_TRUE(data) << error;
    if (!data) return {};
    const std::string html = Commissioning_Report_Html(*data, Texts, lang);
    Report_Page page = Parse_Report(html);
    EXPECT_TRUE(page.Well_Formed) << page.Error << "\n" << html;
    return page;
  }
};

TEST_F(Configuration, PageHoldsTheConfigurationTheImageAndTheHistory) {
  const Report_Page page = Page();
  EXPECT_EQ(page.By_Id.at("configuration"), "a<&\">b");
  EXPECT_EQ(page.Title, "Commissioning report - a<&\">b");
  EXPECT_EQ(page.By_Id.at("version"), std::string(kSW_Version));
  EXPECT_FALSE(page.By_Id.at("made").empty());
  EXPECT_FALSE(page.By_Id.at("login").empty());
  // The message is evaluated only when the expectation fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(page.Active.empty()) << page.Active.front();

  // As typed, and as the image on disk holds it (read back from its bytes).
  const std::string bank = Read(Image_File_Path(Folder));
  Device_Image image{};
  std::copy(bank.begin(), bank.end(), image.begin());
  const Device_Parameters p = Decode_Image(image);
  // Typed values keep the user's spelling: the port stays "$1F6" here, while the image table below
  // expects 1 * 256 + 15 * 16 + 6 = 502.
  const std::pair<const char*, std::string> typed[] = {
      {"eip.ip", "10.0.0.7"},  {"eip.mask", "255.255.255.0"}, {"eip.gateway", "10.0.0.1"}, {"eip.port", "44818"},
      {"eip.in", "496"},       {"eip.out", "496"},            {"mb.ip", "192.168.0.5"},   {"mb.mask", "255.255.255.0"},
      {"mb.gateway", "none"},  {"mb.port", "$1F6"},
  };
  for (const auto& [key, value] : typed) EXPECT_EQ(page.By_Id.at(std::string("typed-") + key), value) << key;
  const std::pair<const char*, std::string> held[] = {
      {"eip.ip", Dotted(p.EtherNetIP_IP)},
      {"eip.mask", Dotted(p.EtherNetIP_SM)},
      {"eip.gateway", Dotted(p.EtherNetIP_GAT)},
      {"eip.in", std::to_string(p.EtherNetIP_NB_Input)},
      {"eip.out", std::to_string(p.EtherNetIP_NB_Output)},
      {"mb.ip", Dotted(p.Modbus_TCP_Slave_IP)},
      {"mb.mask", Dotted(p.Modbus_TCP_Slave_SM)},
      {"mb.gateway", "none"},
      {"mb.port", "502"},
      {"mb.port_copy", std::to_string(p.Modbus_TCP_Slave_Port_Copy)},
  };
  for (const auto& [key, value] : held) EXPECT_EQ(page.By_Id.at(std::string("image-") + key), value) << key;
  // Most expected values above come from Decode_Image itself; this ties its reading of one address
  // to the literal digits set in SetUp.
  EXPECT_EQ(Dotted(p.EtherNetIP_IP), "10.0.0.7");

  char checksum[16];
  // Eight hex digits with leading zeros: a checksum of 3990 would read 0x00000F96. With "0x" and
  // the closing zero that takes 11 of the 16 bytes.
  std::snprintf(checksum, sizeof checksum, "0x%08X", Stored_Image_Checksum(image));
  EXPECT_EQ(page.By_Id.at("image-checksum"), checksum);
  EXPECT_EQ(page.By_Id.at("image-sha256"), Sha256_Hex(bank));
  // When the image matches, the note element is left out altogether, not left empty.
  EXPECT_EQ(page.By_Id.count("image-note"), 0u);
  EXPECT_EQ(page.By_Id.at("firmware-file"), "sim40125.sim");
  EXPECT_EQ(page.By_Id.at("firmware-sha256"), Sha256_Hex("firmware bytes"));

  // Newest first; the damaged line is counted, not shown, and hides neither run.
  ASSERT_EQ(page.Runs.size(), 2u);
  EXPECT_EQ(page.Runs[0].at("start"), "2026-12-17T10:04:05Z");
  EXPECT_EQ(page.Runs[0].at("operations"), "Configuration, Read Configuration when finish");
  EXPECT_EQ(page.Runs[0].at("device"), "KD40125, Revision 1.12, Serial number 0x0012ABCD");
  EXPECT_EQ(page.Runs[0].at("result"), "The update ended successfully.");
  // The check in the program's words, one answer after the other.
  const std::string& verification = page.Runs[0].at("verification");
  // rfind with position 0 can only match at the start, so this checks that the text begins with
  // the verdict, followed by "; ".
  EXPECT_EQ(verification.rfind(Texts[kText_Check_Not_Answering] + "; ", 0), 0u) << verification;
  EXPECT_NE(verification.find("10.0.0.7:502"), std::string::npos) << verification;
  EXPECT_EQ(page.Runs[0].at("duration"), "61.0");
  EXPECT_EQ(page.Runs[1].at("start"), "2026-12-01T08:00:00Z");
  EXPECT_EQ(page.Runs[1].at("device"), "-");
  EXPECT_EQ(page.Runs[1].at("verification"), "-");
  EXPECT_EQ(page.Runs[1].at("result"), "The update failed: the updater ended with exit status 3");
  // The note must carry the number of damaged lines, here one.
  EXPECT_NE(page.By_Id.at("history-skipped").find(": 1"), std::string::npos) << page.By_Id.at("history-skipped");
}

// What the image on disk and the firmware file may be besides present and
// matching: each is said, and nothing is shown that is not there.
TEST_F(Configuration, ImageAndFirmwareThatAreMissingOrDifferAreSaid) {
  std::filesystem::remove(Firmware);
  std::filesystem::remove(Image_File_Path(Folder));
  std::filesystem::remove(History_File(Folder));
  // The page is still made without these three files; of the files SetUp writes, only a missing
  // ParGen.xml is expected to stop it, as NoSavedParGenGivesNoReport shows.
  Report_Page page = Page();
  EXPECT_EQ(page.By_Id.at("image-checksum"), "-");
  EXPECT_EQ(page.By_Id.at("image-sha256"), "-");
  EXPECT_EQ(page.By_Id.at("image-note"), Texts[kText_Report_No_Image]);
  EXPECT_EQ(page.By_Id.at("firmware-sha256"), "-");
  EXPECT_NE(page.By_Id.at("firmware-note").find("sim40125.sim"), std::string::npos);
  EXPECT_EQ(page.By_Id.at("history-none"), Texts[kText_Report_No_Runs]);
  EXPECT_TRUE(page.Runs.empty());

  // An image of the right size but all zeros: it can be read and hashed, yet differs from the one
  // ParGen.xml gives. The page must show the hash of the file as it is, together with the note.
  Device_Image other{};
  ASSERT_TRUE(Save_Image_File(Folder, other).Ok);
  page = Page();
  EXPECT_EQ(page.By_Id.at("image-sha256"), Sha256_Hex(std::string(kImage_Size, '\0')));
  EXPECT_EQ(page.By_Id.at("image-note"), Texts[kText_Report_Image_Differs]);
}

// A saved value that breaks a rule: the page is still made, says why there is
// no image, and shows no image values.
TEST_F(Configuration, BrokenRuleShowsNoImageValues) {
  // 300 is above 255, the largest value one part of an IPv4 address can hold, so no image can be
  // built from the saved file.
  Values.E_IP1 = "300";
  ASSERT_TRUE(Write_ParGen_File(Join_Path(Folder, kParGen_File_Name), Values).Ok);
  const Report_Page page = Page();
  EXPECT_EQ(page.By_Id.at("typed-eip.ip"), "300.0.0.7");
  EXPECT_EQ(page.By_Id.at("image-eip.ip"), "-");
  EXPECT_FALSE(page.By_Id.at("image-refused").empty());
  EXPECT_EQ(page.By_Id.at("image-note"), Texts[kText_Report_Image_Differs]);
}

TEST_F(Configuration, NoSavedParGenGivesNoReport) {
  std::filesystem::remove(Join_Path(Folder, kParGen_File_Name));
  std::string error;
  // Calls Gather_Commissioning_Data directly, since Page() counts an empty result as a failure.
  EXPECT_FALSE(Gather_Commissioning_Data(Folder, Firmware, Texts, error));
  EXPECT_EQ(error, "Error! No ParGen.xml in the configuration");
}

TEST_F(Configuration, PageInTheChosenLanguage) {
  std::string name = "Deutsch";
  Load_Language(Texts, std::string(TESSORA_TEST_DATA) + "/../../shipped/LANGUAGE", name);
  // Stops here if the load left another name, before any German text is expected.
  ASSERT_EQ(name, "Deutsch");
  const Report_Page page = Page(Report_Language_Code(name));
  EXPECT_EQ(page.Lang, "de");
  EXPECT_EQ(page.H1, "Inbetriebnahmebericht");
  // The expected words come from the loaded table, so this follows the language file; only the
  // heading above is fixed as a literal.
  EXPECT_EQ(page.Runs.at(0).at("operations"), Texts[1709] + ", " + Texts[1710]);
}

// Escaping keeps the page well-formed whatever a file or a name holds: XML's
// own characters, control characters and bytes that are not UTF-8.
TEST(Commissioning_Report, EscapingKeepsEveryTextAsText) {
  // EF BF BD is U+FFFD, the replacement character. Each byte that is not UTF-8 gets its own, so FF
  // FE gives two, while U+FFFF is three well-formed bytes for one character XML forbids and gives
  // one. The literals are split before "b" because a hex escape takes in every hex digit after it:
  // "\x01b" would be the single byte 1B.
  const struct {
    std::string In, Shown;
  } cases[] = {
      {"<&\"'>", "<&\"'>"},
      {"a\x01" "b\x1B[2Jc", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD[2Jc"},
      {"\xFF\xFEx", "\xEF\xBF\xBD\xEF\xBF\xBDx"},
      {"\xEF\xBF\xBF", "\xEF\xBF\xBD"},  // U+FFFF
      {"tab\tand\nline", "tab\tand\nline"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) {
    // A full round trip: expat undoes the escaping, so the text under id "x" must equal the input
    // except for the replaced characters.
    const Report_Page page = Parse_Report("<p id=\"x\">" + Html_Escaped(c.In) + "</p>");
    ASSERT_TRUE(page.Well_Formed) << page.Error;
    EXPECT_EQ(page.By_Id.at("x"), c.Shown);
  }
}

}  // namespace
