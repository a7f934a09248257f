#pragma once
#include <string>
#include <string_view>

namespace tessora {

struct Write_Result {
  bool Ok = true;
  std::string Error;  // "Cannot write "<file>": <reason>" when !Ok
  explicit operator bool() const { return Ok; }
};

// Replaces `path` as a whole: the bytes go to a temporary file in the same
// folder, which is flushed to disk and then renamed over the target. On any
// failure the temporary file is removed and the old file stays byte-identical.
// A target without any write permission bit is refused, as a write-protected
// file is, also for a user whose rights would let the rename pass.
Write_Result Atomic_Write_File(const std::string& path, std::string_view bytes);

}  // namespace tessora
