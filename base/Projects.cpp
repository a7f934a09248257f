#include "base/Projects.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "base/Configuration_Lock.h"
#include "base/Text_Fold.h"

namespace tessora {

Stat_Function& Project_Stat() {
  static Stat_Function call = &::stat;
  return call;
}

int Folder_Error(const std::string& path) {
  if (path.empty()) return ENOENT;
  struct stat st {};
  if (Project_Stat()(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

bool Folder_Exists(const std::string& path) { return Folder_Error(path) == 0; }

bool Is_Configuration(const std::string& folder) {
  struct stat st {};
  return Project_Stat()(Join_Path(folder, "ParGen.xml").c_str(), &st) == 0 ||
         Folder_Exists(Join_Path(folder, "bin"));
}

namespace {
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

Mkdir_Function& Project_Mkdir() {
  static Mkdir_Function call = &::mkdir;
  return call;
}

bool Is_Portable_Name(const std::string& name) {
  if (name.empty() || !Is_Valid_Utf8(name)) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 32 || c == 127 || std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
    // U+0080 to U+009F, the second set of control characters (0xC2 0x80..0x9F).
    if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) < 0xA0) return false;
  }
  if (name.back() == '.' || name.back() == ' ') return false;
  // The device name is the part before the first dot; Windows also ignores
  // blanks at its end ("NUL .txt" is the device too).
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  std::string upper;
  for (char c : stem) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  for (const char* device : {"CON", "PRN", "AUX", "NUL"})
    if (upper == device) return false;
  if (upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) && upper[3] >= '1' &&
      upper[3] <= '9')
    return false;
  return true;
}

New_Project_Result Check_Project_Name(const Workspace_State& ws, const std::string& name, std::string* reason) {
  if (name.empty()) return New_Project_Result::Empty_Name;
  const std::string folder = Join_Path(ws.Projects_Path, name);
  auto refused = [&](int err) {
    if (reason) *reason = std::strerror(err);
    return New_Project_Result::Not_Created;
  };
  // A folder of that name (".." and "." included), not any entry: a file or a
  // dangling link of that name is no configuration, and creating the folder
  // then fails with the system's reason. A stat that fails for another reason
  // than a missing entry (EACCES, EIO) says nothing about the name: that
  // reason is told.
  if (name.find('/') == std::string::npos) {
    const int err = Folder_Error(folder);
    if (err == 0) return New_Project_Result::Already_Exists;
    if (err != ENOENT && err != ENOTDIR) return refused(err);
  }
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
    return New_Project_Result::Not_Created;
  if (!Is_Portable_Name(name)) return New_Project_Result::Name_Not_Portable;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0) return refused(EEXIST);
  if (const int err = Folder_Error(ws.Projects_Path); err != 0) return refused(err);
  return New_Project_Result::Created;
}

New_Project_Result Create_Project_Folder(Workspace_State& ws, const std::string& name, std::string* reason) {
  const New_Project_Result checked = Check_Project_Name(ws, name, reason);
  if (checked != New_Project_Result::Created) return checked;
  const std::string folder = Join_Path(ws.Projects_Path, name);
  if (Project_Mkdir()(folder.c_str(), 0777) != 0) {
    const int err = errno;
    // Created by someone else in the meantime.
    if (err == EEXIST && Folder_Exists(folder)) return New_Project_Result::Already_Exists;
    if (reason) *reason = std::strerror(err);
    return New_Project_Result::Not_Created;
  }
  // A failure to create "bin" is not reported: the image build creates it again when needed.
  Make_Folders(Join_Path(folder, "bin"));
  ws.Project_Name = name;
  ws.Project_Path = folder;
  Set_Files(ws);
  return New_Project_Result::Created;
}

namespace {
constexpr const char* kTemp_Mark = ".new-";
constexpr size_t kTemp_Name_Prefix = 200;  // room for the mark within a name's 255 bytes
}  // namespace

std::string New_Configuration_Temp_Name(const std::string& name, unsigned n) {
  return "." + name.substr(0, kTemp_Name_Prefix) + kTemp_Mark + std::to_string(static_cast<long>(::getpid())) + "-" +
         std::to_string(n);
}

bool Is_New_Configuration_Temp_Name(const std::string& entry, long* pid) {
  if (entry.size() < 2 || entry[0] != '.') return false;
  const size_t mark = entry.rfind(kTemp_Mark);
  if (mark == std::string::npos || mark < 2) return false;
  const std::string tail = entry.substr(mark + std::string_view(kTemp_Mark).size());
  const size_t dash = tail.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 == tail.size() || dash > 18) return false;
  for (size_t i = 0; i < tail.size(); ++i)
    if (i != dash && (tail[i] < '0' || tail[i] > '9')) return false;
  if (pid) *pid = std::stol(tail.substr(0, dash));
  return true;
}

int Remove_Stale_New_Configurations(const std::string& parent) {
  std::vector<std::string> stale;
  DIR* dir = ::opendir(parent.empty() ? "." : parent.c_str());
  if (!dir) return 0;
  while (const dirent* e = ::readdir(dir)) {
    long pid = 0;
    const std::string entry = e->d_name;
    if (!Is_New_Configuration_Temp_Name(entry, &pid)) continue;
    // A process of that number still runs: its writer, or one that took the
    // number over; either way the folder waits for a later run.
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    stale.push_back(entry);
  }
  ::closedir(dir);
  int removed = 0;
  for (const std::string& entry : stale) {
    const std::string path = Join_Path(parent, entry);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;  // never a link
    // A writer of another process space may hold it: its lock says so.
    Configuration_Lock lock;
    std::string reason;
    if (!lock.Lock(path, reason, 0)) continue;
    std::error_code ec;
    if (std::filesystem::remove_all(path, ec) > 0 && !ec) ++removed;
  }
  return removed;
}

std::vector<std::string> Load_Existing_Configuration(const std::string& Projects_Path) {
  std::vector<std::string> SL;
  DIR* dir = ::opendir(Projects_Path.c_str());
  if (!dir) return SL;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || Is_New_Configuration_Temp_Name(name)) continue;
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
