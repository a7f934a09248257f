#pragma once
#include <cstddef>
#include <stdexcept>
#include <string>

namespace tessora {

// A file that is there but cannot be read: no permission, an I/O error, not a
// regular file (a folder, a FIFO, a device), too large. what() names the file
// and the reason.
class File_Read_Error : public std::runtime_error {
 public:
  File_Read_Error(const std::string& path, const std::string& reason)
      : std::runtime_error("Cannot read \"" + path + "\": " + reason), Reason(reason) {}
  std::string Reason;  // the reason alone, without the file name
};

enum class File_Read { Read, Missing };

// Largest file the program reads whole (settings, ParGen.xml, images).
inline constexpr size_t kMax_Read_Size = 16u << 20;

// Reads the whole regular file `path` into `bytes` with checked system calls.
// Returns Missing when there is no such file (nothing at the path, or a
// folder on the way is missing); throws File_Read_Error for everything else
// that keeps it from being read. Never blocks on a FIFO or a device: what is
// not a regular file is refused before the first read.
File_Read Read_Regular_File(const std::string& path, std::string& bytes, size_t max_size = kMax_Read_Size);

}  // namespace tessora
