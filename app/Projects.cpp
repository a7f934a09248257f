#include "app/Projects.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

#include "base/Text_Fold.h"

namespace tessora {

bool Folder_Exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
bool Path_Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Creates a folder with every missing folder on the way.
void Make_Folders(const std::string& path) {
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos == path.size() || path[pos] == '/') {
      std::string part = path.substr(0, pos);
      if (!Folder_Exists(part)) ::mkdir(part.c_str(), 0777);
    }
  }
}

}  // namespace

New_Project_Result Create_Project_Folder(Workspace_State& ws, const std::string& name) {
  if (name.empty()) return New_Project_Result::Empty_Name;
  std::string folder = Join_Path(ws.Projects_Path, name);
  if (name.find('/') == std::string::npos && Path_Exists(folder)) return New_Project_Result::Already_Exists;
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return New_Project_Result::Not_Created;
  if (::mkdir(folder.c_str(), 0777) != 0) {
    return errno == EEXIST ? New_Project_Result::Already_Exists : New_Project_Result::Not_Created;
  }
  // A failure to create "bin" is not reported: the image build creates it again when needed.
  Make_Folders(Join_Path(folder, "bin"));
  ws.Project_Name = name;
  ws.Project_Path = folder;
  Set_Files(ws);
  return New_Project_Result::Created;
}

std::vector<std::string> Load_Existing_Configuration(const std::string& Projects_Path) {
  std::vector<std::string> SL;
  DIR* dir = ::opendir(Projects_Path.c_str());
  if (!dir) return SL;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool is_folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) is_folder = Folder_Exists(Join_Path(Projects_Path, name));
    if (is_folder) SL.push_back(name);
  }
  ::closedir(dir);
  // The file system's own order is arbitrary here (hash order on many file
  // systems): the list is shown sorted, as the language page is.
  Sort_For_User(SL);
  return SL;
}

int Search_Open_Conf(const std::vector<std::string>& SL, const std::string& snc) {
  const std::u32string wanted = Folded(snc);
  for (size_t i = 0; i < SL.size(); ++i)
    if (Folded(SL[i]) == wanted) return static_cast<int>(i);
  return -1;
}

int Preselected_Row(const std::vector<std::string>& SL, const std::string& active_name) {
  // On a case-sensitive file system ALPHA and Alpha can both exist: the exact spelling wins.
  for (size_t i = 0; i < SL.size(); ++i)
    if (SL[i] == active_name) return static_cast<int>(i);
  int found = Search_Open_Conf(SL, active_name);
  if (found >= 0) return found;
  return SL.empty() ? -1 : 0;
}

std::string Active_Name_From_Path(const Workspace_State& ws) {
  if (ws.Project_Path.empty()) return {};
  std::string prefix = ws.Projects_Path + "/";
  if (ws.Project_Path.compare(0, prefix.size(), prefix) == 0) return ws.Project_Path.substr(prefix.size());
  return {};
}

void Activate_Project(Workspace_State& ws, const std::string& name) {
  ws.Project_Name = name;
  ws.Project_Path = name.empty() ? std::string() : Join_Path(ws.Projects_Path, name);
  Set_Files(ws);
}

void Reopen_Remembered_Project(Workspace_State& ws) {
  if (!ws.Project_Name.empty() && Is_Single_Folder_Name(ws.Project_Name) &&
      Folder_Exists(Join_Path(ws.Projects_Path, ws.Project_Name))) {
    ws.Project_Path = Join_Path(ws.Projects_Path, ws.Project_Name);
  } else {
    ws.Project_Name.clear();
    ws.Project_Path.clear();
  }
}

}  // namespace tessora
