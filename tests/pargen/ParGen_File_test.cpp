// ParGen.xml as the Set Communication window reads and writes it.

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

#include "base/Configuration_Lock.h"
#include "base/Xml_File.h"
#include "image/Image_Test_Support.h"
#include "pargen/ParGen_File.h"

namespace tessora::test {
namespace {

// Checks how the communication values travel between the fields of ParGen_Values and the XML on
// disk, working in temporary folders. The first tests pin the element order, the defaults, the
// exact bytes written and what the reader accepts; the later ones cover failed writes and the
// guarded save. That save needs a fixed order of calls: See_ParGen_File takes a snapshot,
// ParGen_Values_Of turns it into values, and Save_ParGen_Unless_Changed compares the snapshot with
// the file before it writes. The mixed example exists both as values in code and as a data file,
// and the two must stay in step.
ParGen_Values Read_Text(const Temp_Folder& tmp, const std::string& xml) {
  const std::string file = tmp / "ParGen.xml";
  Write_File(file, xml);
  return Read_ParGen_File(file);
}

ParGen_Values Mixed_Example_Values() {
  ParGen_Values v = ParGen_Defaults();
  v.E_IP3_Modbus_TCP_Slave = "1";
  v.E_IP4_Modbus_TCP_Slave = "10";
  v.E_GAT3_Modbus_TCP_Slave = "1";
  v.CB_En_GAT_Modbus_TCP_Slave = true;
  return v;
}

TEST(ParGen_File, TablesFollowTheWrittenOrder) {
  // The text table is the element table without the two switches.
  size_t t = 0;
  for (const char* element : kParGen_Elements) {
    if (std::string(element) == "EtherNetIP_EN_GAT" || std::string(element) == "Modbus_TCP_Slave_EN_GAT") continue;
    // Stops the test before the index below can run past the end of a text table that is too
    // short.
    ASSERT_LT(t, kParGen_Text_Fields.size());
    EXPECT_STREQ(kParGen_Text_Fields[t++].Element, element);
  }
  // Catches the opposite case, a text table with entries left over after the last element.
  EXPECT_EQ(t, kParGen_Text_Fields.size());
}

TEST(ParGen_File, MissingFileGivesTheWindowDefaults) {
  Temp_Folder tmp;
  const ParGen_Values v = Read_ParGen_File(tmp / "ParGen.xml");
  EXPECT_EQ(v, ParGen_Defaults());
  // The same address, mask and gateway on both interfaces, gateways off.
  EXPECT_EQ(v.E_IP1 + "." + v.E_IP2 + "." + v.E_IP3 + "." + v.E_IP4, "192.168.0.5");
  EXPECT_EQ(v.E_SM1_Modbus_TCP_Slave + "." + v.E_SM2_Modbus_TCP_Slave + "." + v.E_SM3_Modbus_TCP_Slave + "." +
                v.E_SM4_Modbus_TCP_Slave,
            "255.255.255.0");
  EXPECT_EQ(v.E_GAT1_Modbus_TCP_Slave + "." + v.E_GAT2_Modbus_TCP_Slave + "." + v.E_GAT3_Modbus_TCP_Slave + "." +
                v.E_GAT4_Modbus_TCP_Slave,
            "192.168.0.1");
  EXPECT_EQ(v.E_PORT, "44818");
  EXPECT_EQ(v.E_NB_Input, "496");
  EXPECT_EQ(v.E_NB_Output, "496");
  EXPECT_EQ(v.E_Port_Modbus_TCP_Slave, "502");
  EXPECT_FALSE(v.CB_EN_GAT);
  EXPECT_FALSE(v.CB_En_GAT_Modbus_TCP_Slave);
}

TEST(ParGen_File, WrittenBytesAreExact) {
  Temp_Folder tmp;
  const std::string file = tmp / "ParGen.xml";
  ASSERT_TRUE(Write_ParGen_File(file, ParGen_Defaults()));
  EXPECT_EQ(Read_File(file), Read_File(Data_Path("pargen/defaults_written.xml")));

  ASSERT_TRUE(Write_ParGen_File(file, Mixed_Example_Values()));
  EXPECT_EQ(Read_File(file), Read_File(Data_Path("image/mixed_example/ParGen.xml")));

  // Texts are escaped, never trimmed; an empty text is an empty element.
  ParGen_Values v = ParGen_Defaults();
  v.E_IP1 = "<&>";
  v.E_IP2 = "";
  v.E_IP3 = " 12";
  v.CB_EN_GAT = true;
  const std::string xml = ParGen_To_Xml(v);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // that the document begins with this text.
  EXPECT_EQ(xml.rfind("<Par_Gen><EtherNetIP_IP1>&lt;&amp;&gt;</EtherNetIP_IP1><EtherNetIP_IP2></EtherNetIP_IP2>"
                      "<EtherNetIP_IP3> 12</EtherNetIP_IP3>",
                      0),
            0u)
      << xml;
  EXPECT_NE(xml.find("<EtherNetIP_EN_GAT>1</EtherNetIP_EN_GAT>"), std::string::npos);
  // The closing tag has 10 characters and the version comment 25, so the last 35 must be exactly
  // these two, with no line break after them.
  EXPECT_EQ(xml.substr(xml.size() - 35), "</Par_Gen><!--SW_VERSION = 1.001-->");
}

TEST(ParGen_File, AWrittenFileReadsBackExactly) {
  const std::string awkward[] = {"abc", "", " 12", "$FF", "<&>", "12 ", "0x1F", "-1", "\xC3\xA9t\xC3\xA9", "\"'",
                                 "1\r2", "\r\n"};  // a carriage return is kept, not turned into a line feed
  Temp_Folder tmp;
  const std::string file = tmp / "ParGen.xml";
  // Each round moves the 12 texts on by one field, so after 12 rounds every text field has held
  // every text. With shift 3 the first field gets "$FF", and the tenth gets "abc" because (3 + 9)
  // % 12 is 0.
  for (size_t shift = 0; shift < std::size(awkward); ++shift) {
    ParGen_Values v;
    size_t i = shift;
    for (const auto& f : kParGen_Text_Fields) v.*f.Field = awkward[i++ % std::size(awkward)];
    v.E_PORT = "44818";  // the field is fixed; any other text is replaced on reading
    // The two different divisors give all four combinations of the switches within the first four
    // rounds: both on, both off, only the first on, only the second on.
    v.CB_EN_GAT = shift % 2 == 0;
    v.CB_En_GAT_Modbus_TCP_Slave = shift % 3 == 0;
    SCOPED_TRACE(ParGen_To_Xml(v));
    ASSERT_TRUE(Write_ParGen_File(file, v));
    EXPECT_EQ(Read_ParGen_File(file), v);
  }
}

TEST(ParGen_File, HandEditedFilesReadLikeWrittenOnes) {
  Temp_Folder tmp;
  const ParGen_Values expected = Mixed_Example_Values();
  // Declaration, comment and indentation around the root.
  EXPECT_EQ(Read_ParGen_File(Data_Path("pargen/indented_with_declaration.xml")), expected);
  EXPECT_EQ(Read_ParGen_File(Data_Path("image/mixed_example/ParGen.xml")), expected);

  const std::string body = Mixed_Example_Xml_With("", std::nullopt);
  EXPECT_EQ(Read_Text(tmp, "<!-- c -->" + body), expected);
  EXPECT_EQ(Read_Text(tmp, "<?pi x?>" + body), expected);
  // The root's name is not checked.
  EXPECT_EQ(Read_Text(tmp, Mixed_Example_Xml_With("", std::nullopt, "Other")), expected);
}

TEST(ParGen_File, ElementRules) {
  Temp_Folder tmp;
  const ParGen_Values base = Mixed_Example_Values();
  struct Rule_Case {
    const char* name;
    std::string xml;
    // Applied to a fresh copy of the mixed example, so an empty function states that the altered
    // XML must read exactly like the unaltered one.
    std::function<void(ParGen_Values&)> expect;  // changes from the mixed example
  };
  // The cases for a switch that must come out off use the Modbus TCP slave's, which is on in the
  // mixed example, and the case that ticks uses EtherNet/IP's, which is off there; so neither
  // result can come from a value left as it was. For the duplicate element, the replacement text
  // itself closes the first element and opens a second one.
  const Rule_Case cases[] = {
      {"missing element gives its default", Mixed_Example_Xml_With("Modbus_TCP_Slave_IP4", std::nullopt),
       [](ParGen_Values& v) { v.E_IP4_Modbus_TCP_Slave = "5"; }},
      {"nested element gives its default", Mixed_Example_Xml_With("EtherNetIP_NB_Input", "<n>1</n>"),
       [](ParGen_Values& v) { v.E_NB_Input = "496"; }},
      {"empty element gives an empty field", Mixed_Example_Xml_With("EtherNetIP_IP1", ""),
       [](ParGen_Values& v) { v.E_IP1 = ""; }},
      {"out of bounds is shown unchanged", Mixed_Example_Xml_With("EtherNetIP_IP1", "300"),
       [](ParGen_Values& v) { v.E_IP1 = "300"; }},
      {"first of two elements counts", Mixed_Example_Xml_With("EtherNetIP_IP2", "7</EtherNetIP_IP2><EtherNetIP_IP2>9"),
       [](ParGen_Values& v) { v.E_IP2 = "7"; }},
      {"EtherNet/IP port is fixed", Mixed_Example_Xml_With("EtherNetIP_PORT", "502"), [](ParGen_Values&) {}},
      {"EtherNet/IP port missing", Mixed_Example_Xml_With("EtherNetIP_PORT", std::nullopt), [](ParGen_Values&) {}},
      {"switch \"1\" ticks", Mixed_Example_Xml_With("EtherNetIP_EN_GAT", "1"),
       [](ParGen_Values& v) { v.CB_EN_GAT = true; }},
      {"switch \" 1\"", Mixed_Example_Xml_With("Modbus_TCP_Slave_EN_GAT", " 1"),
       [](ParGen_Values& v) { v.CB_En_GAT_Modbus_TCP_Slave = false; }},
      {"switch \"true\"", Mixed_Example_Xml_With("Modbus_TCP_Slave_EN_GAT", "true"),
       [](ParGen_Values& v) { v.CB_En_GAT_Modbus_TCP_Slave = false; }},
      {"switch \"yes\"", Mixed_Example_Xml_With("Modbus_TCP_Slave_EN_GAT", "yes"),
       [](ParGen_Values& v) { v.CB_En_GAT_Modbus_TCP_Slave = false; }},
      {"switch empty", Mixed_Example_Xml_With("Modbus_TCP_Slave_EN_GAT", ""),
       [](ParGen_Values& v) { v.CB_En_GAT_Modbus_TCP_Slave = false; }},
      {"switch missing", Mixed_Example_Xml_With("Modbus_TCP_Slave_EN_GAT", std::nullopt),
       [](ParGen_Values& v) { v.CB_En_GAT_Modbus_TCP_Slave = false; }},
      {"root without children", "<Par_Gen/>", [](ParGen_Values& v) { v = ParGen_Defaults(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParGen_Values expected = base;
    c.expect(expected);
    EXPECT_EQ(Read_Text(tmp, c.xml), expected);
  }
}

TEST(ParGen_File, SaveRebuildsTheWholeDocument) {
  Temp_Folder tmp;
  const std::string file = tmp / "ParGen.xml";
  Write_File(file, "<?xml version=\"1.0\"?><!-- old --><Par_Gen><Extra>1</Extra><EtherNetIP_PORT>502</EtherNetIP_PORT>"
                   "<EtherNetIP_IP1>10</EtherNetIP_IP1></Par_Gen><!-- tail -->");
  // The old file is read completely before the write begins, since the values are an argument of
  // the call. What has no field in ParGen_Values is lost on this way: the declaration, both
  // comments and the unknown element.
  ASSERT_TRUE(Write_ParGen_File(file, Read_ParGen_File(file)));
  ParGen_Values expected = ParGen_Defaults();
  expected.E_IP1 = "10";
  // Elements that the old file lacked are now written out with their defaults, so a short file
  // becomes a complete one.
  EXPECT_EQ(Read_File(file), ParGen_To_Xml(expected));
  EXPECT_EQ(Read_File(file).find("Extra"), std::string::npos);
  EXPECT_NE(Read_File(file).find("<EtherNetIP_PORT>44818</EtherNetIP_PORT>"), std::string::npos);
}

TEST(ParGen_File, UnparsableFileRaisesTheReadersError) {
  Temp_Folder tmp;
  const std::string file = tmp / "ParGen.xml";
  // An empty file counts as an error here, unlike a missing file, which gives the defaults.
  for (const std::string text : {"", "<Par_Gen>", "<Par_Gen><a></b></Par_Gen>", "plain text"}) {
    SCOPED_TRACE("\"" + text + "\"");
    Write_File(file, text);
    try {
      Read_ParGen_File(file);
      // Does not end the test, so the remaining texts are still tried after one that raised
      // nothing.
      ADD_FAILURE() << "no error raised";
    } catch (const Xml_Parse_Error& e) {
      // The message has to contain the path, as it is what tells the user which file is broken.
      EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    }
  }
}

TEST(ParGen_File, FailedSaveIsReportedAndTheOldFileStays) {
  Temp_Folder tmp;
  {
    SCOPED_TRACE("target is a folder");
    const std::string target = tmp / "folder/ParGen.xml";
    // Creates a folder under the very name of the file, so that the write has no file it could
    // replace.
    fs::create_directories(target);
    Write_Result r = Write_ParGen_File(target, ParGen_Defaults());
    EXPECT_FALSE(r);
    EXPECT_NE(r.Error.find(target), std::string::npos) << r.Error;
    EXPECT_TRUE(fs::is_directory(target));
  }
  {
    SCOPED_TRACE("project folder removed");
    Write_Result r = Write_ParGen_File(tmp / "gone/ParGen.xml", ParGen_Defaults());
    EXPECT_FALSE(r);
    // A save must not bring back a project folder that has been removed.
    EXPECT_FALSE(fs::exists(tmp / "gone"));
  }
  {
    SCOPED_TRACE("write-protected file");
    const std::string target = tmp / "ParGen.xml";
    Write_File(target, "<Par_Gen><EtherNetIP_IP1>1</EtherNetIP_IP1></Par_Gen>");
    ::chmod(target.c_str(), 0444);
    // The folder itself is still writable, so a new file could be moved over the old one; the test
    // demands that the file's own mode is respected all the same.
    Write_Result r = Write_ParGen_File(target, ParGen_Defaults());
    EXPECT_FALSE(r);
    EXPECT_EQ(Read_File(target), "<Par_Gen><EtherNetIP_IP1>1</EtherNetIP_IP1></Par_Gen>");
  }
}

// OK of Set Communication saves only over the file it read: a change made
// meanwhile (by tessora-cli set, say) is reported, never undone.
TEST(ParGen_File, SaveOverAChangedFileWritesNothing) {
  const std::string written = ParGen_To_Xml(ParGen_Defaults());
  ParGen_Values mine = ParGen_Defaults();
  mine.E_IP4 = "77";
  struct Case {
    const char* what;
    std::function<void(const std::string& file)> change;  // after the window read the file
    // The state that the save must report for the file after the change.
    ParGen_Seen::State now;
  };
  const Case cases[] = {
      {"another value saved",
       [&](const std::string& file) {
         ParGen_Values other = ParGen_Defaults();
         other.E_Port_Modbus_TCP_Slave = "1502";
         Write_File(file, ParGen_To_Xml(other));
       },
       ParGen_Seen::State::Read},
      {"file removed", [](const std::string& file) { fs::remove(file); }, ParGen_Seen::State::Missing},
      {"folder in its place",
       [](const std::string& file) {
         fs::remove(file);
         fs::create_directory(file);
       },
       ParGen_Seen::State::Unreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder for each case, so that nothing left by one change can affect the next.
    Temp_Folder tmp;
    const std::string file = tmp / "ParGen.xml";
    Write_File(file, written);
    const ParGen_Seen seen = See_ParGen_File(file);
    ASSERT_EQ(seen.File, ParGen_Seen::State::Read);
    // The values come from the snapshot, so what the window shows and what the save later compares
    // rest on the same reading.
    EXPECT_EQ(ParGen_Values_Of(seen, file), ParGen_Defaults());
    c.change(file);
    // Taken after the change and before the save, this serves twice: the save must report this
    // state, and the file must still be in it afterwards.
    const ParGen_Seen before = See_ParGen_File(file);
    const ParGen_Save_Result r = Save_ParGen_Unless_Changed(tmp.Path(), file, mine, seen, 0);
    EXPECT_EQ(r.Outcome, ParGen_Save::Changed);
    EXPECT_EQ(r.Now.File, c.now);
    EXPECT_TRUE(r.Now == before);
    EXPECT_TRUE(See_ParGen_File(file) == before);  // nothing written
    // Overwriting what was found now saves.
    if (c.now != ParGen_Seen::State::Unreadable) {
      // The reported state takes the place of the first snapshot, which is how a user's decision
      // to overwrite is passed on. With the first snapshot the answer would be Changed again.
      EXPECT_EQ(Save_ParGen_Unless_Changed(tmp.Path(), file, mine, r.Now, 0).Outcome, ParGen_Save::Saved);
      EXPECT_EQ(Read_ParGen_File(file), mine);
    }
  }
  {
    SCOPED_TRACE("no file when read, one saved since");
    Temp_Folder tmp;
    const std::string file = tmp / "ParGen.xml";
    // A missing file is a state to compare like any other, so a file that appears later counts as
    // a change.
    const ParGen_Seen seen = See_ParGen_File(file);
    EXPECT_EQ(seen.File, ParGen_Seen::State::Missing);
    Write_File(file, written);
    EXPECT_EQ(Save_ParGen_Unless_Changed(tmp.Path(), file, mine, seen, 0).Outcome, ParGen_Save::Changed);
    EXPECT_EQ(Read_File(file), written);
  }
}

TEST(ParGen_File, SaveOverTheFileAsReadWritesIt) {
  ParGen_Values mine = ParGen_Defaults();
  mine.E_IP4 = "77";
  {
    SCOPED_TRACE("well-formed, rewritten with the same bytes meanwhile");
    Temp_Folder tmp;
    const std::string file = tmp / "ParGen.xml";
    Write_File(file, ParGen_To_Xml(ParGen_Defaults()));
    const ParGen_Seen seen = See_ParGen_File(file);
    // The same bytes written again are no change: the content decides, not the fact that somebody
    // wrote the file.
    Write_File(file, ParGen_To_Xml(ParGen_Defaults()));
    EXPECT_EQ(Save_ParGen_Unless_Changed(tmp.Path(), file, mine, seen, 0).Outcome, ParGen_Save::Saved);
    EXPECT_EQ(Read_ParGen_File(file), mine);
    EXPECT_FALSE(fs::exists(file + ".bad"));
  }
  {
    SCOPED_TRACE("not well-formed: kept beside it first");
    Temp_Folder tmp;
    const std::string file = tmp / "ParGen.xml";
    Write_File(file, "<Par_Gen>");
    // Taking the snapshot of a malformed file does not throw; the parse error comes only when
    // values are asked of it. The snapshot can therefore still serve as the basis for a save.
    const ParGen_Seen seen = See_ParGen_File(file);
    EXPECT_THROW(ParGen_Values_Of(seen, file), Xml_Parse_Error);
    EXPECT_EQ(Save_ParGen_Unless_Changed(tmp.Path(), file, mine, seen, 0).Outcome, ParGen_Save::Saved);
    EXPECT_EQ(Read_File(file + ".bad"), "<Par_Gen>");
    EXPECT_EQ(Read_ParGen_File(file), mine);
  }
  {
    SCOPED_TRACE("folder gone: the write says why");
    Temp_Folder tmp;
    const std::string file = tmp / "gone/ParGen.xml";
    // The folder never existed, so the file is missing both in the snapshot and at the save. The
    // outcome must be Not_Written with the path in the error, neither a change nor a lock failure.
    const ParGen_Save_Result r =
        Save_ParGen_Unless_Changed(tmp / "gone", file, mine, See_ParGen_File(file), 0);
    EXPECT_EQ(r.Outcome, ParGen_Save::Not_Written);
    EXPECT_NE(r.Written.Error.find(file), std::string::npos) << r.Written.Error;
  }
}

// The lock is held only inside the save: another writer that holds it is
// reported after the wait, and whatever the outcome the lock is free again
// when the caller gets the result to show.
TEST(ParGen_File, SaveHoldsTheLockOnlyWhileItReadsAndWrites) {
  Temp_Folder tmp;
  const std::string file = tmp / "ParGen.xml";
  Write_File(file, ParGen_To_Xml(ParGen_Defaults()));
  const ParGen_Seen seen = See_ParGen_File(file);
  // Tries to take the lock without waiting and gives it back when the local object is destroyed,
  // so the check itself does not block the saves that follow.
  auto lock_is_free = [&] {
    Configuration_Lock other;
    std::string reason;
    return other.Lock(tmp.Path(), reason, 0) && other.Locked();
  };
  {
    // Holds the lock until the end of this block; the save after the block depends on its release
    // there.
    Configuration_Lock other;
    std::string reason;
    ASSERT_TRUE(other.Lock(tmp.Path(), reason, 0));
    const ParGen_Save_Result r = Save_ParGen_Unless_Changed(tmp.Path(), file, ParGen_Defaults(), seen, 20);
    EXPECT_EQ(r.Outcome, ParGen_Save::Not_Locked);
    EXPECT_FALSE(r.Lock_Reason.empty());
  }
  // The first snapshot is still good, because the refused save wrote nothing. This save writes the
  // same bytes that the snapshot holds, so only the next write makes it out of date.
  EXPECT_EQ(Save_ParGen_Unless_Changed(tmp.Path(), file, ParGen_Defaults(), seen, 0).Outcome, ParGen_Save::Saved);
  EXPECT_TRUE(lock_is_free());
  Write_File(file, "changed");
  EXPECT_EQ(Save_ParGen_Unless_Changed(tmp.Path(), file, ParGen_Defaults(), seen, 0).Outcome, ParGen_Save::Changed);
  EXPECT_TRUE(lock_is_free());
  ::chmod(file.c_str(), 0444);  // refused even to root
  // Needs a new snapshot: with the old one the save would stop at Changed and never reach the
  // write that is to fail.
  const ParGen_Save_Result r = Save_ParGen_Unless_Changed(tmp.Path(), file, ParGen_Defaults(), See_ParGen_File(file), 0);
  EXPECT_EQ(r.Outcome, ParGen_Save::Not_Written);
  EXPECT_TRUE(lock_is_free());
}

}  // namespace
}  // namespace tessora::test
