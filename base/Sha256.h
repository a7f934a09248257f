#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tessora {

// SHA-256 of bytes, as 64 lower-case hexadecimal digits.
std::string Sha256_Hex(std::string_view bytes);

// SHA-256 of a whole regular file, read in pieces (a firmware file may be
// large). nullopt with `error` set when the file cannot be opened or read.
std::optional<std::string> Sha256_Of_File(const std::string& path, std::string& error);

}  // namespace tessora
