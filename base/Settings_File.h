#pragma once
// The program's folders and its settings file Tessora.xml.
#include <string>

#include "base/Atomic_File.h"
#include "base/Workspace_State.h"

namespace tessora {

// Derives Exe_Path and the folders from the program's folder (beside it, or the
// user's folders for an installed program: base/Install_Layout.h) and creates
// MASTER, PROJECTS and LANGUAGE when missing; failures are ignored.
void Init_Workspace_Folders(Workspace_State& ws, const std::string& exe_folder);

std::string Settings_File(const Workspace_State& ws);

// Reads Tessora.xml into the settings members, each with its own default. A
// file that is not well-formed is kept aside as Tessora.xml.bad (numbered when
// older kept copies exist) and gives the defaults; see Settings_Parse_Error.
void Read_Settings(Workspace_State& ws);

// The settings document as written: no declaration, no whitespace.
std::string Settings_To_Xml(const Workspace_State& ws);

// Writes Tessora.xml atomically; a link that leads outside Exe_Path is refused.
Write_Result Write_Settings(const Workspace_State& ws);

}  // namespace tessora
