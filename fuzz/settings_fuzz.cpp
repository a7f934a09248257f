// Tessora.xml beside the program: whatever it holds, reading it never stops
// start-up, keeps a broken file aside unchanged, gives names that stay inside
// PROJECTS and LANGUAGE, and the settings written at close read back as the
// same settings.
#include <string>

#include "base/Settings_File.h"
#include "base/Workspace_State.h"
#include "fuzz/Fuzz_Support.h"
#include "fuzz/Fuzz_Targets.h"

namespace tessora {

namespace {

void Check_Same(const std::string& field, const std::string& first, const std::string& again) {
  fuzz::Check(first == again, "settings written and read back: " + field + " was " + fuzz::Quoted(first) +
                                  ", reads back as " + fuzz::Quoted(again));
}

}  // namespace

int Fuzz_Settings(const uint8_t* data, size_t size) {
  Workspace_State first;
  first.Exe_Path = fuzz::Scratch_Subfolder("settings");
  fuzz::Write_File(Settings_File(first), fuzz::As_Text(data, size));
  Read_Settings(first);  // must not throw, whatever the file holds
  // A file that does not parse is kept aside byte for byte before anything is
  // written over it (removed here, so that the next input starts clean).
  fuzz::Check(first.Settings_Read_Error.empty(), "the settings file was taken for an unreadable one: " +
                                                     first.Settings_Read_Error);
  if (!first.Settings_Kept_As.empty()) {
    fuzz::Check(!first.Settings_Parse_Error.empty(), "a settings file was kept aside without a parse error");
    fuzz::Check(fuzz::Read_File(first.Settings_Kept_As) == std::string(fuzz::As_Text(data, size)),
                "the kept settings file differs from the broken one");
    fuzz::Remove_File(first.Settings_Kept_As);
  }

  fuzz::Check(first.Project_Name.empty() || Is_Single_Folder_Name(first.Project_Name),
              "project name " + fuzz::Quoted(first.Project_Name) + " leaves PROJECTS");
  fuzz::Check(first.Language_Name.find('/') == std::string::npos,
              "language name " + fuzz::Quoted(first.Language_Name) + " leaves LANGUAGE");

  // What Write_Settings writes, without its flushes (they only slow fuzzing down).
  fuzz::Write_File(Settings_File(first), Settings_To_Xml(first));
  Workspace_State again;
  again.Exe_Path = first.Exe_Path;
  Read_Settings(again);
  Check_Same("Project_Name", first.Project_Name, again.Project_Name);
  Check_Same("Last_IP_Address", first.Last_IP_Address, again.Last_IP_Address);
  Check_Same("Language_Name", first.Language_Name, again.Language_Name);
  fuzz::Check(first.Enable_Internet == again.Enable_Internet && first.Enable_Update == again.Enable_Update &&
                  first.Enable_Jump_Field_Tables == again.Enable_Jump_Field_Tables &&
                  first.Double_Click_Auto_Size == again.Double_Click_Auto_Size,
              "settings written and read back: a switch changed");
  return 0;
}

}  // namespace tessora
