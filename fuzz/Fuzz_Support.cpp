/*
 * Gives the fuzz targets a scratch folder, whole-file helpers and two text helpers. The first
 * Scratch_Folder call makes the folder, and a function-local static holds it until normal exit,
 * when its destructor deletes the tree; a process that aborts leaves it behind. Writing throws on
 * failure, while removing a file or creating a sub-folder drops the error.
 */
#include "fuzz/Fuzz_Support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tessora::fuzz {

namespace fs = std::filesystem;

namespace {
std::string Make_Scratch_Folder() {
  std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : fs::temp_directory_path().string();
  std::string pattern = base + "/tessora-fuzz-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern then holds the real folder name.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch folder under " + base);
  return pattern;
}

struct Scratch {
  std::string Path = Make_Scratch_Folder();
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
};
}  // namespace

const std::string& Scratch_Folder() {
  static const Scratch scratch;
  return scratch.Path;
}

std::string Scratch_Subfolder(const std::string& name) {
  const std::string path = Scratch_Folder() + "/" + name;
  std::error_code ec;
  fs::create_directories(path, ec);
  return path;
}

void Write_File(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the test below also sees a write that fails only then.
  out.close();
  if (!out) throw std::runtime_error("cannot write the scratch file " + path);
}

std::optional<std::string> Read_File(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives nullopt, an empty one an empty string.
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Remove_File(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

bool Is_Valid_Utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    // ASCII eight bytes at a time.
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, s + i, 8);
      // A byte of 0x80 or more has its top bit set, whatever the byte order.
      if ((word & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char b = s[i];
    size_t len;
    char32_t c, min;
    if (b < 0x80) { ++i; continue; }
    if (b >= 0xC0 && b < 0xE0) len = 2, c = b & 0x1F, min = 0x80;
    else if (b >= 0xE0 && b < 0xF0) len = 3, c = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b < 0xF8) len = 4, c = b & 0x07, min = 0x10000;
    else return false;
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    // min refuses overlong forms: C0 80 decodes to 0, below 0x80. ED A0 80 decodes to 0xD800, a
    // surrogate.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  size_t shown = 0;
  for (unsigned char c : text) {
    // Counts input bytes, not the longer escaped output.
    if (++shown > 200) {
      out += "...";
      break;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out + "\"";
}

}  // namespace tessora::fuzz
