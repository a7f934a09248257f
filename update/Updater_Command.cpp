#include "update/Updater_Command.h"

#include "base/Workspace_State.h"
#include "image/Device_Image.h"

namespace tessora {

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
      Image_File_Path(Project_Path),
  };
  return command;
}

std::string Updater_File(const std::string& Exe_Path) { return Join_Path(Exe_Path, kUpdater_File_Name); }

}  // namespace tessora
