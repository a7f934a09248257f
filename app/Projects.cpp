#include "app/Projects.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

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

// Decodes UTF-8 and folds letters to lower case (ASCII, Latin-1 and Latin
// Extended-A, which covers the names engineers type).
std::u32string Fold(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    int len;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c >> 5) == 6 && i + 1 < s.size()) { cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F); len = 2; }
    else if ((c >> 4) == 14 && i + 2 < s.size()) { cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F); len = 3; }
    else if ((c >> 3) == 30 && i + 3 < s.size()) { cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F); len = 4; }
    else { cp = c; len = 1; }
    i += len;
    if (cp >= 'A' && cp <= 'Z') cp += 32;
    else if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) cp += 32;
    else if (cp >= 0x100 && cp <= 0x17F && cp != 0x130 && cp != 0x131 && cp != 0x138 && cp != 0x149 && cp != 0x17F) {
      // Latin Extended-A pairs: even upper / odd lower, shifted by one from 0x139 to 0x148 and 0x179 to 0x17E.
      bool shifted = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
      if (shifted ? (cp % 2 == 1) : (cp % 2 == 0)) cp += 1;
    }
    out.push_back(cp);
  }
  return out;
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
  return SL;
}

int Search_Open_Conf(const std::vector<std::string>& SL, const std::string& snc) {
  const std::u32string wanted = Fold(snc);
  for (size_t i = 0; i < SL.size(); ++i)
    if (Fold(SL[i]) == wanted) return static_cast<int>(i);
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
