/*
 * Works out how the updater is to be started, without starting anything. Build_Updater_Command
 * makes the argument list with real file paths; Plan_Updater_Start then looks at the updater's
 * first bytes and either passes that list on unchanged or rewrites it for Wine. In the rewritten
 * form the two files carry the names of copies inside the prefix, so the caller must have put them
 * into the matching Wine_Handover_Folder, with the same run name, before the launch. The remaining
 * functions find wine, its prefix and its 32-bit part.
 */
#include "update/Updater_Command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/Text_To_Int.h"
#include "base/Workspace_State.h"
#include "image/Device_Image.h"

namespace tessora {

std::string Address_Text(const std::array<std::string, 4>& Address_Parts) {
  return Address_Parts[0] + "." + Address_Parts[1] + "." + Address_Parts[2] + "." + Address_Parts[3];
}

Updater_Command Build_Updater_Command(const std::array<std::string, 4>& Address_Parts,
                                      const Updater_Choices& Choices,
                                      const std::string& Master_Path,
                                      const std::string& Project_Path) {
  Updater_Command command;
  // The updater takes these by position, so an unchosen flag is sent as "NO" and not left out.
  // Plan_Updater_Start also counts on eight entries with the two files last; a change here needs
  // one there.
  command.Arguments = {
      Canonical_IPv4(Address_Text(Address_Parts)).value_or(Address_Text(Address_Parts)),
      kUpdater_Port,
      Choices.Firmware_Write ? "FW" : "NO",
      Choices.Firmware_Read ? "FR" : "NO",
      Choices.Configuration_Write ? "PW" : "NO",
      Choices.Configuration_Read ? "PR" : "NO",
      Join_Path(Master_Path, kFirmware_File_Name),
      Image_File_Path(Project_Path),
  };
  return command;
}

std::string Updater_File(const std::string& Exe_Path) { return Join_Path(Exe_Path, kUpdater_File_Name); }

Program_Kind Program_Kind_Of(const std::string& file) {
  // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer. The type is then
  // checked on the open descriptor, so the file tested is the file read.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Program_Kind::Native;
  Program_Kind kind = Program_Kind::Native;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char head[2] = {};
    ssize_t got = 0;
    // A read may be interrupted or return a single byte, hence the loop. A file shorter than two
    // bytes ends it with got below 2 and stays Native.
    while (got < 2) {
      const ssize_t n = ::read(fd, head + got, sizeof head - static_cast<size_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += n;
    }
    if (got == 2 && head[0] == 'M' && head[1] == 'Z') kind = Program_Kind::Windows;
  }
  ::close(fd);
  return kind;
}

std::string Find_On_Path(const std::string& name, const std::string& path_list) {
  // A name with a slash is a path, not a name to search for, and could lead out of the listed
  // folder.
  if (name.empty() || name.find('/') != std::string::npos) return "";
  size_t start = 0;
  for (;;) {
    const size_t end = path_list.find(':', start);
    // The last entry has no colon after it and runs to the end of the list. For "bin::/usr/bin"
    // and "wine" the loop sees "bin", "" and "/usr/bin", and only the third is tried.
    const std::string folder = path_list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Only absolute folders: an empty or relative entry would run whatever
    // file of that name lies in the current folder.
    if (!folder.empty() && folder.front() == '/') {
      const std::string candidate = Join_Path(folder, name);
      struct stat st {};
      // The file type matters because a folder usually passes the X_OK test too.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (end == std::string::npos) return "";
    start = end + 1;
  }
}

std::string Wine_Prefix_Folder(const char* xdg_data_home, const char* home) {
  // Either pointer may be null, as getenv returns for an unset variable, so it is tested before
  // its first character.
  if (xdg_data_home && xdg_data_home[0] == '/') return Join_Path(Join_Path(xdg_data_home, "tessora"), "wine");
  if (home && home[0] == '/') return Join_Path(Join_Path(Join_Path(home, ".local/share"), "tessora"), "wine");
  return "";
}

std::vector<std::pair<std::string, std::string>> Wine_Environment(const std::string& prefix) {
  return {{"WINEPREFIX", prefix},
          {"WINEDEBUG", "-all"},
          {"WINEDLLOVERRIDES", "winemenubuilder.exe=d"}};
}

std::string Wine_Handover_Folder(const std::string& prefix) { return Join_Path(Join_Path(prefix, "drive_c"), "tessora"); }

// Wine shows the prefix's drive_c as C:, so this is the same place as Wine_Handover_Folder seen
// from inside. The two must change together, or the updater looks where no copy lies.
std::string Wine_Handover_Name(const std::string& file_name) { return "C:\\tessora\\" + file_name; }

std::string Wine_Handover_Folder(const std::string& prefix, const std::string& run) {
  return run.empty() ? Wine_Handover_Folder(prefix) : Join_Path(Wine_Handover_Folder(prefix), run);
}

std::string Wine_Handover_Name(const std::string& run, const std::string& file_name) {
  return run.empty() ? Wine_Handover_Name(file_name) : "C:\\tessora\\" + run + "\\" + file_name;
}

namespace {

bool Is_Folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class System_Wine final : public Wine_Abilities {
 public:
  bool Runs_32_Bit(const std::string& wine_file) const override { return Wine_Has_32_Bit_Part(wine_file); }
};

}  // namespace

bool Wine_Has_32_Bit_Part(const std::string& wine_file, const std::string& root) {
  // root applies to this fixed path only; the tree around wine_file is looked up as it stands.
  const std::string loader = root + "/usr/lib/wine/wine";
  struct stat st {};
  if (::stat(loader.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(loader.c_str(), X_OK) == 0) return true;
  // Distributions and installers often link wine into a bin folder, so the link is followed to the
  // real tree: a link to "/opt/w/bin/wine" gives "/opt/w", and "/opt/w/lib/wine/i386-windows" is
  // looked for. realpath allocates the text, which is freed once copied, and returns null for a
  // file that does not exist.
  char* real = ::realpath(wine_file.c_str(), nullptr);
  if (!real) return false;
  std::string program = real;
  std::free(real);
  const std::string bin = program.substr(0, program.find_last_of('/'));
  const std::string tree = bin.substr(0, bin.find_last_of('/'));
  return Is_Folder(tree + "/lib/wine/i386-windows") || Is_Folder(tree + "/lib32/wine/i386-windows");
}

const Wine_Abilities& System_Wine_Abilities() {
  // Built on the first call and kept until the program ends, so a caller such as Update_Runner may
  // hold its address.
  static const System_Wine wine;
  return wine;
}

Updater_Start Plan_Updater_Start(const std::string& updater_file, const Updater_Command& command,
                                 const std::string& path_list, const std::string& wine_prefix,
                                 const std::string& handover_run) {
  Updater_Start start;
  if (Program_Kind_Of(updater_file) == Program_Kind::Native) {
    start.Request.NomeSW = updater_file;
    start.Request.Parameter = command.Arguments;
    return start;
  }
  start.Through_Wine = true;
  start.Request.NomeSW = Find_On_Path("wine", path_list);
  // Through_Wine is already set here, so the caller can tell this case from a native updater; no
  // arguments or environment are filled in.
  if (start.Request.NomeSW.empty()) {
    start.Wine_Missing = true;
    return start;
  }
  auto& args = start.Request.Parameter;
  args.reserve(command.Arguments.size() + 1);
  args.push_back(updater_file);
  for (size_t i = 0; i < command.Arguments.size(); ++i) {
    // The last two arguments are the firmware file and the device image.
    const bool file = command.Arguments.size() == 8 && i >= 6;
    const std::string& a = command.Arguments[i];
    // Only the file name survives: "/home/u/plant/bin/bank.bin" with run "r1" becomes
    // "C:\tessora\r1\bank.bin". Without a slash, npos + 1 wraps to 0 and the whole text is taken.
    args.push_back(file ? Wine_Handover_Name(handover_run, a.substr(a.find_last_of('/') + 1)) : a);
  }
  start.Request.Environment = Wine_Environment(wine_prefix);
  return start;
}

}  // namespace tessora
