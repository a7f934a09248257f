// The updater's start plan: what program is started, with which arguments
// and environment, native and through Wine. Input: one byte (bit 0: the
// updater is a Windows program; bit 1: wine is on the PATH), one byte of the
// four operation choices, the address text, a NUL, the MASTER folder, a NUL
// and the configuration folder. A native updater gets the eight arguments
// with the real paths; a Windows one is started through wine with its own
// file first and the two files only ever as the fixed names of their copies
// in the prefix (no byte of a folder name reaches it), in Tessora's own
// prefix with no debug output and no menu builder. Without wine nothing is
// planned. The address argument is one argument, canonical when the text is
// an address.
#include <sys/stat.h>

#include <optional>

#include "base/Product.h"
#include "base/Workspace_State.h"
#include "fuzz/Fuzz_Support.h"
#include "fuzz/Fuzz_Targets.h"
#include "image/Device_Image.h"
#include "update/Updater_Command.h"

namespace tessora {

namespace {

// Two updaters and a wine, made once per process.
struct Plan_Folder {
  std::string Native, Windows, Wine_Folder;
  Plan_Folder() {
    const std::string folder = fuzz::Scratch_Subfolder("update_plan");
    Native = folder + "/native.exe";
    Windows = folder + "/windows.exe";
    Wine_Folder = folder + "/wine bin";
    ::mkdir(Wine_Folder.c_str(), 0755);
    fuzz::Write_File(Native, "#!/bin/sh\n");
    fuzz::Write_File(Windows, std::string_view("MZ\x90\0", 4));
    fuzz::Write_File(Wine_Folder + "/wine", "#!/bin/sh\n");
    ::chmod((Wine_Folder + "/wine").c_str(), 0755);
  }
};

}  // namespace

int Fuzz_Update_Plan(const uint8_t* data, size_t size) {
  static const Plan_Folder kFolder;
  std::string_view rest = fuzz::As_Text(data, size);
  if (rest.size() < 2) return 0;
  const unsigned char kind = static_cast<unsigned char>(rest[0]);
  const unsigned char choice_bits = static_cast<unsigned char>(rest[1]);
  rest.remove_prefix(2);
  const std::string typed(fuzz::Next_Piece(rest));
  const std::string master(fuzz::Next_Piece(rest));
  const std::string project(rest);

  // The address boxes: what Next accepted, split at its dots (four parts at most).
  std::array<std::string, 4> parts;
  {
    size_t from = 0;
    for (int i = 0; i < 4; ++i) {
      const size_t dot = i < 3 ? typed.find('.', from) : std::string::npos;
      parts[i] = from <= typed.size() ? typed.substr(from, dot == std::string::npos ? std::string::npos : dot - from) : "";
      from = dot == std::string::npos ? typed.size() + 1 : dot + 1;
    }
  }
  Updater_Choices choices{bool(choice_bits & 1), bool(choice_bits & 2), bool(choice_bits & 4), bool(choice_bits & 8)};
  const Updater_Command command = Build_Updater_Command(parts, choices, master, project);
  const bool windows = kind & 1;
  const bool wine_on_path = kind & 2;
  const std::string prefix = "/fuzz/data/tessora/wine";
  const Updater_Start start = Plan_Updater_Start(windows ? kFolder.Windows : kFolder.Native, command,
                                                 wine_on_path ? kFolder.Wine_Folder : "/nonexistent", prefix);

  const std::string address = Canonical_IPv4(Address_Text(parts)).value_or(Address_Text(parts));
  const std::vector<std::string> flags = {choices.Firmware_Write ? "FW" : "NO", choices.Firmware_Read ? "FR" : "NO",
                                          choices.Configuration_Write ? "PW" : "NO",
                                          choices.Configuration_Read ? "PR" : "NO"};
  if (!windows) {
    fuzz::Check(!start.Through_Wine && !start.Wine_Missing, "a native updater planned through Wine");
    fuzz::Check(start.Request.NomeSW == kFolder.Native, "a native updater started as another program");
    std::vector<std::string> expected = {address, "2007"};
    expected.insert(expected.end(), flags.begin(), flags.end());
    expected.push_back(Join_Path(master, kFirmware_File_Name));
    expected.push_back(Image_File_Path(project));
    fuzz::Check(start.Request.Parameter == expected, "the native updater's arguments for " + fuzz::Quoted(project));
    fuzz::Check(start.Request.Environment.empty(), "a native updater gets Wine's variables");
    return 0;
  }
  if (!wine_on_path) {
    fuzz::Check(start.Wine_Missing && start.Request.NomeSW.empty() && start.Request.Parameter.empty(),
                "something planned for a Windows updater without wine");
    return 0;
  }
  fuzz::Check(start.Through_Wine && start.Request.NomeSW == kFolder.Wine_Folder + "/wine",
              "a Windows updater not started through the wine on the PATH");
  std::vector<std::string> expected = {kFolder.Windows, address, "2007"};
  expected.insert(expected.end(), flags.begin(), flags.end());
  expected.push_back("C:\\tessora\\sim40125.sim");
  expected.push_back("C:\\tessora\\bank.bin");
  fuzz::Check(start.Request.Parameter == expected,
              "the Windows updater's arguments carry folder names: " + fuzz::Quoted(master) + ", " + fuzz::Quoted(project));
  bool prefix_set = false, quiet = false, no_menus = false;
  for (const auto& [name, value] : start.Request.Environment) {
    prefix_set = prefix_set || (name == "WINEPREFIX" && value == prefix);
    quiet = quiet || (name == "WINEDEBUG" && value == "-all");
    no_menus = no_menus || (name == "WINEDLLOVERRIDES" && value.find("winemenubuilder.exe=d") != std::string::npos);
  }
  fuzz::Check(prefix_set && quiet && no_menus, "Wine runs without Tessora's prefix, quiet or without menus off");
  return 0;
}

}  // namespace tessora
