#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

#include "base/Workspace_State.h"

namespace tessora {

// Outcome of creating a configuration; the failures map to the texts the New
// Configuration dialog shows.
enum class New_Project_Result {
  Created,
  Empty_Name,        // text 107
  Already_Exists,    // text 106: a folder of that name exists
  Not_Created,       // text 105: the file system refused the folder (see the reason)
  Name_Not_Portable, // text 105: a name that Windows cannot hold (see Is_Portable_Name)
};

// Creates Projects_Path/name and its "bin" folder and makes it the active
// configuration (Project_Name, Project_Path, ParGen_File). The name is taken
// as typed. A name that would leave PROJECTS (it holds a separator) is refused
// as a name the file system cannot create. Only an existing folder (or a link
// to one) counts as existing; a file of that name makes the creation fail.
// For Not_Created, `reason` (when given) receives the system's reason.
New_Project_Result Create_Project_Folder(Workspace_State& ws, const std::string& name, std::string* reason = nullptr);

// Every refusal of Create_Project_Folder that can be known without creating
// anything (the name, an existing entry of that name, the parent folder);
// Created when the creation would be tried.
New_Project_Result Check_Project_Name(const Workspace_State& ws, const std::string& name, std::string* reason = nullptr);

// True for a name that a Windows file system can hold as a folder name, so
// that a configuration can move between Linux and Windows: valid UTF-8 (bytes
// that are no characters have no name there), none of \ / : * ? " < > |, no
// control character (codes 0 to 31 and 127, and U+0080 to U+009F), no dot or
// space at the end, and not a device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9),
// in any letter case, alone or before an extension ("nul.txt", "Com1.xml").
// Only new names are held to this; existing folders open whatever their names.
bool Is_Portable_Name(const std::string& name);

// The folder creation of New Configuration, replaceable by tests to inject
// failures that a real file system rarely shows (EIO, ENOSPC).
using Mkdir_Function = int (*)(const char* path, mode_t mode);
Mkdir_Function& Project_Mkdir();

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
