#pragma once
// Shared by the fuzz targets: the property check, a private scratch folder for
// the files a target writes, and plain file helpers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tessora::fuzz {

// A broken property. The libFuzzer entry turns it into a crash with the
// message; the replay test reports it as a failure of that input.
class Property_Failure : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

inline void Check(bool ok, const std::string& what) {
  if (!ok) throw Property_Failure(what);
}

// As Check, but the message is made only for a broken property: for checks
// that run many times per input, where making every message would cost far
// more than the checks themselves.
template <typename Make_Message>
void Check_Lazily(bool ok, Make_Message&& what) {
  if (!ok) throw Property_Failure(what());
}

inline std::string_view As_Text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The text up to the next NUL of `rest` (all of it when there is none);
// `rest` keeps what follows the NUL. Targets split their input into pieces so.
inline std::string_view Next_Piece(std::string_view& rest) {
  const size_t end = rest.find('\0');
  const std::string_view piece = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return piece;
}

// A folder of this process for the files the targets write, created on first
// use (in /dev/shm when possible, so that flushes cost nothing) and removed at exit.
const std::string& Scratch_Folder();

// A sub-folder of the scratch folder, created when missing.
std::string Scratch_Subfolder(const std::string& name);

// Plain (not atomic) whole-file write and read; the write throws on failure.
void Write_File(const std::string& path, std::string_view bytes);
std::optional<std::string> Read_File(const std::string& path);
void Remove_File(const std::string& path);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool Is_Valid_Utf8(std::string_view text);

// Printable form of a text for a failure message (escapes, cut after 200 bytes).
std::string Quoted(std::string_view text);

}  // namespace tessora::fuzz
