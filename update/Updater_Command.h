#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/IPv4_Text.h"  // Canonical_IPv4
#include "base/Program_Launcher.h"
#include "base/Product.h"  // kUpdater_File_Name, kFirmware_File_Name

namespace tessora {

// The port the converter family's Ethernet updater talks to (the updater's
// and the firmware's file names come from base/Product.h).
inline constexpr const char* kUpdater_Port = "2007";

// What the updater shall do: the four check boxes of the options page,
// independent of each other.
struct Updater_Choices {
  bool Firmware_Write = true;       // "FW" / "NO"
  bool Firmware_Read = true;        // "FR" / "NO"
  bool Configuration_Write = true;  // "PW" / "NO"
  bool Configuration_Read = true;   // "PR" / "NO"
};

// The updater's eight arguments, in order: address, port "2007", the flags
// FW, FR, PW, PR (each "NO" when not chosen), the firmware file and the
// device image. Arguments holds them unquoted, ready for an argument vector,
// so that blanks or quotes inside a piece never split or join arguments.
struct Updater_Command {
  std::vector<std::string> Arguments;
};

// The four address boxes joined with "." as typed (no trimming, no check).
std::string Address_Text(const std::array<std::string, 4>& Address_Parts);

// Builds the command from the four address box texts, the four check boxes,
// the MASTER folder (Master_Path) and the active configuration's folder
// (Project_Path). The address argument is the canonical form of the joined
// boxes (as typed when they hold no valid address: the dialog never gets that
// far without a ping). Nothing else is checked: neither the files nor the choices.
Updater_Command Build_Updater_Command(const std::array<std::string, 4>& Address_Parts,
                                      const Updater_Choices& Choices,
                                      const std::string& Master_Path,
                                      const std::string& Project_Path);

// Exe_Path/TCP_40125_Update.exe
std::string Updater_File(const std::string& Exe_Path);

// What kind of program a file is, read from its first bytes: a Windows
// executable begins with "MZ"; everything else (a native program, a script,
// a file that cannot be read) is started as it is, and the start itself then
// reports why it cannot run.
enum class Program_Kind { Native, Windows };
Program_Kind Program_Kind_Of(const std::string& file);

// The first executable regular file called `name` in the folders of a PATH
// list ("" when there is none). Empty and relative entries are skipped, so
// that nothing is started from the current folder by accident.
std::string Find_On_Path(const std::string& name, const std::string& path_list);

// Wine for the updater: a prefix of Tessora's own, not ~/.wine shared with
// every other Windows program. $XDG_DATA_HOME/tessora/wine, or
// $HOME/.local/share/tessora/wine when XDG_DATA_HOME is not an absolute
// path; "" when neither can be used.
std::string Wine_Prefix_Folder(const char* xdg_data_home, const char* home);

// The variables every Wine program of Tessora runs with: its prefix, no debug
// output, and no menu entries or file associations made by winemenubuilder.
std::vector<std::pair<std::string, std::string>> Wine_Environment(const std::string& prefix);

// The folder inside the prefix into which the firmware and the image are
// copied for the updater (drive_c/tessora), and the name under which a
// Windows program finds a file copied there ("C:\tessora\<name>"). Handing
// over copies means the updater never sees the configuration's folder name,
// which may hold characters a Windows program cannot take.
std::string Wine_Handover_Folder(const std::string& prefix);
std::string Wine_Handover_Name(const std::string& file_name);
// Each run hands its files over in a folder of its own below that one
// (drive_c/tessora/<run>), so that two runs at once never see each other's
// files; a Windows program finds them as "C:\tessora\<run>\<name>". `run`
// is a plain ASCII name without separators ("" gives the names above).
std::string Wine_Handover_Folder(const std::string& prefix, const std::string& run);
std::string Wine_Handover_Name(const std::string& run, const std::string& file_name);

// Whether the installed Wine can start 32-bit Windows programs. Behind an
// interface so that tests can answer either way.
class Wine_Abilities {
 public:
  virtual ~Wine_Abilities() = default;
  // `wine_file`: the wine found on the PATH.
  virtual bool Runs_32_Bit(const std::string& wine_file) const = 0;
};

// The check made on this system: Debian's (and Ubuntu's) `wine` starts the
// 32-bit loader /usr/lib/wine/wine of the package wine32:i386 when it is
// there, else the 64-bit one, which cannot start a 32-bit program; Wine built
// by others keeps its 32-bit part beside its program (lib/wine/i386-windows
// next to bin/wine, the link followed). `root` is put before the fixed paths
// (tests give a folder of their own; "" is the system).
bool Wine_Has_32_Bit_Part(const std::string& wine_file, const std::string& root = "");
const Wine_Abilities& System_Wine_Abilities();

// How the updater is started. A native updater is started directly with the
// command's eight arguments (the real file paths). A Windows updater is
// started through `wine` found on the PATH list, with the updater's file and
// then the eight arguments, the two files as their copies in the prefix
// (Wine_Handover_Name), and Wine_Environment. Wine_Missing is set (and the
// request left empty) when the updater is a Windows program and no wine is found.
struct Updater_Start {
  Launch_Request Request;
  bool Through_Wine = false;
  bool Wine_Missing = false;
};
// `handover_run` names the run's handover folder (Wine_Handover_Name).
Updater_Start Plan_Updater_Start(const std::string& updater_file, const Updater_Command& command,
                                 const std::string& path_list, const std::string& wine_prefix,
                                 const std::string& handover_run = "");

}  // namespace tessora
