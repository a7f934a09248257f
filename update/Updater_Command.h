#pragma once
#include <array>
#include <string>
#include <vector>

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
// (Project_Path). Nothing is checked: neither the files nor the choices.
Updater_Command Build_Updater_Command(const std::array<std::string, 4>& Address_Parts,
                                      const Updater_Choices& Choices,
                                      const std::string& Master_Path,
                                      const std::string& Project_Path);

// Exe_Path/TCP_40125_Update.exe
std::string Updater_File(const std::string& Exe_Path);

}  // namespace tessora
