#include "lang/Language_List.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <locale>

#include "base/Text_Fold.h"
#include "base/Workspace_State.h"

namespace tessora {

namespace {

constexpr std::string_view kLanguage_Extension = ".lng";

bool Is_Listed(int dir_fd, const char* name) {
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISREG(st.st_mode)) return false;  // folders, links, devices, FIFOs
  // Read-only: nobody may write it. Checked on the mode bits as well, because
  // the access test passes for root whatever the bits say.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return ::faccessat(dir_fd, name, W_OK, AT_EACCESS) == 0;
}

std::locale User_Locale() {
  try {
    return std::locale("");
  } catch (const std::exception&) {
    return std::locale::classic();
  }
}

struct Sort_Entry {
  std::wstring key;     // collation key of the case-folded name
  std::wstring folded;  // case-folded name, first tie-break
  std::string name;     // the file name, last tie-break
};

}  // namespace

std::vector<std::string> List_Language_Files(const std::string& Language_Path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(Language_Path.empty() ? "." : Language_Path.c_str());
  if (dir == nullptr) return names;
  const int dir_fd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name.size() < kLanguage_Extension.size() ||
        name.substr(name.size() - kLanguage_Extension.size()) != kLanguage_Extension)
      continue;
    if (Is_Listed(dir_fd, e->d_name)) names.emplace_back(name);
  }
  ::closedir(dir);

  const std::locale loc = User_Locale();
  const auto& ctype = std::use_facet<std::ctype<wchar_t>>(loc);
  const auto& collate = std::use_facet<std::collate<wchar_t>>(loc);
  std::vector<Sort_Entry> entries;
  entries.reserve(names.size());
  for (auto& n : names) {
    std::wstring folded;
    // The fixed Latin/Greek/Cyrillic folding first; the locale's own mapping
    // then covers the rest where the locale knows it.
    for (char32_t c : Folded(n)) folded += ctype.tolower(static_cast<wchar_t>(c));
    std::wstring key = collate.transform(folded.data(), folded.data() + folded.size());
    entries.push_back({std::move(key), std::move(folded), std::move(n)});
  }
  std::sort(entries.begin(), entries.end(), [](const Sort_Entry& a, const Sort_Entry& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.folded != b.folded) return a.folded < b.folded;
    return a.name < b.name;
  });
  names.clear();
  for (auto& e : entries) names.push_back(std::move(e.name));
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

std::string Language_Name_Of(const std::string& file_name) {
  return file_name.size() >= 4 ? file_name.substr(0, file_name.size() - 4) : std::string();
}

}  // namespace tessora
