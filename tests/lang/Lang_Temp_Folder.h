#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tessora::testing {

// A fresh folder under the system's temporary folder, removed with its content.
class Lang_Temp_Folder {
 public:
  Lang_Temp_Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessora-lang-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
  }
  ~Lang_Temp_Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  Lang_Temp_Folder(const Lang_Temp_Folder&) = delete;
  Lang_Temp_Folder& operator=(const Lang_Temp_Folder&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  // Writes the bytes as they stand and returns the full file name.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string file = File(name);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + file);
    return file;
  }

 private:
  std::string path_;
};

}  // namespace tessora::testing
