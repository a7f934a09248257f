// Every malformed file under tests/data/xml/malformed through the three
// readers of the program's XML files: the settings reader falls back to its
// defaults, the Set Communication reader and the image build stop with a
// parse error that names the file, line and column, and nothing is built.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "base/Settings_File.h"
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

    // Settings: the defaults, the file is not taken for an unreadable one, and
    // it is kept aside byte for byte before anything can be written over it.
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
    EXPECT_NE(ws.Settings_Parse_Error.find("(line "), std::string::npos) << ws.Settings_Parse_Error;
    EXPECT_EQ(ws.Settings_Kept_As, (dir.Path / "Tessora.xml.bad").string());
    EXPECT_EQ(Read(dir.Path / "Tessora.xml.bad"), bytes);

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
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><Par_Gen><EtherNetIP_IP4>7</EtherNetIP_IP4></Par_Gen>",
  };
  Temp_Folder dir;
  const std::string pargen = (dir.Path / "ParGen.xml").string();
  for (const char* text : accepted) {
    SCOPED_TRACE(text);
    Write(pargen, text);
    EXPECT_EQ(Read_ParGen_File(pargen).E_IP4, "7");
  }
}

// What many Windows tools write: a declared single-byte encoding other than
// Latin-1 (here windows-1252, whose 0x80-0x9F are letters and signs, not
// control characters), read into UTF-8.
TEST(Malformed_Xml, DeclaredSingleByteEncodingsAreRead) {
  const struct {
    const char* encoding;
    std::string bytes, utf8;
  } cases[] = {
      {"windows-1252", "7\xE9\x80\x9C", "7\xC3\xA9\xE2\x82\xAC\xC5\x93"},  // é € œ
      {"CP1252", "\x8A", "\xC5\xA0"},                                   // Š
      {"ISO-8859-2", "\xB3", "\xC5\x82"},                               // ł
      {"ISO-8859-1", "\xE9", "\xC3\xA9"},                               // é, as before
  };
  Temp_Folder dir;
  const std::string pargen = (dir.Path / "ParGen.xml").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    Write(pargen, std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding + "\"?><Par_Gen><EtherNetIP_IP4>" +
                      c.bytes + "</EtherNetIP_IP4></Par_Gen>");
    EXPECT_EQ(Read_ParGen_File(pargen).E_IP4, c.utf8);
  }
}

// A file that is there but cannot be read is not a broken file: its own error
// with the reason, and nothing waits on a FIFO.
TEST(Unreadable_Xml, ReadErrorsAreNotParseErrors) {
  Temp_Folder dir;
  const fs::path settings = dir.Path / "Tessora.xml";
  const fs::path pargen = dir.Path / "ParGen.xml";
  for (const char* kind : {"fifo", "folder"}) {
    SCOPED_TRACE(kind);
    for (const fs::path& p : {settings, pargen}) {
      fs::remove_all(p);
      if (std::string(kind) == "fifo")
        ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
      else
        fs::create_directory(p);
    }
    const std::string reason = std::string(kind) == "fifo" ? "not a regular file" : "it is a folder";

    Workspace_State ws;
    Init_Workspace_Folders(ws, dir.Path.string());
    Read_Settings(ws);
    EXPECT_EQ(ws.Last_IP_Address, "192.168.2.205");
    EXPECT_NE(ws.Settings_Read_Error.find(reason), std::string::npos) << ws.Settings_Read_Error;
    EXPECT_NE(ws.Settings_Read_Error.find(settings.string()), std::string::npos) << ws.Settings_Read_Error;

    try {
      Read_ParGen_File(pargen.string());
      ADD_FAILURE() << "no error";
    } catch (const Xml_Parse_Error& e) {
      ADD_FAILURE() << "taken for a parse error: " << e.what();
    } catch (const Xml_Read_Error& e) {
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
    Device_Parameters p;
    Device_Image image{};
    EXPECT_THROW(Build_Device_Image(p, image, pargen.string()), Xml_Read_Error);
  }
}

TEST(Unreadable_Xml, KeepingTheOldParGenBesideIt) {
  Temp_Folder dir;
  const fs::path file = dir.Path / "ParGen.xml";
  const fs::path bad = dir.Path / "ParGen.xml.bad";
  // Nothing to keep.
  EXPECT_TRUE(Keep_Bad_ParGen_File(file.string()));
  EXPECT_FALSE(fs::exists(bad));
  // An older .bad is kept (it used to be replaced); the file's content is
  // kept under the next number, then the save replaces the file.
  Write(bad, "older");
  Write(file, "<Par_Gen>broken");
  ASSERT_EQ(Keep_Bad_ParGen_File(file.string()).Kept, bad.string() + ".1");
  ASSERT_TRUE(Write_ParGen_File(file.string(), ParGen_Defaults()));
  EXPECT_EQ(Read(bad), "older");
  EXPECT_EQ(Read(bad.string() + ".1"), "<Par_Gen>broken");
  EXPECT_EQ(Read_ParGen_File(file.string()), ParGen_Defaults());
  // Through a symbolic link: the kept copy is the linked file's old content.
  fs::create_directory(dir.Path / "real");
  Write(dir.Path / "real" / "target.xml", "<x>");
  fs::remove(file);
  fs::create_symlink(dir.Path / "real" / "target.xml", file);
  ASSERT_EQ(Keep_Bad_ParGen_File(file.string()).Kept, bad.string() + ".2");
  ASSERT_TRUE(Write_ParGen_File(file.string(), ParGen_Defaults()));
  EXPECT_EQ(Read(bad.string() + ".2"), "<x>");
  EXPECT_TRUE(fs::is_symlink(file));
  // A FIFO where the file belongs is kept aside and replaced by the save.
  fs::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  ASSERT_EQ(Keep_Bad_ParGen_File(file.string()).Kept, bad.string() + ".3");
  ASSERT_TRUE(Write_ParGen_File(file.string(), ParGen_Defaults()));
  EXPECT_TRUE(fs::is_fifo(bad.string() + ".3"));
  EXPECT_EQ(Read_ParGen_File(file.string()), ParGen_Defaults());
}
