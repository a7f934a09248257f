#include "update/Updater_Command.h"

#include "app/Workspace_State.h"

namespace tessora {

std::string Updater_Command::Render_Command_Line() const {
  std::string line;
  for (size_t i = 0; i < Arguments.size(); ++i) {
    if (i > 0) line += ' ';
    // The two file paths (the last two arguments) are always quoted.
    const bool quoted = Arguments.size() == 8 && i >= 6;
    if (quoted) line += '"';
    line += Arguments[i];
    if (quoted) line += '"';
  }
  return line;
}

std::string Address_Text(const std::array<std::string, 4>& Address_Parts) {
  return Address_Parts[0] + "." + Address_Parts[1] + "." + Address_Parts[2] + "." + Address_Parts[3];
}

Updater_Command Build_Updater_Command(const std::array<std::string, 4>& Address_Parts,
                                      const Updater_Choices& Choices,
                                      const std::string& Master_Path,
                                      const std::string& Project_Path) {
  Updater_Command command;
  command.Arguments = {
      Address_Text(Address_Parts),
      kUpdater_Port,
      Choices.Firmware_Write ? "FW" : "NO",
      Choices.Firmware_Read ? "FR" : "NO",
      Choices.Configuration_Write ? "PW" : "NO",
      Choices.Configuration_Read ? "PR" : "NO",
      Join_Path(Master_Path, kFirmware_File_Name),
      Join_Path(Join_Path(Project_Path, "bin"), "bank.bin"),
  };
  return command;
}

std::string Updater_File(const std::string& Exe_Path) { return Join_Path(Exe_Path, kUpdater_File_Name); }

}  // namespace tessora
