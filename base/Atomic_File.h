#pragma once
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tessora {

struct Write_Result {
  bool Ok = true;
  std::string Error;  // "Cannot write "<file>": <reason>" when !Ok
  std::string File;   // when !Ok: the file that was not written
  std::string Reason; // when !Ok: the system's reason, as in Error
  explicit operator bool() const { return Ok; }
};

// Replaces `path` as a whole: the bytes go to a temporary file in the same
// folder, which is flushed to disk and then renamed over the target. On any
// failure the temporary file is removed and the old file stays byte-identical.
// A target without any write permission bit is refused, as a write-protected
// file is, also for a user whose rights would let the rename pass.
// A symbolic link is replaced through the link: the link stays, and the file
// it points to (through any chain of links) gets the new content, with the
// temporary file and the rename in that file's folder. Temporary files that
// an earlier, interrupted write left beside the target (".<name>.tmp-*") are
// removed first. The error names the real reason (errno of the failing call).
Write_Result Atomic_Write_File(const std::string& path, std::string_view bytes);

// The system calls that the write relies on, replaceable by tests to inject
// faults that a real file system rarely shows (a write that writes nothing,
// a read-only file system).
struct Atomic_File_Calls {
  ssize_t (*Write)(int fd, const void* data, size_t size);
  int (*Access)(const char* path, int mode);
};
Atomic_File_Calls& Atomic_File_System_Calls();

}  // namespace tessora
