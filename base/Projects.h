#pragma once
#include <string>
#include <sys/stat.h>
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

// A configuration that tessora-cli import makes appears under its name only
// once its ParGen.xml is written: it is made as PARENT/.<name>.new-<pid>-<n>
// (the name cut to 200 bytes), with its bin folder and ParGen.xml, and then
// renamed into place; its writer holds its lock (Configuration_Lock) until
// then. A crash leaves at most such folders, never a half-made configuration.
std::string New_Configuration_Temp_Name(const std::string& name, unsigned n);
// True for such a name; `pid` (when given) receives the writer's process id.
bool Is_New_Configuration_Temp_Name(const std::string& entry, long* pid = nullptr);
// Removes from `parent` the unfinished configurations of writers that ended
// without finishing (a crash, kill -9): those whose process is gone and whose
// lock nobody holds. Never through a link. Returns how many were removed.
int Remove_Stale_New_Configurations(const std::string& parent);

// The entries of Projects_Path that are folders, sorted as the language page
// sorts its list (without regard to case, in the user's locale order: see
// Sort_For_User); empty when the folder cannot be listed. Unfinished
// configurations of import (see New_Configuration_Temp_Name) are left out.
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

// 0 when `path` is a folder (or a link to one); otherwise why it is not:
// ENOENT when nothing is there, ENOTDIR when something else is, or whatever
// else stat said (EACCES for a parent that cannot be searched, EIO, ...),
// which callers report as the reason instead of "not a folder".
int Folder_Error(const std::string& path);

// The stat of Folder_Error and Folder_Exists, replaceable by tests to inject
// failures that root never meets (EACCES) or that disks rarely show (EIO).
using Stat_Function = int (*)(const char* path, struct stat* st);
Stat_Function& Project_Stat();

// True for a folder that is a configuration: it holds ParGen.xml or bin
// (New Configuration and import make bin at once). Only such folders are
// written into by the command line, so that a mistyped path (/etc) never
// receives a ParGen.xml.
bool Is_Configuration(const std::string& folder);

}  // namespace tessora
