/*
 * Scans language folders for ".lng" files and works out which folder supplies a given file name.
 * Where several folders are passed, their order is their precedence: Find_In_Folders settles which
 * entry wins a name, and both the listing and the flag lookup go through it. Nothing is cached, so
 * each call reads the disk again. A failure shows up as an empty string or a shorter list.
 */
#include "lang/Language_List.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Text_Fold.h"
#include "base/Workspace_State.h"

namespace tessora {

namespace {

constexpr std::string_view kLanguage_Extension = ".lng";

// Mode 0644 keeps the owner's write bit (0644 & 0222 = 0200) and is listed; 0444 & 0222 is 0 and
// is skipped.
bool Is_Listed(int dir_fd, const char* name) {
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISREG(st.st_mode)) return false;  // folders, links, devices, FIFOs
  // Read-only means marked so: no write bit at all. A file that only this
  // user may not write (a program folder set up by another account, a
  // read-only medium) is still a language to choose.
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace

std::vector<std::string> List_Language_Files(const std::string& Language_Path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(Language_Path.empty() ? "." : Language_Path.c_str());
  if (dir == nullptr) return names;
  // The descriptor belongs to dir and ends with closedir; it must not be closed separately.
  const int dir_fd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    // The size test comes first because the subtraction would wrap around for names shorter than
    // the extension.
    if (name.size() < kLanguage_Extension.size() ||
        name.substr(name.size() - kLanguage_Extension.size()) != kLanguage_Extension)
      continue;
    if (Is_Listed(dir_fd, e->d_name)) names.emplace_back(name);
  }
  ::closedir(dir);

  Sort_For_User(names);
  return names;
}

std::string Flag_File_For(const std::string& Language_Path, const std::string& language_name) {
  auto exists = [&](const std::string& file) {
    struct stat st {};
    return ::stat(Join_Path(Language_Path, file).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  };
  if (language_name.find('/') == std::string::npos) {
    const std::string own = language_name + ".bmp";
    if (exists(own)) return own;
  }
  if (exists("DefaultFlag.bmp")) return "DefaultFlag.bmp";
  return "";
}

std::string Find_In_Folders(const std::vector<std::string>& folders, const std::string& file_name) {
  for (const std::string& folder : folders) {
    const std::string path = Join_Path(folder, file_name);
    struct stat st {};
    // lstat does not follow links, so even a dangling link counts as an entry and ends the search.
    if (::lstat(path.c_str(), &st) == 0) return path;
  }
  return "";
}

std::vector<std::string> List_Language_Files(const std::vector<std::string>& folders) {
  std::vector<std::string> names;
  for (const std::string& folder : folders) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) continue;
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name.size() < kLanguage_Extension.size() ||
          std::string_view(name).substr(name.size() - kLanguage_Extension.size()) != kLanguage_Extension)
        continue;
      // Listed once, as the entry that wins the name.
      if (Find_In_Folders(folders, name) != Join_Path(folder, name)) continue;
      if (Is_Listed(::dirfd(dir), e->d_name)) names.push_back(name);
    }
    ::closedir(dir);
  }
  Sort_For_User(names);
  return names;
}

std::string Flag_Picture_For(const std::vector<std::string>& folders, const std::string& language_name) {
  auto regular = [&](const std::string& file) {
    const std::string path = Find_In_Folders(folders, file);
    struct stat st {};
    // The winning entry is chosen before its type is tested: a folder named like the flag hides a
    // picture in a later folder. Unlike in the listing, a link to a regular file is accepted.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? path : std::string();
  };
  if (language_name.find('/') == std::string::npos) {
    if (std::string own = regular(language_name + ".bmp"); !own.empty()) return own;
  }
  return regular("DefaultFlag.bmp");
}

std::string Language_Name_Of(const std::string& file_name) {
  // "Deutsch.lng" has 11 characters, so the first 7 remain: "Deutsch".
  return file_name.size() >= 4 ? file_name.substr(0, file_name.size() - 4) : std::string();
}

}  // namespace tessora
