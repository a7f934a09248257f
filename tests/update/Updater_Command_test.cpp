/*
 * Checks how an updater run is put together, from the typed address and the ticked choices to the
 * program that is started. Build_Updater_Command makes eight arguments, and Plan_Updater_Start
 * either passes them on unchanged to a native program or wraps them for Wine, with the two file
 * paths replaced by names on drive C:. That choice rests on the first bytes of the updater file,
 * and separate tests read the machine type from its header and look for the 32-bit part of Wine.
 * Tests that need real files make them in a Start_Folder, which is removed when the test ends.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "update/Pe_Header.h"
#include "update/Updater_Command.h"

using tessora::Build_Updater_Command;
using tessora::Updater_Choices;

namespace {

struct Command_Case {
  const char* name;
  // The four flags fill arguments 2 to 5 in this order as FW, FR, PW and PR. A false flag puts NO
  // in its place instead of leaving it out, so the file paths stay at 6 and 7.
  Updater_Choices choices;
  // The builder adds the file names itself: "/sim40125.sim" to this folder and "/bin/bank.bin" to
  // the project.
  const char* master;
  const char* project;
  std::vector<std::string> arguments;
};

}  // namespace

TEST(Updater_Command, Pieces) {
  // The two mixed cases set alternate flags, so a write taken for its read-back would show up,
  // which the all-true and all-false cases can't reveal.
  const Command_Case cases[] = {
      {"all checked",
       {true, true, true, true},
       "/opt/Tessora/MASTER",
       "/opt/Tessora/PROJECTS/Plant1",
       {"192.168.2.205", "2007", "FW", "FR", "PW", "PR", "/opt/Tessora/MASTER/sim40125.sim",
        "/opt/Tessora/PROJECTS/Plant1/bin/bank.bin"}},
      {"all unchecked",
       {false, false, false, false},
       "/opt/Tessora/MASTER",
       "/opt/Tessora/PROJECTS/Plant1",
       {"192.168.2.205", "2007", "NO", "NO", "NO", "NO", "/opt/Tessora/MASTER/sim40125.sim",
        "/opt/Tessora/PROJECTS/Plant1/bin/bank.bin"}},
      {"read-backs without writes",
       {false, true, false, true},
       "/opt/Tessora/MASTER",
       "/opt/Tessora/PROJECTS/Plant1",
       {"192.168.2.205", "2007", "NO", "FR", "NO", "PR", "/opt/Tessora/MASTER/sim40125.sim",
        "/opt/Tessora/PROJECTS/Plant1/bin/bank.bin"}},
      {"writes without read-backs",
       {true, false, true, false},
       "/opt/Tessora/MASTER",
       "/opt/Tessora/PROJECTS/Plant1",
       {"192.168.2.205", "2007", "FW", "NO", "PW", "NO", "/opt/Tessora/MASTER/sim40125.sim",
        "/opt/Tessora/PROJECTS/Plant1/bin/bank.bin"}},
      {"folders with blanks",
       {true, true, true, true},
       "/home/ann/My Tools/Tessora 1/MASTER",
       "/home/ann/My Tools/Tessora 1/PROJECTS/Line 2 east",
       {"192.168.2.205", "2007", "FW", "FR", "PW", "PR", "/home/ann/My Tools/Tessora 1/MASTER/sim40125.sim",
        "/home/ann/My Tools/Tessora 1/PROJECTS/Line 2 east/bin/bank.bin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto command = Build_Updater_Command({"192", "168", "2", "205"}, c.choices, c.master, c.project);
    EXPECT_EQ(command.Arguments, c.arguments);
  }
}

TEST(Updater_Command, AddressStaysOneArgumentAsTyped) {
  // The boxes accept any text; whatever is typed is the first argument, whole.
  const auto command = Build_Updater_Command({" 10", "0 1", "\"x\"", "'7"}, {}, "/m", "/p");
  ASSERT_EQ(command.Arguments.size(), 8u);
  // The parts are joined by dots with no trimming or quoting, since this is no valid address. One
  // that is valid is rewritten instead, as AddressIsCanonicalDottedDecimal shows.
  EXPECT_EQ(command.Arguments[0], " 10.0 1.\"x\".'7");
  EXPECT_EQ(command.Arguments[1], "2007");

  // Four empty boxes leave just the three dots between them, and the argument keeps its place.
  EXPECT_EQ(Build_Updater_Command({"", "", "", ""}, {}, "/m", "/p").Arguments[0], "...");
}

TEST(Updater_Command, UpdaterFileBesideTheProgram) {
  EXPECT_EQ(tessora::Updater_File("/opt/Tessora"), "/opt/Tessora/TCP_40125_Update.exe");
  EXPECT_EQ(tessora::Updater_File("/home/ann/My Tools"), "/home/ann/My Tools/TCP_40125_Update.exe");
}

namespace {

// A folder with files for the start plan: removed with its content.
struct Start_Folder {
  std::string Path;
  Start_Folder() {
    // mkdtemp writes the unique name over the X characters in place, so this has to be a writable
    // array and not a pointer to a literal.
    char templ[] = "/tmp/tessora-start-XXXXXX";
    Path = ::mkdtemp(templ);
  }
  ~Start_Folder() { std::filesystem::remove_all(Path); }
  // The name may contain folders, such as "bin/wine". They are created first because a file stream
  // does not make them. The full path is returned for direct use in the calls under test.
  std::string Write(const std::string& name, const std::string& bytes, bool executable) const {
    const std::string file = Path + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before its permissions change or anyone reads it.
    std::ofstream(file, std::ios::binary) << bytes;
    if (executable) std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return file;
  }
};

}  // namespace

TEST(Updater_Start, KindIsReadFromTheFirstTwoBytes) {
  Start_Folder dir;
  // The length of 4 is given because the literal ends in a zero byte that a plain conversion would
  // drop. The file is not executable, which shows that the kind depends on the content alone.
  EXPECT_EQ(tessora::Program_Kind_Of(dir.Write("w.exe", std::string("MZ\x90\0", 4), false)), tessora::Program_Kind::Windows);
  EXPECT_EQ(tessora::Program_Kind_Of(dir.Write("s.exe", "#!/bin/sh\n", true)), tessora::Program_Kind::Native);
  // The literal is split because a hex escape takes in as many hex digits as follow, and the E of
  // ELF is one.
  EXPECT_EQ(tessora::Program_Kind_Of(dir.Write("e.exe", "\x7f" "ELF", true)), tessora::Program_Kind::Native);
  // From here on nothing starts with a full, upper-case MZ: a single byte, lower case, a missing
  // file and a folder all count as Native.
  EXPECT_EQ(tessora::Program_Kind_Of(dir.Write("m.exe", "M", false)), tessora::Program_Kind::Native);
  EXPECT_EQ(tessora::Program_Kind_Of(dir.Write("z.exe", "mz", false)), tessora::Program_Kind::Native);
  EXPECT_EQ(tessora::Program_Kind_Of(dir.Path + "/missing.exe"), tessora::Program_Kind::Native);
  EXPECT_EQ(tessora::Program_Kind_Of(dir.Path), tessora::Program_Kind::Native);  // a folder
}

TEST(Updater_Start, WinePrefixIsTessorasOwn) {
  // The first argument plays XDG_DATA_HOME and wins over the home folder. When it is null, the XDG
  // default of .local/share below the home folder is used.
  EXPECT_EQ(tessora::Wine_Prefix_Folder("/x/data", "/home/u"), "/x/data/tessora/wine");
  EXPECT_EQ(tessora::Wine_Prefix_Folder(nullptr, "/home/u"), "/home/u/.local/share/tessora/wine");
  // A relative XDG_DATA_HOME is ignored, as the XDG rules say.
  EXPECT_EQ(tessora::Wine_Prefix_Folder("relative", "/home/u"), "/home/u/.local/share/tessora/wine");
  // With neither folder to build on, the result is empty and not a path relative to the current
  // folder.
  EXPECT_EQ(tessora::Wine_Prefix_Folder("", nullptr), "");
}

TEST(Updater_Start, WineIsFoundOnlyAsAnExecutableInAnAbsoluteFolder) {
  Start_Folder dir;
  dir.Write("a/wine", "not executable", false);
  const std::string wine = dir.Write("b/wine", "#!/bin/sh\n", true);
  std::filesystem::create_directories(dir.Path + "/c/wine");  // a folder of that name
  // The two unusable entries come first on purpose: the search has to pass over a folder called
  // wine and a file that can't be executed, and go on to the third.
  EXPECT_EQ(tessora::Find_On_Path("wine", dir.Path + "/c:" + dir.Path + "/a:" + dir.Path + "/b"), wine);
  EXPECT_EQ(tessora::Find_On_Path("wine", dir.Path + "/a"), "");
  EXPECT_EQ(tessora::Find_On_Path("wine", ""), "");
  // Empty entries, which a shell takes as the current folder, are skipped just like relative ones.
  EXPECT_EQ(tessora::Find_On_Path("wine", "::relative/b"), "");
}

// The folder names never reach a Windows updater: it gets the copies in the
// prefix under fixed C:\tessora names, whatever the configuration is called
// (a name with a backslash, "..", or letters an ANSI program cannot take).
TEST(Updater_Start, WindowsUpdaterRunsThroughWineWithHandedOverCopies) {
  Start_Folder dir;
  const std::string wine = dir.Write("bin/wine", "#!/bin/sh\n", true);
  // On Linux a backslash is an ordinary character in a name, so the second project is a single odd
  // folder name. The third literal is split before "ad" because both letters are hex digits and
  // would become part of the escape.
  for (const char* project : {"/opt/T 1/PROJECTS/Line 2", "/opt/T 1/PROJECTS/A\\..\\B", "/opt/Zak\xC5\x82" "ad \xE4\xB8\xAD/PROJECTS/x"}) {
    SCOPED_TRACE(project);
    const auto command =
        Build_Updater_Command({"192", "168", "2", "205"}, {true, false, true, true}, "/opt/T 1/MASTER", project);
    const std::string windows = dir.Write("TCP_40125_Update.exe", "MZ", true);
    const auto through_wine = tessora::Plan_Updater_Start(windows, command, dir.Path + "/bin", "/p/wine");
    EXPECT_FALSE(through_wine.Wine_Missing);
    EXPECT_TRUE(through_wine.Through_Wine);
    // Wine is the program that is started, and the updater becomes its first parameter. The eight
    // arguments follow, which makes nine.
    EXPECT_EQ(through_wine.Request.NomeSW, wine);
    EXPECT_EQ(through_wine.Request.Parameter,
              (std::vector<std::string>{windows, "192.168.2.205", "2007", "FW", "NO", "PW", "PR",
                                        "C:\\tessora\\sim40125.sim", "C:\\tessora\\bank.bin"}));
    const auto& env = through_wine.Request.Environment;
    // Gives "(unset)" for a name that is not there, so a failure tells a missing variable from one
    // that is set but empty.
    auto value = [&env](const std::string& name) {
      for (const auto& [n, v] : env)
        if (n == name) return v;
      return std::string("(unset)");
    };
    EXPECT_EQ(value("WINEPREFIX"), "/p/wine");
    EXPECT_EQ(value("WINEDEBUG"), "-all");
    // "=d" turns off the Wine helper that adds menu entries to the desktop. The text is searched,
    // not compared, so that other overrides may stand beside it.
    EXPECT_NE(value("WINEDLLOVERRIDES").find("winemenubuilder.exe=d"), std::string::npos);
  }
  // drive_c inside the prefix is what Windows programs see as C:, so this is the host side of the
  // C:\tessora folder in the parameters above.
  EXPECT_EQ(tessora::Wine_Handover_Folder("/p/wine"), "/p/wine/drive_c/tessora");

  const auto command = Build_Updater_Command({"192", "168", "2", "205"}, {true, false, true, true},
                                             "/opt/T 1/MASTER", "/opt/T 1/PROJECTS/Line 2");
  const std::string windows = dir.Path + "/TCP_40125_Update.exe";
  // The search path holds no wine. The plan then reports Wine_Missing and leaves the program name
  // empty, so it never falls back to starting the Windows file directly.
  const auto no_wine = tessora::Plan_Updater_Start(windows, command, "/nonexistent-folder", "/p/wine");
  EXPECT_TRUE(no_wine.Wine_Missing);
  EXPECT_TRUE(no_wine.Request.NomeSW.empty());

  // A native updater starts directly with the real paths, with wine on the PATH or not.
  const std::string native = dir.Write("native/TCP_40125_Update.exe", "#!/bin/sh\n", true);
  const auto direct = tessora::Plan_Updater_Start(native, command, dir.Path + "/bin", "/p/wine");
  EXPECT_FALSE(direct.Wine_Missing);
  EXPECT_FALSE(direct.Through_Wine);
  EXPECT_EQ(direct.Request.NomeSW, native);
  EXPECT_EQ(direct.Request.Parameter, command.Arguments);
  EXPECT_TRUE(direct.Request.Environment.empty());
}

// Zero-padded parts must reach the updater as decimal: a C-style reader takes
// "010" for octal 8 and would update another converter.
TEST(Updater_Command, AddressIsCanonicalDottedDecimal) {
  // Blanks around a part and leading zeros are dropped, and 0x or $ marks hexadecimal, so 0x0A
  // gives 10. A part above 255, a minus sign, a trailing letter or a count other than four parts
  // gives no address at all.
  const struct {
    const char* typed;
    const char* canonical;  // nullptr: no address
  } cases[] = {
      {"192.168.001.010", "192.168.1.10"},
      {"192.168.2.205", "192.168.2.205"},
      {" 010 . 0 .000. 1 ", "10.0.0.1"},
      {"0x0A.0.0.$1", "10.0.0.1"},  // the dialog's Valid_IP reads these as well
      {"1.2.3.256", nullptr},
      {"1.2.3", nullptr},
      {"1.2.3.4.5", nullptr},
      {"1.2.3.-1", nullptr},
      {"1.2.3.4x", nullptr},
      {"a.b.c.d", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto got = tessora::Canonical_IPv4(c.typed);
    if (c.canonical)
      EXPECT_EQ(got, std::optional<std::string>(c.canonical));
    else
      EXPECT_FALSE(got.has_value());
  }
  // The same rule seen through the builder: the boxes "001" and "010" arrive as 1 and 10.
  const auto command = Build_Updater_Command({"192", "168", "001", "010"}, {}, "/m", "/p");
  EXPECT_EQ(command.Arguments.at(0), "192.168.1.10");
}

TEST(Updater_Start, EachRunHasAHandoverFolderOfItsOwn) {
  // The run's name becomes one more folder level on both sides, the host path here and the Windows
  // name below, and the two have to match for the updater to find its copies.
  EXPECT_EQ(tessora::Wine_Handover_Folder("/p/wine", "run-7-1-00ff"), "/p/wine/drive_c/tessora/run-7-1-00ff");
  EXPECT_EQ(tessora::Wine_Handover_Name("run-7-1-00ff", "bank.bin"), "C:\\tessora\\run-7-1-00ff\\bank.bin");
  Start_Folder dir;
  dir.Write("bin/wine", "#!/bin/sh\n", true);
  const auto command = Build_Updater_Command({"10", "0", "0", "5"}, {}, "/m", "/p");
  const auto start = tessora::Plan_Updater_Start(dir.Write("u.exe", "MZ", true), command, dir.Path + "/bin",
                                                 "/p/wine", "run-7-1-00ff");
  // The updater comes before the eight arguments, so the two file paths sit at 7 and 8 here, one
  // further than in command.Arguments.
  ASSERT_EQ(start.Request.Parameter.size(), 9u);
  EXPECT_EQ(start.Request.Parameter[7], "C:\\tessora\\run-7-1-00ff\\sim40125.sim");
  EXPECT_EQ(start.Request.Parameter[8], "C:\\tessora\\run-7-1-00ff\\bank.bin");
}

namespace {

// Builds a header of exactly the given size, mostly zeros. Parts that would fall outside are left
// out, which lets the cases below cut it at chosen places.
std::string Pe_Head(uint32_t e_lfanew, std::string_view signature, uint16_t machine, size_t size) {
  std::string bytes(size, '\0');
  if (size >= 2) bytes.replace(0, 2, "MZ");
  // The offset of the signature is stored at 0x3C with the lowest byte first: 0x80 becomes 80 00
  // 00 00.
  for (size_t i = 0; i < 4 && 0x3C + i < size; ++i) bytes[0x3C + i] = static_cast<char>(e_lfanew >> (8 * i));
  for (size_t i = 0; i < signature.size() && e_lfanew + i < size; ++i) bytes[e_lfanew + i] = signature[i];
  for (size_t i = 0; i < 2 && e_lfanew + 4 + i < size; ++i)
    bytes[e_lfanew + 4 + i] = static_cast<char>(machine >> (8 * i));
  return bytes;
}

}  // namespace

// The machine is read from untrusted bytes: every offset is checked, a header
// cut anywhere is Unknown, never a read past the end.
TEST(Pe_Header, MachineOfTheHeader) {
  using tessora::Pe_Machine;
  // The length is given so that the two zero bytes, which belong to the signature, are kept.
  const std::string_view pe("PE\0\0", 4);
  struct Case {
    const char* name;
    std::string bytes;
    Pe_Machine machine;
  };
  // The machine starts 4 bytes after the signature. At 0xFA it takes 0xFE and 0xFF, the last two
  // bytes of 0x100; at 0xFB its second byte would be at 0x100, outside. At 0x3C the signature
  // overwrites the offset itself, which then reads as 0x4550 and points beyond the end. A size of
  // 0x3E leaves only two of the four offset bytes.
  const Case cases[] = {
      {"i386", Pe_Head(0x80, pe, 0x014C, 0x100), Pe_Machine::I386},
      {"x86-64", Pe_Head(0x80, pe, 0x8664, 0x100), Pe_Machine::X86_64},
      {"ARM64", Pe_Head(0x80, pe, 0xAA64, 0x100), Pe_Machine::Other},
      {"machine is the last two bytes", Pe_Head(0xFA, pe, 0x014C, 0x100), Pe_Machine::I386},
      {"machine cut by one byte", Pe_Head(0xFB, pe, 0x014C, 0x100), Pe_Machine::Unknown},
      {"signature beyond the end", Pe_Head(0x100, pe, 0x014C, 0x100), Pe_Machine::Unknown},
      {"e_lfanew near 4 GiB", Pe_Head(0xFFFFFFFE, pe, 0x014C, 0x100), Pe_Machine::Unknown},
      {"e_lfanew pointing at itself", Pe_Head(0x3C, pe, 0x014C, 0x100), Pe_Machine::Unknown},
      {"NE signature", Pe_Head(0x80, std::string_view("NE\0\0", 4), 0x014C, 0x100), Pe_Machine::Unknown},
      {"MZ only", "MZ", Pe_Machine::Unknown},
      {"cut before e_lfanew", Pe_Head(0x80, pe, 0x014C, 0x3E), Pe_Machine::Unknown},
      {"not MZ", std::string(0x100, 'Z'), Pe_Machine::Unknown},
      {"empty", "", Pe_Machine::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tessora::Pe_Machine_Of_Bytes(c.bytes), c.machine);
  }
  // The same answers through files. In the second file the signature and machine need 6 of the 8
  // bytes after kPe_Head_Size, so the header is complete on disk and only the limit on what is
  // read makes it Unknown.
  Start_Folder dir;
  EXPECT_EQ(tessora::Pe_Machine_Of_File(dir.Write("u32.exe", Pe_Head(0x80, pe, 0x014C, 0x100), false)),
            Pe_Machine::I386);
  // A header beyond the bytes that are read counts as unknown.
  EXPECT_EQ(tessora::Pe_Machine_Of_File(
                dir.Write("far.exe", Pe_Head(tessora::kPe_Head_Size, pe, 0x014C, tessora::kPe_Head_Size + 8), false)),
            Pe_Machine::Unknown);
  EXPECT_EQ(tessora::Pe_Machine_Of_File(dir.Path), Pe_Machine::Unknown);
  EXPECT_EQ(tessora::Pe_Machine_Of_File(dir.Path + "/missing.exe"), Pe_Machine::Unknown);
}

// Debian's 32-bit loader, or Wine's own 32-bit part beside the wine program
// found (through a link, as /usr/bin/wine is).
TEST(Updater_Start, Wine32BitPartIsFound) {
  namespace fs = std::filesystem;
  Start_Folder dir;
  // Takes the place of the file system root for the loader under usr/lib/wine, so a Wine installed
  // on the machine has no say in that lookup.
  const std::string root = dir.Path + "/root";
  const std::string wine = dir.Write("opt/wine/bin/wine", "#!/bin/sh\n", true);
  fs::create_directories(dir.Path + "/usr/bin");
  fs::create_symlink(wine, dir.Path + "/usr/bin/wine");
  const std::string linked = dir.Path + "/usr/bin/wine";
  EXPECT_FALSE(tessora::Wine_Has_32_Bit_Part(linked, root));
  // The folder lies beside the real bin folder and not beside the link in usr/bin, so the link has
  // to be followed to find it.
  fs::create_directories(dir.Path + "/opt/wine/lib/wine/x86_64-windows");
  EXPECT_FALSE(tessora::Wine_Has_32_Bit_Part(linked, root)) << "64-bit only";
  fs::create_directories(dir.Path + "/opt/wine/lib/wine/i386-windows");
  EXPECT_TRUE(tessora::Wine_Has_32_Bit_Part(linked, root));

  // From here the wine path names a file that does not exist, which rules out the folders found
  // before: only the loader below root can make the answer true.
  dir.Write("root/usr/lib/wine/wine", "loader", false);
  EXPECT_FALSE(tessora::Wine_Has_32_Bit_Part(dir.Path + "/none", root)) << "a loader that cannot be run";
  // Nothing but the permission changes between the two checks, so the execute bit alone turns the
  // answer to true.
  fs::permissions(root + "/usr/lib/wine/wine", fs::perms::owner_all);
  EXPECT_TRUE(tessora::Wine_Has_32_Bit_Part(dir.Path + "/none", root));
}
