#include "base/Settings_File.h"

#include <sys/stat.h>

#include "base/Install_Layout.h"
#include "base/Product.h"
#include "base/Xml_File.h"

namespace tessora {

void Init_Workspace_Folders(Workspace_State& ws, const std::string& exe_folder) {
  // Beside the program, or in the user's folders for an installed program.
  Apply_Install_Layout(ws, Find_Install_Layout(exe_folder));
  Create_Workspace_Folders(ws);
}

std::string Settings_File(const Workspace_State& ws) {
  return Join_Path(ws.Config_Path.empty() ? ws.Exe_Path : ws.Config_Path, kSettings_File_Name);
}

namespace {
std::optional<std::string> Value(const Xml_Node* root, const char* group, const char* name) {
  if (!root) return std::nullopt;
  return Child_Text(root->Child(group), name);
}
bool Flag(const Xml_Node* root, const char* name) {
  auto v = Value(root, "lastinternet", name);
  return v && *v == "1";
}
}  // namespace

void Read_Settings(Workspace_State& ws) {
  ws.Project_Name.clear();
  ws.Project_Path.clear();
  ws.Last_IP_Address = "192.168.2.205";
  ws.Language_Name = "English";
  ws.Enable_Internet = ws.Enable_Update = ws.Enable_Jump_Field_Tables = ws.Double_Click_Auto_Size = false;

  ws.Settings_Read_Error.clear();
  ws.Settings_Parse_Error.clear();
  ws.Settings_Kept_As.clear();

  Xml_Document doc;
  try {
    if (Load_Xml_File(Settings_File(ws), doc) == Xml_Load::Missing) return;
  } catch (const Xml_Parse_Error& e) {
    // A broken settings file never stops start-up: all defaults. It is kept
    // aside first, so that the settings written at close cost the user nothing.
    const Keep_Result kept = Keep_Bad_Copy(Settings_File(ws));
    if (kept) {
      ws.Settings_Parse_Error = e.what();
      ws.Settings_Kept_As = kept.Kept;
    } else {
      // Not kept: it must then survive the close untouched.
      ws.Settings_Read_Error = std::string(e.what()) + "\n" + kept.Error;
    }
    return;
  } catch (const Xml_Read_Error& e) {
    // The file may be fine and only unreachable now: defaults for this run,
    // and the file is kept (see Settings_Read_Error).
    ws.Settings_Read_Error = e.what();
    return;
  }
  const Xml_Node* root = Xml_Root(doc);

  // A name with a separator would point outside PROJECTS or LANGUAGE: treat it as missing.
  if (auto v = Value(root, "lastproj", "projectname"); v && (v->empty() || Is_Single_Folder_Name(*v)))
    ws.Project_Name = *v;
  if (auto v = Value(root, "lastipadd", "ipaddress")) ws.Last_IP_Address = *v;
  if (auto v = Value(root, "lastlang", "language"); v && (v->empty() || v->find('/') == std::string::npos))
    ws.Language_Name = *v;
  ws.Enable_Internet = Flag(root, "enable_internet");
  ws.Enable_Update = Flag(root, "enable_update");
  ws.Enable_Jump_Field_Tables = Flag(root, "enable_jump_field_tables");
  ws.Double_Click_Auto_Size = Flag(root, "Double_Click_Auto_Size");
}

std::string Settings_To_Xml(const Workspace_State& ws) {
  Xml_Document doc;
  Xml_Node& root = doc.Append_Element("Conf_Settings");
  root.Append_Element("lastproj").Append_Text_Element("projectname", ws.Project_Name);
  root.Append_Element("lastipadd").Append_Text_Element("ipaddress", ws.Last_IP_Address);
  root.Append_Element("lastlang").Append_Text_Element("language", ws.Language_Name);
  Xml_Node& flags = root.Append_Element("lastinternet");
  auto flag = [&](const char* name, bool value) { flags.Append_Text_Element(name, value ? "1" : "0"); };
  flag("enable_internet", ws.Enable_Internet);
  flag("enable_update", ws.Enable_Update);
  flag("enable_jump_field_tables", ws.Enable_Jump_Field_Tables);
  flag("Double_Click_Auto_Size", ws.Double_Click_Auto_Size);
  return Xml_To_String(doc);
}

Write_Result Write_Settings(const Workspace_State& ws) {
  // The settings belong to the settings folder (the program's folder, or the
  // user's configuration folder of an installed program): a link leading
  // elsewhere is not written through.
  return Atomic_Write_File(Settings_File(ws), Settings_To_Xml(ws), ws.Config_Path.empty() ? ws.Exe_Path : ws.Config_Path);
}

}  // namespace tessora
