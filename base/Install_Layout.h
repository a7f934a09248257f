#pragma once
// Where the program keeps its files.
//
// A program folder that the user can write and that is not part of an
// installed layout is portable: settings, configurations, firmware and
// languages lie beside the program, as they always did (dist/, a copied
// program, a folder on a stick). An installed program (its folder has
// ../share/tessora beside it, as `cmake --install` and the Debian package lay
// it out) or one whose folder the user cannot write keeps each user's files in
// that user's folders instead:
//
//   Tessora.xml                     $XDG_CONFIG_HOME/tessora/   (~/.config/tessora)
//   PROJECTS/ MASTER/ LANGUAGE/     $XDG_DATA_HOME/tessora/     (~/.local/share/tessora)
//   the updater, when placed there  $XDG_DATA_HOME/tessora/
//   shipped languages (read only)   <prefix>/share/tessora/LANGUAGE, or LANGUAGE
//                                   beside a program whose folder is read-only
//
// A user's language file takes precedence over a shipped one of the same name.
#include <string>
#include <vector>

#include "base/Workspace_State.h"

namespace tessora {

// What the decision looks at: the program's folder, two facts about the file
// system and the environment. Gathered by Probe_Layout_Inputs; tests make their own.
struct Layout_Inputs {
  std::string Program_Folder;         // folder of the program file, no trailing separator
  bool Share_Folder = false;          // Program_Folder/../share/tessora is a folder
  bool Program_Folder_Writable = false;
  std::string Home;                   // $HOME, else the account's home folder; "" when unknown
  std::string Xdg_Config_Home;        // "" when unset
  std::string Xdg_Data_Home;          // "" when unset
};

struct Install_Layout {
  bool User_Folders = false;       // false: portable, everything beside the program
  // A program folder that would be portable but cannot be written: the
  // user's folders are used instead, and the user is told so.
  bool Program_Folder_Read_Only = false;
  std::string Program_Folder;      // folder of the program file
  std::string Config_Folder;       // holds Tessora.xml
  std::string Data_Folder;         // holds PROJECTS, MASTER and the user's LANGUAGE
  std::string Shipped_Languages;   // read-only languages shipped with the program; "" when portable
};

// Program_Folder/../share/tessora, spelled without "..".
std::string Share_Folder_Of(const std::string& program_folder);

// The rule above. XDG variables that are not absolute paths are ignored, as
// the XDG base directory rules ask. Without any home folder the layout stays
// portable (there is nowhere else to keep the files).
Install_Layout Decide_Install_Layout(const Layout_Inputs& in);

// Reads the environment and the file system for `program_folder`.
Layout_Inputs Probe_Layout_Inputs(const std::string& program_folder);

// Decide_Install_Layout(Probe_Layout_Inputs(program_folder)).
Install_Layout Find_Install_Layout(const std::string& program_folder);

// Sets Exe_Path, Config_Path, Data_Path, Master_Path, Projects_Path,
// Language_Path and Shipped_Language_Path of `ws` from the layout.
void Apply_Install_Layout(Workspace_State& ws, const Install_Layout& layout);

// Creates the folders the run writes into when they are missing: portable,
// MASTER, PROJECTS and LANGUAGE one level beside the program (as always);
// with user folders, the whole path of the configuration and data folders
// (new levels readable by the user only) and the three folders in the latter.
// Failures are ignored: the first write reports them.
void Create_Workspace_Folders(const Workspace_State& ws);

// The folder the updater is taken from: the data folder when the user placed
// it there, else the program's folder (portable: the same folder).
std::string Updater_Folder(const Workspace_State& ws);

}  // namespace tessora
