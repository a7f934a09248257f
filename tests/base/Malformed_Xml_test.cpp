// Every malformed file under tests/data/xml/malformed through the three
// readers of the program's XML files: the settings reader falls back to its
// defaults, the Set Communication reader and the image build stop with a
// parse error that names the file, line and column, and nothing is built.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Settings_File.h"
#include "base/Xml_File.h"
#include "image/Device_Image.h"
#include "pargen/ParGen_File.h"
#include "support/Temp_Folder.h"

namespace fs = std::filesystem;
using namespace tessora;
using namespace tessora::testing;

namespace {

std::vector<fs::path> Malformed_Files() {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(fs::path(TESSORA_TEST_DATA) / "xml" / "malformed"))
    files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

TEST(Malformed_Xml, EveryReaderRefusesIt) {
  const auto files = Malformed_Files();
  ASSERT_GE(files.size(), 10u);
  for (const fs::path& source : files) {
    SCOPED_TRACE(source.filename().string());
    const std::string bytes = Read(source);
    Temp_Folder dir;

    // Settings: the defaults, and the file is not taken for an unreadable one.
    Write(dir.Path / "Tessora.xml", bytes);
    Workspace_State ws;
    Init_Workspace_Folders(ws, dir.Path.string());
    ws.Last_IP_Address = "10.0.0.1";
    ws.Language_Name = "Italiano";
    ws.Enable_Internet = true;
    Read_Settings(ws);
    EXPECT_EQ(ws.Last_IP_Address, "192.168.2.205");
    EXPECT_EQ(ws.Language_Name, "English");
    EXPECT_FALSE(ws.Enable_Internet);
    EXPECT_EQ(ws.Settings_Read_Error, "");

    // Set Communication's reader and the image build: a parse error.
    const std::string pargen = (dir.Path / "ParGen.xml").string();
    Write(pargen, bytes);
    try {
      Read_ParGen_File(pargen);
      ADD_FAILURE() << "Read_ParGen_File accepted it";
    } catch (const Xml_Parse_Error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(pargen), std::string::npos) << what;
      EXPECT_NE(what.find("(line "), std::string::npos) << what;
      EXPECT_NE(what.find(", column "), std::string::npos) << what;
    }
    Device_Parameters p;
    Device_Image image;
    image.fill(0x5A);
    EXPECT_THROW(Build_Device_Image(p, image, pargen), Xml_Parse_Error);
    EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](uint8_t b) { return b == 0x5A; }));
  }
}

// What the strict parser must still accept: the forms a hand-edited file has.
TEST(Malformed_Xml, WellFormedVariantsStillRead) {
  const char* const accepted[] = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c --><?pi x?><Par_Gen><EtherNetIP_IP4>7</EtherNetIP_IP4></Par_Gen>",
      "\xEF\xBB\xBF<Par_Gen><EtherNetIP_IP4>7</EtherNetIP_IP4></Par_Gen>\n<!--SW_VERSION = 1.001-->\n",
      "<Par_Gen>\r\n  <EtherNetIP_IP4><![CDATA[7]]></EtherNetIP_IP4>\r\n</Par_Gen>",
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Par_Gen><EtherNetIP_IP4>&#55;</EtherNetIP_IP4></Par_Gen>",
  };
  Temp_Folder dir;
  const std::string pargen = (dir.Path / "ParGen.xml").string();
  for (const char* text : accepted) {
    SCOPED_TRACE(text);
    Write(pargen, text);
    EXPECT_EQ(Read_ParGen_File(pargen).E_IP4, "7");
  }
}
