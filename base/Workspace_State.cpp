/*
 * Derives paths and the language search order from the shared state, and fills in its product
 * constants.
 */
#include "base/Workspace_State.h"

#include "base/Product.h"

namespace tessora {

std::string Join_Path(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  // The root "/" gives "/name", not "//name".
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool Is_Single_Folder_Name(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

std::vector<std::string> Language_Folders(const Workspace_State& ws) {
  std::vector<std::string> folders{ws.Language_Path};
  // The paths are compared as text; equal ones are listed once.
  if (!ws.Shipped_Language_Path.empty() && ws.Shipped_Language_Path != ws.Language_Path)
    folders.push_back(ws.Shipped_Language_Path);
  return folders;
}

// Must run again whenever Project_Path changes; an empty path leaves the bare file name.
void Set_Files(Workspace_State& ws) { ws.ParGen_File = Join_Path(ws.Project_Path, kParGen_File_Name); }

void Set_Product_Constants(Workspace_State& ws) {
  ws.Main_Caption = kMain_Caption;
  ws.SW_Code = kSW_Code;
  ws.SW_Description = kSW_Description;
}

}  // namespace tessora
