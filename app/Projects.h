#pragma once
#include <string>
#include <vector>

#include "base/Workspace_State.h"

namespace tessora {

// Outcome of creating a configuration; the three failures map to the texts
// the New Configuration dialog shows.
enum class New_Project_Result {
  Created,
  Empty_Name,     // text 107
  Already_Exists, // text 106
  Not_Created,    // text 105
};

// Creates Projects_Path/name and its "bin" folder and makes it the active
// configuration (Project_Name, Project_Path, ParGen_File). The name is taken
// as typed. A name that would leave PROJECTS (it holds a separator) is refused
// as a name the file system cannot create.
New_Project_Result Create_Project_Folder(Workspace_State& ws, const std::string& name);

// The entries of Projects_Path that are folders, sorted as the language page
// sorts its list (without regard to case, in the user's locale order: see
// Sort_For_User); empty when the folder cannot be listed.
std::vector<std::string> Load_Existing_Configuration(const std::string& Projects_Path);

// Index of the first name in SL equal to snc without regard to letter case, or -1.
int Search_Open_Conf(const std::vector<std::string>& SL, const std::string& snc);

// Row to preselect in the Open Configuration list for the active name: the row
// spelled exactly like it, else the first equal without regard to case, else
// row 0, else -1 for an empty list.
int Preselected_Row(const std::vector<std::string>& SL, const std::string& active_name);

// The active configuration's name as seen from Project_Path: the text after
// Projects_Path and its separator; empty when none is active.
std::string Active_Name_From_Path(const Workspace_State& ws);

// Makes `name` the active configuration (empty: none), as Open Configuration's OK does.
void Activate_Project(Workspace_State& ws, const std::string& name);

// At start-up: the remembered configuration stays active only when its folder exists.
void Reopen_Remembered_Project(Workspace_State& ws);

bool Folder_Exists(const std::string& path);

}  // namespace tessora
