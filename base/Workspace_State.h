#pragma once
#include <string>
#include <vector>

namespace tessora {

// The values of one run, shared by every window: folders, the active
// configuration, the user's settings and the product constants.
struct Workspace_State {
  // Portable, every folder is Exe_Path; with user folders (an installed
  // program, base/Install_Layout.h) the settings and data live apart.
  std::string Exe_Path;       // folder of the program, no trailing separator
  std::string Config_Path;    // folder of Tessora.xml
  std::string Data_Path;      // folder of MASTER, PROJECTS and LANGUAGE
  std::string Master_Path;    // Data_Path/MASTER
  std::string Projects_Path;  // Data_Path/PROJECTS
  std::string Language_Path;  // Data_Path/LANGUAGE: the user's languages
  std::string Shipped_Language_Path;  // languages shipped read-only; empty when portable
  // The program's folder holds no installed layout but cannot be written, so
  // the user's folders are used instead of the portable ones (said at start).
  bool Program_Folder_Read_Only = false;

  std::string Project_Name;  // active configuration; empty when none
  std::string Project_Path;  // Projects_Path/Project_Name; empty when none
  std::string ParGen_File;   // Project_Path/ParGen.xml

  std::string Last_IP_Address = "192.168.2.205";
  std::string Language_Name = "English";
  bool Enable_Internet = false;
  bool Enable_Update = false;
  bool Enable_Jump_Field_Tables = false;
  bool Double_Click_Auto_Size = false;
  // Not empty when Tessora.xml exists but could not be read (an I/O error,
  // not a missing or malformed file): the reason. The settings shown are then
  // the defaults, and closing the program must not put them over the file.
  std::string Settings_Read_Error;
  // Not empty when Tessora.xml was not well-formed XML (or held what the
  // reader refuses): the reader's error, with file, line and column. The file
  // was then kept aside under Settings_Kept_As (Tessora.xml.bad, numbered when
  // older kept copies exist), the defaults are used, and closing the program
  // writes the settings as usual. When it could not be kept aside,
  // Settings_Read_Error says so instead and the file is left alone.
  std::string Settings_Parse_Error;
  std::string Settings_Kept_As;

  std::string Main_Caption;
  std::string SW_Code;
  std::string SW_Description;
};

std::string Join_Path(const std::string& folder, const std::string& name);

// True for a name that stays one folder level below its parent: not empty,
// no separator, not "." or "..".
bool Is_Single_Folder_Name(const std::string& name);

// The folders language files are looked up in, in order of precedence: the
// user's LANGUAGE, then the shipped languages (when they lie elsewhere).
std::vector<std::string> Language_Folders(const Workspace_State& ws);

// ParGen_File := Project_Path/ParGen.xml
void Set_Files(Workspace_State& ws);

void Set_Product_Constants(Workspace_State& ws);

}  // namespace tessora
