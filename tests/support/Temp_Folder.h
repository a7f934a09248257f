#pragma once
// A fresh folder under /tmp for one test, removed with its content (write
// permissions restored first), and whole-file read and write.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tessora::testing {

namespace fs = std::filesystem;

struct Temp_Folder {
  fs::path Path;
  Temp_Folder() {
    char templ[] = "/tmp/tessora-ws-XXXXXX";
    Path = ::mkdtemp(templ);
  }
  ~Temp_Folder() {
    std::error_code ec;
    fs::permissions(Path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(Path, ec);
  }
};

inline std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void Write(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

}  // namespace tessora::testing
