/*
 * Works out which folders hold the program, its settings and its data, and records them in the
 * workspace state. Probe_Layout_Inputs gathers facts from the file system and the environment, and
 * Decide_Install_Layout turns them into a layout from those inputs alone. Apply_Install_Layout
 * copies the layout into the state and must run before Create_Workspace_Folders and
 * Updater_Folder, which read their paths from there.
 */
#include "base/Install_Layout.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Atomic_File.h"
#include "base/Product.h"

namespace tessora {

namespace {

bool Absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// Stops at one character so that the root "/" survives; "/opt/tessora//" becomes "/opt/tessora".
std::string Without_Trailing_Separators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool Is_Folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// mkdir -p: every missing level of `path` with `mode`.
void Make_Path(const std::string& path, mode_t mode) {
  if (!Absolute(path)) return;
  // The search starts at 1 to skip the root slash. For "/home/u/.config" the levels are "/home",
  // "/home/u" and, once no slash is left, the whole path.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string level = slash == std::string::npos ? path : path.substr(0, slash);
    // EEXIST is accepted because another process may create the level between the check and mkdir.
    // After any other error the deeper levels could not be made either, so the walk ends.
    if (!Is_Folder(level) && ::mkdir(level.c_str(), mode) != 0 && errno != EEXIST) return;
    if (slash == std::string::npos) return;
  }
}

}  // namespace

// The share folder is a sibling of the program folder: "/usr/bin" gives "/usr/share/tessora". A
// name without a slash takes the current folder as its prefix.
std::string Share_Folder_Of(const std::string& program_folder) {
  const std::string folder = Without_Trailing_Separators(program_folder);
  const size_t slash = folder.rfind('/');
  const std::string prefix = slash == std::string::npos ? "." : folder.substr(0, slash);
  return Join_Path(Join_Path(prefix, "share"), "tessora");
}

Install_Layout Decide_Install_Layout(const Layout_Inputs& in) {
  Install_Layout layout;
  layout.Program_Folder = Without_Trailing_Separators(in.Program_Folder);
  // The starting layout keeps everything beside the program; the early return below hands it out
  // unchanged.
  layout.Config_Folder = layout.Data_Folder = layout.Program_Folder;

  const bool user_folders = in.Share_Folder || !in.Program_Folder_Writable;
  const std::string home = Absolute(in.Home) ? Without_Trailing_Separators(in.Home) : std::string();
  // A relative XDG value is ignored, as the XDG specification asks, and the folder below home is
  // used. The result is empty when there is no absolute home either.
  auto base = [&home](const std::string& xdg, const char* below_home) {
    if (Absolute(xdg)) return Without_Trailing_Separators(xdg);
    return home.empty() ? std::string() : Join_Path(home, below_home);
  };
  const std::string config = base(in.Xdg_Config_Home, ".config");
  const std::string data = base(in.Xdg_Data_Home, ".local/share");
  // Both bases are needed, so settings and data never split between a user folder and the program
  // folder.
  if (!user_folders || config.empty() || data.empty()) return layout;

  layout.User_Folders = true;
  // Without a share folder, this point is reached only when the program folder is not writable.
  layout.Program_Folder_Read_Only = !in.Share_Folder;
  layout.Config_Folder = Join_Path(config, "tessora");
  layout.Data_Folder = Join_Path(data, "tessora");
  layout.Shipped_Languages = in.Share_Folder ? Join_Path(Share_Folder_Of(layout.Program_Folder), "LANGUAGE")
                                             : Join_Path(layout.Program_Folder, "LANGUAGE");
  return layout;
}

Layout_Inputs Probe_Layout_Inputs(const std::string& program_folder) {
  Layout_Inputs in;
  in.Program_Folder = Without_Trailing_Separators(program_folder);
  in.Share_Folder = Is_Folder(Share_Folder_Of(in.Program_Folder));
  // access checks with the real user ID, and a missing folder also counts as not writable.
  in.Program_Folder_Writable = ::access(in.Program_Folder.c_str(), W_OK) == 0;
  auto env = [](const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
  };
  in.Home = env("HOME");
  if (!Absolute(in.Home)) {
    // A session without HOME (a service, `env -i`): the account's own home.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) in.Home = pw->pw_dir;
  }
  in.Xdg_Config_Home = env("XDG_CONFIG_HOME");
  in.Xdg_Data_Home = env("XDG_DATA_HOME");
  return in;
}

Install_Layout Find_Install_Layout(const std::string& program_folder) {
  return Decide_Install_Layout(Probe_Layout_Inputs(program_folder));
}

void Apply_Install_Layout(Workspace_State& ws, const Install_Layout& layout) {
  ws.Exe_Path = layout.Program_Folder;
  ws.Config_Path = layout.Config_Folder;
  ws.Data_Path = layout.Data_Folder;
  ws.Master_Path = Join_Path(ws.Data_Path, "MASTER");
  ws.Projects_Path = Join_Path(ws.Data_Path, "PROJECTS");
  ws.Language_Path = Join_Path(ws.Data_Path, "LANGUAGE");
  ws.Shipped_Language_Path = layout.Shipped_Languages;
  ws.Program_Folder_Read_Only = layout.Program_Folder_Read_Only;
  // No write through a link may replace the programs, the settings or a language file.
  Set_Program_Files({Join_Path(ws.Exe_Path, "tessora"), Join_Path(ws.Exe_Path, "tessora-cli"),
                     Join_Path(ws.Config_Path, kSettings_File_Name)},
                    {ws.Language_Path, ws.Shipped_Language_Path});
}

void Create_Workspace_Folders(const Workspace_State& ws) {
  // When both paths equal the program folder, that folder already exists and needs no creating.
  const bool user_folders = ws.Data_Path != ws.Exe_Path || ws.Config_Path != ws.Exe_Path;
  if (user_folders) {
    // A user's settings, configurations and firmware are that user's own.
    Make_Path(ws.Config_Path, 0700);
    Make_Path(ws.Data_Path, 0700);
  }
  // mkdir makes a single level, so the data folder has to exist by now. The umask narrows 0777,
  // and an existing entry keeps its mode.
  for (const std::string* p : {&ws.Master_Path, &ws.Projects_Path, &ws.Language_Path})
    if (!Exists(*p)) ::mkdir(p->c_str(), 0777);
}

std::string Updater_Folder(const Workspace_State& ws) {
  if (ws.Data_Path.empty() || ws.Data_Path == ws.Exe_Path) return ws.Exe_Path;
  // One placed beside a read-only program (an administrator's /opt folder)
  // serves when the user has none of their own; otherwise the data folder is
  // where the user puts it, and where a missing one is looked for.
  if (!Exists(Join_Path(ws.Data_Path, kUpdater_File_Name)) && Exists(Join_Path(ws.Exe_Path, kUpdater_File_Name)))
    return ws.Exe_Path;
  return ws.Data_Path;
}

}  // namespace tessora
